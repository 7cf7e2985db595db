/*
 * Opens a serial port and sets it up in two steps: openExclusiveRaw yields a descriptor, and
 * configure8N1 then gives it its frame and rate. A returned descriptor is the caller's to close;
 * an opening that fails after open() closes its own. Failed steps are told to the log, which may
 * be empty, as well as through the result.
 */
#include "platform/SerialTerminal.h"

#include "platform/SerialCustomSpeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
void report(const SerialTerminal::Log& log, const char* message)
{
    if (log)
        log(message);
}
}

int SerialTerminal::openExclusiveRaw(const juce::String& path, const Log& log, int& errorNumber)
{
    errorNumber = 0;
    const int fd = ::open(path.toRawUTF8(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
    {
        // Saved before the log call, which may itself change errno; the failures below do the same
        // ahead of close().
        errorNumber = errno;
        report(log, "open() failed");
        return -1;
    }

    // Without exclusive mode the port still works, so opening goes on.
    if (::ioctl(fd, TIOCEXCL) == -1)
        report(log, "ioctl error, non critical");

    termios options {};
    if (::tcgetattr(fd, &options) == -1)
    {
        errorNumber = errno;
        report(log, "can't get port settings to set timeouts");
        ::close(fd);
        return -1;
    }

    ::cfmakeraw(&options);
    // VTIME counts tenths of a second, so 5 means 0.5 s; VMIN 0 asks for no minimum number of
    // bytes.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 5;
    if (::tcsetattr(fd, TCSANOW, &options) == -1)
    {
        errorNumber = errno;
        report(log, "can't set port settings (timeouts)");
        ::close(fd);
        return -1;
    }
    return fd;
}

// The B constants are codes, not the rates themselves, hence the table. Zero can mean "none"
// because B0, whose value it is, is not among the cases: 250000 gives 0.
unsigned int SerialTerminal::standardSpeed(int baudRate)
{
    switch (baudRate)
    {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
        default: return 0;
    }
}

bool SerialTerminal::configure8N1(int fd, int baudRate, const Log& log)
{
    // Starts from zeroes instead of the port's present settings, so nothing a previous user of the
    // port set carries over.
    termios options {};
    ::cfmakeraw(&options);
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 5;
    options.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    options.c_cflag |= CREAD | CLOCAL;
    // CSIZE is a mask of several bits, so it must be cleared before CS8 is put in.
    options.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    options.c_cflag |= CS8;

    // A rate without a constant is set afterwards through termios2; 9600 stands in until then.
    const auto standard = standardSpeed(baudRate);
    ::cfsetspeed(&options, standard != 0 ? standard : B9600);

    bool ok = true;
    if (::tcsetattr(fd, TCSANOW, &options) == -1)
    {
        report(log, "can't set port settings");
        ok = false;
    }

    // Must come after tcsetattr, which would put 9600 back. For 250000 the port is briefly at
    // 9600, then set() changes only the speed. It is tried even if tcsetattr failed, so both
    // failures get logged.
    if (standard == 0 && !SerialCustomSpeed::set(fd, baudRate))
    {
        report(log, "can't set baud rate");
        ok = false;
    }
    return ok;
}

bool SerialTerminal::isExclusive(int fd)
{
    int exclusive = 0;
    // A failed query counts as not exclusive.
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool SerialTerminal::waitUntilWritable(int fd, int timeoutMs)
{
    if (fd < 0)
        return false;
    pollfd entry {};
    entry.fd = fd;
    entry.events = POLLOUT;
    const int result = ::poll(&entry, 1, timeoutMs);
    // poll() gives 0 on timeout and -1 on failure, an interrupting signal included; both return
    // false. Errors and hang-ups appear in revents without being asked for.
    return result > 0 && entry.revents != 0;
}
