// Loading a profile that declares thousands of parameter types the console has not seen: every
// new type is looked up and registered. Each iteration uses types no earlier one registered. The
// footprint is the largest, so that as many parameters as that are carried.
#include "fixtures/CProfile.h"

#include <benchmark/benchmark.h>

namespace
{
juce::var profileWithNewTypes(int count, int round)
{
    juce::StringArray entries;
    for (int i = 0; i < count; ++i)
        entries.add("{\"channel\": 1, \"type\": \"beam.bench" + juce::String(round) + "x" + juce::String(i) + "\"}");
    const auto parameters = entries.joinIntoString(",");
    return juce::JSON::parse("{\"cookie\": \"kelvadmx-profile\", \"version\": 3, \"footprint\": 8192, \"parameters\": ["
                             + parameters + "]}");
}

void BM_ProfileWithNewParameterTypes(benchmark::State& state)
{
    const int count = (int) state.range(0);
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto data = profileWithNewTypes(count, round++);
        CProfile profile;
        state.ResumeTiming();
        benchmark::DoNotOptimize(profile.load(data));
    }
}
BENCHMARK(BM_ProfileWithNewParameterTypes)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);
}
