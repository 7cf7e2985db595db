#include "output/CSACNInterface.h"

#include "core/CEngine.h"
#include "platform/EthernetAddress.h"
#include "platform/UdpTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
/** The multicast group of a universe index: 239.255.0.(index + 1), host byte order. */
uint32_t groupOf(int universe)
{
    return (239u << 24) | (255u << 16) | static_cast<uint32_t>(universe + 1);
}
}

CSACNInterface::CSACNInterface()
{
    keepAlive = true;

    static constexpr uint8_t kRootLayer[] = { 0x00, 0x10,  // preamble size
                                              0x00, 0x00,  // post-amble size
                                              'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0,
                                              0x72, 0x6E,  // flags and length 622
                                              0x00, 0x00, 0x00, 0x04 };  // root vector
    std::memcpy(packet.data(), kRootLayer, sizeof(kRootLayer));

    const auto hardware = EthernetAddress::firstNonZero();
    std::copy(hardware.begin(), hardware.end(), packet.begin() + kOffsetCID);  // then 10 zero bytes

    static constexpr uint8_t kFramingLayer[] = { 0x72, 0x58,  // flags and length 600
                                                 0x00, 0x00, 0x00, 0x02 };  // framing vector
    std::memcpy(packet.data() + 38, kFramingLayer, sizeof(kFramingLayer));
    std::memcpy(packet.data() + kOffsetSourceName, "KelvaDMX", 8);
    packet[kOffsetPriority] = kDefaultPriority;

    static constexpr uint8_t kDMPLayer[] = { 0x72, 0x0B,  // flags and length 523
                                             0x02,        // vector
                                             0xA1,        // address and data type
                                             0x00, 0x00,  // first property address
                                             0x00, 0x01,  // address increment
                                             0x02, 0x01,  // property value count 513
                                             0x00 };      // DMX start code
    std::memcpy(packet.data() + 115, kDMPLayer, sizeof(kDMPLayer));

    sequenceNumbers.fill(1);
}

CSACNInterface::~CSACNInterface()
{
    close();
}

void CSACNInterface::close()
{
    const juce::ScopedLock sl(lock);
    closeLocked();
}

void CSACNInterface::closeLocked()
{
    terminateLocked(activeUniverses);
    ready = false;
    if (socket != nullptr)
        socket->shutdown();
    socket.reset();
}

void CSACNInterface::releaseUniverses(uint32_t universes)
{
    const juce::ScopedLock sl(lock);
    terminateLocked(universes);
}

void CSACNInterface::terminateLocked(uint32_t universes)
{
    const uint32_t ending = universes & activeUniverses;
    activeUniverses &= ~universes;
    if (ending == 0 || socket == nullptr)
        return;

    packet[kOffsetOptions] = kOptionStreamTerminated;
    std::memset(packet.data() + kOffsetData, 0, kUniverseSize);  // receivers ignore the slots
    for (int u = 0; u < kUniverseCount; ++u)
    {
        if ((ending & (1u << u)) == 0)
            continue;
        for (int n = 0; n < kTerminationPackets; ++n)
        {
            prepareFraming(u);
            UdpTransport::sendTo(socket->getRawSocketHandle(), groupOf(u), kPort, packet.data(), packet.size());
        }
    }
    packet[kOffsetOptions] = 0;
}

void CSACNInterface::setStatus(eStatus newStatus, int errorNumber)
{
    statusError = errorNumber;
    status = newStatus;
}

void CSACNInterface::bind(const juce::String& adapterAddress)
{
    const juce::ScopedLock sl(lock);
    if (socket != nullptr)
        closeLocked();  // the streams from the old socket end before the new one starts

    uint32_t local = 0;
    if (adapterAddress.isNotEmpty() && !UdpTransport::parseIPv4(adapterAddress, local))
    {
        setStatus(eStatusInvalidAdapter);
        return;
    }

    socket = std::make_unique<juce::DatagramSocket>();
    const int handle = socket->getRawSocketHandle();
    UdpTransport::enablePortReuse(handle);

    if (!socket->bindToPort(kPort, adapterAddress.trim())
        || (adapterAddress.isNotEmpty() && !UdpTransport::setMulticastInterface(handle, local)))
    {
        setStatus(eStatusBindError);
        return;
    }

    adapter = adapterAddress;
    setStatus(eStatusOK);
    frameDue = true;
    if (!ready.exchange(true))
        CEngine::sharedInstance()->dmxDirty = true;
}

