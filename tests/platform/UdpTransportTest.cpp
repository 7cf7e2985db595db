#include "platform/UdpTransport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
struct AddressCase
{
    const char* text;
    bool valid;
    uint32_t expected;
};

const AddressCase kAddressCases[] = {
    { "192.168.1.10", true, 0xC0A8010A },
    { " 2.0.0.10 ", true, 0x0200000A },       // typed with spaces around
    { "2.255.255.255", true, 0x02FFFFFF },    // broadcast is an address like any other
    { "", false, 0 },
    { "localhost", false, 0 },                // no name lookups from project files
    { "10.1", false, 0 },                     // short forms inet_aton would accept
    { "0x7f.0.0.1", false, 0 },
    { "256.1.1.1", false, 0 },
    { "1.2.3.4.5", false, 0 },
    { "1.2.3.4:6454", false, 0 },
    { "1.2.3.4; reboot", false, 0 },
};
}

TEST(UdpTransport, ParsesOnlyDottedQuadAddresses)
{
    for (const auto& c : kAddressCases)
    {
        SCOPED_TRACE(c.text);
        // Starts with a value no case expects, so a parser that reports success without storing an
        // address is caught.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(UdpTransport::parseIPv4(c.text, address), c.valid);
        if (c.valid)
        {
            EXPECT_EQ(address, c.expected);
        }
    }
}

TEST(UdpTransport, SetsPortReuseAndMulticastInterface)
{
    juce::DatagramSocket socket;
    const int handle = socket.getRawSocketHandle();
    ASSERT_TRUE(UdpTransport::enablePortReuse(handle));
    ASSERT_TRUE(UdpTransport::setMulticastInterface(handle, 0x7F000001));

    int reusePort = 0;
    socklen_t length = sizeof(reusePort);
    ASSERT_EQ(::getsockopt(handle, SOL_SOCKET, SO_REUSEPORT, &reusePort, &length), 0);
    EXPECT_EQ(reusePort, 1);

    in_addr interfaceAddress {};
    // getsockopt overwrites the length with the size it returned, so it has to be set again before
    // each call.
    length = sizeof(interfaceAddress);
    ASSERT_EQ(::getsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, &length), 0);
    // The kernel hands the address back in network byte order, hence ntohl before comparing.
    EXPECT_EQ(ntohl(interfaceAddress.s_addr), 0x7F000001u);

    EXPECT_FALSE(UdpTransport::enablePortReuse(-1));
}

TEST(UdpTransport, SendsOneDatagramOrReportsTheError)
{
    juce::DatagramSocket receiver;
    // Port 0 lets the system choose a free one, which getBoundPort then reports to the sender.
    ASSERT_TRUE(receiver.bindToPort(0, "127.0.0.1"));
    juce::DatagramSocket sender;
    ASSERT_TRUE(sender.bindToPort(0, "127.0.0.1"));

    // The zero in the middle would cut the payload short if it were handled as text.
    const uint8_t payload[] = { 1, 2, 3, 0, 255 };
    EXPECT_EQ(UdpTransport::sendTo(sender.getRawSocketHandle(), 0x7F000001, receiver.getBoundPort(),
                                   payload, sizeof(payload)),
              0);
    ASSERT_EQ(receiver.waitUntilReady(true, 2000), 1);
    uint8_t received[16] = {};
    ASSERT_EQ(receiver.read(received, sizeof(received), false), static_cast<int>(sizeof(payload)));
    EXPECT_EQ(std::memcmp(received, payload, sizeof(payload)), 0);

    // The result is an errno value, with 0 for success.
    EXPECT_EQ(UdpTransport::sendTo(-1, 0x7F000001, 1, payload, sizeof(payload)), EBADF);
    sender.shutdown();
    EXPECT_EQ(UdpTransport::sendTo(sender.getRawSocketHandle(), 0x7F000001, 1, payload, sizeof(payload)), EBADF);
}
