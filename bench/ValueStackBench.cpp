// Cost of rendering one parameter value's stack: the render does this for every parameter of every
// patched fixture, up to 40 times a second.
#include "fixtures/CParameterValue.h"

#include <benchmark/benchmark.h>

namespace
{
CParameter dimmerParameter()
{
    CParameter p;
    p.type = "dimmer.dimmer";
    p.channel.coarse = 1;
    return p;
}

CParameterValueChange* makeChange(const char* sourceType, int priority, float endValue, float fadeIn)
{
    auto* c = new CParameterValueChange();
    c->sourceType = sourceType;
    c->priority = priority;
    c->endValue = endValue;
    c->fadeInTime = fadeIn;
    return c;
}
}

// A cue at full below a programmer fade that takes an hour, so it is still running throughout.
static void BM_CParameterValue_RenderRunningFade(benchmark::State& state)
{
    CParameterValue value(dimmerParameter(), {});
    value.addChange(makeChange("cue", 50, 1.0f, 0.0f), false);
    auto* top = makeChange("programmer", 99, 0.2f, 3600.0f);
    top->curve = eParameterValueChangeCurve_EaseInOut;
    value.addChange(top, false);

    int64_t now = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value.render(now += 25));
}
BENCHMARK(BM_CParameterValue_RenderRunningFade);

// One effect unit on n fixtures' values with a phase spread: one render of all n stacks.
static void BM_CParameterValue_RenderEffect(benchmark::State& state)
{
    const int n = (int) state.range(0);
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->phases.add(1.0f);
    unit->setCurve({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, { 2.0f, 0.5f });
    for (int id = 1; id <= n; ++id)
        unit->targetFixtures.add(id);

    juce::OwnedArray<CParameterValue> values;
    for (int i = 0; i < n; ++i)
    {
        auto* value = values.add(new CParameterValue(dimmerParameter(), {}));
        auto* fx = makeChange("programmer", 99, 1.0f, 0.0f);
        fx->sourceSubType = "effect";
        fx->effectUnit = unit;
        value->addChange(fx, false);
    }

    int64_t now = 0;
    for (auto _ : state)
    {
        now += 25;
        for (auto* value : values)
            benchmark::DoNotOptimize(value->render(now));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CParameterValue_RenderEffect)->Arg(1)->Arg(64)->Arg(512);
