/*
 * Checks the sACN output at two levels: the packet it builds in memory, and what its socket does
 * on the network. The expected packet is put together here from literal bytes and compared whole,
 * with either the interface's own buffer or a datagram taken from a multicast group. The interface
 * counts a sequence number for each universe across calls, so the order of sends within a test
 * decides the numbers expected later. Tests that probe the port or receive multicast first enter a
 * loopback-only network namespace, where other programs' traffic cannot reach them.
 */
#include "output/CSACNInterface.h"

#include "NetworkNamespace.h"
#include "UdpPortProbe.h"
#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "platform/EthernetAddress.h"
#include "support/ByteCompare.h"
#include "support/CManualClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>
#include <vector>

namespace
{
// Fills a block with a rising pattern, so that a shifted or misplaced slot shows up in a
// comparison. Seed 5 gives 5, 8, 11 and so on, wrapping at 256; different seeds tell the blocks of
// one test apart.
juce::MemoryBlock universeOf(size_t size, uint8_t seed = 0)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>((i * 3 + seed) & 0xff);
    return block;
}

/** The E1.31 data packet expected for a universe index with the given fields. */
std::vector<uint8_t> expectedE131(int universe, uint8_t sequence, uint8_t priority,
                                  const EthernetAddress::Bytes& hardware, const juce::MemoryBlock& data,
                                  uint8_t options = 0)
{
    // Each length field counts from itself to the end of the 638-byte packet. The root field lies
    // at offset 16 and gives 638 - 16 = 622, the framing field at 38 gives 600, and the DMP field
    // at 115 gives 523. The low twelve bits hold the length and the top four are flags, so 622
    // (0x26E) is written as 0x72, 0x6E.
    std::vector<uint8_t> packet = { 0x00, 0x10,                    // preamble size
                                    0x00, 0x00,                    // post-amble size
                                    'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0,
                                    0x72, 0x6E,                    // root flags and length 622
                                    0x00, 0x00, 0x00, 0x04 };      // root vector
    packet.insert(packet.end(), hardware.begin(), hardware.end());  // CID: hardware address,
    packet.insert(packet.end(), 10, 0);                             // then ten zeros
    const uint8_t framing[] = { 0x72, 0x58,                         // framing flags and length 600
                                0x00, 0x00, 0x00, 0x02 };           // framing vector
    packet.insert(packet.end(), std::begin(framing), std::end(framing));
    // The universe argument is a zero-based index, while the name and the universe field carry the
    // number counted from one: index 15 is written as 16.
    const auto name = "KelvaDMX universe " + std::to_string(universe + 1);
    packet.insert(packet.end(), name.begin(), name.end());
    // The field is 64 bytes whatever the name's length: universe 1 has a 19-character name and 45
    // zeros, universe 16 has 20 characters and 44 zeros.
    packet.insert(packet.end(), 64 - name.size(), 0);               // source name, zero-filled
    const uint8_t rest[] = { priority,
                             0x00, 0x00,                            // synchronisation address
                             sequence,
                             options,                               // options (0x40: stream terminated)
                             0x00, static_cast<uint8_t>(universe + 1),
                             0x72, 0x0B,                            // DMP flags and length 523
                             0x02, 0xA1,                            // vector, address and data type
                             0x00, 0x00, 0x00, 0x01,                // first address, increment
                             0x02, 0x01,                            // 513 values
                             0x00 };                                // start code
    packet.insert(packet.end(), std::begin(rest), std::end(rest));
    // All 512 slots are written even for a short block, so the packet size never depends on the
    // data: 100 bytes are followed by 412 zeros.
    for (size_t i = 0; i < 512; ++i)
        packet.push_back(i < data.getSize() ? static_cast<uint8_t>(data[i]) : 0);
    return packet;
}

/** A receiver for one universe's multicast group, on loopback. */
class GroupReceiver
{
public:
    explicit GroupReceiver(const char* group)
    {
        handle = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Both options must be set before bind. They let this receiver share the port with the
        // other receivers and with the output under test, which binds the same port.
        const int on = 1;
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(CSACNInterface::kPort);
        ::inet_pton(AF_INET, group, &local.sin_addr);  // bound to the group: only its packets arrive
        ip_mreq membership {};
        membership.imr_multiaddr = local.sin_addr;
        ::inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
        // The group is joined only if the bind succeeded. A constructor has no return value, so
        // the outcome is left in joined, and a test must assert it before it relies on receive.
        joined = ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0
                 && ::setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
    }
    ~GroupReceiver() { ::close(handle); }

