#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The few UDP socket operations the network outputs need beyond juce::DatagramSocket: strict
    IPv4 parsing, port sharing, the multicast sending interface, and a send that never waits.
    Stateless; any thread. */
class UdpTransport
{
public:
    UdpTransport() = delete;

    /** Parses a dotted-quad IPv4 address ("192.168.1.10", surrounding spaces ignored) into host
        byte order. Host names, short forms ("10.1") and anything else are refused, so a text from
        a project file can never trigger a name lookup or mean something unexpected. */
    static bool parseIPv4(const juce::String& text, uint32_t& address);

    /** SO_REUSEPORT, so other programs on the machine can bind the same port (juce only sets
        SO_REUSEADDR on Linux). */
    static bool enablePortReuse(int handle);

    /** IP_MULTICAST_IF: multicast leaves through the interface that owns this local address
        (host byte order) instead of the one the routing table picks. */
    static bool setMulticastInterface(int handle, uint32_t localAddress);

    /** Sends one datagram to address:port (address in host byte order) without waiting for room
        in the socket buffer. Returns 0 on success, else the system error number (EAGAIN when the
        buffer is full). Neither blocks nor allocates. */
    static int sendTo(int handle, uint32_t address, int port, const void* data, size_t size);
};
