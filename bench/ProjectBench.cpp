// Saving and loading a large show: 2048 RGBW fixtures over 16 universes and 64 cue lists of 50 cues,
// each cue setting the four colour values of 64 fixtures (819 200 stored changes). An operator opens
// and saves such a show between rehearsals and auto-saves it during one: a save must not be felt,
// an open must not be a wait.
//
// The project-file benchmarks report, beside the time, the process's resident memory after the
// step and its peak during the step (the kernel's high-water mark, reset before each step), in MB.
#include "BenchShow.h"
#include "core/CJSONWriter.h"
#include "core/CProjectStore.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <time.h>

namespace
{
using benchshow::kFixtures;

/** A line of /proc/self/status in MB ("VmRSS", "VmHWM"). */
double statusMB(const char* field)
{
    const auto lines = juce::StringArray::fromLines(juce::File("/proc/self/status").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith(juce::String(field) + ":"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue() / 1024.0;
    return 0.0;
}

/** Starts a new high-water mark of resident memory from the current resident size. */
void resetPeak()
{
    juce::File("/proc/self/clear_refs").replaceWithText("5");
}

juce::File benchFile()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvadmx-bench-show.dmx");
}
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
// The project file: streamed through the JSON writer into a temporary file that replaces the target.
void BM_SaveLargeShowFile(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    const auto file = benchFile();
    double peak = 0.0;

    // hold_max_ms: the longest a list's playback lock was held for one cue's copy, all that Go,
    // Back or a fader of that list can wait for a save; seen from outside as the time between the
    // ends of two successive cue copies of a list (the lock taken, the cue copied, the lock let go).
    // hold_max_cpu_ms: the same in the saving thread's processor time, without the moments a busy
    // machine gave the processor to others.
    using clock = std::chrono::steady_clock;
    const auto threadSeconds = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    };
    clock::time_point lastCopied;
    double lastCopiedCpu = 0.0, longestHold = 0.0, longestHoldCpu = 0.0;
    auto lists = engine.cueLists.snapshot();
    for (auto* list : lists)
        list->afterCueCopied = [&](int copied) {
            const auto now = clock::now();
            const auto cpu = threadSeconds();
            if (copied > 1)
            {
                longestHold = std::max(longestHold, std::chrono::duration<double>(now - lastCopied).count());
                longestHoldCpu = std::max(longestHoldCpu, cpu - lastCopiedCpu);
            }
            lastCopied = now;
            lastCopiedCpu = cpu;
        };
    for (auto _ : state)
    {
        const double before = statusMB("VmRSS");
        resetPeak();
        if (CProjectStore::save(file, engine, false).failed())
            state.SkipWithError("save failed");
        peak = std::max(peak, statusMB("VmHWM") - before);
    }
    // rss_MB: the process holding the show; peak_MB: the highest resident growth during a save.
    state.counters["file_MB"] = (double) file.getSize() / (1024.0 * 1024.0);
    state.counters["rss_MB"] = statusMB("VmRSS");
    state.counters["peak_MB"] = peak;
    state.counters["hold_max_ms"] = longestHold * 1000.0;
    state.counters["hold_max_cpu_ms"] = longestHoldCpu * 1000.0;
    for (auto* list : lists)
        list->afterCueCopied = nullptr;
    lists.clear();
    engine.clearAll();
}

// Opening it: the file read and checked, the show cleared and built from the parser (warm file
// cache), the reader freed.
void BM_OpenLargeShowFile(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    const auto file = benchFile();
    if (CProjectStore::save(file, engine, false).failed())
        state.SkipWithError("save failed");
    engine.clearAll();
    double peak = 0.0, base = 0.0, show = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        malloc_trim(0); // what the cleared show freed goes back, so that the step's growth shows
        base = statusMB("VmRSS");
        resetPeak();
        state.ResumeTiming();
        {
            CProjectStore project;
            if (project.open(file).failed())
                state.SkipWithError("open failed");
            engine.load(project);
        }
        peak = std::max(peak, statusMB("VmHWM") - base);
        show = statusMB("VmRSS") - base;
    }
    // show_MB: resident growth from the cleared engine to the loaded show, the parse freed;
    // peak_MB: the highest resident growth during the open.
    state.counters["show_MB"] = show;
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
    file.deleteFile();
}
// The first half of opening: the file read and checked, nothing built.
void BM_ReadAndCheckLargeShowFile(benchmark::State& state)
{
    auto& engine = largeShowEngine();
    const auto file = benchFile();
    if (CProjectStore::save(file, engine, false).failed())
        state.SkipWithError("save failed");
    engine.clearAll();
    for (auto _ : state)
    {
        CProjectStore project;
        if (project.open(file).failed())
            state.SkipWithError("open failed");
    }
    file.deleteFile();
}