    // Waits for one datagram and returns its bytes, writing the source address to sender. On a
    // timeout or a poll error the result is empty and sender keeps its earlier value.
    std::vector<uint8_t> receive(juce::String& sender, int timeoutMs = 2000)
    {
        // Larger than the 638 bytes expected, so a packet that is too long shows up as a wrong
        // size instead of being cut to fit.
        std::vector<uint8_t> buffer(2048);
        pollfd entry { handle, POLLIN, 0 };
        if (::poll(&entry, 1, timeoutMs) != 1)
            return {};
        sockaddr_in from {};
        socklen_t length = sizeof(from);
        const auto n = ::recvfrom(handle, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed read returns -1, which would become an enormous size if it were converted
        // directly; it is turned into an empty packet instead.
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        sender = text;
        return buffer;
    }

    bool joined = false;

private:
    int handle = -1;
};
}

TEST(CSACNInterface, BuildsE131DataPacketsByteForByte)
{
    // No bind is needed here: preparePacket fills the packet buffer without a socket.
    CSACNInterface sacn;
    EXPECT_TRUE(sacn.keepAlive);
    EXPECT_EQ(sacn.getPriority(), 100);
    // The expected CID is read from the machine running the test, so the comparison holds on
    // different hardware.
    const auto hardware = EthernetAddress::firstNonZero();

    const auto data = universeOf(512, 5);
    ASSERT_TRUE(sacn.preparePacket(data, 0));
    auto expected = expectedE131(0, 1, 100, hardware, data);
    EXPECT_TRUE(sameBytes(sacn.getPacket(), CSACNInterface::kPacketSize, expected.data(), expected.size()));

    // After universe 16's longer name, universe 1's name leaves no trace; a short block is padded.
    const auto shortData = universeOf(100, 7);
    sacn.setPriority(42);
    ASSERT_TRUE(sacn.preparePacket(shortData, 15));
    // Universe index 15 starts at sequence 1 although another universe has already been prepared,
    // and the new priority appears in the next packet built.
    expected = expectedE131(15, 1, 42, hardware, shortData);
    EXPECT_TRUE(sameBytes(sacn.getPacket(), CSACNInterface::kPacketSize, expected.data(), expected.size()));
    ASSERT_TRUE(sacn.preparePacket(data, 0));
    // Sequence 2 shows that index 0 went on from its own first packet, undisturbed by the one for
    // index 15.
    expected = expectedE131(0, 2, 42, hardware, data);
    EXPECT_TRUE(sameBytes(sacn.getPacket(), CSACNInterface::kPacketSize, expected.data(), expected.size()));

    // The valid indexes are 0 to 15; these two calls try the nearest value on either side.
    EXPECT_FALSE(sacn.preparePacket(data, 16));
    EXPECT_FALSE(sacn.preparePacket(data, -1));
}

TEST(CSACNInterface, SequenceNumbersRunFromOneTo255PerUniverse)
{
    CSACNInterface sacn;
    const auto data = universeOf(512);
    std::vector<int> sequence;
    // 257 packets go just past the wrap. Packet n, counted from zero, carries n % 255 + 1, so n =
    // 254 gives 255, n = 255 gives 1 and n = 256 gives 2; zero is skipped.
    for (int n = 0; n < 257; ++n)
    {
        ASSERT_TRUE(sacn.preparePacket(data, 7));
        sequence.push_back(sacn.getPacket()[CSACNInterface::kOffsetSequence]);
    }
    EXPECT_EQ(sequence[0], 1);
    EXPECT_EQ(sequence[254], 255);  // the 255th packet
    EXPECT_EQ(sequence[255], 1);    // the 256th
    EXPECT_EQ(sequence[256], 2);

    // The neighbouring universe still begins at 1 after the 257 packets sent through index 7.
    ASSERT_TRUE(sacn.preparePacket(data, 8));
    EXPECT_EQ(sacn.getPacket()[CSACNInterface::kOffsetSequence], 1);
}

