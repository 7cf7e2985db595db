/*
 * Checks how EthernetAddress picks a hardware address out of an interface list, without depending
 * on the interfaces of the machine running the tests. FakeInterfaces keeps each socket address in
 * a typed vector plus an ifaddrs entry pointing at it, and list() chains the entries in the order
 * they were added. The chain points into the object, so it is usable while the object lives, and
 * entries added later are linked by another call of list().
 */
#include "platform/EthernetAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <vector>

namespace
{
/** An interface list as getifaddrs returns it, built by hand. */
class FakeInterfaces
{
public:
    void addLink(const char* name, unsigned short hardwareType, std::vector<uint8_t> address)
    {
        auto& link = links.emplace_back();
        link.sll_family = AF_PACKET;
        link.sll_hatype = hardwareType;
        link.sll_halen = static_cast<unsigned char>(address.size());
        // Copies without a bound: sll_addr has room for 8 bytes, so a caller must pass no more.
        // The tests pass six.
        std::memcpy(link.sll_addr, address.data(), address.size());
        add(name, reinterpret_cast<sockaddr*>(&link));
    }

    void addIPv4(const char* name)
    {
        auto& in = inet.emplace_back();
        in.sin_family = AF_INET;
        add(name, reinterpret_cast<sockaddr*>(&in));
    }

    const ifaddrs* list()
    {
        // Written as i + 1 < size() because size() - 1 would wrap around for an empty vector. The
        // last entry keeps the null ifa_next from its value-initialisation, which ends the chain.
        for (size_t i = 0; i + 1 < entries.size(); ++i)
            entries[i].ifa_next = &entries[i + 1];
        return entries.empty() ? nullptr : &entries.front();
    }

private:
    void add(const char* name, sockaddr* address)
    {
        auto& entry = entries.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_addr = address;
    }

    // Reserved so that the addresses taken above stay valid.
    std::vector<ifaddrs> entries = reserved<ifaddrs>();
    std::vector<sockaddr_ll> links = reserved<sockaddr_ll>();
    std::vector<sockaddr_in> inet = reserved<sockaddr_in>();

    template <typename T>
    static std::vector<T> reserved()
    {
        std::vector<T> v;
        // Sixteen elements per vector is the limit: a seventeenth would reallocate and leave
        // ifa_addr pointers dangling.
        v.reserve(16);
        return v;
    }
};
}

TEST(EthernetAddress, TakesTheFirstNonZeroEthernetAddressInListOrder)
{
    FakeInterfaces interfaces;
    interfaces.addLink("lo", ARPHRD_LOOPBACK, { 0, 0, 0, 0, 0, 0 });
    interfaces.addIPv4("lo");
    interfaces.addLink("dummy0", ARPHRD_ETHER, { 0, 0, 0, 0, 0, 0 });        // all zeros: skipped
    interfaces.addLink("ib0", ARPHRD_INFINIBAND, { 9, 9, 9, 9, 9, 9 });      // not Ethernet
    interfaces.addLink("eth0", ARPHRD_ETHER, { 0x02, 0xfc, 0, 0, 0, 0x01 });
    interfaces.addLink("eth1", ARPHRD_ETHER, { 0x02, 0xfc, 0, 0, 0, 0x02 });

    const EthernetAddress::Bytes expected { 0x02, 0xfc, 0, 0, 0, 0x01 };
    EXPECT_EQ(EthernetAddress::firstNonZero(interfaces.list()), expected);
}

TEST(EthernetAddress, IsAllZerosWithoutEthernet)
{
    FakeInterfaces interfaces;
    interfaces.addLink("lo", ARPHRD_LOOPBACK, { 0, 0, 0, 0, 0, 0 });
    interfaces.addIPv4("lo");
    EXPECT_EQ(EthernetAddress::firstNonZero(interfaces.list()), EthernetAddress::Bytes {});
    // A null head is what getifaddrs-style code passes for no interfaces at all.
    EXPECT_EQ(EthernetAddress::firstNonZero(nullptr), EthernetAddress::Bytes {});
}
