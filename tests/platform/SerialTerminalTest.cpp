/*
 * Tests opening and configuring a serial line, using a pseudo terminal in place of hardware.
 * OpenedTerminal opens a path through SerialTerminal, keeps the descriptor, error code and log
 * messages for the test to inspect, and closes the descriptor at the end. The settings are then
 * read back with tcgetattr, so the checks look at what the kernel holds and not at what was
 * requested.
 */
#include "platform/SerialCustomSpeed.h"
#include "platform/SerialTerminal.h"

#include "lib/serialport/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace
{
struct OpenedTerminal
{
    explicit OpenedTerminal(const juce::String& path)
    {
        // The callback writes to log through this, which works because the members' initialisers
        // have run before the constructor body.
        fd = SerialTerminal::openExclusiveRaw(path, [this](const juce::String& m) { log.add(m); }, error);
    }
    ~OpenedTerminal()
    {
        if (fd != -1)
            ::close(fd);
    }
    int fd = -1;
    int error = 0;
    juce::StringArray log;
};
}

TEST(SerialTerminal, OpensExclusiveAndRaw)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    OpenedTerminal terminal(pty.slavePath);
    ASSERT_NE(terminal.fd, -1) << terminal.log.joinIntoString("; ");
    EXPECT_EQ(terminal.log.joinIntoString(" | "), "");

    EXPECT_TRUE(SerialTerminal::isExclusive(terminal.fd));

    termios options {};
    ASSERT_EQ(::tcgetattr(terminal.fd, &options), 0);
    EXPECT_EQ(options.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(options.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(options.c_oflag & OPOST, 0u);
    // VMIN 0 with VTIME 5 lets a read return as soon as bytes are there, or with none after 5
    // tenths of a second.
    EXPECT_EQ(options.c_cc[VMIN], 0);
    EXPECT_EQ(options.c_cc[VTIME], 5);
}

TEST(SerialTerminal, ConfiguresEightNoneOneAtStandardAndCustomRates)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    OpenedTerminal terminal(pty.slavePath);
    ASSERT_NE(terminal.fd, -1);

    // 250000 has no termios constant and needs the custom speed. The standard rates after it show
    // that the line can leave a custom speed again.
    for (const int rate : { 57600, 250000, 115200, 9600 })
    {
        SCOPED_TRACE(rate);
        juce::StringArray log;
        EXPECT_TRUE(SerialTerminal::configure8N1(terminal.fd, rate, [&](const juce::String& m) { log.add(m); }))
            << log.joinIntoString("; ");
        EXPECT_EQ(SerialCustomSpeed::getOutputSpeed(terminal.fd), rate);

        termios options {};
        ASSERT_EQ(::tcgetattr(terminal.fd, &options), 0);
        EXPECT_EQ(options.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(options.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        // CREAD enables the receiver, and CLOCAL makes the line ignore modem control signals such
        // as carrier detect.
        EXPECT_EQ(options.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(options.c_iflag & (IXON | IXOFF | IXANY), 0u);
    }
    EXPECT_EQ(SerialTerminal::standardSpeed(250000), 0u);
}

TEST(SerialTerminal, ReportsWhichStepFailed)
{
    struct Case
    {
        const char* path;
        int error;
        const char* log;
    };
    // /dev/null can be opened but is no terminal. The first message in its log does not stop the
    // attempt; the failure to get the port settings does, and ENOTTY is reported.
    const Case cases[] = {
        { "/nonexistent/ttyUSB0", ENOENT, "open() failed" },
        { "/dev/null", ENOTTY, "ioctl error, non critical | can't get port settings to set timeouts" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        OpenedTerminal terminal(c.path);
        EXPECT_EQ(terminal.fd, -1);
        EXPECT_EQ(terminal.error, c.error);
        EXPECT_EQ(terminal.log.joinIntoString(" | "), c.log);
    }

    juce::StringArray log;
    // Both messages are expected: the baud rate is still tried after the port settings have
    // failed.
    EXPECT_FALSE(SerialTerminal::configure8N1(-1, 250000, [&](const juce::String& m) { log.add(m); }));
    EXPECT_EQ(log.joinIntoString(" | "), "can't set port settings | can't set baud rate");
    EXPECT_EQ(SerialCustomSpeed::getOutputSpeed(-1), -1);
}
