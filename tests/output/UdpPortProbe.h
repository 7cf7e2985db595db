#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/** Whether another program could bind address:port now, as a receiver that asks for no port
    sharing does: false while any socket holds that port there (or on all addresses). */
inline bool udpPortIsFree(const juce::String& address, int port)
{
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.toRawUTF8(), &local.sin_addr);
    const bool bound = ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    ::close(handle);
    return bound;
}
