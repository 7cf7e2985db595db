#include "core/CRenderTimer.h"

#include <pthread.h>
#include <utility>

CRenderTimer::CRenderTimer(std::function<void()> cb) : callback(std::move(cb))
{
}

CRenderTimer::~CRenderTimer()
{
    stop();
}

void CRenderTimer::start(int period)
{
    stop();
    period = juce::jmax(1, period);
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopRequested = false;
    }
    periodMs = period;
    longestLatenessMs = 0.0;
    running = true;
    thread = std::thread([this, period] { run(period); });
}

void CRenderTimer::stop()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopRequested = true;
    }
    wake.notify_all();
    if (thread.joinable())
    {
        jassert(thread.get_id() != std::this_thread::get_id()); // a tick cannot stop its own timer
        thread.join();
    }
    running = false;
}

void CRenderTimer::run(int period)
{
    // A tick that comes late is a visible stutter: ask for real-time scheduling where the system
    // allows it, as JUCE's timer does, and go on at normal priority where it does not.
    sched_param param {};
    param.sched_priority = juce::jmax(1, sched_get_priority_max(SCHED_RR) / 2);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    juce::Thread::setCurrentThreadName("render timer");

    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::milliseconds(period);
    auto deadline = Clock::now() + step;
    bool first = true;
    std::unique_lock<std::mutex> guard(lock);
    for (;;)
    {
        if (wake.wait_until(guard, deadline, [this] { return stopRequested; }))
            return;
        guard.unlock();
        const double lateMs = std::chrono::duration<double, std::milli>(Clock::now() - deadline).count();
        if (lateMs > longestLatenessMs.load(std::memory_order_relaxed))
            longestLatenessMs.store(lateMs, std::memory_order_relaxed);
        // steady_clock and JUCE's high-resolution counter both read CLOCK_MONOTONIC.
        dueMs.store(std::chrono::duration<double, std::milli>(deadline.time_since_epoch()).count(),
                    std::memory_order_relaxed);
        firstTickOfRun.store(std::exchange(first, false), std::memory_order_relaxed);
        callback();
        guard.lock();

        deadline += step;
        const auto now = Clock::now();
        if (now >= deadline + step)
        {
            // Whole periods were missed (a stall): resume on the grid, without the missed ticks.
            const auto missed = (now - deadline) / step;
            deadline += step * missed;
        }
    }
}
