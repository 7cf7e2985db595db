#include "platform/UdpTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

bool UdpTransport::parseIPv4(const juce::String& text, uint32_t& address)
{
    in_addr parsed {};
    // inet_pton returns 1 only for a valid address; otherwise the caller's address stays
    // untouched.
    if (::inet_pton(AF_INET, text.trim().toRawUTF8(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

bool UdpTransport::enablePortReuse(int handle)
{
    const int on = 1;
    return handle >= 0 && ::setsockopt(handle, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) == 0;
}

bool UdpTransport::setMulticastInterface(int handle, uint32_t localAddress)
{
    in_addr local {};
    local.s_addr = htonl(localAddress);
    return handle >= 0 && ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof(local)) == 0;
}

int UdpTransport::sendTo(int handle, uint32_t address, int port, const void* data, size_t size)
{
    if (handle < 0)
        return EBADF;

    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    destination.sin_addr.s_addr = htonl(address);

    // MSG_DONTWAIT applies to this call alone, whatever mode the socket is in.
    const auto sent = ::sendto(handle, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    // Zero means success to the caller, so a failure that left errno at 0 is reported as EIO.
    if (sent < 0)
        return errno != 0 ? errno : EIO;
    return static_cast<size_t>(sent) == size ? 0 : EMSGSIZE;
}
