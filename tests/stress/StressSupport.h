#pragma once

// What the stress tests share: progress beats for the watchdog, the render thread's scheduling, and
// the monitor that fails a run on a stalled render tick or a thread that stopped moving, and says
// what the render thread waited for (from /proc: the lock's holder and what it does).

#include "core/CEngine.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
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

/** Whether this build runs under a sanitizer: its runs judge reports, deadlocks and hangs, not the
    length of a tick (a sanitizer slows a lock's holder 5 to 15 times). */
bool underSanitizer();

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
    with the limit judged and what the machine withheld from the render thread. */
void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, const Monitor& monitor,
                      bool realTimeRender);

/** How one interval between the starts of two render ticks was spent. The render thread's own
    record (kept by the tick itself, see CEngine::TickObserver) gives when each tick was due, began
    and ended and the render thread's CPU time and run-queue wait within it; the monitor's looks
    from /proc add the locks the render thread waited for and their holders' run-queue waits. */
struct IntervalAccount
{
    /** The start of the tick that ended the interval, and the interval, ms. */
    double endMs = 0.0, gapMs = 0.0;
    /** The tick that began the interval, from its start to its end, and the render thread's CPU
        time and run-queue wait (runnable, not run: the machine's) within it, ms. */
    double tickMs = 0.0, cpuMs = 0.0, queuedMs = 0.0;
    /** The render thread asleep in its own timed wait after the next tick's deadline had passed, up
        to the tick's start: a wake-up the system delivered late, the machine's. */
    double lateWakeMs = 0.0;
    /** The render thread waiting for one of the show's locks, and of that time the part in which
        the lock's holder (or the thread at the end of a chain of holders) waited for a processor
        (the machine's). What the holder did otherwise is the show's. */
    double lockMs = 0.0, lockMachineMs = 0.0;
    /** The lock the render thread waited for longest on the show's account, with its holder. */
    std::string lock;
    double lockOfShowMs = 0.0;
    /** The longest stretch between two of the monitor's looks within the interval, ms: the monitor
        itself was late (its lock figures then cover less; the render's own record stays whole). */
    double longestLookGapMs = 0.0;

    /** The interval less what the machine withheld: the show's. */
    double showMs() const { return juce::jmax(0.0, gapMs - lateWakeMs - queuedMs - lockMachineMs); }
};

/** Watches a run: every beat (the last one is the message thread's, moved by messages the
    monitor posts) and the render tick must make progress within the watchdog's time-out, else every
    thread's stack is printed and the process ends with status 2 (a deadlock). Every interval
    between two ticks is accounted for (see IntervalAccount); one longer than 3 periods is reported
    with what the render thread did meanwhile. The verdict (renderStalled) judges the show's share of
    each interval: in an optimised build against the tick limit (3 periods by default), under a
    sanitizer against the hang limit (STRESS_HANG_SECONDS, 2 by default). Sets `stopping` from the
    message thread once the run's time is up, so the workers stop even while the queue never runs
    empty. The monitor never signals or interrupts a thread of the show: it reads /proc.

    With KELVADMX_STRESS_INJECT_HOLD_MS set, a fault is injected once, a second into the run, of the
    kind KELVADMX_STRESS_INJECT_HOLD_KIND: sleep (std::this_thread::sleep_for under the fixture
    list's lock, which every render takes; the default), juce-sleep (juce::Thread::sleep under it),
    spin (a loop of our own under it), alloc (strings built and joined under it) or render (the
    render thread computing that long within one tick). The optimised run must then fail, naming
    the lock and its holder. */
class Monitor
{
public:
    Monitor(CEngine& engine, std::vector<Heartbeat>& beats, std::atomic<bool>& stopping, double untilMs,
            double periodMs, double maxGapPeriods, double watchdogSeconds);
    /** Stops the monitor's threads. */
    ~Monitor();

    /** Stops the monitor's threads after accounting for every interval recorded so far. */
    void stop();
    double getLongestMessageDelayMs() const { return longestMessageDelayMs.load(); }
    /** The limit the show's share of an interval is judged against, ms. */
    double getJudgedLimitMs() const { return judgedLimitMs; }
    bool judgesTicks() const { return !underSanitizer(); }

    /** The verdict on the ticks counted in `statistics`: true, with the reason on standard error,
        when too few ticks ran or when an interval's share of the show (IntervalAccount::showMs)
        exceeds the judged limit. */
    bool renderStalled(const CEngine::TickStatistics& statistics) const;

    /** Over the ticks counted in `statistics`: the account of the longest interval, and the
        render thread's run-queue wait and late wake-ups in all, ms. */
    IntervalAccount getLongestInterval(const CEngine::TickStatistics& statistics) const;
    double getMachineMs(const CEngine::TickStatistics& statistics) const;

private:
    struct Looks;
    void ping();
    void watch();
    void account();
    void look(Looks& looks, double sinceLastLook, long& lastHolder, uint64_t& lastHolderQueuedNs);
    void closeIntervals(std::map<int64_t, Looks>& looks, int& reports);
    void inject(double holdMs, const std::string& kind);
    /** What a lock address belongs to (a registry's lock, a fixture's values lock, a cue list, an
        executer, the engine), empty when unknown. */
    std::string describe(unsigned long address) const;
    std::vector<IntervalAccount> countedIn(const CEngine::TickStatistics& statistics) const;

    CEngine& engine;
    std::vector<Heartbeat>& beats;
    std::atomic<bool>& stopping;
    const double untilMs, periodMs, reportLimitMs, judgedLimitMs, watchdogSeconds;
    std::atomic<bool> watching { true }, pingPending { false };
    std::atomic<double> longestMessageDelayMs { 0.0 }, accountedUpToMs { 0.0 };
    /** The next interval to account for (the one that the tick of that number begins). */
    int64_t nextInterval = 0;
    std::atomic<int64_t> lostIntervals { 0 };
    mutable std::mutex accountsLock;
    /** Every interval the monitor accounted for, in order. */
    std::vector<IntervalAccount> intervals;
    std::vector<std::thread> threads;
};
}
