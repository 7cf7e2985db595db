#pragma once

// A pseudo-terminal standing in for a serial DMX widget: the code under test opens the slave side
// by its path, the test reads and writes the master side.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master == -1 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
            || ::ptsname_r(master, name, sizeof(name)) != 0)
        {
            closeMaster();
            return;
        }
        slavePath = juce::String::fromUTF8(name);
    }

    ~PseudoTerminal() { closeMaster(); }

    bool isValid() const { return master != -1 && slavePath.isNotEmpty(); }

    /** Reads until `count` bytes arrived or nothing more came for timeoutMs. */
    std::vector<uint8_t> read(size_t count, int timeoutMs = 2000)
    {
        std::vector<uint8_t> received;
        uint8_t buffer[4096];
        while (received.size() < count)
        {
            pollfd entry { master, POLLIN, 0 };
            if (::poll(&entry, 1, timeoutMs) <= 0 || (entry.revents & POLLIN) == 0)
                break;
            const auto n = ::read(master, buffer, std::min(sizeof(buffer), count - received.size()));
            if (n <= 0)
                break;
            received.insert(received.end(), buffer, buffer + n);
        }
        return received;
    }

    bool write(const void* data, size_t size) { return ::write(master, data, size) == static_cast<ssize_t>(size); }

    /** Like unplugging the widget: the slave side fails from now on. */
    void closeMaster()
    {
        if (master != -1)
            ::close(master);
        master = -1;
    }

    juce::String slavePath;

private:
    int master = -1;
};
