/*
 * Tests effects first as plain objects, then inside the engine. An effect numbers and holds its
 * units; the standalone tests follow them through creation, saving, loading of good and bad
 * records and the editor hook. The engine tests patch four fixtures and check that applying a pool
 * effect puts its units on the fixture values' stacks as shared objects, that ticking the clock
 * turns them into DMX bytes, and that stored changes find units by number. Programmer state is
 * reset before and after each engine test.
 */
#include "core/CJSONWriter.h"
#include "core/EngineTestShow.h"
#include "fixtures/CParameterValueChange.h"
#include "fixtures/CParameterValueLinks.h"
#include "playback/CEffect.h"
#include "playback/CEffectEditorHook.h"

#include <gtest/gtest.h>

namespace
{
juce::var parse(const juce::String& text)
{
    // A parse error is reported as a test failure but does not stop the test; the caller goes on
    // with whatever v holds.
    juce::var v;
    const auto r = juce::JSON::parse(text, v);
    EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
    return v;
}

juce::String unitRecord(int unitID, const juce::String& type)
{
    // The targets are listed as 3 1 2 so that a test can tell kept order from sorted order.
    return R"({"unitID": )" + juce::String(unitID) + R"(, "targetType": ")" + type
           + R"(", "speed": 60, "rate": 1, "phases": "0 0.5", "targetFixtures": "3 1 2",
               "points": ["0.0000 0.0000", "0.5000 1.0000", "1.0000 0.0000"], "ratios": ["1.0000", "2.0000"]})";
}

juce::Array<int> unitIDsOf(const CEffect& effect)
{
    juce::Array<int> ids;
    for (auto* unit : effect.units)
        ids.add(unit->unitID);
    return ids;
}
}

TEST(CEffect, CreateUnitNumbersOwnsAndAppends)
{
    CEffect effect(4);
    EXPECT_EQ(effect.createUnit("dimmer.dimmer")->unitID, 1);
    EXPECT_EQ(effect.createUnit("pos.pan")->unitID, 2);
    auto third = effect.createUnit("pos.tilt");
    EXPECT_EQ(third->unitID, 3);
    // unitCounter holds the last number handed out, not the next one.
    EXPECT_EQ(effect.unitCounter, 3);
    EXPECT_EQ(unitIDsOf(effect), juce::Array<int>({ 1, 2, 3 }));
    EXPECT_EQ(third->targetType, "pos.tilt");
    EXPECT_EQ(third->ownerEffect.get(), static_cast<CIdentifiedObject*>(&effect));
    EXPECT_EQ(effect.getUnit(2)->targetType, "pos.pan");
    EXPECT_EQ(effect.getUnit(4), nullptr);
}

TEST(CEffect, UnitsOutliveTheirEffectWithoutOwner)
{
    CEffectUnit::Ptr kept;
    {
        CEffect effect(1);
        kept = effect.createUnit("dimmer.dimmer");
    }
    ASSERT_NE(kept, nullptr);
    // The one reference left is the test's own, so the effect has let go of the unit, and the back
    // pointer has turned null instead of dangling.
    EXPECT_EQ(kept->getReferenceCount(), 1);
    EXPECT_EQ(kept->ownerEffect.get(), nullptr);
}

TEST(CEffect, RecordKeepsNameThenUnitsAndReadsBack)
{
    CEffect effect(2);
    effect.setName("Chase");
    effect.createUnit("dimmer.dimmer");
    auto pan = effect.createUnit("pos.pan");
    pan->targetFixtures.addArray(juce::Array<int>({ 5, 6 }));
    pan->bounce = true;

    const auto text = CJSONWriter::toString(effect.save(), true);
    // The prefix pins the key order: name before units, and unitID before targetType.
    EXPECT_TRUE(text.startsWith(R"({"name": "Chase", "units": [{"unitID": 1, "targetType": "dimmer.dimmer", )")) << text;

    CEffect copy(2);
    EXPECT_TRUE(copy.load(parse(text)));
    EXPECT_EQ(copy.getName(), "Chase");
    // Saving the copy must give the same text, which also covers the targets and the bounce flag
    // set above.
    EXPECT_EQ(CJSONWriter::toString(copy.save(), true), text);
    EXPECT_EQ(copy.getUnit(2)->ownerEffect.get(), static_cast<CIdentifiedObject*>(&copy));
}

