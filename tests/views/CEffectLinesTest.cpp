/*
 * Tests the logic beneath the effect editor without a window: turning field texts into values and
 * back, the preset curves, the target menu's ids and the edits made to effect units. Text, curve
 * and id tests run on their own, while tests that edit units use the engine, because an edit
 * raises its projectModified and dmxDirty flags. One test goes on to tick the engine and read a
 * DMX channel, following an edit as far as the output. The engine is shared between tests, so the
 * fixture clears the programmer and the flag afterwards.
 */
#include "core/EngineTestShow.h"
#include "fixtures/CParameterValueLinks.h"
#include "playback/CEffect.h"
#include "views/CEffectLines.h"

#include <map>

namespace
{
// Always takes a braced list, so ints({ 7 }) is an array holding the single value 7.
juce::Array<int> ints(std::initializer_list<int> values)
{
    return juce::Array<int>(values);
}

juce::Array<float> floats(std::initializer_list<float> values)
{
    return juce::Array<float>(values);
}

/** Fixtures 1 to 3 with a dimmer on one channel, at addresses 1 to 3. */
class CEffectLinesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
        for (int id = 1; id <= 3; ++id)
            patch(id, 1, 1, id);
        engine.projectModified = false;
    }

    void TearDown() override
    {
        // Selection, programmer values and the modified record are emptied before the base takes
        // the show apart, so no running effect or selected fixture carries over.
        engine.programmer.clearSelection();
        // One call may not clear everything, so it is repeated until it reports that nothing was
        // left.
        while (engine.programmer.clear())
            ;
        engine.programmer.modified.clear();
        EngineTest::TearDown();
        engine.projectModified = false; // the next test starts from a saved show
    }
};
} // namespace