TEST(CSACNInterface, PriorityStaysWithinTheE131Range)
{
    struct Case
    {
        const char* record;
        int priority;
    };
    const Case cases[] = {
        { R"({"sACN": {"enabled": true, "priority": 150}})", 150 },
        { R"({"sACN": {"enabled": true}})", 100 },               // no priority: the default
        { R"({"sACN": {"priority": 300}})", 200 },
        { R"({"sACN": {"priority": 256}})", 200 },               // not wrapped round to 0
        { R"({"sACN": {"priority": -4}})", 0 },
        { R"({"sACN": {"priority": "50"}})", 50 },
        { R"({"sACN": {"priority": 0}})", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.record);
        CSACNInterface sacn;
        // Starts from a value that no row expects, so the record without a priority proves that
        // load sets the default of 100 and does not merely leave the old value alone.
        sacn.setPriority(7);
        ASSERT_TRUE(sacn.load(juce::JSON::parse(c.record)));
        EXPECT_EQ(sacn.getPriority(), c.priority);
        ASSERT_TRUE(sacn.preparePacket(universeOf(512), 0));
        // The packet byte is checked as well as the getter, since the clamped value has to reach
        // the data that is sent.
        EXPECT_EQ(sacn.getPacket()[CSACNInterface::kOffsetPriority], c.priority);
    }

    CSACNInterface sacn;
    sacn.setPriority(201);
    EXPECT_EQ(sacn.getPriority(), 200);
    sacn.setPriority(-1);
    EXPECT_EQ(sacn.getPriority(), 0);
}

TEST(CSACNInterface, BindsToTheAdapterAndSendsMulticastFromIt)
{
    CSACNInterface sacn;
    auto data = universeOf(512);
    EXPECT_FALSE(sacn.sendDMXData(data, 0));  // not bound

    // The engine is shared by the whole process, so the flag is cleared first; otherwise an
    // earlier test could have left it set and the check after bind would prove nothing.
    CEngine::sharedInstance()->dmxDirty = false;
    sacn.bind("127.0.0.1");
    ASSERT_TRUE(sacn.ready);
    EXPECT_TRUE(CEngine::sharedInstance()->dmxDirty);
    EXPECT_EQ(sacn.getAdapter(), "127.0.0.1");
    EXPECT_EQ(sacn.getStatusText(), "");

    // The settings are read back from the socket itself, so the test needs neither a receiver nor
    // a multicast route.
    const int handle = sacn.getSocketHandle();
    in_addr interfaceAddress {};
    socklen_t length = sizeof(interfaceAddress);
    ASSERT_EQ(::getsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, &length), 0);
    EXPECT_EQ(ntohl(interfaceAddress.s_addr), 0x7F000001u);
    int reusePort = 0;
    // getsockopt overwrites the length with the size it returned, so it is set again before the
    // next call.
    length = sizeof(reusePort);
    ASSERT_EQ(::getsockopt(handle, SOL_SOCKET, SO_REUSEPORT, &reusePort, &length), 0);
    EXPECT_EQ(reusePort, 1);
}

TEST(CSACNInterface, BindRefusesInvalidAndForeignAdapters)
{
    // The first adapter is a well-formed address that fails at the bind; the other two fail as
    // text, one being an interface name and the other a valid address with something after it.
    const std::pair<const char*, const char*> cases[] = {
        { "203.0.113.7", "bind error" },  // not an address of this machine
        { "en0", "invalid adapter address" },
        { "127.0.0.1 ; x", "invalid adapter address" },
    };
    for (const auto& [adapter, status] : cases)
    {
        SCOPED_TRACE(adapter);
        CSACNInterface sacn;
        // Binding to a good address first makes the refusal visible: ready has to go from true to
        // false, so a rejected adapter does not leave the output running on the earlier one.
        sacn.bind("127.0.0.1");
        ASSERT_TRUE(sacn.ready);
        sacn.bind(adapter);
        EXPECT_FALSE(sacn.ready);
        EXPECT_EQ(sacn.getStatusText(), status);
    }
}

