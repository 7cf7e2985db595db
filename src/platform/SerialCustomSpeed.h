#pragma once

/** Any baud rate, also those without a termios constant, through Linux's termios2 (BOTHER).
    Kept apart because the kernel's termios2 header cannot share a file with <termios.h>.
    Any thread. */
class SerialCustomSpeed
{
public:
    SerialCustomSpeed() = delete;

    /** Sets input and output speed to exactly baudRate, keeping the other settings. */
    static bool set(int fd, int baudRate);

    /** The output speed in baud as the driver holds it, -1 on error. */
    static int getOutputSpeed(int fd);
};