TEST(CEffect, LoadKeepsStoredNumbersAndTheCounterAheadOfThem)
{
    struct Case { const char* name; juce::Array<int> stored; int next; };
    // The next number is one above the highest stored: 7 and 3 give 8. A negative number does not
    // pull the counter below its start, so -4 gives 1. An int has nothing above 2147483647, so
    // there the next number is 2, which neither stored unit uses.
    const Case cases[] = {
        { "no units", {}, 1 },
        { "numbered 1 to n", { 1, 2 }, 3 },
        { "out of order", { 2, 1 }, 3 },
        { "gaps after removals in the editor", { 7, 3 }, 8 },
        { "negative number", { -4 }, 1 },
        { "highest number there is", { 2147483647, 1 }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray records;
        for (int id : c.stored)
            records.add(unitRecord(id, "dimmer.dimmer"));
        CEffect effect(1);
        effect.createUnit("pos.pan"); // a load replaces what was there
        EXPECT_TRUE(effect.load(parse(R"({"name": "E", "units": [)" + records.joinIntoString(",") + "]}")));
        EXPECT_EQ(unitIDsOf(effect), c.stored);
        EXPECT_EQ(effect.createUnit("dimmer.dimmer")->unitID, c.next);
    }
}

TEST(CEffect, LoadReadsUnitsAndToleratesBadRecords)
{
    struct Case { const char* name; const char* record; const char* unitName; int units; };
    // Bad input does not fail a load. A units value that is no array counts as no units, while an
    // array entry that is no object still yields a unit, so 5 and "x" make two.
    const Case cases[] = {
        { "missing units", R"({"name": "A"})", "A", 0 },
        { "units not an array", R"({"name": "B", "units": {"1": {}}})", "B", 0 },
        { "empty unit record", R"({"units": [{}]})", "", 1 },
        { "unit that is no object", R"({"units": [5, "x"]})", "", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEffect effect(1);
        EXPECT_TRUE(effect.load(parse(c.record)));
        EXPECT_EQ(effect.getName(), juce::String(c.unitName));
        EXPECT_EQ(effect.units.size(), c.units);
    }

    CEffect effect(1);
    effect.load(parse("{\"units\": [" + unitRecord(5, "pos.tilt") + "]}"));
    auto unit = effect.getUnit(5);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->targetType, "pos.tilt");
    // Copied into a plain Array for the comparison. The order 3, 1, 2 must survive, since phases
    // are spread over the targets in list order.
    juce::Array<int> targets;
    targets.addArray(unit->targetFixtures);
    EXPECT_EQ(targets, juce::Array<int>({ 3, 1, 2 }));
    EXPECT_EQ(unit->points.size(), 3u);
    EXPECT_FLOAT_EQ(unit->speed.load(), 60.0f);
}

TEST(CEffect, UpdateOpensTheEditorOnTheEffectOnly)
{
    CEffect effect(3);
    effect.update(); // nothing installed: nothing opens, nothing breaks

    int calls = 0;
    // The callback captures locals by reference, so the hook has to be emptied before this test
    // returns. It gets no unit, text or callbacks, as update() opens the editor on the effect as a
    // whole.
    CEffectEditorHook::install([&](juce::WeakReference<CEffect> e, CEffectUnit::Ptr unit, juce::String text,
                                   CEffectEditorHook::OnOK onOK, CEffectEditorHook::OnCancel onCancel) {
        ++calls;
        EXPECT_EQ(e.get(), &effect);
        EXPECT_EQ(unit, nullptr);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(onOK);
        EXPECT_FALSE(onCancel);
        // the editor edits the lines in place
        e->createUnit("color.red");
    });
    effect.update();
    CEffectEditorHook::install({});
    effect.update();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(effect.units.size(), 1);
}

namespace
{
/** Fixtures 1 to 4 with a dimmer on channel 1 and a pan on channel 2, patched two channels apart. */
class CEffectShowTest : public EngineTest
{
protected:
    CProgrammer& programmer = engine.programmer;

    void SetUp() override
    {
        EngineTest::SetUp();
        resetProgrammer();
        addProfile(1, 2, R"({"type": "dimmer.dimmer", "channel": 1}, {"type": "pos.pan", "channel": 2})");
        // Addresses come out as 1, 3, 5 and 7, so dimmers sit on odd channels and pans on even
        // ones.
        for (int id = 1; id <= 4; ++id)
            patch(id, 1, 1, 2 * id - 1);
    }

    void TearDown() override
    {
        resetProgrammer();
        EngineTest::TearDown();
    }

    void resetProgrammer()
    {
        programmer.clearSelection();
        programmer.modified.clear();
        programmer.programmerTime = 0.0f;
    }

    CEffect* addEffect(int id, const juce::String& name)
    {
        auto* effect = new CEffect(id);
        effect->setName(name);
        EXPECT_TRUE(engine.effects.add(effect));
        return effect;
    }

    static void target(CEffectUnit& unit, juce::Array<int> ids)
    {
        unit.targetFixtures.clear();
        unit.targetFixtures.addArray(ids);
    }

    juce::Array<CParameterValueChange*> stackOf(int fixtureID, const juce::String& type)
    {
        // Lists the changes from the bottom of the stack up. The pointers are borrowed and the
        // lock is gone on return, so use them before the stack changes again.
        juce::Array<CParameterValueChange*> result;
        auto value = engine.fixtures.get(fixtureID)->getValue(type);
        const juce::ScopedLock sl(value->getLock());
        for (auto* change : value->changes)
            result.add(change);
        return result;
    }
};
}

TEST_F(CEffectShowTest, ApplyRunsEveryUnitThroughTheProgrammerInOrder)
{
    auto* effect = addEffect(7, "Chase");
    auto dimmerAll = effect->createUnit("dimmer.dimmer");
    auto pan = effect->createUnit("pos.pan");
    auto dimmerTwo = effect->createUnit("dimmer.dimmer");
    target(*dimmerAll, { 1, 2 });
    target(*pan, { 1 });
    target(*dimmerTwo, { 2 });
    // This becomes the end value of the pushed change. Fixture 2 is a target of this unit as well
    // as of the first, so the two stack there.
    dimmerTwo->sourceHighValue = 0.5f;

    effect->apply();

    struct Case { const char* name; int fixture; const char* type; juce::Array<CEffectUnit*> units; };
    const Case cases[] = {
        { "first unit", 1, "dimmer.dimmer", { dimmerAll.get() } },
        { "second unit", 1, "pos.pan", { pan.get() } },
        { "third unit lands above the first", 2, "dimmer.dimmer", { dimmerAll.get(), dimmerTwo.get() } },
        { "untargeted", 3, "dimmer.dimmer", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto stack = stackOf(c.fixture, c.type);
        ASSERT_EQ(stack.size(), c.units.size());
        for (int i = 0; i < stack.size(); ++i)
        {
            // the pool effect's own units, shared, with the effect and unit numbers as sources
            EXPECT_EQ(stack[i]->effectUnit.get(), c.units[i]);
            EXPECT_EQ(stack[i]->sourceSubType, "effect");
            EXPECT_EQ(stack[i]->sourceID, 7);
            EXPECT_EQ(stack[i]->sourceID2, c.units[i]->unitID);
            EXPECT_FLOAT_EQ(stack[i]->endValue, c.units[i]->sourceHighValue.load());
        }
    }
    // Fixtures 1 and 2 each received two changes but are listed once.
    juce::Array<int> modified;
    modified.addArray(programmer.modified);
    EXPECT_EQ(modified, juce::Array<int>({ 1, 2 }));
    EXPECT_EQ(engine.fixtures.get(1)->getValue("pos.pan")->getSourceName(), "~Chase");
}

TEST_F(CEffectShowTest, AppliedEffectSpreadsItsPhaseOverTheTargetsInTheOutput)
{
    // A rising ramp, one cycle per second, phases spread evenly over the four targets.
    auto* effect = addEffect(1, "Ramp");
    auto unit = effect->createUnit("dimmer.dimmer");
    target(*unit, { 1, 2, 3, 4 });
    unit->speed = 60.0f;
    unit->rate = 1.0f;
    unit->phases.clear();
    // A spread from 0 to 1 over four targets gives offsets of 0, 0.25, 0.5 and 0.75; the end 1
    // would coincide with 0 and is not reached.
    unit->phases.addArray(juce::Array<float>({ 0.0f, 1.0f }));

    effect->apply();

    // advanceMs counts from the step before, so the renders fall at 0, 250, 500 and 1000 ms. At 0
    // ms the second fixture is a quarter behind, at 0.75 of the ramp: 0.75 * 255 = 191.25, sent as
    // 191.
    struct Step { int64_t advanceMs; uint8_t dimmers[4]; };
    const Step steps[] = {
        { 0, { 0, 191, 128, 64 } },    // fixture k starts k quarters behind
        { 250, { 64, 0, 191, 128 } },
        { 250, { 128, 64, 0, 191 } },
        { 500, { 0, 191, 128, 64 } },  // one full cycle
    };
    for (const auto& s : steps)
    {
        tick(s.advanceMs);
        SCOPED_TRACE(clock.nowMs());
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(channel(1, 2 * k + 1), s.dimmers[k]) << "fixture " << k + 1;
            EXPECT_EQ(channel(1, 2 * k + 2), 0) << "pan of fixture " << k + 1;
        }
    }
}

TEST_F(CEffectShowTest, StoredChangesFindTheUnitsOfPoolEffects)
{
    auto* effect = new CEffect(5);
    ASSERT_TRUE(engine.effects.add(effect));
    effect->createUnit("dimmer.dimmer");
    auto second = effect->createUnit("pos.pan");

    auto* links = CParameterValueLinks::installed();
    ASSERT_NE(links, nullptr);
    // The return value says whether the effect exists, the out parameter whether the unit does:
    // effect 5 without unit 9 counts as found but leaves the pointer null.
    struct Case { const char* name; int effectID, unitID; bool found; CEffectUnit* unit; };
    const Case cases[] = {
        { "unit of the effect", 5, 2, true, second.get() },
        { "effect without that unit", 5, 9, true, nullptr },
        { "no such effect", 6, 1, false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEffectUnit::Ptr unit;
        EXPECT_EQ(links->findEffectUnit(c.effectID, c.unitID, unit), c.found);
        EXPECT_EQ(unit.get(), c.unit);
    }

    // A cue's stored change refers to the unit by effect and unit number and shares it.
    CParameterValueChange change;
    // The reference is resolved during load(), so the effect has to be in the pool before the
    // record is read for the pointer to be set here.
    change.load(parse(R"({"sourceSubType": "effect", "sourceID": 5, "sourceID2": 2, "endValue": 1})"));
    EXPECT_EQ(change.effectUnit.get(), second.get());
}
