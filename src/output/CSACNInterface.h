#pragma once

#include "output/CNetworkDMXInterface.h"

#include <array>
#include <memory>

/** Sends universes as E1.31 (sACN) data packets to the multicast group of each universe,
    239.255.0.(index + 1) port 5568, from a socket bound to port 5568 on a chosen local adapter;
    multicast leaves through that adapter's interface too. Re-sends unchanged universes through
    the engine's keep-alive. It only sends: it joins no group and reads nothing.

    When a stream ends (switched off, rebound, a universe no longer patched, the console quits)
    each universe sent since the last end gets three stream-terminated packets, so receivers
    release this source at once instead of holding its last frame and ignoring a restarted one.

    sendDMXData runs on the render tick; bind and setPriority on the message thread (settings
    page) or the project worker (load). */
class CSACNInterface : public CNetworkDMXInterface
{
public:
    static constexpr int kPort = 5568;
    static constexpr int kPacketSize = 638;
    static constexpr int kDefaultPriority = 100;
    static constexpr int kMaximumPriority = 200;

    static constexpr int kOffsetCID = 22;
    static constexpr int kOffsetSourceName = 44;
    static constexpr int kSourceNameSize = 64;
    static constexpr int kOffsetPriority = 108;
    static constexpr int kOffsetSequence = 111;
    static constexpr int kOffsetOptions = 112;
    static constexpr uint8_t kOptionStreamTerminated = 0x40;
    static constexpr int kTerminationPackets = 3;
    static constexpr int kOffsetUniverse = 113;
    static constexpr int kOffsetData = 126;

    /** Not bound, priority 100; the CID is taken once from the machine's first Ethernet address. */
    CSACNInterface();
    ~CSACNInterface() override;

    /** (Re)opens the socket on port 5568 of a local IPv4 address (empty: all local addresses;
        multicast then follows the routing table). Becoming ready sets the engine's dmxDirty.
        A text that is no IPv4 address is refused. */
    void bind(const juce::String& adapterAddress) override;
    /** Ends the streams sent so far and deletes the socket; not ready afterwards. */
    void close() override;

    /** Ends the streams of these universes (bit u for index u). */
    void releaseUniverses(uint32_t universes) override;

    bool sendDMXData(juce::MemoryBlock& data, int universe) override;
    bool load(juce::var settings) override;
    void save(juce::DynamicObject* settings) override;

    /** Empty, "bind error", "invalid adapter address" or "sACN write error: " and the error number. */
    juce::String getStatusText() const override;

    /** E1.31 priority of every packet, clamped to 0..200. An edit of the project when it changes. */
    void setPriority(int newPriority);
    int getPriority() const { return priority.load(); }

    /** Fills the packet for one universe as sendDMXData does (including the sequence number) without
        sending it; false for a universe index outside 0..15. For tests and benchmarks. */
    bool preparePacket(const juce::MemoryBlock& data, int universe);
    const uint8_t* getPacket() const { return packet.data(); }

    /** The bound socket's descriptor, -1 when there is none. */
    int getSocketHandle() const;

private:
    enum eStatus
    {
        eStatusOK,
        eStatusBindError,
        eStatusInvalidAdapter,
        eStatusWriteError
    };

    void setStatus(eStatus newStatus, int errorNumber = 0);
    bool hasSocket() const override { return socket != nullptr; }
    void refuseAdapter() override { setStatus(eStatusInvalidAdapter); }
    /** Writes the per-universe framing fields (universe, priority, name, next sequence number). */
    void prepareFraming(int universe);
    /** Sends the stream-terminated packets of those universes that were sent to; lock held. */
    void terminateLocked(uint32_t universes);
    void closeLocked();
    void storePriority(int newPriority);

    std::array<uint8_t, kPacketSize> packet {};
    std::unique_ptr<juce::DatagramSocket> socket;
    /** Per universe index, the sequence number its next packet carries. */
    std::array<uint8_t, kUniverseCount> sequenceNumbers {};
    /** Universes sent since their stream last ended (bit u for index u). */
    uint32_t activeUniverses = 0;
    std::atomic<int> priority { kDefaultPriority };
    std::atomic<int> status { eStatusOK };
    std::atomic<int> statusError { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSACNInterface)
};
