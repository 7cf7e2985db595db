#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** A periodic timer on a thread of its own whose ticks fall on absolute deadlines: tick n is due at
    start + n × period, however long the ticks before it took or however late the thread woke, so
    the mean rate is the set one. After a stall that missed whole periods the missed ticks are not
    made up in a burst: the next tick is the next deadline still ahead.

    (JUCE's high-resolution timer schedules each tick a period after the previous one ran, so every
    wake-up's lateness adds up and the rate falls short.)

    Threads: start, stop and the queries from any thread but the timer's own; the callback runs on
    the timer's thread and never overlaps itself. */
class CRenderTimer
{
public:
    explicit CRenderTimer(std::function<void()> callback);
    /** Stops the timer (waits for a running tick). */
    ~CRenderTimer();

    /** Starts ticking every periodMs (1 or more; anything less is 1), the first tick one period from
        now; a running timer restarts with the new period. */
    void start(int periodMs);
    /** Stops ticking; waits for a tick in progress to end. */
    void stop();
    bool isRunning() const { return running.load(); }
    /** The period in ms; 0 when stopped. */
    int getPeriod() const { return running.load() ? periodMs.load() : 0; }
    /** How long after its deadline the latest tick began at worst since start or reset, ms: the
        thread's wake-up lateness, apart from how long the ticks themselves took. */
    double getLongestLatenessMs() const { return longestLatenessMs.load(); }
    void resetLateness() { longestLatenessMs = 0.0; }
    /** When the running tick was due, or while the timer waits, when the next one is (ms on the
        high-resolution counter, juce::Time::getMillisecondCounterHiRes). Any thread. */
    double getDueMs() const { return dueMs.load(std::memory_order_relaxed); }
    /** When the timer's latest wait for a deadline returned (same counter): taken right after the
        wait, before anything else the tick does, so that how late the system woke the thread is
        told apart from what ran after it woke. Any thread. */
    double getWokeMs() const { return wokeMs.load(std::memory_order_relaxed); }
    /** For the callback, on the timer's thread: whether the running tick is the first since the
        timer (re)started. */
    bool isFirstTickOfRun() const { return firstTickOfRun.load(std::memory_order_relaxed); }

private:
    void run(int period);

    std::function<void()> callback;
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<int> periodMs { 0 };
    std::atomic<double> longestLatenessMs { 0.0 }, dueMs { 0.0 }, wokeMs { 0.0 };
    std::atomic<bool> firstTickOfRun { false };
    bool stopRequested = false;

    JUCE_DECLARE_NON_COPYABLE(CRenderTimer)
};