// Parsing stops at the first character that cannot belong to a number, and results of 0 are
// dropped as not being fixtures.
TEST(CEffectLines, FixtureTextsReadLikeAtoiAndDropZeros)
{
    struct Case
    {
        const char* text;
        juce::Array<int> ids;
    };
    // "1-5" is not a range: reading stops at the minus and gives 1. In "12a a12" the first word
    // gives 12, while the second starts with a letter, reads as 0 and is dropped. Duplicates and
    // negative numbers are kept as typed.
    const Case cases[] = {
        { "1, 2,3", ints({ 1, 2, 3 }) },  { "1 2 3", ints({ 1, 2, 3 }) }, { "1,,  2", ints({ 1, 2 }) },
        { "1-5", ints({ 1 }) },           { "0, abc", {} },                { "12a a12", ints({ 12 }) },
        { "-5, +7", ints({ -5, 7 }) },    { "4, 4", ints({ 4, 4 }) },      { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CEffectLines::parseFixtures(c.text), c.ids) << c.text;
    EXPECT_EQ(CEffectLines::formatFixtures(ints({ 3, 4, 7 })), "3, 4, 7");
    EXPECT_EQ(CEffectLines::formatFixtures({}), "");
}

TEST(CEffectLines, PhaseTextsSplitAtMinusAndSpaceAndShowWholeNumbersBare)
{
    struct Case
    {
        const char* text;
        juce::Array<float> phases;
    };
    // Minus is a separator, so a phase cannot be negative: "-1--0.5 " gives 1 and 0.5, with the
    // empty pieces skipped. Unlike fixture ids, a word that is no number stays as 0, so "abc 2x"
    // gives 0 and 2. The overflowing "1e999" also becomes 0.
    const Case cases[] = {
        { "0-0.5", floats({ 0.0f, 0.5f }) },
        { "0 0.5", floats({ 0.0f, 0.5f }) },
        { "0-0.25-0.5", floats({ 0.0f, 0.25f, 0.5f }) },
        { "-1--0.5 ", floats({ 1.0f, 0.5f }) },
        { "abc 2x", floats({ 0.0f, 2.0f }) },
        { "1e999", floats({ 0.0f }) },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CEffectLines::parsePhases(c.text), c.phases) << c.text;
    EXPECT_EQ(CEffectLines::formatPhases(floats({ 0.0f, 0.5f })), "0-0.50");
    EXPECT_EQ(CEffectLines::formatPhases(floats({ 0.25f, 1.0f, 2.0f })), "0.25-1-2");
}

TEST(CEffectLines, SourceRangeTextsAreClampedAndShownWithTwoDecimals)
{
    // Values end up within 0 to 1, so "12345678" gives 1. Text without digits gives 0, and "0.5.5"
    // is read up to its second point.
    const std::pair<const char*, float> cases[] = {
        { "1.5", 1.0f }, { "0.25", 0.25f }, { "", 0.0f }, { ".", 0.0f }, { "12345678", 1.0f }, { "0.5.5", 0.5f },
    };
    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ(CEffectLines::parseSourceValue(text), value) << text;
    EXPECT_EQ(CEffectLines::formatSourceValue(1.0f), "1.00");
    EXPECT_EQ(CEffectLines::formatSourceValue(0.0f), "0.00");
}

TEST(CEffectLines, PresetCurvesAndTheirChooserItems)
{
    // Ten names for ids 1 to 10. The first, "Customized", stands for the unit's own curve and has
    // no preset behind it.
    ASSERT_EQ(CEffectLines::sourceNames().size(), 10);
    EXPECT_EQ(CEffectLines::sourceNames()[0], "Customized");
    EXPECT_EQ(CEffectLines::sourceNames()[5], "Sine wave");
    EXPECT_EQ(CEffectLines::sourceNames()[9], "Ramp up and down");

    std::vector<juce::Point<float>> points;
    std::vector<float> ratios;
    ASSERT_TRUE(CEffectLines::presetCurve(6, points, ratios));
    EXPECT_EQ(points, (std::vector<juce::Point<float>> { { 0, 0.5f }, { 0.25f, 1 }, { 0.5f, 0.5f }, { 0.75f, 0 }, { 1, 0.5f } }));
    EXPECT_EQ(ratios, (std::vector<float> { 1.75f, 1.75f, 0.5f, 0.5f, 0.35f }));
    ASSERT_TRUE(CEffectLines::presetCurve(8, points, ratios));
    // Two points share x = 0.5, which makes the drop from 1 to 0 a vertical step.
    EXPECT_EQ(points, (std::vector<juce::Point<float>> { { 0, 1 }, { 0.5f, 1 }, { 0.5f, 0 }, { 1, 0 } }));
    // What holds for every preset: one ratio per point, and a curve that spans the whole cycle
    // from x = 0 to x = 1.
    for (int id = 2; id <= 10; ++id)
    {
        ASSERT_TRUE(CEffectLines::presetCurve(id, points, ratios)) << id;
        EXPECT_EQ(points.size(), ratios.size()) << id;
        EXPECT_EQ(points.front().x, 0.0f) << id;
        EXPECT_EQ(points.back().x, 1.0f) << id;
    }
    // 0 and 11 lie just outside the chooser's ids, and 1 is "Customized".
    for (int id : { 0, 1, 11 })
        EXPECT_FALSE(CEffectLines::presetCurve(id, points, ratios)) << id;
}

TEST(CEffectLines, TypeMenuIDsAreTheTypeHashAndFindTheType)
{
    // Repeats the hash by hand, h * 31 + c for each character: "c" gives 99 and "co" gives 99 * 31
    // + 111 = 3180. The arithmetic is unsigned because signed overflow is undefined in C++.
    juce::int32 h = 0;
    for (auto c : juce::String("color.red"))
        h = (juce::int32) ((juce::uint32) h * 31u + (juce::uint32) c);
    EXPECT_EQ(CEffectLines::typeMenuID("color.red"), h);
    EXPECT_EQ(CEffectLines::typeForMenuID(h), "color.red");
    EXPECT_EQ(CEffectLines::typeForMenuID(CEffectLines::typeMenuID("pos.pan")), "pos.pan");
    // A hash exists for any text, but the way back searches the known types and gives an empty
    // string when none matches.
    EXPECT_EQ(CEffectLines::typeForMenuID(CEffectLines::typeMenuID("no.such.type")), "");
}

TEST_F(CEffectLinesTest, EveryEditThatChangesTheUnitMarksTheProjectModified)
{
    CEffectUnit unit;
    // The entries work on the same unit in this order, and each must change it, or its first run
    // would not raise the flag. The preset comes after the drawn curve, which is why five points
    // remain at the end.
    const std::pair<const char*, std::function<void()>> edits[] = {
        { "speed", [&] { CEffectLines::set(unit.speed, 120.0f); } },
        { "block", [&] { CEffectLines::set(unit.block, 2); } },
        { "bounce", [&] { CEffectLines::set(unit.bounce, true); } },
        { "type", [&] { CEffectLines::setTargetType(unit, "pos.pan"); } },
        { "targets", [&] { CEffectLines::setTargetFixtures(unit, ints({ 2, 1 })); } },
        { "phases", [&] { CEffectLines::setPhases(unit, floats({ 0.0f, 1.0f })); } },
        { "curve", [&] { CEffectLines::setCurve(unit, { { 0, 1 }, { 1, 0 } }, { 1, 1 }); } },
        { "preset", [&] { CEffectLines::chooseSource(unit, 6); } },
        { "high", [&] { CEffectLines::set(unit.sourceHighValue, 0.5f); } },
    };
    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE(name);
        engine.projectModified = false;
        engine.dmxDirty = false;
        edit();
        EXPECT_TRUE(engine.projectModified.load());
        EXPECT_TRUE(engine.dmxDirty.load()) << "a running line follows the edit";
        // the same edit again changes nothing
        engine.projectModified = false;
        // Setting a value that is already there must leave a saved project unmodified.
        edit();
        EXPECT_FALSE(engine.projectModified.load());
    }
    EXPECT_EQ(unit.targetType, "pos.pan");
    EXPECT_EQ(CEffectLines::targetsOf(unit), ints({ 2, 1 }));
    EXPECT_EQ(CEffectLines::phasesOf(unit), floats({ 0.0f, 1.0f }));
    EXPECT_EQ(unit.points.size(), 5u);
}

