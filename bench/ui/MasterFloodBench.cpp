// A fader box or a cue script moving the grand master N times from another thread, with the main
// window open and its message loop running: the time from the last move until a message posted
// right after it is delivered (what a Ctrl+S pressed then waits for). Counter "movesMs": how long
// the moves themselves took (a sender waits for the queue's lock while the message thread drains).
//
//   kelvadmx_ui_bench --benchmark_filter=Console_
#include "app/CMainComponent.h"
#include "core/CEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void drainMessages()
{
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    while (!delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}

/** A move of the sweep: never zero, in the slider's 0.1 % steps. */
float masterAt(int move) { return (float) (move % 999 + 1) / 1000.0f; }
} // namespace

static void BM_Console_MasterFlood(benchmark::State& s)
{
    const int moves = (int) s.range(0);
    CEngine::setRenderTimerStartsOnCreation(false);
    auto main = std::make_unique<CMainComponent>(juce::File());
    main->setSize(1280, 800);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    drainMessages();

    double movesMs = 0.0;
    for (auto _ : s)
    {
        std::atomic<double> postedAt { 0.0 }, deliveredAt { 0.0 };
        std::atomic<bool> delivered { false };
        std::thread faderBox([&] {
            const double start = nowMs();
            for (int i = 1; i <= moves; ++i)
                engine.setMasterDimmer(masterAt(i), nullptr);
            postedAt = nowMs();
            movesMs = postedAt - start;
            juce::MessageManager::callAsync([&] {
                deliveredAt = nowMs();
                delivered = true;
            });
        });
        while (!delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        faderBox.join();
        s.SetIterationTime((deliveredAt - postedAt) / 1000.0);
        drainMessages();
        if (std::abs(main->getMasterDimmerSlider().getValue() - masterAt(moves) * 100.0) > 1e-3)
            s.SkipWithError("the console does not show the last move");
    }
    s.counters["movesMs"] = movesMs;
    main.reset();
    drainMessages();
}
BENCHMARK(BM_Console_MasterFlood)->Arg(20000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);
