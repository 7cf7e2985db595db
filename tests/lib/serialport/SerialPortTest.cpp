/*
 * Checks the serial port class on a pseudo-terminal: opening, raw byte transfer in both
 * directions, line speed, closing and a failed open. The port works on the slave side while the
 * test plays the device on the master side. Settings are read back from the port's own descriptor,
 * and the complete log is compared, so an extra diagnostic line fails a test too.
 */
#include "lib/serialport/PseudoTerminal.h"
#include "lib/serialport/SerialPort.h"
#include "platform/SerialCustomSpeed.h"
#include "platform/SerialTerminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{
/** Collects the library's diagnostic lines as "origin: message". */
struct LogLines
{
    // The returned function keeps a pointer to this object, so a LogLines must be declared before
    // the port that uses it and outlive it.
    SerialPort::DebugLogger logger()
    {
        return [this](const juce::String& origin, const juce::String& message) {
            const juce::ScopedLock sl(lock);
            lines.add(origin + ": " + message);
        };
    }
    // Returns a copy taken under the lock, which the caller can read while logging goes on.
    juce::StringArray get()
    {
        const juce::ScopedLock sl(lock);
        return lines;
    }
    juce::CriticalSection lock;
    juce::StringArray lines;
};
}

TEST(SerialPort, OpensExclusiveRawAndPassesEveryByteUnchanged)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    LogLines log;
    SerialPort port(pty.slavePath, log.logger());
    ASSERT_TRUE(port.open()) << log.get().joinIntoString("; ");
    ASSERT_TRUE(port.setConfig(57600));
    EXPECT_TRUE(SerialTerminal::isExclusive(port.getFileDescriptor()));

    // Bytes a cooked terminal would translate or act on: newline, return, ^C, XON/XOFF, DEL.
    const uint8_t outgoing[] = { 0x7E, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0x00, 0xFF, 0xE7 };
    ASSERT_TRUE(port.waitUntilWritable(1000));
    ASSERT_EQ(port.write(outgoing, sizeof(outgoing)), static_cast<int>(sizeof(outgoing)));
    const auto received = pty.read(sizeof(outgoing));
    EXPECT_EQ(received, std::vector<uint8_t>(std::begin(outgoing), std::end(outgoing)));

    // The other direction: return, ^C, ^D, XON and ^Z must arrive as data and not as line endings,
    // signals, end of file or flow control.
    const uint8_t incoming[] = { 0x0D, 0x03, 0x04, 0x11, 0x1A };
    ASSERT_TRUE(pty.write(incoming, sizeof(incoming)));
    uint8_t buffer[16] = {};
    size_t got = 0;
    // A terminal may hand over the bytes in pieces, so reads append at got until all five are
    // there. The attempt limit keeps a read that yields nothing from looping forever.
    for (int attempt = 0; attempt < 100 && got < sizeof(incoming); ++attempt)
    {
        pollfd entry { port.getFileDescriptor(), POLLIN, 0 };
        if (::poll(&entry, 1, 2000) <= 0)
            break;
        const auto n = ::read(port.getFileDescriptor(), buffer + got, sizeof(buffer) - got);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    ASSERT_EQ(got, sizeof(incoming));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), std::vector<uint8_t>(std::begin(incoming), std::end(incoming)));

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.getFileDescriptor(), -1);
    // Writing to a closed port returns -1 and, as the log comparison below shows, logs nothing.
    EXPECT_EQ(port.write(outgoing, 1), -1);
    EXPECT_EQ(log.get().joinIntoString(" | "),
              "SerialPort::open: opening port: " + pty.slavePath + " | SerialPort::close: closing port: " + pty.slavePath);
}

TEST(SerialPort, FailedOpenLeavesNoDescriptorAndSaysWhy)
{
    LogLines log;
    SerialPort port("/nonexistent/ttyUSB0", log.logger());
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.getFileDescriptor(), -1);
    EXPECT_EQ(port.lastError(), ENOENT);
    // Configuring a port that never opened is refused, again without a log line.
    EXPECT_FALSE(port.setConfig(57600));
    EXPECT_EQ(log.get().joinIntoString(" | "),
              "SerialPort::open: opening port: /nonexistent/ttyUSB0 | SerialPort::open: open() failed");
}

TEST(SerialPort, SetsRatesWithoutAStandardConstant)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    SerialPort port(pty.slavePath);
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.setConfig(250000));  // DMX's own line rate has no termios constant
    EXPECT_EQ(SerialCustomSpeed::getOutputSpeed(port.getFileDescriptor()), 250000);
    // Going back to a standard rate must replace the custom one, not leave 250000 in force.
    EXPECT_TRUE(port.setConfig(57600));
    EXPECT_EQ(SerialCustomSpeed::getOutputSpeed(port.getFileDescriptor()), 57600);
}
