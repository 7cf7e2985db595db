// The render timer's rate: the engine's own timer ticking an empty show at 40 Hz for a minute
// (KELVADMX_TICK_SECONDS to change), reporting the mean rate, its deviation from the setting and
// the longest interval between two ticks. Run it on its own:
//   kelvadmx_bench --benchmark_filter=TickRate
#include "core/CEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

static void BM_CEngine_TickRate(benchmark::State& s)
{
    const char* text = std::getenv("KELVADMX_TICK_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 60.0;
    CEngine::setRenderTimerStartsOnCreation(false);
    auto& engine = *CEngine::sharedInstance();
    engine.setRefreshRate(40);
    CEngine::TickStatistics statistics;
    for (auto _ : s)
    {
        engine.startRenderTimer();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        statistics = engine.getTickStatistics();
        engine.stopRenderTimer();
    }
    const double elapsed = statistics.lastStartMs - statistics.firstStartMs;
    const double rate = statistics.ticks > 1 ? (double) (statistics.ticks - 1) * 1000.0 / elapsed : 0.0;
    s.counters["rate_Hz"] = rate;
    s.counters["deviation_pct"] = (rate - 40.0) / 40.0 * 100.0;
    s.counters["longest_ms"] = statistics.longestIntervalMs;
    s.counters["ticks"] = (double) statistics.ticks;
}
BENCHMARK(BM_CEngine_TickRate)->Iterations(1)->Unit(benchmark::kSecond);
