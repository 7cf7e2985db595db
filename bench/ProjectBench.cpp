// Saving and loading a large show: 2048 RGBW fixtures over 16 universes and 64 cue lists of 50 cues,
// each cue setting the four colour values of 64 fixtures. An operator opens and saves such a show
// between rehearsals; both should stay well under a second.
#include "BenchShow.h"
#include "core/CJSONWriter.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"

#include <benchmark/benchmark.h>

namespace
{
using benchshow::kFixtures;
using benchshow::kTypes;
constexpr int kCueLists = 64;
constexpr int kCuesPerList = 50;
constexpr int kFixturesPerCue = 64;

/** The RGBW patch with the cue lists added. */
CEngine& largeShowEngine()
{
    auto& engine = benchshow::patchRGBWShow();
    for (int listID = 1; listID <= kCueLists; ++listID)
    {
        auto* list = new CCueList(listID);
        engine.addCueList(list);
        for (int c = 1; c <= kCuesPerList; ++c)
        {
            auto* cue = new CCue(c << 16, listID);
            for (int f = 0; f < kFixturesPerCue; ++f)
            {
                const int fixtureID = 1 + (listID * kFixturesPerCue + f) % kFixtures;
                for (int t = 0; t < 4; ++t)
                {
                    CParameterValueChange change;
                    change.endValue = (float) ((c * 7 + f + t) % 100) / 100.0f;
                    change.fadeInTime = change.fadeOutTime = 1.5f;
                    change.sourceType = "cue";
                    cue->data.addChange(fixtureID, kTypes[t], change);
                }
            }
            list->cues.add(cue);
        }
    }
    return engine;
}

juce::String saveText(CEngine& engine)
{
    auto* project = new juce::DynamicObject();
    juce::var holder(project);
    engine.save(project, false);
    return CJSONWriter::toString(holder, false, 5);
}

void BM_SaveLargeShow(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto text = saveText(engine);
        bytes = (size_t) text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = (double) bytes;
    engine.clearAll();
}

// The two halves of saving: building the records, and writing them as text.
void BM_SaveLargeShowRecords(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    for (auto _ : state)
    {
        auto* project = new juce::DynamicObject();
        juce::var holder(project);
        engine.save(project, false);
        benchmark::DoNotOptimize(holder);
    }
    engine.clearAll();
}

void BM_WriteLargeShowText(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    auto* project = new juce::DynamicObject();
    juce::var holder(project);
    engine.save(project, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(CJSONWriter::toString(holder, false, 5));
    engine.clearAll();
}

// The two halves of loading: parsing the text, and reading the records into the engine.
void BM_ParseLargeShowText(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    const auto text = saveText(engine);
    engine.clearAll();
    for (auto _ : state)
    {
        juce::var project;
        juce::JSON::parse(text, project);
        benchmark::DoNotOptimize(project);
    }
}

void BM_ReadLargeShowRecords(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    juce::var project;
    juce::JSON::parse(saveText(engine), project);
    for (auto _ : state)
    {
        engine.clearAll();
        engine.load(project);
    }
    engine.clearAll();
}

void BM_LoadLargeShow(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    const auto text = saveText(engine);
    for (auto _ : state)
    {
        juce::var project;
        juce::JSON::parse(text, project);
        engine.clearAll();
        engine.load(project);
    }
    engine.clearAll();
}
} // namespace

BENCHMARK(BM_SaveLargeShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLargeShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLargeShowRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteLargeShowText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseLargeShowText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadLargeShowRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
