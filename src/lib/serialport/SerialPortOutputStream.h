#pragma once

#include "lib/serialport/SerialPort.h"

#include <atomic>
#include <functional>

/** Writes messages to a SerialPort on a thread of its own ("SerialOutThread"), so the caller
    (the render tick) never waits for the device.

    Each write() hands over one complete message. The writer finishes the message it has begun,
    then takes the newest one handed over: a message still waiting when a newer one arrives is
    replaced, never queued behind it. A line slower than the frames offered to it (a DMX widget at
    57600 baud takes about 11 frames a second against the render tick's 40) thus always carries
    the latest state instead of lagging ever further behind.

    When the device fails, the writer logs the error, closes the port, calls onDeviceError, then
    marks itself failed and ends; write() refuses from then on. The port must outlive the stream. */
class SerialPortOutputStream : public juce::OutputStream, public juce::Thread
{
public:
    /** The writer writes at most this many bytes per device write. */
    static constexpr int kChunkSize = 128;

    explicit SerialPortOutputStream(SerialPort* port);
    /** Stops the writer (waiting up to 5 s for it) and frees the buffers. */
    ~SerialPortOutputStream() override;

    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return -1; }

    /** Hands over one complete message (copied). Any thread; takes the buffer lock only to copy,
        never waits for the device. False once the device has failed. */
    bool write(const void* data, size_t numBytes) override;

    /** Bytes handed over and not yet written: the rest of the message being written plus the
        message waiting. */
    int getBufferedBytes() const { return bufferedBytes.load(); }

    /** True once the device has failed and the writer has closed the port and called
        onDeviceError: all of that is done when this reads true. */
    bool hasFailed() const { return failed.load(std::memory_order_acquire); }
    /** The system error number of the failed device write, 0 before any failure. */
    int getErrorNumber() const { return errorNumber.load(std::memory_order_acquire); }

    /** Called once on the writer thread after a device write failed, with the error number, the
        port already closed; hasFailed() still reads false while it runs. Set it before startThread. */
    std::function<void(int errorNumber)> onDeviceError;

    void run() override;

    /** Hook for a subclass to abort pending work; does nothing here. */
    virtual void cancel() {}

private:
    /** Takes the waiting message when the current one is done; true when there is work. */
    bool takeWork();
    void advance(size_t written);

    SerialPort* port;
    juce::CriticalSection bufferLock;
    juce::MemoryBlock waiting;       // the newest message handed over; guarded by bufferLock
    size_t waitingSize = 0;
    bool hasWaiting = false;
    juce::MemoryBlock current;       // the message being written; changed by the writer only,
                                     // its size and offset under bufferLock
    size_t currentSize = 0;
    size_t currentOffset = 0;
    std::atomic<int> bufferedBytes { 0 };
    juce::WaitableEvent dataEvent;   // auto-reset, signalled by every write
    std::atomic<bool> failed { false };
    std::atomic<int> errorNumber { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SerialPortOutputStream)
};
