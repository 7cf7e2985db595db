#include "stress/IntervalAccount.h"

#include <gtest/gtest.h>

using stress::IntervalAccount;
using stress::RunEnd;
using stress::TickTimes;

namespace
{
constexpr uint64_t kMs = 1000000; // ns

/** A tick of 2 ms due at `due`, woken and begun on time, that spent 1 ms on the processor and 0.5 ms
    waiting for one. */
TickTimes tickAt(double due)
{
    TickTimes t;
    t.dueMs = t.wokeMs = t.startMs = due;
    t.endMs = due + 2.0;
    t.cpuStartNs = 10 * kMs;
    t.cpuEndNs = 11 * kMs;
    t.queuedStartNs = 20 * kMs;
    t.queuedEndNs = 20 * kMs + kMs / 2;
    return t;
}
}

// Only the time the timer itself slept past the deadline is a late wake-up (the machine's); what
// runs between its wake-up and the tick is the show's, however long, and so is a tick that runs past
// the next deadline (the timer cannot wake before the tick returns). A wake-up the record does not
// have, or one from before the tick ended, is taken as the tick's end: the time before the next tick
// is then never longer than what followed the tick.
TEST(IntervalAccountTest, ALateWakeUpIsOnlyWhatTheTimerSleptPastTheDeadline)
{
    struct Case
    {
        const char* what;
        double firstEnd, woke, start, lateWake, beforeTick, show;
    };
    const Case cases[] = {
        { "woken on time, begun at once", 1002.0, 1025.0, 1025.1, 0.0, 0.1, 25.1 - 0.5 },
        { "woken 300 ms late, begun at once", 1002.0, 1325.0, 1325.1, 300.0, 0.1, 25.1 - 0.5 },
        { "woken on time, 300 ms before the tick began", 1002.0, 1025.0, 1325.0, 0.0, 300.0, 325.0 - 0.5 },
        { "woken 100 ms late, 200 ms before the tick began", 1002.0, 1125.0, 1325.0, 100.0, 200.0, 225.0 - 0.5 },
        { "a tick past the next deadline, the next begun as it ended", 1300.0, 1300.0, 1300.1, 0.0, 0.1, 300.1 - 0.5 },
        { "a tick past the next deadline, then woken 100 ms late", 1300.0, 1400.0, 1400.1, 100.0, 0.1, 300.1 - 0.5 },
        { "no wake-up recorded", 1002.0, 0.0, 1325.0, 0.0, 323.0, 325.0 - 0.5 },
        { "a wake-up recorded before the tick ended", 1300.0, 1025.0, 1325.0, 0.0, 25.0, 325.0 - 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto first = tickAt(1000.0);
        first.endMs = c.firstEnd;
        auto next = tickAt(1025.0);
        next.wokeMs = c.woke;
        next.startMs = c.start;
        const auto a = IntervalAccount::between(first, next);
        EXPECT_NEAR(a.gapMs, c.start - 1000.0, 1e-9);
        EXPECT_NEAR(a.tickMs, c.firstEnd - 1000.0, 1e-9);
        EXPECT_NEAR(a.queuedMs, 0.5, 1e-9);
        EXPECT_NEAR(a.lateWakeMs, c.lateWake, 1e-9);
        EXPECT_NEAR(a.beforeTickMs, c.beforeTick, 1e-9);
        EXPECT_NEAR(a.showMs(), c.show, 1e-9);
        EXPECT_FALSE(a.open);
    }
}

// The interval still open when the run ends is judged up to that moment: a tick held up (a lock
// held across the end) is the show's; a timer asleep past its deadline is the machine's; a timer
// that woke and has not begun the tick is the show's from its wake-up on.
TEST(IntervalAccountTest, TheIntervalOpenWhenTheRunEndsIsJudgedUpToThatMoment)
{
    auto underWay = tickAt(1000.0);
    underWay.endMs = 0.0;
    RunEnd end;
    end.atMs = 1150.0;
    end.dueMs = 1025.0;
    end.cpuNs = 13 * kMs;
    end.queuedNs = 20 * kMs + 4 * kMs;
    auto a = IntervalAccount::openAt(underWay, end);
    EXPECT_TRUE(a.open);
    EXPECT_NEAR(a.endMs, 1150.0, 1e-9);
    EXPECT_NEAR(a.gapMs, 150.0, 1e-9);
    EXPECT_NEAR(a.tickMs, 150.0, 1e-9);
    EXPECT_NEAR(a.cpuMs, 3.0, 1e-9);
    EXPECT_NEAR(a.showMs(), 150.0 - 4.0, 1e-9);

    // Ended after the run's end: still under way at that moment.
    auto endedLater = underWay;
    endedLater.endMs = 1300.0;
    EXPECT_NEAR(IntervalAccount::openAt(endedLater, end).showMs(), 150.0 - 4.0, 1e-9);

    // Ended, and the timer still asleep 125 ms past the next deadline (its latest wake-up is the
    // one before that tick).
    end.wokeMs = 1000.0;
    a = IntervalAccount::openAt(tickAt(1000.0), end);
    EXPECT_NEAR(a.tickMs, 2.0, 1e-9);
    EXPECT_NEAR(a.lateWakeMs, 125.0, 1e-9);
    EXPECT_NEAR(a.showMs(), 150.0 - 125.0 - 0.5, 1e-9);

    // Ended, and the timer woke on time but the tick had not begun 125 ms later.
    end.wokeMs = 1025.0;
    a = IntervalAccount::openAt(tickAt(1000.0), end);
    EXPECT_NEAR(a.lateWakeMs, 0.0, 1e-9);
    EXPECT_NEAR(a.beforeTickMs, 125.0, 1e-9);
    EXPECT_NEAR(a.showMs(), 150.0 - 0.5, 1e-9);

    // A wake-up after the run's end is no wake-up by then.
    end.wokeMs = 1160.0;
    EXPECT_NEAR(IntervalAccount::openAt(tickAt(1000.0), end).lateWakeMs, 125.0, 1e-9);
}
