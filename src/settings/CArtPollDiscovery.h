#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

class CArtNetInterface;

/** Looks for Art-Net nodes: one ArtPoll broadcast through the Art-Net output's socket, then the
    node addresses of every ArtPollReply that arrives before one overall deadline. Datagrams that
    are not replies (the own poll coming back, ArtDmx of this or another console) are skipped, and
    so are replies naming no usable unicast node (0.0.0.0, multicast, broadcast). The result is
    only a list: choosing a destination from it is the operator's. Blocks; runs on a worker
    thread, never the message thread. */
class CArtPollDiscovery
{
public:
    CArtPollDiscovery() = delete;

    static constexpr int kDeadlineMs = 5000;
    static constexpr int kPollSize = 14;
    static constexpr int kReplyOpCode = 0x2100;

    /** The ArtPoll packet: "Art-Net\0", OpPoll 0x2000 low byte first, protocol 14, flags 0,
        priority 0. */
    static std::array<uint8_t, kPollSize> pollPacket();

    /** The node address of an ArtPollReply (its IP field, bytes 10 to 13) when the datagram is one
        and the address is a usable unicast address; else empty. */
    static juce::String replyAddress(const uint8_t* data, int size);

    /** Sends the poll to `target` (port 6454) through the output's socket and gathers the distinct
        node addresses until `deadlineMs` has passed or `abort` is set. Empty when the output has
        no socket or the poll could not be sent. */
    static juce::StringArray discover(CArtNetInterface& output, const juce::String& target, int deadlineMs,
                                      const std::atomic<bool>& abort);
};
