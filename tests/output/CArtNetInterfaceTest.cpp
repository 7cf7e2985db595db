/*
 * Tests the Art-Net output from packet layout to socket lifetime. Packet tests call
 * preparePacket() and inspect the buffer without a socket; sending tests bind the interface, set a
 * destination and compare the datagram a local receiver gets with one built independently here.
 * The rest covers refused sends and binds, keep-alive timing, loading and saving of settings, and
 * rebinding while another thread sends. Two states recur: enabled is what the project asks for,
 * ready is whether a usable socket is bound.
 */
#include "output/CArtNetInterface.h"

#include "NetworkNamespace.h"
#include "UdpPortProbe.h"
#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "core/CSettings.h"
#include "support/ByteCompare.h"
#include "support/CManualClock.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace
{
// Slot i holds i + seed modulo 256, so with seed 9 slot 0 is 9 and slot 247 wraps to 0. Different
// seeds make successive packets distinguishable.
juce::MemoryBlock universeOf(size_t size, uint8_t seed = 0)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>((i + seed) & 0xff);
    return block;
}

/** The ArtDmx packet expected for a universe index, sequence number and channel data. */
std::vector<uint8_t> expectedArtDmx(int universe, uint8_t sequence, const juce::MemoryBlock& data)
{
    std::vector<uint8_t> packet = { 'A', 'r', 't', '-', 'N', 'e', 't', 0,
                                    0x00, 0x50,                       // OpDmx, little-endian
                                    0, 14,                            // protocol version
                                    sequence, 1,                      // sequence, physical
                                    static_cast<uint8_t>(universe), 0,  // SubUni, Net
                                    0x02, 0x00 };                     // length 512, big-endian
    // Always 512 slots after the 18 header bytes, 530 in all: missing channels become zero and
    // surplus ones are dropped.
    for (size_t i = 0; i < 512; ++i)
        packet.push_back(i < data.getSize() ? static_cast<uint8_t>(data[i]) : 0);
    return packet;
}

/** A loopback address of this test process's own, so parallel test processes never share a
    receiver on port 6454. */
juce::String privateLoopbackAddress()
{
    // The low two bytes of the process id become the last two octets. For pid 4660 (0x1234) these
    // are 18 and 53. The modulo keeps the last octet between 1 and 254, away from 0 and 255.
    const auto pid = static_cast<unsigned>(::getpid());
    return "127.77." + juce::String((pid >> 8) & 0xff) + "." + juce::String(1 + (pid & 0xff) % 254);
}


class CArtNetInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.bindToPort(CArtNetInterface::kPort, receiverAddress));
    }

    /** The next datagram that reached the receiver, empty when none came. */
    std::vector<uint8_t> receive()
    {
        // Larger than an ArtDmx packet, so a datagram with extra bytes is seen at its true length
        // and fails the comparison.
        std::vector<uint8_t> buffer(2048);
        if (receiver.waitUntilReady(true, 2000) != 1)
            return {};
        const int n = receiver.read(buffer.data(), static_cast<int>(buffer.size()), false);
        // A read error gives a negative count, which must not reach resize() as a huge unsigned
        // size.
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

    // The interface is never handed this clock, yet the send times it records are compared with
    // it.
    CManualClock clock;
    juce::String receiverAddress = privateLoopbackAddress();
    juce::DatagramSocket receiver;
};
}

TEST_F(CArtNetInterfaceTest, SendsArtDmxToTheDestinationByteForByte)
{
    CArtNetInterface artnet;
    EXPECT_TRUE(artnet.keepAlive);
    EXPECT_FALSE(artnet.ready);

    // The engine is shared by the whole process, so the flag is cleared first; otherwise an
    // earlier test could have left it set.
    CEngine::sharedInstance()->dmxDirty = false;
    artnet.bind("127.0.0.1");
    ASSERT_TRUE(artnet.ready);
    EXPECT_TRUE(CEngine::sharedInstance()->dmxDirty);  // a new output needs the universes
    EXPECT_EQ(artnet.getStatusText(), "");
    artnet.setAddress(receiverAddress);

    auto data = universeOf(512, 9);
    ASSERT_TRUE(artnet.sendDMXData(data, 3));
    auto packet = receive();
    auto expected = expectedArtDmx(3, 0, data);
    EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
    EXPECT_EQ(artnet.getLastSentTime(3), clock.nowMs());
    // Send times are kept per universe; 0 stands for never sent.
    EXPECT_EQ(artnet.getLastSentTime(2), 0);

    // Moves time on so that the second send must record a new value, not the one left by the
    // first.
    clock.advance(25);
    data = universeOf(512, 200);
    ASSERT_TRUE(artnet.sendDMXData(data, 3));
    packet = receive();
    expected = expectedArtDmx(3, 1, data);
    EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
    EXPECT_EQ(artnet.getLastSentTime(3), clock.nowMs());
}

