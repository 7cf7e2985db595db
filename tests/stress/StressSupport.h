#pragma once

// What the stress tests share: progress beats for the watchdog, the render thread's scheduling, and
// the monitor that fails a run on a stalled render tick or a thread that stopped moving, and says
// what the render thread waited for (from /proc: the lock's holder and what it does).

#include "core/CEngine.h"

#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace stress
{
/** One worker's progress, for the watchdog. */
struct Heartbeat
{
    const char* name = "";
    std::atomic<int64_t> beats { 0 };
    std::atomic<const char*> doing { "starting" };
    std::atomic<long> threadID { 0 };

    /** Called on the thread itself: names it (gdb shows the name) and keeps its ID for the report. */
    void attachToThisThread(const char* shortName);

    void at(const char* what)
    {
        doing.store(what);
        ++beats;
    }
};

/** A number from the environment, else the fallback. */
double envNumber(const char* name, double fallback);

/** Whether the render thread keeps the real-time scheduling it asks for: STRESS_REALTIME_RENDER,
    by default yes except under a sanitizer (see runRenderAtNormalPriority). */
bool realTimeRenderWanted();

/** Gives the calling thread, and every thread it starts from then on, the weight of nice -10, so
    that a thread holding a lock the render waits for is not left behind the machine's other work.
    Called first thing, before any other thread exists. */
void runAtRenderWeight();

/** Moves the render thread from the real-time scheduling it asks for to the normal one (with the
    weight of nice -20). See StressSupport.cpp for why a sanitizer's runtime needs this. */
void runRenderAtNormalPriority();

class Monitor;

/** Prints the run's line, "stress: <seconds> s, <ticks> ticks ...", which scripts/stress.sh shows,
    with the time the machine withheld the processor from the render thread. */
void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, double limitMs, const Monitor& monitor,
                      bool realTimeRender);

/** How one interval between two render ticks was spent, from the render thread's point of view. */
struct IntervalAccount
{
    /** The start of the tick that ended the interval, and the interval, ms. */
    double endMs = 0.0, gapMs = 0.0;
    /** The render thread runnable but not run: the machine withheld the processor. */
    double queuedMs = 0.0;
    /** The render thread waiting for one of the show's locks, and of that time the part its holder
        (or the thread at the end of a chain of holders) waited for a processor or ran in the
        sanitizer's runtime (its allocator's housekeeping, which a console without it never does). */
    double lockMs = 0.0, lockMachineMs = 0.0, lockRuntimeMs = 0.0;
    /** The lock the render thread waited for longest on the show's account, with its holder. */
    std::string lock;
    double lockOfShowMs = 0.0;
    /** The holder's stack, raw, when it was taken while the tick was overdue. */
    std::vector<void*> holderFrames;

    /** The interval less what the machine and the sanitizer's runtime held back: the show's. */
    double showMs() const { return juce::jmax(0.0, gapMs - queuedMs - lockMachineMs - lockRuntimeMs); }
    double lockShowMs() const { return juce::jmax(0.0, lockMs - lockMachineMs - lockRuntimeMs); }
};

/** Watches a run: every beat (the last one is the message thread's, moved by messages the
    monitor posts) and the render tick must make progress within the watchdog's time-out, else every
    thread's stack is printed and the process ends with status 2 (a deadlock). Every interval
    between two ticks is accounted for from /proc (see IntervalAccount); one longer than the limit
    is reported with what the render thread did meanwhile, and fails the run only when the show's
    share of it is longer than the limit (see renderStalled). Sets `stopping` from the message
    thread once the run's time is up, so the workers stop even while the queue never runs empty.

    With KELVADMX_STRESS_INJECT_HOLD_MS set, a thread of the monitor's holds the fixture list's
    lock, which every render takes, for that long once, a second into the run: the run must then
    fail and name that lock. */
class Monitor
{
public:
    Monitor(CEngine& engine, std::vector<Heartbeat>& beats, std::atomic<bool>& stopping, double untilMs,
            double maxGapMs, double watchdogSeconds);
    /** Stops the monitor's threads. */
    ~Monitor();

    void stop();
    double getLongestMessageDelayMs() const { return longestMessageDelayMs.load(); }

    /** The verdict on the ticks counted in `statistics`: true, with the reason on standard error,
        when too few ticks ran or when an interval's share of the show (IntervalAccount::showMs)
        exceeds the limit: a tick that took too long, or the render thread waiting for one of the
        show's locks while its holder did the show's work. The stacks of the holders seen during
        the longest stalls follow. */
    bool renderStalled(const CEngine::TickStatistics& statistics) const;

    /** Over the ticks counted in `statistics`: the account of the longest interval, and the
        render thread's run-queue wait in all, ms. */
    IntervalAccount getLongestInterval(const CEngine::TickStatistics& statistics) const;
    double getQueuedMs(const CEngine::TickStatistics& statistics) const;

private:
    void ping();
    void watch();
    void account();
    void injectHold(double holdMs);
    /** What a lock address belongs to (a registry's lock, a fixture's values lock, a cue list, an
        executer, the engine), empty when unknown. */
    std::string describe(unsigned long address) const;
    std::vector<IntervalAccount> countedIn(const CEngine::TickStatistics& statistics) const;

    CEngine& engine;
    std::vector<Heartbeat>& beats;
    std::atomic<bool>& stopping;
    const double untilMs, maxGapMs, watchdogSeconds;
    std::atomic<bool> watching { true }, pingPending { false };
    std::atomic<double> longestMessageDelayMs { 0.0 };
    mutable std::mutex accountsLock;
    /** Every interval the monitor saw end, in order. */
    std::vector<IntervalAccount> intervals;
    std::vector<std::thread> threads;
};
}
