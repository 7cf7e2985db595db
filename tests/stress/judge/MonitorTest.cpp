#include "core/CEngine.h"
#include "stress/StressSupport.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
class MonitorTest : public MessageLoopTest
{
protected:
    void TearDown() override
    {
        CEngine::sharedInstance()->stopRenderTimer();
        CEngine::deleteInstance();
    }
};
}

// A monitor that fell far behind the render by the run's end (its looks of the interval then open
// already let go of, as it keeps only the last few) still accounts for that interval from the
// render's own record, as it does for a closed interval it never looked at: a healthy run passes.
TEST_F(MonitorTest, AMonitorFarBehindAtTheRunsEndStillJudgesTheIntervalThenOpen)
{
    auto& engine = *CEngine::sharedInstance();
    engine.setRefreshRate(40);
    engine.startRenderTimer();
    const double period = CEngine::periodForRate(engine.getRefreshRate());
    std::vector<stress::Heartbeat> beats(1);
    beats[0].name = "message thread";
    std::atomic<bool> stopping { false };
    // Only the account is judged here, not the length of a tick on a busy machine: the limit is a
    // minute.
    const double limitPeriods = 60000.0 / period;
    engine.resetTickStatistics();
    stress::Monitor monitor(engine, beats, stopping, juce::Time::getMillisecondCounterHiRes() + 60000.0, period,
                            limitPeriods, 600.0);
    pump(500);
    // From shortly before the run's end to 100 periods after it: the monitor keeps the looks of
    // the last 64 intervals only.
    monitor.delayLooksFor(300.0 + 100.0 * period);
    pump(300);
    const auto statistics = engine.getTickStatistics();
    monitor.runEnded();
    EXPECT_FALSE(monitor.renderStalled(statistics));

    monitor.stop();
    pump(50); // the monitor's last message-thread check, while it still exists
}