TEST_F(CArtNetInterfaceTest, LoadedProjectBindsAllAddressesAndSendsToItsDestination)
{
    CArtNetInterface artnet;
    // No bind() call follows: loading an enabled record has to open the socket by itself. The
    // empty adapter means all local addresses.
    const auto settings = juce::JSON::parse(R"({"artnet": {"enabled": true, "adapter": "", "address": ")"
                                            + receiverAddress + R"("}})");
    ASSERT_TRUE(artnet.load(settings));
    EXPECT_TRUE(artnet.enabled);
    ASSERT_TRUE(artnet.ready);
    EXPECT_EQ(artnet.getAdapter(), "");

    auto data = universeOf(512);
    ASSERT_TRUE(artnet.sendDMXData(data, 0));
    const auto packet = receive();
    const auto expected = expectedArtDmx(0, 0, data);
    EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
}

// Numbers 0 to 254 cover the first 255 packets, then counting resumes at 1. So 0 appears only on a
// universe's first packet, and 255 never.
TEST(CArtNetInterface, SequenceNumbersRunPerUniverseAndSkip255)
{
    CArtNetInterface artnet;
    const auto data = universeOf(512);
    std::vector<int> sequence;
    for (int n = 0; n < 257; ++n)
    {
        ASSERT_TRUE(artnet.preparePacket(data, 3));
        sequence.push_back(artnet.getPacket()[CArtNetInterface::kOffsetSequence]);
    }
    EXPECT_EQ(sequence[0], 0);
    EXPECT_EQ(sequence[1], 1);
    EXPECT_EQ(sequence[254], 254);
    EXPECT_EQ(sequence[255], 1);  // the 256th packet
    EXPECT_EQ(sequence[256], 2);

    // Another universe starts at 0 although universe 3 has already sent 257 packets.
    ASSERT_TRUE(artnet.preparePacket(data, 4));
    EXPECT_EQ(artnet.getPacket()[CArtNetInterface::kOffsetSequence], 0);
    EXPECT_EQ(artnet.getPacket()[CArtNetInterface::kOffsetSubUni], 4);
}

TEST(CArtNetInterface, ShortAndLongUniversesFillExactly512Slots)
{
    CArtNetInterface artnet;
    // Size 0 gives 512 zeros, 100 is padded with 412 zeros, 512 fits exactly and 600 loses its
    // last 88 bytes.
    for (const size_t size : { size_t(0), size_t(100), size_t(512), size_t(600) })
    {
        SCOPED_TRACE(size);
        const auto data = universeOf(size, 1);
        ASSERT_TRUE(artnet.preparePacket(data, 15));
        // The sequence number is copied from the packet because it moves on with each size and is
        // not what this test checks.
        const auto expected = expectedArtDmx(15, artnet.getPacket()[CArtNetInterface::kOffsetSequence], data);
        EXPECT_TRUE(sameBytes(artnet.getPacket(), CArtNetInterface::kPacketSize, expected.data(), expected.size()));
    }
}

TEST(CArtNetInterface, RefusesWhatItCannotSend)
{
    CManualClock clock;
    CArtNetInterface artnet;
    auto data = universeOf(512);

    EXPECT_FALSE(artnet.sendDMXData(data, 0));  // not bound: no socket

    artnet.bind("127.0.0.1");
    ASSERT_TRUE(artnet.ready);

    // A destination that cannot be written to fails as the write would, with the error number.
    struct Case
    {
        const char* destination;
        int universe;
        juce::String status;
    };
    // A bad universe index is refused without a status text, while a bad destination leaves an
    // error. "2.0.0" is refused although inet_aton() would accept such a short form.
    const Case cases[] = {
        { "127.0.0.1", -1, "" },                                   // universe index out of range
        { "127.0.0.1", 16, "" },
        { "", 0, "ArtNet write error: " + juce::String(EDESTADDRREQ) },
        { "2.0.0", 0, "ArtNet write error: " + juce::String(EINVAL) },
        { "node.example.com", 0, "ArtNet write error: " + juce::String(EINVAL) },  // no name lookup on the tick
        { "1.2.3.4:6454", 0, "ArtNet write error: " + juce::String(EINVAL) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.destination);
        artnet.setAddress(c.destination);
        EXPECT_FALSE(artnet.sendDMXData(data, c.universe));
        EXPECT_EQ(artnet.getStatusText(), c.status);
        EXPECT_TRUE(artnet.ready);  // a refused send leaves the socket as it is
        EXPECT_EQ(artnet.getLastSentTime(0), 0);
    }

    // Setting a destination clears the error left by the last failed send, so an old message does
    // not stick to a new address.
    artnet.setAddress("127.0.0.1");
    EXPECT_EQ(artnet.getStatusText(), "");
}

