// The render tick on a show as it is really played: written to a project file by another process,
// loaded from that file into a fresh heap (as at the start of a show), its cue lists started with
// Go. The same 2048 RGBW fixtures over 16 universes as the other render benchmarks, in two states:
// every value fading (one cue list), and an effect on every dimmer over two HTP cue lists.
//
// Run each state in a process of its own, so the heap holds nothing but the loaded show:
//   kelvadmx_bench --benchmark_filter=LoadedShow_Fading
//   kelvadmx_bench --benchmark_filter=LoadedShow_EffectsOverHtpLists
#include "BenchShow.h"
#include "core/CJSONWriter.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCueList.h"
#include "playback/CEffect.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using benchshow::kFixtures;
using benchshow::kTypes;

enum class State { fading, effects };

/** One cue list with one cue that sets every fixture's `types`. */
void addList(CEngine& engine, int id, bool htp, int priority, const juce::StringArray& types, float end, float fade,
             int effectID = 0, int unitID = 0)
{
    auto* list = new CCueList(id);
    list->htp = htp;
    list->priority = priority;
    engine.addCueList(list);
    auto* cue = new CCue(1 << 16, id);
    for (int f = 1; f <= kFixtures; ++f)
        for (auto& type : types)
        {
            CParameterValueChange change;
            change.sourceType = "cue";
            change.endValue = end;
            change.fadeInTime = change.fadeOutTime = fade;
            if (effectID != 0)
            {
                change.sourceSubType = "effect";
                change.sourceID = effectID;
                change.sourceID2 = unitID;
            }
            cue->data.addChange(f, type, change);
        }
    engine.cueLists.find(id)->cues.add(cue);
}

/** Builds the show and writes it to `file`. */
void writeProject(State state, const juce::File& file)
{
    auto& engine = benchshow::patchRGBWShow();
    juce::StringArray all(kTypes, 4);
    all.add("dimmer.dimmer");
    if (state == State::fading)
    {
        addList(engine, 1, false, 50, all, 1.0f, 3600.0f); // fading for an hour
    }
    else
    {
        auto* effect = new CEffect(1);
        engine.effects.add(effect);
        auto unit = effect->createUnit("dimmer.dimmer");
        unit->setCurve({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f, 1.0f });
        unit->phases.add(0.0f);
        unit->phases.add(1.0f);
        for (int id = 1; id <= kFixtures; ++id)
            unit->targetFixtures.add(id);
        addList(engine, 1, true, 50, all, 1.0f, 3600.0f);
        addList(engine, 2, true, 50, { "dimmer.dimmer" }, 0.6f, 0.0f);
        addList(engine, 3, false, 99, { "dimmer.dimmer" }, 1.0f, 0.0f, 1, unit->unitID);
    }
    juce::DynamicObject::Ptr project(new juce::DynamicObject());
    engine.save(project.get(), false);
    file.replaceWithText(CJSONWriter::toString(juce::var(project.get())));
}

void runLoadedShow(benchmark::State& s, State state)
{
    const auto file = juce::File::createTempFile("kelvadmx-bench.dmx");
    // Written by a child process, so this one's heap has seen nothing of the building.
    const pid_t child = fork();
    if (child == 0)
    {
        writeProject(state, file);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);

    CEngine::setRenderTimerStartsOnCreation(false);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    juce::var project;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || juce::JSON::parse(file.loadFileAsString(), project).failed())
    {
        s.SkipWithError("the project was not written");
        return;
    }
    file.deleteFile();
    engine.clearAll();
    engine.load(project);
    for (int id = 1; id <= 3; ++id)
        if (auto list = engine.cueLists.find(id))
            list->go();

    int64_t now = 0;
    engine.dmxDirty = true;
    engine.renderTick(now);
    for (auto _ : s)
    {
        now += 25;
        engine.dmxDirty = true;
        engine.renderTick(now);
    }
    s.counters["fixtures"] = (double) engine.fixtures.size();
    engine.clearAll();
}
}

static void BM_CEngine_RenderTick_LoadedShow_Fading(benchmark::State& s) { runLoadedShow(s, State::fading); }
static void BM_CEngine_RenderTick_LoadedShow_EffectsOverHtpLists(benchmark::State& s) { runLoadedShow(s, State::effects); }
BENCHMARK(BM_CEngine_RenderTick_LoadedShow_Fading)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CEngine_RenderTick_LoadedShow_EffectsOverHtpLists)->Unit(benchmark::kMicrosecond);
