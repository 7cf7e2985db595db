#pragma once

#include "MessageLoopTest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/** A FIFO for the tests of readers that must never wait on one. Opening a FIFO for reading waits
    for a writer; while the watch lives, a thread of its own releases any reader still held after a
    patient wait, by opening the FIFO for writing and closing it (the reader's open returns, and it
    reads an end of file). hadToRelease() tells whether it had to: a reader that waited fails its test
    instead of hanging it. */
class FifoWatch
{
public:
    explicit FifoWatch(const juce::File& path, int patienceMs = kPatientWaitMs) : fifo(path)
    {
        made = ::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600) == 0;
        watchdog = std::thread([this, patienceMs] {
            std::unique_lock<std::mutex> lock(mutex);
            if (wake.wait_for(lock, std::chrono::milliseconds(patienceMs), [this] { return stopping; }))
                return;
            while (!stopping)
            {
                const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    released = true;
                    ::close(fd);
                }
                wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping; });
            }
        });
    }

    ~FifoWatch()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        watchdog.join();
        fifo.deleteFile();
    }

    bool wasMade() const { return made; }
    bool hadToRelease() const { return released; }
    const juce::File& file() const { return fifo; }

private:
    const juce::File fifo;
    bool made = false;
    std::atomic<bool> released { false };
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watchdog;
};
