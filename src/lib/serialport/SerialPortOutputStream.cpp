#include "lib/serialport/SerialPortOutputStream.h"

#include <cerrno>
#include <cstring>

namespace
{
constexpr int kWaitSliceMs = 100;
constexpr int kRetryMs = 10;
}

SerialPortOutputStream::SerialPortOutputStream(SerialPort* serialPort)
    : juce::Thread("SerialOutThread"), port(serialPort)
{
}

SerialPortOutputStream::~SerialPortOutputStream()
{
    signalThreadShouldExit();
    cancel();
    dataEvent.signal();
    stopThread(5000);
}

bool SerialPortOutputStream::write(const void* data, size_t numBytes)
{
    if (failed.load(std::memory_order_acquire))
        return false;
    if (numBytes == 0)
        return true;

    {
        const juce::ScopedLock sl(bufferLock);
        waiting.ensureSize(numBytes);  // grows once; later frames of the same size reuse it
        std::memcpy(waiting.getData(), data, numBytes);
        waitingSize = numBytes;
        hasWaiting = true;
        bufferedBytes = static_cast<int>(currentSize - currentOffset + waitingSize);
    }
    dataEvent.signal();
    return true;
}

bool SerialPortOutputStream::takeWork()
{
    if (currentOffset < currentSize)
        return true;

    const juce::ScopedLock sl(bufferLock);
    if (!hasWaiting)
    {
        currentSize = currentOffset = 0;
        bufferedBytes = 0;
        return false;
    }
    current.swapWith(waiting);
    currentSize = waitingSize;
    currentOffset = 0;
    waitingSize = 0;
    hasWaiting = false;
    return true;
}

void SerialPortOutputStream::advance(size_t written)
{
    // write() reads the offset under the lock to count what is buffered.
    const juce::ScopedLock sl(bufferLock);
    currentOffset += written;
    bufferedBytes = static_cast<int>(currentSize - currentOffset + (hasWaiting ? waitingSize : 0));
}

void SerialPortOutputStream::run()
{
    const juce::String origin("SerialPortOutputStream::run");
    if (port != nullptr)
        port->DebugLog(origin, "starting thread");

    while (port != nullptr && port->isOpen() && !threadShouldExit())
    {
        if (!takeWork())
        {
            dataEvent.wait(kWaitSliceMs);
            continue;
        }

        // Wait in short slices, so that a stalled device never keeps the thread from stopping.
        if (!port->waitUntilWritable(kWaitSliceMs))
            continue;

        const int chunk = static_cast<int>(juce::jmin(static_cast<size_t>(kChunkSize), currentSize - currentOffset));
        const int written = port->write(static_cast<const char*>(current.getData()) + currentOffset, chunk);
        if (written < 0)
        {
            const int error = errno;
            port->DebugLog(origin, "::write() couldn't write anything, errno: " + juce::String(error));
            // Announced last: whoever sees hasFailed() finds the port closed and the error
            // reported (the callback has run), never a failure that is still under way.
            errorNumber.store(error, std::memory_order_release);
            port->close();
            if (onDeviceError)
                onDeviceError(error);
            failed.store(true, std::memory_order_release);
            break;
        }

        if (written == 0)
        {
            wait(kRetryMs);  // the device said ready yet took nothing (output suspended): back off
            continue;
        }
        advance(static_cast<size_t>(written));
    }

    if (port != nullptr)
        port->DebugLog(origin, "stoping thread");
}