void CSACNInterface::setPriority(int newPriority)
{
    const int clamped = juce::jlimit(0, kMaximumPriority, newPriority);
    if (priority.exchange(clamped) != clamped)
        markEdited();
}

void CSACNInterface::storePriority(int newPriority)
{
    priority = juce::jlimit(0, kMaximumPriority, newPriority);
}

int CSACNInterface::getSocketHandle() const
{
    const juce::ScopedLock sl(lock);
    return socket != nullptr ? socket->getRawSocketHandle() : -1;
}

bool CSACNInterface::preparePacket(const juce::MemoryBlock& data, int universe)
{
    if (!isValidUniverse(universe))
        return false;

    const juce::ScopedLock sl(lock);
    prepareFraming(universe);
    copyUniverse(data, packet.data() + kOffsetData);
    return true;
}

void CSACNInterface::prepareFraming(int universe)
{
    const int number = universe + 1;
    packet[kOffsetUniverse] = static_cast<uint8_t>(number >> 8);
    packet[kOffsetUniverse + 1] = static_cast<uint8_t>(number & 0xff);
    packet[kOffsetPriority] = static_cast<uint8_t>(priority.load());

    // Formatted into a zeroed field, so no trace of a longer previous name remains.
    char name[kSourceNameSize] = {};
    std::snprintf(name, sizeof(name), "KelvaDMX universe %d", number);
    std::memcpy(packet.data() + kOffsetSourceName, name, sizeof(name));

    // 1 for a universe's first packet, up to 255, then 1 again; 0 is never sent.
    auto& next = sequenceNumbers[static_cast<size_t>(universe)];
    packet[kOffsetSequence] = next;
    next = next == 255 ? 1 : static_cast<uint8_t>(next + 1);
}

bool CSACNInterface::sendDMXData(juce::MemoryBlock& data, int universe)
{
    const juce::ScopedLock sl(lock);
    if (socket == nullptr || !isValidUniverse(universe))
        return false;

    preparePacket(data, universe);

    if (const int error = UdpTransport::sendTo(socket->getRawSocketHandle(), groupOf(universe), kPort,
                                               packet.data(), packet.size());
        error != 0)
    {
        setStatus(eStatusWriteError, error);
        return false;
    }

    if (status.load() == eStatusWriteError)
        setStatus(eStatusOK);
    activeUniverses |= 1u << universe;
    recordSent(universe);
    return true;
}

bool CSACNInterface::load(juce::var settings)
{
    const auto member = settings.getProperty("sACN", juce::var());
    if (!member.isObject())
        return true;

    enabled = static_cast<bool>(member.getProperty("enabled", false));
    const auto storedPriority = member.getProperty("priority", juce::var());
    storePriority(storedPriority.isVoid() ? kDefaultPriority : static_cast<int>(storedPriority));
    const auto adapterAddress = member.getProperty("address", juce::String()).toString();
    {
        const juce::ScopedLock sl(lock);
        adapter = adapterAddress;
    }
    // A disabled output holds no socket: it would take packets meant for other programs here.
    if (enabled.load())
        bind(adapterAddress);
    else
        close();
    return true;
}

void CSACNInterface::save(juce::DynamicObject* settings)
{
    if (settings == nullptr)
        return;

    auto* member = new juce::DynamicObject();
    member->setProperty("enabled", enabled.load());
    member->setProperty("priority", priority.load());
    member->setProperty("address", getAdapter());
    settings->setProperty("sACN", juce::var(member));
}

juce::String CSACNInterface::getStatusText() const
{
    switch (status.load())
    {
        case eStatusBindError: return "bind error";
        case eStatusInvalidAdapter: return "invalid adapter address";
        case eStatusWriteError: return "sACN write error: " + juce::String(statusError.load());
        default: return {};
    }
}