/** A show of one dimmer and one cue list of `cues` cues, each setting the dimmer, written as the
    console writes a project (cue IDs ascending, major.minor as (major << 16) | minor). */
juce::File writeShowOfManyCues(int cues)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvadmx-bench-cues.dmx");
    file.deleteFile();
    juce::FileOutputStream out(file, 1 << 20);
    out << "{\n\"cookie\": \"kelvadmx\",\n\"profiles\": {\"1\": {\"cookie\": \"kelvadmx-profile\", \"version\": 3, "
           "\"footprint\": 1, \"parameters\": [{\"type\": \"dimmer.dimmer\", \"channel\": 1}]}},\n"
           "\"fixtures\": {\"1\": {\"profile\": 1, \"universe\": 1, \"address\": 1}},\n"
           "\"cuelists\": {\"1\": {\"name\": \"Timeline\", \"cues\": {\n";
    for (int i = 0; i < cues; ++i)
    {
        const int id = ((1 + i / 1000) << 16) | (i % 1000);
        out << (i == 0 ? "" : ",\n") << "\"" << id << "\": {\"name\": \"Cue " << i
            << "\", \"fadeInTime\": 1.5, \"data\": {\"1\": {\"dimmer.dimmer\": {\"endValue\": "
            << juce::String((double) (i % 100) / 100.0, 2) << ", \"sourceType\": \"cue\"}}}}";
    }
    out << "\n}}}\n}\n";
    out.flush();
    return file;
}

// Opening a show whose cue list holds a great many cues (a long timeline recorded cue by cue, or a
// list a script made): the read is one pass over the cues, so its time grows with their number and
// not with its square. Arg: cues.
void BM_OpenShowOfManyCues(benchmark::State& state)
{
    const int cues = (int) state.range(0);
    const auto file = writeShowOfManyCues(cues);
    auto& engine = *CEngine::sharedInstance();
    engine.clearAll();
    int loaded = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
        {
            CProjectStore project;
            if (project.open(file).failed())
                state.SkipWithError("open failed");
            engine.load(project);
        }
        if (auto* list = engine.cueLists.get(1).get())
            loaded = list->cues.size();
    }
    if (loaded != cues)
        state.SkipWithError("not every cue was read");
    state.counters["cues"] = loaded;
    engine.clearAll();
    file.deleteFile();
}

/** Writes the engine's show into memory as a save writes it: what an open first keeps of the
    show that is open, to put it back should the load fail half way. Reports its size and the
    memory the copy took at its peak. */
void keepShowInMemory(benchmark::State& state, CEngine& engine)
{
    double size = 0.0, peak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        malloc_trim(0);
        const auto base = statusMB("VmRSS");
        resetPeak();
        state.ResumeTiming();
        juce::MemoryBlock kept;
        {
            juce::MemoryOutputStream out(kept, false);
            if (!CProjectStore::write(out, engine, false))
                state.SkipWithError("write failed");
        }
        size = (double) kept.getSize() / (1024.0 * 1024.0);
        peak = std::max(peak, statusMB("VmHWM") - base);
    }
    state.counters["copyMB"] = size;
    state.counters["peakMB"] = peak;
}

// The open show kept before an open replaces it, when it has unsaved edits (a show that is what its
// file holds is read from the file again instead): the large show (64 cue lists of 50 cues over
// 2048 fixtures), and a show of many cues. Arg: cues (0: the large show).
void BM_KeepOpenShowBeforeAnOpen(benchmark::State& state)
{
    const int cues = (int) state.range(0);
    auto& engine = *CEngine::sharedInstance();
    if (cues == 0)
        largeShowEngine();
    else
    {
        engine.clearAll();
        CProjectStore project;
        if (project.open(writeShowOfManyCues(cues)).failed())
            state.SkipWithError("open failed");
        engine.load(project);
    }
    keepShowInMemory(state, engine);
    engine.clearAll();
}
} // namespace

BENCHMARK(BM_KeepOpenShowBeforeAnOpen)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1000000)->Iterations(1);
BENCHMARK(BM_SaveLargeShowFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenLargeShowFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAndCheckLargeShowFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenShowOfManyCues)->Unit(benchmark::kMillisecond)->Arg(100000)->Arg(300000)->Arg(1000000)->Iterations(1);
// The tree path, still used for the parsed-value loader and in-memory copies.
BENCHMARK(BM_SaveLargeShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLargeShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLargeShowRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteLargeShowText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseLargeShowText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadLargeShowRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
