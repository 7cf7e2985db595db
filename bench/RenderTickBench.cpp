// Cost of one render tick on a full show: 16 universes of 128 RGBW fixtures (2048 fixtures, each with
// a virtual dimmer), in three states. The tick runs up to 40 times a second; the target is well under
// 0.5 ms per tick on one core.
#include "BenchShow.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCueList.h"
#include "playback/CEffectUnit.h"

#include <benchmark/benchmark.h>

namespace
{
using benchshow::kFixtures;
using benchshow::kTypes;

// Picks how much each parameter value has to render. Idle adds no changes, fading gives every
// value one long cue fade, and effects keeps those fades and adds two more changes to each dimmer.
// buildShow sets this up and renders the tick at time 0, then runTicks times the ticks that follow
// and clears the engine.
enum class State { idle, fading, effects };

CEngine& buildShow(State state)
{
    auto& engine = benchshow::patchRGBWShow();

    for (int listID : { 1, 2 })
    {
        auto* list = new CCueList(listID);
        list->htp = true;
        engine.addCueList(list);
    }

    // One unit is shared by all the dimmers, so its targets must cover every fixture ID, counted
    // from 1 to kFixtures.
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->setCurve({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f, 1.0f });
    unit->phases.add(0.0f);
    unit->phases.add(1.0f);
    for (int id = 1; id <= kFixtures; ++id)
        unit->targetFixtures.add(id);

    // The effect pointer alone decides the kind of change: null makes a cue change at priority 50,
    // non-null a programmer effect at 99.
    auto push = [&](CParameterValue& value, int list, float end, float fade, CEffectUnit::Ptr effect) {
        auto* c = new CParameterValueChange();
        c->sourceType = effect != nullptr ? "programmer" : "cue";
        c->sourceSubType = effect != nullptr ? "effect" : "";
        c->ownerID = list;
        c->priority = effect != nullptr ? 99 : 50;
        c->endValue = end;
        c->fadeInTime = fade;
        c->effectUnit = effect;
        c->fixture = value.fixture;
        value.addChange(c, false);
    };

    if (state != State::idle)
        for (auto* fixture : engine.fixtures.objects)
            for (auto* value : fixture->values)
            {
                // At 25 ms a tick the hour lasts 144,000 ticks, so shorter runs never see the fade
                // end.
                push(*value, 1, 1.0f, 3600.0f, nullptr); // a cue fading for an hour
                if (state == State::effects && value->isDimmer)
                {
                    push(*value, 2, 0.6f, 0.0f, nullptr);
                    push(*value, 0, 1.0f, 0.0f, unit);
                }
            }

    engine.dmxDirty = true;
    // Rendered here so that the first tick after the setup stays out of the timed loop.
    engine.renderTick(0);
    return engine;
}

void runTicks(benchmark::State& s, State state)
{
    auto& engine = buildShow(state);
    int64_t now = 0;
    for (auto _ : s)
    {
        // Time is simulated at 40 ticks a second without waiting; the first timed tick is at 25,
        // following the one at 0.
        now += 25;
        engine.renderTick(now);
    }
    s.counters["fixtures"] = kFixtures;
    // The benchmark library can call this function several times while it settles the iteration
    // count, and each call builds the show again.
    engine.clearAll();
}
}

static void BM_CEngine_RenderTick_Idle(benchmark::State& s) { runTicks(s, State::idle); }
static void BM_CEngine_RenderTick_CueFade(benchmark::State& s) { runTicks(s, State::fading); }
static void BM_CEngine_RenderTick_EffectsOverHtpLists(benchmark::State& s) { runTicks(s, State::effects); }
BENCHMARK(BM_CEngine_RenderTick_Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CEngine_RenderTick_CueFade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CEngine_RenderTick_EffectsOverHtpLists)->Unit(benchmark::kMicrosecond);