TEST(CArtNetInterface, WriteErrorKeepsItsNumberAndRecordsNoTime)
{
    CManualClock clock;
    CArtNetInterface artnet;
    artnet.setAddress("127.0.0.1");
    artnet.bind("127.0.0.1");
    ASSERT_TRUE(artnet.ready);

    {
        // The socket is shared with the sending code, so it is touched only while the interface's
        // lock is held.
        const juce::ScopedLock sl(artnet.getLock());
        artnet.getSocket()->shutdown();  // the descriptor goes away under the output
    }
    auto data = universeOf(512);
    EXPECT_FALSE(artnet.sendDMXData(data, 1));
    EXPECT_EQ(artnet.getStatusText(), "ArtNet write error: " + juce::String(EBADF));
    // A failed send must not count as one: keep-alive goes by this time, and a recorded failure
    // would hold back the next attempt.
    EXPECT_EQ(artnet.getLastSentTime(1), 0);
    EXPECT_TRUE(artnet.isKeepAliveDue(1, clock.nowMs()));  // so the tick offers it again
}

TEST(CArtNetInterface, BindRefusesInvalidAndForeignAdapters)
{
    struct Case
    {
        const char* adapter;
        const char* status;
        bool keepsSocket;
    };
    // A well-formed address that cannot be bound still leaves a socket object, while a malformed
    // one leaves none. Callers must therefore go by ready, not by whether getSocket() is null.
    const Case cases[] = {
        { "203.0.113.7", "bind error", true },  // not an address of this machine
        { "eth0", "invalid adapter address", false },
        { "127.1", "invalid adapter address", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.adapter);
        CArtNetInterface artnet;
        // Starts from a working binding, so the failed one has something to lose.
        artnet.bind("127.0.0.1");
        ASSERT_TRUE(artnet.ready);
        artnet.bind(c.adapter);
        EXPECT_FALSE(artnet.ready);
        EXPECT_EQ(artnet.getStatusText(), c.status);
        EXPECT_EQ(artnet.getSocket() != nullptr, c.keepsSocket);
        // The adapter name changes only when a bind succeeds; the refused one is not stored.
        EXPECT_EQ(artnet.getAdapter(), "127.0.0.1");
    }

    CArtNetInterface artnet;
    artnet.bind("127.0.0.1");
    artnet.close();
    EXPECT_FALSE(artnet.ready);
    EXPECT_EQ(artnet.getStatusText(), "artnet closed");
}

// In a namespace of its own, so no other program holds port 6454 (see NetworkNamespace.h).
TEST(CArtNetInterfaceIsolated, ADisabledOutputHoldsNoSocket)
{
    KELVADMX_RUN_IN_LOOPBACK_NAMESPACE("CArtNetInterfaceIsolated.*");

    // Asks from outside the interface whether the port is taken, so the test does not rely on
    // getSocket() alone.
    auto portIsFree = [] { return udpPortIsFree("127.0.0.1", CArtNetInterface::kPort); };
    CArtNetInterface artnet;  // on all local addresses, as a project without an adapter has it
    ASSERT_TRUE(artnet.load(juce::JSON::parse(R"({"artnet": {"enabled": false, "adapter": "", "address": "127.0.0.1"}})")));
    EXPECT_EQ(artnet.getSocket(), nullptr);
    EXPECT_FALSE(artnet.ready);
    EXPECT_TRUE(portIsFree());

    // Switching on binds straight away, without a separate bind() call.
    artnet.setEnabled(true);
    ASSERT_TRUE(artnet.ready);
    EXPECT_FALSE(portIsFree());

    artnet.setEnabled(false);
    EXPECT_EQ(artnet.getSocket(), nullptr);
    EXPECT_TRUE(portIsFree());

    // An adapter chosen while off is kept for later and binds nothing.
    artnet.setAdapter("127.0.0.1");
    EXPECT_EQ(artnet.getSocket(), nullptr);
    EXPECT_EQ(artnet.getAdapter(), "127.0.0.1");
    EXPECT_TRUE(portIsFree());

    // The settings page's discovery binds while it runs and lets go after.
    artnet.bind(artnet.getAdapter());
    // An explicit bind() works even though the output is disabled; enabled stays false, which is
    // why the next call closes the socket.
    EXPECT_FALSE(portIsFree());
    artnet.closeUnlessEnabled();
    EXPECT_TRUE(portIsFree());

    // A loaded project with the output on binds at once, and a discovery's end leaves it bound.
    ASSERT_TRUE(artnet.load(juce::JSON::parse(R"({"artnet": {"enabled": true, "adapter": "127.0.0.1"}})")));
    EXPECT_TRUE(artnet.ready);
    artnet.closeUnlessEnabled();
    EXPECT_TRUE(artnet.ready);
    EXPECT_FALSE(portIsFree());
}

