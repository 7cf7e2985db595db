/*
 * Sends one poll through the socket of the Art-Net output, then collects answers until the
 * deadline, an abort or the loss of the socket ends the loop. discover() takes the output's lock
 * for the send and again for each read, and hands what it read to replyAddress(), which gives back
 * text only for an address to be listed.
 */
#include "settings/CArtPollDiscovery.h"

#include "output/CArtNetInterface.h"

namespace
{
constexpr int kHeaderSize = 10;
constexpr int kAddressOffset = 10;
constexpr int kMinimumReply = kAddressOffset + 4;
// a full ArtPollReply is 239 bytes; nothing past the address is read
constexpr int kReadBufferSize = 600;
constexpr int kPollIntervalMs = 10;
const char kID[8] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0 };
}

std::array<uint8_t, CArtPollDiscovery::kPollSize> CArtPollDiscovery::pollPacket()
{
    std::array<uint8_t, kPollSize> p {};
    std::memcpy(p.data(), kID, sizeof(kID));
    p[8] = 0x00;
    p[9] = 0x20;
    // The protocol version goes high byte first, unlike the opcode before it.
    p[10] = 0;
    p[11] = 14;
    p[12] = 0;
    p[13] = 0;
    return p;
}

juce::String CArtPollDiscovery::replyAddress(const uint8_t* data, int size)
{
    // The size check covers the ID, the opcode and all four address bytes, so the reads below stay
    // in bounds.
    if (data == nullptr || size < kMinimumReply || std::memcmp(data, kID, sizeof(kID)) != 0)
        return {};
    // Bytes 0x00 0x21 combine to 0x2100; a poll coming back combines to 0x2000 and is dropped
    // here.
    if ((data[8] | (data[9] << 8)) != kReplyOpCode)
        return {};
    const uint8_t* a = data + kAddressOffset;
    const bool zero = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
    const bool multicast = a[0] >= 224 && a[0] <= 239;
    const bool broadcast = a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
    const bool reserved = a[0] == 0 || a[0] >= 240;
    // Together these tests let first bytes 1 to 223 through: 10 passes, 239 and 255 do not.
    if (zero || multicast || broadcast || reserved)
        return {};
    return juce::String(a[0]) + "." + juce::String(a[1]) + "." + juce::String(a[2]) + "." + juce::String(a[3]);
}

juce::StringArray CArtPollDiscovery::discover(CArtNetInterface& output, const juce::String& target, int deadlineMs,
                                              const std::atomic<bool>& abort)
{
    juce::StringArray nodes;
    const auto poll = pollPacket();
    {
        const juce::ScopedLock sl(output.getLock());
        auto* socket = output.getSocket();
        if (socket == nullptr || socket->write(target, CArtNetInterface::kPort, poll.data(), kPollSize) < 1)
            return nodes;
    }

    const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineMs;
    std::array<uint8_t, kReadBufferSize> buffer {};
    while (!abort.load() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        int read = 0;
        {
            // never wait while holding the output's lock: the render tick sends under it
            const juce::ScopedLock sl(output.getLock());
            // Fetched anew on each pass, because the lock is free in between and an earlier
            // pointer may be stale. Without a socket the nodes found so far are still returned.
            auto* socket = output.getSocket();
            if (socket == nullptr)
                break;
            juce::String senderIP;
            int senderPort = 0;
            buffer.fill(0);
            read = socket->read(buffer.data(), (int) buffer.size(), false, senderIP, senderPort);
        }
        if (read > 0)
        {
            const auto node = replyAddress(buffer.data(), read);
            if (node.isNotEmpty())
                nodes.addIfNotAlreadyThere(node);
            // More replies may be waiting, so the loop sleeps only after a read that brought
            // nothing.
            continue;
        }
        juce::Thread::sleep(kPollIntervalMs);
    }
    return nodes;
}
