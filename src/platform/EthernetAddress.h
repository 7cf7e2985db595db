#pragma once

#include <array>
#include <cstdint>

struct ifaddrs;

/** The machine's Ethernet hardware address, which makes the sACN source identifier (CID) stable
    for this machine across runs. Any thread. */
class EthernetAddress
{
public:
    using Bytes = std::array<uint8_t, 6>;

    EthernetAddress() = delete;

    /** The first non-zero Ethernet hardware address in the order the system lists its interfaces
        (getifaddrs, AF_PACKET entries); all zeros when the machine has none. */
    static Bytes firstNonZero();

    /** The same walk over a given interface list (tests build one by hand). */
    static Bytes firstNonZero(const ifaddrs* list);
};
