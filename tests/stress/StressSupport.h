#pragma once

// What the stress tests share: progress beats for the watchdog, the render thread's scheduling, and
// the monitor that fails a run on a stalled render tick or a thread that stopped moving, and says
// what the render thread waited for (from /proc: the lock's holder and what it does).

#include "core/CEngine.h"
#include "stress/IntervalAccount.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

/** Held by an injected fault from 200 ms before it is due until it ends, and by a stress test's own
    project loads for as long as each lasts (taken with try_lock: a load is skipped while a fault is
    due). While a project loads the render takes none of the show's locks, so a hold beside a load
    would not reach the render tick; this way a hold begins when it is due, even at a run's end. */
std::mutex& injectionGate();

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
    with the limit judged, what the machine withheld from the render thread and the scheduling the
    render thread had when the run ended (read back from the system; realTimeRender: what was asked
    for). */
void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, const Monitor& monitor,
                      bool realTimeRender);

/** Watches a run: every beat (the last one is the message thread's, moved by messages the
    monitor posts) and the render tick must make progress within the watchdog's time-out, else every
    thread's stack is printed and the process ends with status 2 (a deadlock). Every interval
    between two ticks is accounted for (see IntervalAccount), and so is the interval still open when
    the run ends (runEnded), up to that moment; one longer than 3 periods is reported with what the
    render thread did meanwhile. The verdict (renderStalled) judges the show's share of each
    interval: in an optimised build against the tick limit (3 periods by default), under a sanitizer
    against the hang limit (STRESS_HANG_SECONDS, 2 by default); an interval the monitor could not
    account for fails the run too. Sets `stopping` from the message thread once the run's time is
    up, so the workers stop even while the queue never runs empty. The monitor never signals or
    interrupts a thread of the show: it reads /proc.

    With KELVADMX_STRESS_INJECT_HOLD_MS set, a fault is injected once, a second into the run, of the
    kind KELVADMX_STRESS_INJECT_HOLD_KIND: sleep (std::this_thread::sleep_for under the fixture
    list's lock, which every render takes; the default), juce-sleep (juce::Thread::sleep under it),
    spin (a loop of our own under it), alloc (strings built and joined under it), render (the
    render thread computing that long within one tick) or wake (the render thread sleeping that
    long after its timer woke, before the tick begins). The optimised run must then fail, naming the
    lock and its holder, or the render thread's own time. A run shorter than the injection's second
    plus the hold ends while the hold is on: the interval then open must fail it. */
class Monitor
{
public:
    Monitor(CEngine& engine, std::vector<Heartbeat>& beats, std::atomic<bool>& stopping, double untilMs,
            double periodMs, double maxGapPeriods, double watchdogSeconds);
    /** Stops the monitor's threads. */
    ~Monitor();

    /** Stops the monitor's threads after accounting for every interval recorded so far. */
    void stop();
    /** The run ends now: the interval since the last tick began is judged up to this moment, and
        the render thread's scheduling is read back. Call it where the run's statistics are taken,
        while the render timer still runs; it returns once that interval is accounted for. */
    void runEnded();
    /** The render thread's scheduling as the system reported it when the run ended (policy and
        priority or nice value); whether it is a real-time policy. */
    std::string getRenderScheduling() const;
    bool renderWasRealTime() const { return renderRealTime.load(); }
    double getLongestMessageDelayMs() const { return longestMessageDelayMs.load(); }
    /** For the judge's own tests: the monitor's next look comes that much later, as on a machine
        that left it behind. Any thread. */
    void delayLooksFor(double ms) { looksDelayMs = ms; }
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
    /** Prints, on standard output, the interval of the ticks counted in `statistics` whose show's
        share was longest, with what the render thread did in it, pass or fail: its CPU time and page
        faults, its waits, the lock it waited for longest and that lock's holder, and what the
        monitor saw of both. */
    void printLongestShare(const CEngine::TickStatistics& statistics) const;
    double getMachineMs(const CEngine::TickStatistics& statistics) const;

private:
    struct Looks;
    void ping();
    void watch();
    void account();
    void look(Looks& looks, double sinceLastLook, long& lastHolder, uint64_t& lastHolderQueuedNs);
    void closeIntervals(std::map<int64_t, Looks>& looks, std::map<int64_t, Looks>& closedLooks, int& reports);
    /** The looks of the interval that tick begins, of those not yet closed or the last few closed;
        none once they were let go of. */
    static Looks looksOf(int64_t tick, const std::map<int64_t, Looks>& looks,
                         const std::map<int64_t, Looks>& closedLooks);
    void accountOpenInterval(const std::map<int64_t, Looks>& looks, const std::map<int64_t, Looks>& closedLooks);
    void report(const IntervalAccount& a, const Looks& seen, int& reports) const;
    void printInterval(FILE* out, const char* prefix, const IntervalAccount& a, const Looks& seen) const;
    /** Keeps the looks of the interval with the show's longest share so far. */
    void keepIfWorst(const IntervalAccount& a, const Looks& seen);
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
    std::atomic<double> longestMessageDelayMs { 0.0 }, accountedUpToMs { 0.0 }, looksDelayMs { 0.0 };
    /** The next interval to account for (the one that the tick of that number begins). */
    int64_t nextInterval = 0;
    std::atomic<int64_t> lostIntervals { 0 };
    mutable std::mutex accountsLock;
    /** Every interval the monitor accounted for, in order. */
    std::vector<IntervalAccount> intervals;
    /** When the run ended (0 while it runs), and what runEnded saw of the render then: the last
        tick begun by that moment (-1: none) and the timer's state. */
    std::atomic<double> runEndMs { 0.0 };
    std::atomic<bool> runEndTaken { false }, openAccounted { false }, renderRealTime { false };
    int64_t openTick = -1;
    TickTimes openTickTimes;
    RunEnd runEnd;
    std::string renderScheduling = "unknown";
    /** The interval still open when the run ended, once accounted for. */
    std::vector<IntervalAccount> openInterval;
    /** The interval with the show's longest share so far, and what the monitor saw during it. */
    std::optional<IntervalAccount> worstSeenOf;
    std::unique_ptr<Looks> worstSeen;
    std::vector<std::thread> threads;
};
}