// In a namespace of its own, so no other program holds port 5568 (see NetworkNamespace.h).
TEST(CSACNInterfaceIsolated, ADisabledOutputHoldsNoSocket)
{
    KELVADMX_RUN_IN_LOOPBACK_NAMESPACE("CSACNInterfaceIsolated.*");

    // Probes the port afresh at each call, so the same check can follow the output through being
    // off, on and off again.
    auto portIsFree = [] { return udpPortIsFree("127.0.0.1", CSACNInterface::kPort); };
    CSACNInterface sacn;  // on all local addresses, as a project without an adapter has it
    ASSERT_TRUE(sacn.load(juce::JSON::parse(R"({"sACN": {"enabled": false, "priority": 100, "address": ""}})")));
    EXPECT_EQ(sacn.getSocketHandle(), -1);
    EXPECT_TRUE(portIsFree());

    sacn.setEnabled(true);
    ASSERT_TRUE(sacn.ready);
    EXPECT_FALSE(portIsFree());
    sacn.setEnabled(false);
    EXPECT_FALSE(sacn.ready);
    EXPECT_EQ(sacn.getSocketHandle(), -1);
    EXPECT_TRUE(portIsFree());

    sacn.setAdapter("127.0.0.1");  // chosen while off: kept, nothing bound
    EXPECT_EQ(sacn.getSocketHandle(), -1);
    EXPECT_EQ(sacn.getAdapter(), "127.0.0.1");
    EXPECT_TRUE(portIsFree());
}

TEST(CSACNInterface, SettingsRecordKeepsItsKeysInOrder)
{
    CSACNInterface sacn;
    // The keys are given in a different order from the one expected after saving, so the saved
    // order cannot simply be copied from the input.
    ASSERT_TRUE(sacn.load(juce::JSON::parse(R"({"sACN": {"address": "127.0.0.1", "priority": 120, "enabled": true}})")));
    EXPECT_TRUE(sacn.ready);

    // The pointer keeps its own reference. Without it, the temporary var passed to the writer
    // below would be the object's first owner and would delete it on going out of scope.
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    sacn.save(settings.get());
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true),
              R"({"sACN": {"enabled": true, "priority": 120, "address": "127.0.0.1"}})");

    // A project without an sACN record leaves the output exactly as it was, bound and all.
    ASSERT_TRUE(sacn.load(juce::JSON::parse(R"({"artnet": {"enabled": false}})")));
    EXPECT_TRUE(sacn.enabled);
    EXPECT_TRUE(sacn.ready);
    EXPECT_EQ(sacn.getPriority(), 120);
    EXPECT_EQ(sacn.getAdapter(), "127.0.0.1");
}

// Runs inside a network namespace whose only interface is loopback (see NetworkNamespace.h).
TEST(CSACNInterfaceMulticast, SendsEachUniverseToItsGroupOnLoopback)
{
    KELVADMX_RUN_IN_LOOPBACK_NAMESPACE("CSACNInterfaceMulticast.*");

    CManualClock clock;
    for (const char* adapter : { "127.0.0.1", "" })
    {
        SCOPED_TRACE(adapter);
        // Receivers are made anew for each adapter and before anything is sent: a group's packets
        // are not kept for later joiners, and nothing from the previous round can be waiting. The
        // last byte of the group is the universe number, so index 15 uses 239.255.0.16.
        GroupReceiver first("239.255.0.1");
        GroupReceiver last("239.255.0.16");
        ASSERT_TRUE(first.joined && last.joined);

        CSACNInterface sacn;  // no Ethernet in here: the CID is all zeros
        sacn.bind(adapter);
        ASSERT_TRUE(sacn.ready);

        auto data = universeOf(512, 11);
        ASSERT_TRUE(sacn.sendDMXData(data, 0));
        EXPECT_EQ(sacn.getLastSentTime(0), clock.nowMs());
        // Moves the clock between the sends, so the second universe must record a time of its own
        // and not repeat the first one's.
        clock.advance(25);
        ASSERT_TRUE(sacn.sendDMXData(data, 15));
        EXPECT_EQ(sacn.getLastSentTime(15), clock.nowMs());

        juce::String sender;
        auto packet = first.receive(sender);
        auto expected = expectedE131(0, 1, 100, {}, data);
        EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
        // The source address is fixed only when an adapter is named; with an empty one the system
        // chooses it, so it is not checked.
        if (juce::String(adapter).isNotEmpty())
        {
            EXPECT_EQ(sender, adapter);
        }

        packet = last.receive(sender);
        expected = expectedE131(15, 1, 100, {}, data);
        EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
    }
}

