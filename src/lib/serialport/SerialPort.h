#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** One serial device, opened exclusive and raw through the POSIX terminal interface.

    Failures are reported through the descriptor (-1 when not open), lastError() and the optional
    debug logger; nothing is thrown. Open, configure and close on one thread; write and close may
    come from the writer thread of a SerialPortOutputStream, which the owner destroys before the
    port. */
class SerialPort
{
public:
    /** Receives the library's diagnostic lines: origin (such as "SerialPort::open") and message. */
    using DebugLogger = std::function<void(const juce::String& origin, const juce::String& message)>;

    explicit SerialPort(const juce::String& path, DebugLogger logger = {});
    /** Closes the port. */
    virtual ~SerialPort();

    /** Opens the device exclusive and raw (reads return after at most 0.5 s). False with
        lastError() set when it cannot be opened. */
    bool open();

    /** 8 data bits, no parity, one stop bit, no flow control, raw, at baudRate (any rate: one
        without a standard constant uses the custom-speed path). Only while open; a failure is
        logged and the port stays usable. */
    bool setConfig(int baudRate);

    void close();

    bool isOpen() const { return fd.load() != -1; }
    int getFileDescriptor() const { return fd.load(); }
    const juce::String& getPortPath() const { return portPath; }
    /** The system error number of the last failed open. */
    int lastError() const { return openError; }

    /** Writes what the device takes now, without waiting. Returns the count written, 0 when the
        device has no room, or -1 on an error (errno tells which). */
    int write(const void* data, int numBytes);

    /** Waits up to timeoutMs for room; also true on an error or hang-up, so a write reports it. */
    bool waitUntilWritable(int timeoutMs) const;

    /** Passes a line to the debug logger, if one is installed. */
    void DebugLog(const juce::String& origin, const juce::String& message) const;

    /** Hook for a subclass to abort pending work; does nothing here. */
    virtual void cancel() {}

    /** Serial devices of the machine: device name to device path, in listing order. */
    static juce::StringPairArray getSerialPortPaths();

private:
    std::atomic<int> fd { -1 };
    juce::String portPath;
    DebugLogger debugLogger;
    int openError = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SerialPort)
};
