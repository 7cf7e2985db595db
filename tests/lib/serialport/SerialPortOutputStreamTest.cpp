/*
 * Runs the serial output stream against a pseudo-terminal, so that each byte it sends can be read
 * back from the master side. Each test starts with an open port and a running writer thread. The
 * test thread queues data with write(), the writer moves it to the port, and the tests wait on
 * getBufferedBytes() or hasFailed() before they look at results. Log lines and error reports come
 * back through callbacks into fields guarded by a lock or held in atomics. The stream borrows the
 * port, so it has to be destroyed first.
 */
#include "lib/serialport/PseudoTerminal.h"
#include "lib/serialport/SerialPortOutputStream.h"

#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <termios.h>

namespace
{
constexpr size_t kFrameSize = 518;

std::vector<uint8_t> frameOf(uint8_t fill)
{
    return std::vector<uint8_t>(kFrameSize, fill);
}

class SerialPortOutputStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid());
        // The logger captures the fixture and may be called from the writer thread as well as the
        // test thread, hence the lock.
        port = std::make_unique<SerialPort>(pty.slavePath, [this](const juce::String& origin, const juce::String& m) {
            const juce::ScopedLock sl(logLock);
            log.add(origin + ": " + m);
        });
        ASSERT_TRUE(port->open());
        port->setConfig(57600);
        stream = std::make_unique<SerialPortOutputStream>(port.get());
        // Set before startThread(), so the running writer never meets a callback that is still
        // being assigned.
        stream->onDeviceError = [this](int error) {
            // What the writer has announced while it reports: hasFailed() must not come first.
            failedWhileReporting = stream->hasFailed();
            portOpenWhileReporting = port->isOpen();
            reportedError = error;
        };
        stream->startThread();
    }

    // Stops the writer before the port it points to goes away. Left to member destruction, log and
    // logLock would be destroyed before the stream and port that still log into them.
    void TearDown() override
    {
        stream.reset();
        port.reset();
    }

    juce::StringArray logLines()
    {
        const juce::ScopedLock sl(logLock);
        return log;
    }

    PseudoTerminal pty;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<SerialPortOutputStream> stream;
    std::atomic<int> reportedError { 0 };
    // The port flag starts as true, so the later check for false passes only if the callback
    // really ran.
    std::atomic<bool> failedWhileReporting { false }, portOpenWhileReporting { true };
    juce::CriticalSection logLock;
    juce::StringArray log;
};
}

TEST_F(SerialPortOutputStreamTest, WritesAMessageWholeAndInOrderOnItsOwnThread)
{
    EXPECT_EQ(stream->getThreadName(), "SerialOutThread");

    // Multiplying by 7 gives neighbouring bytes different values and repeats only after 256 bytes,
    // so a lost or swapped byte shows up. Index 37, for example, gives 259, stored as 3.
    std::vector<uint8_t> message(300);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(stream->write(message.data(), message.size()));

    EXPECT_EQ(pty.read(message.size()), message);
    EXPECT_TRUE(pumpMessagesUntil([&] { return stream->getBufferedBytes() == 0; }));
    EXPECT_EQ(stream->getPosition(), -1);
    EXPECT_FALSE(stream->setPosition(0));

    // Destroying the stream ends its thread, so the stopping line is in the log before it is read.
    // The port stays open and adds no closing line.
    stream.reset();
    auto lines = logLines();
    lines.removeString("SerialPort::open: opening port: " + pty.slavePath);
    EXPECT_EQ(lines.joinIntoString(" | "),
              "SerialPortOutputStream::run: starting thread | SerialPortOutputStream::run: stoping thread");
}

TEST_F(SerialPortOutputStreamTest, KeepsOnlyTheNewestFrameWhileTheDeviceIsStalled)
{
    ASSERT_EQ(::tcflow(port->getFileDescriptor(), TCOOFF), 0);  // the device takes nothing

    // Fill values run from 1 to 60, so a received frame tells which write it came from.
    for (int n = 1; n <= 60; ++n)
    {
        const auto frame = frameOf(static_cast<uint8_t>(n));
        ASSERT_TRUE(stream->write(frame.data(), frame.size()));
        // The frame being written plus the newest one at most: nothing piles up.
        ASSERT_LE(stream->getBufferedBytes(), static_cast<int>(2 * kFrameSize));
    }

    ASSERT_EQ(::tcflow(port->getFileDescriptor(), TCOON), 0);
    EXPECT_TRUE(pumpMessagesUntil([&] { return stream->getBufferedBytes() == 0; }));

    // The frame begun before the stall (if any) completes, then the newest; whole frames only.
    const auto received = pty.read(3 * kFrameSize, 300);
    // The read asks for three frames, 1554 bytes, though two at most may come; a third would show
    // up here as a wrong size.
    ASSERT_TRUE(received.size() == kFrameSize || received.size() == 2 * kFrameSize) << received.size();
    for (size_t start = 0; start < received.size(); start += kFrameSize)
        EXPECT_EQ(std::vector<uint8_t>(received.begin() + static_cast<long>(start),
                                       received.begin() + static_cast<long>(start + kFrameSize)),
                  frameOf(received[start]));
    // The last write must survive the stall, whichever earlier frames were replaced.
    EXPECT_EQ(received.back(), 60);
}

TEST_F(SerialPortOutputStreamTest, StopsPromptlyEvenWhenTheDeviceTakesNothing)
{
    ASSERT_EQ(::tcflow(port->getFileDescriptor(), TCOOFF), 0);
    const auto frame = frameOf(1);
    ASSERT_TRUE(stream->write(frame.data(), frame.size()));
    EXPECT_TRUE(stream->stopThread(2000));  // false would mean the writer was stuck in the device
}

TEST_F(SerialPortOutputStreamTest, DeviceErrorClosesThePortAndRefusesFurtherWrites)
{
    pty.closeMaster();  // the widget is unplugged

    const auto frame = frameOf(1);
    ASSERT_TRUE(stream->write(frame.data(), frame.size()));
    ASSERT_TRUE(pumpMessagesUntil([&] { return stream->hasFailed(); }));

    // The failure is announced once it is complete: the port was closed before the report, and
    // hasFailed() became true only after it, so a reader that sees it finds both done.
    EXPECT_FALSE(portOpenWhileReporting.load());
    EXPECT_FALSE(failedWhileReporting.load()) << "hasFailed() was announced before the error was reported";
    EXPECT_EQ(stream->getErrorNumber(), EIO);
    EXPECT_EQ(reportedError.load(), EIO);
    EXPECT_FALSE(port->isOpen());
    // After a failure write() returns false at once instead of queueing data nobody will send.
    EXPECT_FALSE(stream->write(frame.data(), frame.size()));
    EXPECT_TRUE(logLines().contains("SerialPortOutputStream::run: ::write() couldn't write anything, errno: "
                                    + juce::String(EIO)));
}