TEST(CArtNetInterface, KeepAliveFallsDueAfterTheIntervalSinceTheLastSend)
{
    // Starts at 50000, far more than one interval after the time 0 of a universe that was never
    // sent.
    CManualClock clock(50000);
    CArtNetInterface artnet;
    artnet.setAddress("127.0.0.1");
    artnet.bind("127.0.0.1");
    auto data = universeOf(512);
    EXPECT_TRUE(artnet.isKeepAliveDue(5, clock.nowMs()));  // never sent
    ASSERT_TRUE(artnet.sendDMXData(data, 5));

    // Sent at 50000, the universe is not yet due at 50999 and is due at exactly 51000.
    EXPECT_FALSE(artnet.isKeepAliveDue(5, clock.nowMs() + 999));
    EXPECT_TRUE(artnet.isKeepAliveDue(5, clock.nowMs() + 1000));
    // With keep-alive off nothing falls due, however long ago the last send was.
    artnet.keepAlive = false;
    EXPECT_FALSE(artnet.isKeepAliveDue(5, clock.nowMs() + 5000));
}

TEST(CArtNetInterface, DestinationStartsFromTheApplicationSetting)
{
    CSettings::sharedInstance()->setValue("artnetOutput", "2.0.0.10");
    {
        CArtNetInterface artnet;
        EXPECT_EQ(artnet.getAddress(), "2.0.0.10");
        EXPECT_EQ(artnet.getStatusText(), "");
    }
    // The setting outlives the test, so it is removed both to check the empty default and to leave
    // later tests unaffected.
    CSettings::sharedInstance()->removeValue("artnetOutput");
    CArtNetInterface artnet;
    EXPECT_EQ(artnet.getAddress(), "");
}

TEST(CArtNetInterface, SettingsRecordKeepsItsKeysInOrder)
{
    CArtNetInterface artnet;
    // The keys come in a different order from the one expected on saving, which shows that the
    // order is set by save() and not carried over from the input.
    ASSERT_TRUE(artnet.load(juce::JSON::parse(R"({"artnet": {"address": "2.0.0.10", "enabled": true, "adapter": "127.0.0.1"}})")));
    EXPECT_TRUE(artnet.ready);

    // The counted pointer keeps the object alive while save() fills it through a plain pointer.
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    artnet.save(settings.get());
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true),
              R"({"artnet": {"enabled": true, "adapter": "127.0.0.1", "address": "2.0.0.10"}})");

    // A project without an Art-Net record leaves everything as it was.
    ASSERT_TRUE(artnet.load(juce::JSON::parse(R"({"sACN": {}})")));
    ASSERT_TRUE(artnet.load(juce::var()));
    EXPECT_TRUE(artnet.enabled);
    EXPECT_TRUE(artnet.ready);
    EXPECT_EQ(artnet.getAddress(), "2.0.0.10");

    // An empty record: off, all local addresses, no destination; off, so not bound.
    ASSERT_TRUE(artnet.load(juce::JSON::parse(R"({"artnet": {}})")));
    EXPECT_FALSE(artnet.enabled);
    EXPECT_FALSE(artnet.ready);
    EXPECT_EQ(artnet.getAdapter(), "");
    EXPECT_EQ(artnet.getAddress(), "");
}

// Exercises the lock between the sending thread and the thread that changes the settings. During
// the overlap nothing is checked; the test passes if both threads finish and the interface can
// still send.
TEST_F(CArtNetInterfaceTest, RebindingWhileTheTickSendsIsSerialised)
{
    CArtNetInterface artnet;
    artnet.setAddress(receiverAddress);
    artnet.bind("127.0.0.1");

    std::atomic<bool> stop { false };
    std::thread tick([&] {
        auto data = universeOf(512);
        int universe = 0;
        while (!stop)
        {
            // The result is ignored on purpose, since a send may rightly fail while the
            // destination is empty.
            artnet.sendDMXData(data, universe);
            universe = (universe + 1) % 16;
        }
    });
    // Adapter and destination change with different periods, 2 and 3, so all four combinations
    // come up within six rounds. Round 0 has both empty, round 1 neither.
    for (int n = 0; n < 50; ++n)
    {
        artnet.bind(n % 2 == 0 ? "" : "127.0.0.1");
        artnet.setAddress(n % 3 == 0 ? "" : receiverAddress);
        artnet.getStatusText();
    }
    // The thread uses artnet and stop by reference, so it must be joined before they go out of
    // scope.
    stop = true;
    tick.join();

    // Sets a known adapter and destination again, so the final send does not depend on where the
    // loop stopped.
    artnet.setAddress(receiverAddress);
    artnet.bind("127.0.0.1");
    auto data = universeOf(512, 1);
    EXPECT_TRUE(artnet.sendDMXData(data, 0));
}