TEST_F(CEffectLinesTest, TakeSelectionCopiesTheSelectionInOrder)
{
    CEffectUnit unit;
    // A target that is not in the selection, to show that the list is replaced and not extended.
    CEffectLines::setTargetFixtures(unit, ints({ 9 }));
    for (int id : { 3, 1 })
        engine.programmer.addSelection(id, false);
    CEffectLines::takeSelection(unit);
    EXPECT_EQ(CEffectLines::targetsOf(unit), ints({ 3, 1 }));
    engine.programmer.clearSelection();
    // An empty selection is copied as well, so it empties the targets instead of leaving the old
    // ones.
    CEffectLines::takeSelection(unit);
    EXPECT_TRUE(CEffectLines::targetsOf(unit).isEmpty());
}

TEST_F(CEffectLinesTest, ShuffleKeepsTheTargetsAndMakesEveryOrderEquallyLikely)
{
    CEffectUnit unit;
    // With one target there is nothing to reorder, so the project must stay unmodified.
    CEffectLines::setTargetFixtures(unit, ints({ 7 }));
    engine.projectModified = false;
    CEffectLines::shuffleTargets(unit);
    EXPECT_EQ(CEffectLines::targetsOf(unit), ints({ 7 }));
    EXPECT_FALSE(engine.projectModified.load());

    // The repeated 9 checks that a shuffle neither merges duplicates nor loses one.
    CEffectLines::setTargetFixtures(unit, ints({ 5, 1, 9, 2, 9 }));
    CEffectLines::shuffleTargets(unit);
    auto shuffled = CEffectLines::targetsOf(unit);
    shuffled.sort();
    EXPECT_EQ(shuffled, ints({ 1, 2, 5, 9, 9 }));

    // Three targets have six orders. Swapping each position with any of the three (the naive loop)
    // gives nine equally likely paths, so some orders come twice as often as others; a fair shuffle
    // gives each order a sixth.
    std::mt19937 random(12345);
    std::map<juce::String, int> counts;
    // Each of the six orders is expected 10000 times. The standard deviation is the root of 60000
    // * 1/6 * 5/6, about 91, so the tolerance of 500 leaves ample room.
    constexpr int kRuns = 60000;
    for (int run = 0; run < kRuns; ++run)
    {
        // Starts every run from the same order. Shuffling the previous result again would even out
        // a bias over the runs and hide it.
        CEffectLines::setTargetFixtures(unit, ints({ 1, 2, 3 }));
        CEffectLines::shuffleTargets(unit, random);
        ++counts[CEffectLines::formatFixtures(CEffectLines::targetsOf(unit))];
    }
    ASSERT_EQ(counts.size(), 6u);
    for (const auto& [order, count] : counts)
        EXPECT_NEAR(count, kRuns / 6, 500) << order; // about 5 standard deviations
}