// Runs inside a network namespace whose only interface is loopback (see NetworkNamespace.h).
TEST(CSACNInterfaceTermination, EndedStreamsGetThreeTerminatedPacketsPerUniverse)
{
    KELVADMX_RUN_IN_LOOPBACK_NAMESPACE("CSACNInterfaceTermination.*");

    GroupReceiver first("239.255.0.1");
    GroupReceiver second("239.255.0.2");
    ASSERT_TRUE(first.joined && second.joined);
    juce::String sender;
    // Terminated packets are expected to carry zeros in every slot, not the levels last sent.
    const juce::MemoryBlock silence(512, true);
    // Reads one packet for each listed sequence number, then makes sure that nothing follows. The
    // packets must be the next ones waiting, so any live packet has to be received before this is
    // called.
    auto expectTerminated = [&](GroupReceiver& receiver, int universe, std::initializer_list<uint8_t> sequences) {
        for (const uint8_t sequence : sequences)
        {
            SCOPED_TRACE(sequence);
            const auto packet = receiver.receive(sender);
            const auto expected = expectedE131(universe, sequence, 100, {}, silence, 0x40);
            EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size()));
        }
        // Proving absence costs the whole wait, so this uses 100 ms instead of the default two
        // seconds.
        EXPECT_TRUE(receiver.receive(sender, 100).empty()) << "three packets, no more";
    };

    auto data = universeOf(512, 3);
    {
        CSACNInterface sacn;  // no Ethernet in here: the CID is all zeros
        ASSERT_TRUE(sacn.load(juce::JSON::parse(R"({"sACN": {"enabled": true, "priority": 100, "address": "127.0.0.1"}})")));
        ASSERT_TRUE(sacn.ready);

        // Switched off: both universes that were sent end, each with three packets that go on
        // counting the universe's sequence.
        ASSERT_TRUE(sacn.sendDMXData(data, 0));
        ASSERT_TRUE(sacn.sendDMXData(data, 1));
        // Takes the live packets, sequence 1 of each universe, off the sockets so that the
        // terminated ones are next in line.
        ASSERT_EQ(first.receive(sender).size(), 638u);
        ASSERT_EQ(second.receive(sender).size(), 638u);
        sacn.setEnabled(false);
        expectTerminated(first, 0, { 2, 3, 4 });
        expectTerminated(second, 1, { 2, 3, 4 });

        // A universe no longer sent (unpatched) ends alone; one not sent since has nothing to end.
        sacn.setEnabled(true);
        ASSERT_TRUE(sacn.sendDMXData(data, 0));
        const auto packet = first.receive(sender);
        // Sequence 5 follows the terminated packets 2, 3 and 4: switching the output off and on
        // again does not restart the count.
        const auto expected = expectedE131(0, 5, 100, {}, data);
        EXPECT_TRUE(sameBytes(packet.data(), packet.size(), expected.data(), expected.size())) << "options clear again";
        // Bits 0 and 1 name both universes, but only index 0 has been sent since the output was
        // switched on again.
        sacn.releaseUniverses(0b11);
        expectTerminated(first, 0, { 6, 7, 8 });
        EXPECT_TRUE(second.receive(sender, 100).empty());

        // Rebinding ends the streams of the old socket.
        ASSERT_TRUE(sacn.sendDMXData(data, 1));
        ASSERT_EQ(second.receive(sender).size(), 638u);
        sacn.bind("127.0.0.1");
        // Index 1 stood at 4 after its first ending, its live packet took 5, and the rebind
        // therefore ends the stream with 6, 7 and 8.
        expectTerminated(second, 1, { 6, 7, 8 });

        // This packet takes sequence 9 and leaves the stream open when the scope closes, so the
        // destructor has something to end.
        ASSERT_TRUE(sacn.sendDMXData(data, 1));
        ASSERT_EQ(second.receive(sender).size(), 638u);
    }
    // The console quits: the output's end sends them too.
    expectTerminated(second, 1, { 10, 11, 12 });
    // Index 0 was already ended by releaseUniverses and not sent again, so the destructor sends
    // nothing to its group.
    EXPECT_TRUE(first.receive(sender, 100).empty());
}
