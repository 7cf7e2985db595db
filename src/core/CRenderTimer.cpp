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
    // steady_clock and JUCE's high-resolution counter both read CLOCK_MONOTONIC.
    const auto toMs = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    };
    std::unique_lock<std::mutex> guard(lock);
    for (;;)
    {
        dueMs.store(toMs(deadline), std::memory_order_relaxed);
        if (wake.wait_until(guard, deadline, [this] { return stopRequested; }))
            return;
        const auto woke = Clock::now();
        wokeMs.store(toMs(woke), std::memory_order_relaxed);
        guard.unlock();
        const double lateMs = std::chrono::duration<double, std::milli>(woke - deadline).count();
        if (lateMs > longestLatenessMs.load(std::memory_order_relaxed))
            longestLatenessMs.store(lateMs, std::memory_order_relaxed);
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
