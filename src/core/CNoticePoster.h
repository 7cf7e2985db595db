#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

#include <semaphore.h>

/** Posts to the message thread on behalf of a thread that must neither allocate nor wait for a
    lock that a thread of lower priority may hold: the real-time render tick. Posting into JUCE's
    queue does both (the queue's storage grows, and is freed whenever the queue runs empty, under
    the allocator's locks, which lend their holder no priority), so a preempted thread in the middle
    of an allocation held the render up for tens of milliseconds on a busy machine. The requesting
    thread only posts a semaphore (no lock, no allocation); a thread of the poster's own makes the
    post and waits for whatever it costs, at a real-time priority just below the render timer's
    where the system allows it (so that it is not preempted inside the allocator by the machine's
    other work).

    Threads: request from any thread; `post` runs on the poster's thread, one call at a time. */
class CNoticePoster
{
public:
    /** Starts the poster's thread; `post` is called there once per request (requests made before
        an earlier one was served may be served by one call). */
    explicit CNoticePoster(std::function<void()> post);
    /** Stops the thread after the call under way, if any; requests not yet served are dropped. */
    ~CNoticePoster();

    /** Asks for a call of `post`. No lock, no allocation. */
    void request() noexcept;

private:
    void run();

    std::function<void()> post;
    sem_t requests {};
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(CNoticePoster)
};
