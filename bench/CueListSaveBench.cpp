// Saving a show with one large cue list, and what an operator feels of it: the Go pressed on that
// list while the save runs. The list holds every fixture in every cue (a cue per look of the whole
// rig), 100 cues over 2048 fixtures or 50 cues over 4096, each fixture a dimmer and a red value.
//
//   BM_CueListSave: the project written to a stream that only counts bytes (no disk), the list
//     being almost all of it.
//   BM_GoDuringCueListSave: another thread saves the show over and over; each iteration is one Go
//     on the list, issued at some moment of a save, and its time is how long Go took to act
//     (mean in the time column, the longest in go_max_ms). BM_GoWithoutSave is the same Go with
//     no save running, what Go costs by itself.
#include "BenchShow.h"
#include "core/CEngine.h"
#include "core/CProjectStore.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr int kListID = 1;
const char* const kSaveTypes[] = { "dimmer.dimmer", "color.red" };

/** Counts what is written and keeps nothing. */
class CountingStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return bytes; }
    bool write(const void*, size_t n) override
    {
        bytes += (juce::int64) n;
        return true;
    }

    juce::int64 bytes = 0;
};

/** The engine with `fixtures` two-channel fixtures (dimmer, red) and one looping cue list of `cues`
    cues, each setting both values of every fixture. */
CEngine& cueListShow(int cues, int fixtures)
{
    auto& engine = benchshow::emptyShowWithProfile(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "Bench",
        "model": "Dim Red", "footprint": 2,
        "parameters": [{"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2}]})");
    for (int i = 0; i < fixtures; ++i)
        engine.fixtures.add(new CFixture(i + 1, 1, (uint8_t) (1 + i / 256), (uint16_t) (1 + (i % 256) * 2), -1));
    engine.updateAddressOccupancy();

    const juce::String cueSource("cue"); // one text for every change, as a loaded show has it
    auto* list = new CCueList(kListID);
    list->loop = true;
    engine.addCueList(list);
    for (int c = 1; c <= cues; ++c)
    {
        auto* cue = new CCue(c << 16, kListID);
        // Items built directly: the set's own adding looks the fixture up among the items so far.
        for (int f = 1; f <= fixtures; ++f)
        {
            auto* item = cue->data.items.add(new CChangeDataItem());
            item->fixtureID = f;
            for (int t = 0; t < 2; ++t)
            {
                auto change = std::make_unique<CParameterValueChange>();
                change->endValue = (float) ((c * 7 + f + t) % 100) / 100.0f;
                change->fadeInTime = change->fadeOutTime = 1.5f;
                change->sourceType = cueSource;
                item->changes[kSaveTypes[t]] = std::move(change);
            }
        }
        list->cues.add(cue);
    }
    return engine;
}

void BM_CueListSave(benchmark::State& state)
{
    auto& engine = cueListShow((int) state.range(0), (int) state.range(1));
    juce::int64 bytes = 0;
    for (auto _ : state)
    {
        CountingStream out;
        if (!CProjectStore::write(out, engine, false))
            state.SkipWithError("save failed");
        bytes = out.bytes;
    }
    state.counters["file_MB"] = (double) bytes / (1024.0 * 1024.0);
    engine.clearAll();
}

// The part of a save that holds the list's playback lock: the copy of its record, made a cue at a
// time. The time column is the whole copy; hold_max_ms the longest single hold, one cue's copy,
// which is the longest a Go can wait for it.
void BM_CueListSaveCopy(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    auto& engine = cueListShow((int) state.range(0), (int) state.range(1));
    auto list = engine.cueLists.find(kListID);
    clock::time_point last;
    double longest = 0.0;
    list->afterCueCopied = [&](int) {
        const auto now = clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    };
    for (auto _ : state)
    {
        last = clock::now();
        auto record = std::make_unique<CCueList::Record>(list->record());
        state.PauseTiming();
        record.reset(); // outside the timing: a save frees it after writing, with no lock held
        state.ResumeTiming();
    }
    state.counters["hold_max_ms"] = longest * 1000.0;
    list->afterCueCopied = nullptr;
    list = nullptr;
    engine.clearAll();
}

void goMeasured(benchmark::State& state, bool duringSave)
{
    auto& engine = cueListShow((int) state.range(0), (int) state.range(1));
    auto list = engine.cueLists.find(kListID);

    std::atomic<bool> stop { false }, saving { false };
    std::atomic<int> saves { 0 };
    std::thread saver;
    if (duringSave)
        saver = std::thread([&] {
            while (!stop.load())
            {
                CountingStream out;
                saving = true;
                CProjectStore::write(out, engine, false);
                ++saves;
            }
        });
    while (duringSave && !saving.load())
        std::this_thread::yield();

    using clock = std::chrono::steady_clock;
    double longest = 0.0;
    int gos = 0;
    for (auto _ : state)
    {
        // A pause of its own before each Go, so that the Go's fall at different moments of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + gos % 11));
        const auto start = clock::now();
        list->go();
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        // The stacks of a looping list only grow without a render; start again now and then.
        if (++gos % 20 == 0)
        {
            state.PauseTiming();
            list->off(true, false);
            state.ResumeTiming();
        }
    }
    stop = true;
    if (saver.joinable())
        saver.join();
    state.counters["go_max_ms"] = longest * 1000.0;
    if (duringSave)
        state.counters["saves"] = saves.load();
    list->off(true, false);
    list = nullptr;
    engine.clearAll();
}

void BM_GoDuringCueListSave(benchmark::State& state)
{
    goMeasured(state, true);
}

void BM_GoWithoutSave(benchmark::State& state)
{
    goMeasured(state, false);
}
} // namespace

BENCHMARK(BM_CueListSave)->Args({ 100, 2048 })->Args({ 50, 4096 })->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CueListSaveCopy)->Args({ 100, 2048 })->Args({ 50, 4096 })->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GoDuringCueListSave)
    ->Args({ 100, 2048 })
    ->Args({ 50, 4096 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);
BENCHMARK(BM_GoWithoutSave)
    ->Args({ 100, 2048 })
    ->Args({ 50, 4096 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);
