/*
 * Owns one serial descriptor, held in an atomic where -1 means closed, and leaves the terminal
 * details to SerialTerminal. A port is opened, then configured, then written to; each write is a
 * single attempt that may take only part of the data.
 */
#include "lib/serialport/SerialPort.h"

#include "platform/SerialDeviceList.h"
#include "platform/SerialTerminal.h"

#include <cerrno>
#include <unistd.h>

SerialPort::SerialPort(const juce::String& path, DebugLogger logger)
    : portPath(path), debugLogger(std::move(logger))
{
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open()
{
    // Reopening releases the earlier descriptor first; otherwise it would leak.
    close();
    DebugLog("SerialPort::open", "opening port: " + portPath);
    const int opened = SerialTerminal::openExclusiveRaw(
        portPath, [this](const juce::String& message) { DebugLog("SerialPort::open", message); }, openError);
    fd = opened;
    return opened != -1;
}

bool SerialPort::setConfig(int baudRate)
{
    if (!isOpen())
        return false;
    return SerialTerminal::configure8N1(fd.load(), baudRate, [this](const juce::String& message) {
        DebugLog("SerialPort::setConfig", message);
    });
}

void SerialPort::close()
{
    // The exchange gives the descriptor to one caller only, so simultaneous closes cannot close it
    // twice.
    const int old = fd.exchange(-1);
    if (old == -1)
        return;
    DebugLog("SerialPort::close", "closing port: " + portPath);
    ::close(old);
}

int SerialPort::write(const void* data, int numBytes)
{
    const int current = fd.load();
    if (current == -1)
    {
        // Set by hand because no system call ran, and callers read errno after -1.
        errno = EBADF;
        return -1;
    }
    const auto written = ::write(current, data, static_cast<size_t>(numBytes));
    if (written < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    // May be short: if 50 of 128 bytes are taken, the caller must offer the other 78 again.
    return static_cast<int>(written);
}

bool SerialPort::waitUntilWritable(int timeoutMs) const
{
    return SerialTerminal::waitUntilWritable(fd.load(), timeoutMs);
}

void SerialPort::DebugLog(const juce::String& origin, const juce::String& message) const
{
    if (debugLogger)
        debugLogger(origin, message);
}

juce::StringPairArray SerialPort::getSerialPortPaths()
{
    return SerialDeviceList::list();
}