// Source type 0 is the one under which the curve is evaluated, so choosing or drawing a curve must
// also reset the type. The output on channel 1 shows whether that happened.
TEST_F(CEffectLinesTest, ALoadedNonCurveUnitRunsItsCurveOnceTheCurveIsEditedOrChosen)
{
    // A unit stored with another source type evaluates no curve: the line sits at its low value.
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->load(parse(R"({"unitID": 1, "targetType": "dimmer.dimmer", "speed": 60, "rate": 1, "sourceType": 3,
                        "sourceLowValue": 0, "sourceHighValue": 1, "phases": "0", "targetFixtures": "1",
                        "points": ["0 0", "1 1"], "ratios": ["1", "1"]})"));
    engine.programmer.setEffect(unit);
    tick(0);
    tick(500);
    EXPECT_EQ(channel(1, 1), 0);

    // Choosing "Ramp down" makes it a curve line: half a cycle later it is half way down.
    CEffectLines::chooseSource(*unit, 3);
    EXPECT_EQ(unit->sourceType.load(), 0);
    tick(250);
    // Kept to compare with a later tick: on a falling ramp the later level must be lower. Being
    // above 0 proves that the line no longer sits at its low value.
    const int down = channel(1, 1);
    tick(250);
    EXPECT_GT(down, channel(1, 1));
    EXPECT_GT(down, 0);

    // Customized keeps the stored curve, and a curve drawn by hand is run as it is.
    unit->sourceType = 4;
    CEffectLines::chooseSource(*unit, 1);
    EXPECT_EQ(unit->sourceType.load(), 0);
    EXPECT_EQ(unit->points, (std::vector<juce::Point<float>> { { 0, 1 }, { 1, 0 } }));
    unit->sourceType = 4;
    // Both points are at 1, so the output is full wherever in the cycle the tick falls.
    CEffectLines::setCurve(*unit, { { 0, 1 }, { 1, 1 } }, { 1, 1 });
    EXPECT_EQ(unit->sourceType.load(), 0);
    tick(100);
    EXPECT_EQ(channel(1, 1), 255);
}

// Unit numbers identify a line inside its effect. They must differ between lines, survive saving
// and loading, and go on counting after a reload.
TEST_F(CEffectLinesTest, LinesAreAddedRemovedAndDuplicatedWithTheirOwnNumbers)
{
    auto* effect = new CEffect(4);
    ASSERT_TRUE(engine.effects.add(effect));
    auto first = CEffectLines::addLine(*effect);
    EXPECT_EQ(first->targetType, "dimmer.dimmer");
    EXPECT_EQ(first->unitID, 1);
    first->targetType = "pos.pan";
    CEffectLines::setTargetFixtures(*first, ints({ 2, 3 }));
    CEffectLines::setPhases(*first, floats({ 0.0f, 0.5f }));
    CEffectLines::chooseSource(*first, 6);

    engine.projectModified = false;
    // Duplicated twice from the same line, so the copies must get 2 and 3 and not a number derived
    // from the original alone.
    auto copy = CEffectLines::duplicateLine(*effect, *first);
    auto again = CEffectLines::duplicateLine(*effect, *first);
    EXPECT_TRUE(engine.projectModified.load());
    ASSERT_EQ(effect->units.size(), 3);
    EXPECT_EQ(effect->units[1], copy.get());
    // Targets, phases and curve are copied, but the type is not.
    EXPECT_EQ(copy->targetType, "generic");
    EXPECT_EQ(CEffectLines::targetsOf(*copy), ints({ 2, 3 }));
    EXPECT_EQ(CEffectLines::phasesOf(*copy), floats({ 0.0f, 0.5f }));
    EXPECT_EQ(copy->points, first->points);
    // Never 0: each copy is a line of its own that a recorded cue finds again after a reload.
    EXPECT_EQ(copy->unitID, 2);
    EXPECT_EQ(again->unitID, 3);
    EXPECT_EQ(copy->ownerEffect.get(), static_cast<CIdentifiedObject*>(effect));

    const auto record = effect->save();
    // Loaded under another number, 5, so the original and the reloaded effect are both in the pool
    // and the lookup below must find the right one.
    auto* reloaded = new CEffect(5);
    reloaded->load(record);
    ASSERT_TRUE(engine.effects.add(reloaded));
    CEffectUnit::Ptr found;
    ASSERT_TRUE(CParameterValueLinks::installed()->findEffectUnit(5, 3, found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->targetType, "generic");
    // The highest number loaded is 3, so the next unit gets 4 and does not collide with a loaded
    // one.
    EXPECT_EQ(reloaded->createUnit("dimmer.dimmer")->unitID, 4);

    engine.projectModified = false;
    EXPECT_TRUE(CEffectLines::removeLine(*effect, *copy));
    EXPECT_TRUE(engine.projectModified.load());
    // The line is looked up in the effect, so removing it a second time finds nothing and reports
    // false.
    EXPECT_FALSE(CEffectLines::removeLine(*effect, *copy));
    ASSERT_EQ(effect->units.size(), 2);
    EXPECT_EQ(effect->units[1], again.get());
    // The effect has released its reference, and the line lives on through the pointer held here.
    EXPECT_EQ(copy->getReferenceCount(), 1) << "the caller's reference is the last";
}
