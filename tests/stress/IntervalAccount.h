#pragma once

// How the stress monitor accounts for one interval between render ticks: the arithmetic of its
// verdict, apart from the threads it watches, so that the rules can be tested on their own.

#include <cstdint>
#include <map>
#include <string>

namespace stress
{
/** The render's own record of one tick (kept by the tick itself, see CEngine::TickObserver), ms on
    the high-resolution counter: when it was due, when the timer's wait for it returned, when it
    began and ended (0 while under way), and the render thread's CPU time and run-queue wait at its
    start and end, ns. */
struct TickTimes
{
    double dueMs = 0.0, wokeMs = 0.0, startMs = 0.0, endMs = 0.0;
    uint64_t cpuStartNs = 0, queuedStartNs = 0, cpuEndNs = 0, queuedEndNs = 0;
    /** The render thread's page faults and the times it gave up the processor to wait (its
        voluntary context switches: a lock, a sleep, a file) so far, at the tick's start and end. */
    uint64_t faultsStart = 0, faultsEnd = 0, blocksStart = 0, blocksEnd = 0;
};

/** The render thread when a run ended, for the interval then still open: the moment, the timer's
    deadline and latest wake-up then (see CRenderTimer), and, for a tick still under way, the render
    thread's CPU time and run-queue wait then, ns. */
struct RunEnd
{
    double atMs = 0.0, dueMs = 0.0, wokeMs = 0.0;
    uint64_t cpuNs = 0, queuedNs = 0;
};

/** How one interval between the starts of two render ticks was spent (or, for the interval still
    open when the run ended, from the last tick's start to that moment). The render thread's own
    record gives when each tick was due, when its timer woke, when it began and ended and the render
    thread's CPU time and run-queue wait within it; the monitor's looks from /proc add the locks the
    render thread waited for and their holders' run-queue waits. */
struct IntervalAccount
{
    /** The start of the tick that ended the interval (the run's end for an open one), and the
        interval, ms. */
    double endMs = 0.0, gapMs = 0.0;
    /** The interval was still open when the run ended. */
    bool open = false;
    /** The tick that began the interval, from its start to its end (or to the run's end), and the
        render thread's CPU time and run-queue wait (runnable, not run: the machine's) within it,
        ms. */
    double tickMs = 0.0, cpuMs = 0.0, queuedMs = 0.0;
    /** Within that tick, once it ended: the render thread's page faults and its waits off the
        processor (0 for a tick still under way at the run's end). */
    uint64_t faults = 0, blocks = 0;
    /** The render thread asleep in its timer's own wait after the next tick's deadline had passed,
        up to the moment the wait returned as the timer recorded it: a wake-up the system delivered
        late, the machine's. Nothing after the wait returned is: */
    double lateWakeMs = 0.0;
    /** from the timer's wake-up to the next tick's start (the show's). */
    double beforeTickMs = 0.0;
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
    double showMs() const;

    /** The interval from `first`'s start to `next`'s. */
    static IntervalAccount between(const TickTimes& first, const TickTimes& next);
    /** The interval from `last`'s start (the last tick begun by then) to the run's end. */
    static IntervalAccount openAt(const TickTimes& last, const RunEnd& end);

    /** Adds the lock waits the monitor's looks saw (each look stands for the time since the one
        before it): never more than the tick did not spend on the processor or waiting for one. */
    void addLockWaits(double seenLockMs, double seenLockMachineMs,
                      const std::map<std::string, double>& seenLockOfShowBy, double seenLongestLookGapMs);
};
}
