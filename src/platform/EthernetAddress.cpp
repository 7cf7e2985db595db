/*
 * Walks the system's interface list for a usable hardware address; the form without arguments
 * fetches the list and frees it once the address has been copied out.
 */
#include "platform/EthernetAddress.h"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

EthernetAddress::Bytes EthernetAddress::firstNonZero()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    const auto found = firstNonZero(list);
    ::freeifaddrs(list);
    return found;
}

EthernetAddress::Bytes EthernetAddress::firstNonZero(const ifaddrs* list)
{
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An entry may have no address at all, and only AF_PACKET entries can be read as
        // sockaddr_ll.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;

        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Loopback has a hardware type of its own, so it is skipped here.
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
            continue;

        Bytes address {};
        std::memcpy(address.data(), link->sll_addr, address.size());
        if (std::any_of(address.begin(), address.end(), [](uint8_t b) { return b != 0; }))
            return address;
    }
    return {};
}
