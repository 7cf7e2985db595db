// Building and sending one DMX packet per output protocol: the work the render tick does for each
// changed universe.
#include "core/CEngine.h"
#include "core/CSettings.h"
#include "output/CArtNetInterface.h"
#include "output/CSACNInterface.h"
#include "platform/UdpTransport.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MemoryBlock benchUniverse()
{
    juce::MemoryBlock data(512);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = static_cast<char>(i);
    return data;
}
}

static void runArtNetBench(benchmark::State& state)
{
    CArtNetInterface artnet;
    artnet.bind("127.0.0.1");
    artnet.setAddress("127.0.0.1");  // loopback only; the output's own socket takes the packets
    auto data = benchUniverse();
    int universe = 0;
    for (auto _ : state)
    {
        data[0] = static_cast<char>(universe);
        benchmark::DoNotOptimize(artnet.sendDMXData(data, universe));
        universe = (universe + 1) % CDMXInterface::kUniverseCount;
    }
    state.SetBytesProcessed(state.iterations() * CArtNetInterface::kPacketSize);
}

static void BM_CArtNetInterface_BuildAndSend(benchmark::State& state)
{
    runArtNetBench(state);
    // The output reached for the settings store and the engine; no JUCE shut-down deletes them here.
    CEngine::deleteInstance();
    CSettings::deleteInstance();
}
BENCHMARK(BM_CArtNetInterface_BuildAndSend);

// sACN goes to multicast groups, which must not leave this machine from a benchmark: the packet is
// built by the output and sent, with the same non-blocking send, to a loopback receiver.
static void BM_CSACNInterface_BuildAndSend(benchmark::State& state)
{
    CSACNInterface sacn;
    juce::DatagramSocket receiver;
    receiver.bindToPort(0, "127.0.0.1");
    juce::DatagramSocket sender;
    sender.bindToPort(0, "127.0.0.1");
    auto data = benchUniverse();
    int universe = 0;
    for (auto _ : state)
    {
        data[0] = static_cast<char>(universe);
        sacn.preparePacket(data, universe);
        benchmark::DoNotOptimize(UdpTransport::sendTo(sender.getRawSocketHandle(), 0x7F000001, receiver.getBoundPort(),
                                                      sacn.getPacket(), CSACNInterface::kPacketSize));
        universe = (universe + 1) % CDMXInterface::kUniverseCount;
    }
    state.SetBytesProcessed(state.iterations() * CSACNInterface::kPacketSize);
}
BENCHMARK(BM_CSACNInterface_BuildAndSend);

static void BM_CSACNInterface_Build(benchmark::State& state)
{
    CSACNInterface sacn;
    const auto data = benchUniverse();
    int universe = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(sacn.preparePacket(data, universe));
        universe = (universe + 1) % CDMXInterface::kUniverseCount;
    }
}
BENCHMARK(BM_CSACNInterface_Build);
