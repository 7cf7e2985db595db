#include "stress/IntervalAccount.h"

#include <algorithm>

namespace stress
{
namespace
{
double msBetween(uint64_t fromNs, uint64_t toNs)
{
    return toNs > fromNs ? (double) (toNs - fromNs) / 1e6 : 0.0;
}

uint64_t countBetween(uint64_t from, uint64_t to)
{
    return to > from ? to - from : 0;
}
}

double IntervalAccount::showMs() const
{
    return std::max(0.0, gapMs - lateWakeMs - queuedMs - lockMachineMs);
}

IntervalAccount IntervalAccount::between(const TickTimes& first, const TickTimes& next)
{
    IntervalAccount a;
    const double end0 = std::max(first.startMs, first.endMs);
    a.endMs = next.startMs;
    a.gapMs = next.startMs - first.startMs;
    a.tickMs = end0 - first.startMs;
    a.cpuMs = msBetween(first.cpuStartNs, first.cpuEndNs);
    a.queuedMs = std::min(a.tickMs, msBetween(first.queuedStartNs, first.queuedEndNs));
    a.faults = countBetween(first.faultsStart, first.faultsEnd);
    a.blocks = countBetween(first.blocksStart, first.blocksEnd);
    // Late is only what the timer itself slept past the deadline: its wait returned at wokeMs.
    const double woke = std::clamp(next.wokeMs, end0, next.startMs);
    a.lateWakeMs = std::max(0.0, woke - std::max(next.dueMs, end0));
    a.beforeTickMs = next.startMs - woke;
    return a;
}

IntervalAccount IntervalAccount::openAt(const TickTimes& last, const RunEnd& end)
{
    IntervalAccount a;
    a.open = true;
    a.endMs = end.atMs;
    a.gapMs = std::max(0.0, end.atMs - last.startMs);
    const bool ended = last.endMs >= last.startMs && last.endMs > 0.0 && last.endMs <= end.atMs;
    if (!ended)
    {
        // The tick was still under way when the run ended: all of it so far is the tick's.
        a.tickMs = a.gapMs;
        a.cpuMs = std::min(a.tickMs, msBetween(last.cpuStartNs, end.cpuNs));
        a.queuedMs = std::min(a.tickMs, msBetween(last.queuedStartNs, end.queuedNs));
        return a;
    }
    a.tickMs = last.endMs - last.startMs;
    a.cpuMs = msBetween(last.cpuStartNs, last.cpuEndNs);
    a.queuedMs = std::min(a.tickMs, msBetween(last.queuedStartNs, last.queuedEndNs));
    a.faults = countBetween(last.faultsStart, last.faultsEnd);
    a.blocks = countBetween(last.blocksStart, last.blocksEnd);
    const double lateFrom = std::max(end.dueMs, last.endMs);
    if (end.wokeMs > last.endMs && end.wokeMs <= end.atMs)
    {
        // The timer had woken for the next tick, which had not begun.
        a.lateWakeMs = std::max(0.0, end.wokeMs - lateFrom);
        a.beforeTickMs = end.atMs - end.wokeMs;
    }
    else
    {
        // Still asleep in the timer's wait: past its deadline that is the machine's.
        a.lateWakeMs = std::max(0.0, end.atMs - lateFrom);
    }
    return a;
}

void IntervalAccount::addLockWaits(double seenLockMs, double seenLockMachineMs,
                                   const std::map<std::string, double>& seenLockOfShowBy, double seenLongestLookGapMs)
{
    // A look stands for the time since the one before it, which may overlap the render's CPU time
    // or run-queue wait when the looks came late: the waits seen never exceed what the tick did not
    // spend otherwise.
    const double room = std::max(0.0, tickMs - cpuMs - queuedMs);
    const double scale = seenLockMs > room ? room / seenLockMs : 1.0;
    lockMs = seenLockMs * scale;
    lockMachineMs = seenLockMachineMs * scale;
    for (const auto& [name, ms] : seenLockOfShowBy)
        if (ms * scale > lockOfShowMs)
        {
            lock = name;
            lockOfShowMs = ms * scale;
        }
    longestLookGapMs = seenLongestLookGapMs;
}
}
