#pragma once

#include "output/CNetworkDMXInterface.h"

#include <array>
#include <memory>

/** Sends universes as Art-Net ArtDmx packets over UDP to one destination address, from a socket
    bound to port 6454 on a chosen local adapter. Universe index u goes out as port-address u
    (net 0, sub-net 0). Re-sends unchanged universes through the engine's keep-alive.

    sendDMXData runs on the render tick; bind, close and the setters on the message thread (the
    settings page) or the project worker (load). The settings page's ArtPoll discovery uses the
    socket directly, holding getLock() around each write and read. */
class CArtNetInterface : public CNetworkDMXInterface
{
public:
    static constexpr int kPort = 6454;
    static constexpr int kPacketSize = 530;

    // ArtDmx fields patched per send; the rest of the header is fixed at construction.
    static constexpr int kOffsetSequence = 12;
    static constexpr int kOffsetPhysical = 13;
    static constexpr int kOffsetSubUni = 14;
    static constexpr int kOffsetNet = 15;
    static constexpr int kOffsetLengthHi = 16;
    static constexpr int kOffsetLengthLo = 17;
    static constexpr int kOffsetData = 18;

    /** Not bound; the destination comes from the application setting "artnetOutput". */
    CArtNetInterface();
    ~CArtNetInterface() override;

    /** (Re)opens the socket on port 6454 of a local IPv4 address (empty: all local addresses),
        whether the output is on or not: the settings page's discovery binds this way while it
        runs and calls closeUnlessEnabled() after. Becoming ready sets the engine's dmxDirty. A
        text that is no IPv4 address is refused. */
    void bind(const juce::String& adapterAddress) override;

    /** Shuts the socket down and deletes it; not ready afterwards. */
    void close() override;

    bool sendDMXData(juce::MemoryBlock& data, int universe) override;
    bool load(juce::var settings) override;
    void save(juce::DynamicObject* settings) override;

    /** Empty, "artnet closed", "bind error", "ArtNet write error: " and the error number (also
        for a send refused for an empty or invalid destination), or a refused address:
        "invalid adapter address", "invalid destination address". */
    juce::String getStatusText() const override;

    /** The destination: a dotted-quad IPv4 address (a broadcast address is fine). Clears the
        status text, or shows why the text cannot be sent to; nothing goes to an invalid one.
        An edit of the project when it changes. */
    void setAddress(const juce::String& destination);
    juce::String getAddress() const;

    /** The socket for ArtPoll discovery, null before the first bind. Hold getLock() while using it. */
    juce::DatagramSocket* getSocket() const { return socket.get(); }
    juce::CriticalSection& getLock() const { return lock; }

    /** Fills the packet for one universe as sendDMXData does (including the sequence number) without
        sending it; false for a universe index outside 0..15. For tests and benchmarks. */
    bool preparePacket(const juce::MemoryBlock& data, int universe);
    const uint8_t* getPacket() const { return packet.data(); }

private:
    enum eStatus
    {
        eStatusOK,
        eStatusClosed,
        eStatusBindError,
        eStatusWriteError,
        eStatusInvalidAdapter,
        eStatusInvalidDestination
    };

    void setStatus(eStatus newStatus, int errorNumber = 0);
    bool hasSocket() const override { return socket != nullptr; }
    void refuseAdapter() override { setStatus(eStatusInvalidAdapter); }
    void closeLocked();
    /** Stores the destination without counting it as an edit (construction, load). */
    void storeAddress(const juce::String& destination);

    std::unique_ptr<juce::DatagramSocket> socket;
    juce::String address;
    uint32_t destination = 0;
    bool destinationValid = false;
    std::array<uint8_t, kPacketSize> packet {};
    /** Per universe index, the sequence number its next packet carries. */
    std::array<uint8_t, kUniverseCount> sequenceNumbers {};
    std::atomic<int> status { eStatusOK };
    std::atomic<int> statusError { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CArtNetInterface)
};
