/*
 * Both methods fetch the driver's whole termios2 record first, so set() writes back everything but
 * the speed as it was.
 */
#include "platform/SerialCustomSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SerialCustomSpeed::set(int fd, int baudRate)
{
    if (baudRate <= 0)
        return false;

    struct termios2 options {};
    if (::ioctl(fd, TCGETS2, &options) == -1)
        return false;

    // The input rate has its own bits, CBAUD shifted by IBSHIFT. Both fields are emptied first,
    // since BOTHER is OR-ed in and would mix with the old rate code.
    options.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    options.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    options.c_ispeed = static_cast<speed_t>(baudRate);
    options.c_ospeed = static_cast<speed_t>(baudRate);
    return ::ioctl(fd, TCSETS2, &options) == 0;
}

int SerialCustomSpeed::getOutputSpeed(int fd)
{
    struct termios2 options {};
    if (::ioctl(fd, TCGETS2, &options) == -1)
        return -1;
    return static_cast<int>(options.c_ospeed);
}
