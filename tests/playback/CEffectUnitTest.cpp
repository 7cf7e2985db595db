/*
 * Checks how an effect unit is stored, copied and evaluated as a curve. Records start as JSON
 * text, go through parse into load, and are compared either field by field or as the text that
 * CJSONWriter makes of save. The curve tests hand points and ratios to setCurve and then ask
 * waveformAt for single positions, with no clock or running effect involved. Each test, block or
 * table row builds its own unit, so no setting carries over from one case to the next.
 */
#include "playback/CEffectUnit.h"

#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Keeps the order in which the object holds its properties, so a test can compare the sequence of
// keys and not just the set. The record must hold an object: getDynamicObject gives null for other
// values and its result is used directly.
juce::StringArray keysOf(const juce::var& record)
{
    juce::StringArray keys;
    for (const auto& p : record.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    return keys;
}

// Text that is not valid JSON gives a void value here instead of an error, so a typo in a test's
// literal shows up later as missing keys.
juce::var parse(const char* json)
{
    return juce::JSON::parse(juce::String(json));
}
}

TEST(CEffectUnit, NewUnitWritesEveryKeyInOrder)
{
    CEffectUnit unit;
    const auto record = unit.save();

    // A DynamicObject lists its properties in the order they were first set, so this comparison
    // fails if save writes the same keys in another sequence.
    const juce::StringArray expectedKeys { "unitID", "targetType", "speed", "rate", "useSpeedMaster", "sourceType",
                                           "sourceLowValue", "sourceHighValue", "oneShot", "block", "group",
                                           "symmetric", "relative", "direction", "bounce", "phases",
                                           "targetFixtures", "points", "ratios" };
    EXPECT_EQ(keysOf(record), expectedKeys);
    // The text adds what the key list cannot show. Whole floats keep their ".0", phases and
    // fixtures are single strings, and points and ratios are arrays of strings with four decimals.
    // The default curve has two points and therefore one segment and one ratio.
    EXPECT_EQ(CJSONWriter::toString(record, true, 5),
              "{\"unitID\": 0, \"targetType\": \"dimmer.dimmer\", \"speed\": 30.0, \"rate\": 0.25, "
              "\"useSpeedMaster\": false, \"sourceType\": 0, \"sourceLowValue\": 0.0, \"sourceHighValue\": 1.0, "
              "\"oneShot\": false, \"block\": 0, \"group\": 0, \"symmetric\": false, \"relative\": false, "
              "\"direction\": 0, \"bounce\": false, \"phases\": \"0\", \"targetFixtures\": \"\", "
              "\"points\": [\"0.0000 0.0000\", \"1.0000 1.0000\"], \"ratios\": [\"1.0000\"]}");
}

TEST(CEffectUnit, LoadReadsTheRecordAndSavesItBack)
{
    // Apart from sourceType, each value differs from a new unit's, so a key that load passed over
    // would show. Points and ratios already have four decimals, which lets the text comparison at
    // the end match exactly.
    const char* json = R"({"unitID": 4, "targetType": "pos.pan", "speed": 120.5, "rate": 2.5, "useSpeedMaster": true,
        "sourceType": 0, "sourceLowValue": 0.2, "sourceHighValue": 0.8, "oneShot": true, "block": 2, "group": 3,
        "symmetric": true, "relative": true, "direction": 1, "bounce": true, "phases": "0 0.5 1",
        "targetFixtures": "7 3 12", "points": ["0.0000 0.0000", "0.2500 1.0000", "1.0000 0.0000"],
        "ratios": ["2.0000", "0.5000"]})";
    CEffectUnit unit;
    ASSERT_TRUE(unit.load(parse(json)));

    EXPECT_EQ(unit.unitID, 4);
    EXPECT_EQ(unit.targetType, "pos.pan");
    EXPECT_FLOAT_EQ(unit.speed, 120.5f);
    EXPECT_FLOAT_EQ(unit.rate, 2.5f);
    EXPECT_TRUE(unit.useSpeedMaster && unit.oneShot && unit.symmetric && unit.relative && unit.bounce);
    EXPECT_EQ(unit.block, 2);
    EXPECT_EQ(unit.group, 3);
    EXPECT_EQ(unit.direction, 1);
    EXPECT_EQ(unit.phases, (juce::Array<float, juce::CriticalSection> { 0.0f, 0.5f, 1.0f }));
    // The ids are deliberately out of order: 7, 3, 12 has to survive unsorted.
    EXPECT_EQ(unit.targetFixtures, (juce::Array<int, juce::CriticalSection> { 7, 3, 12 }));
    // Stops the test on a wrong count, because the next check indexes points[1].
    ASSERT_EQ(unit.points.size(), 3u);
    EXPECT_EQ(unit.points[1], juce::Point<float>(0.25f, 1.0f));
    EXPECT_EQ(unit.ratios, (std::vector<float> { 2.0f, 0.5f }));

    // What was read is written back, key for key.
    EXPECT_EQ(CJSONWriter::toString(unit.save(), true, 5), CJSONWriter::toString(parse(json), true, 5));
}

TEST(CEffectUnit, LoadFallsBackForMissingAndMalformedPieces)
{
    {
        SCOPED_TRACE("an empty record: nothing moves, no phases, the curve is kept");
        CEffectUnit unit;
        unit.load(parse("{}"));
        // A missing number overwrites the default with 0 and does not leave it alone: a new unit
        // has speed 30, rate 0.25 and high value 1, and none of them survives an empty record.
        EXPECT_EQ(unit.speed, 0.0f);
        EXPECT_EQ(unit.rate, 0.0f);
        EXPECT_EQ(unit.sourceHighValue, 0.0f);
        EXPECT_EQ(unit.targetType, "");
        EXPECT_TRUE(unit.phases.isEmpty());
        EXPECT_TRUE(unit.targetFixtures.isEmpty());
        EXPECT_EQ(unit.points.size(), 2u);
        EXPECT_EQ(unit.ratios, std::vector<float> { 1.0f });
    }
    {
        SCOPED_TRACE("points without ratios keep the previous curve");
        CEffectUnit unit;
        // These points are the default ramp turned round. Had they been taken without ratios,
        // points[0] would read (0, 1).
        unit.load(parse(R"({"points": ["0 1", "1 0"]})"));
        EXPECT_EQ(unit.points[0], juce::Point<float>(0.0f, 0.0f));
        EXPECT_EQ(unit.points[1], juce::Point<float>(1.0f, 1.0f));
    }
    {
        SCOPED_TRACE("short and odd pieces");
        CEffectUnit unit;
        // "0.25" lacks a second number, so its y is 0. The blanks and the tab around and between
        // the next pair only separate, and "x y" gives two zeros. Among the ratios, a text without
        // a number counts as 0 and a plain JSON number is accepted beside the strings.
        unit.load(parse(R"({"points": ["0.25", " 0.5\t0.75 ", "x y"], "ratios": ["abc", 3],
                            "phases": "0  0.5 z", "targetFixtures": "4 five 6"})"));
        ASSERT_EQ(unit.points.size(), 3u);
        EXPECT_EQ(unit.points[0], juce::Point<float>(0.25f, 0.0f));
        EXPECT_EQ(unit.points[1], juce::Point<float>(0.5f, 0.75f));
        EXPECT_EQ(unit.points[2], juce::Point<float>(0.0f, 0.0f));
        EXPECT_EQ(unit.ratios, (std::vector<float> { 0.0f, 3.0f }));
        // The double space adds no empty entry, so there are three phases and not four. A token
        // that is no number keeps its place as 0, which stops later entries from moving to another
        // fixture's position.
        EXPECT_EQ(unit.phases, (juce::Array<float, juce::CriticalSection> { 0.0f, 0.5f, 0.0f }));
        EXPECT_EQ(unit.targetFixtures, (juce::Array<int, juce::CriticalSection> { 4, 0, 6 }));
    }
    {
        SCOPED_TRACE("numbers that are not finite read as 0");
        // JSON text has no way to write infinity or NaN, so this record is built by hand. The var
        // made from it below takes over the object and frees it.
        auto* o = new juce::DynamicObject();
        o->setProperty("speed", std::numeric_limits<double>::infinity());
        o->setProperty("rate", std::numeric_limits<double>::quiet_NaN());
        o->setProperty("sourceHighValue", -std::numeric_limits<double>::infinity());
        o->setProperty("phases", "nan inf 0.5");
        CEffectUnit unit;
        unit.load(juce::var(o));
        EXPECT_EQ(unit.speed, 0.0f);
        EXPECT_EQ(unit.rate, 0.0f);
        EXPECT_EQ(unit.sourceHighValue, 0.0f);
        // Leaves open how many phases are kept and what the first two turn into; it only demands
        // that no kept phase is infinite or NaN.
        for (auto phase : unit.phases)
            EXPECT_TRUE(std::isfinite(phase));
    }
}

TEST(CEffectUnit, CopyKeepsTheSettingsAndStartsStopped)
{
    // Declared before the unit and so destroyed after it, which keeps ownerEffect pointing at a
    // living object throughout.
    CIdentifiedObject effect(9);
    CEffectUnit unit;
    unit.unitID = 3;
    unit.ownerEffect = &effect;
    unit.targetFixtures.addArray({ 1, 2, 3 });
    // A new unit already holds the phase 0, so this makes the list { 0, 1 }.
    unit.phases.add(1.0f);
    unit.setCurve({ { 0.0f, 1.0f }, { 0.5f, 0.0f }, { 1.0f, 1.0f } }, { 2.0f, 0.5f });
    unit.speed = 90.0f;
    unit.oneShot = true;
    // From here the fields describe a run in progress and not a setting. They are moved away from
    // the stopped state so that a copy taking them over would be noticed.
    unit.effectRunning = true;
    unit.effectDone = true;
    unit.position = 0.7;
    unit.travelForward = false;
    unit.lastRunTime = 1234;

    const CEffectUnit copy(unit);
    // Identity stays behind with the original: the copy starts with id 0 and no owner.
    EXPECT_EQ(copy.unitID, 0);
    EXPECT_EQ(copy.ownerEffect.get(), nullptr);
    EXPECT_FALSE(copy.effectRunning);
    EXPECT_FALSE(copy.effectDone);
    EXPECT_EQ(copy.position, 0.0);
    EXPECT_TRUE(copy.travelForward);
    EXPECT_EQ(copy.targetFixtures, unit.targetFixtures);
    EXPECT_EQ(copy.phases, unit.phases);
    EXPECT_EQ(copy.points, unit.points);
    EXPECT_EQ(copy.ratios, unit.ratios);
    EXPECT_EQ(copy.speed, 90.0f);
    EXPECT_TRUE(copy.oneShot);
    // The count tells how many references hold this very object, so it must start at 0 and not be
    // taken from the source.
    EXPECT_EQ(copy.getReferenceCount(), 0);
}

TEST(CEffectUnit, WaveformFollowsPointsAndBendRatios)
{
    using Points = std::vector<juce::Point<float>>;
    const Points ramp { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    const Points fall { { 0.0f, 1.0f }, { 1.0f, 0.0f } };
    // Two points share x 0.5, which makes the middle segment vertical with a width of 0.
    const Points step { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } };
    const Points triangle { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; Points points; std::vector<float> ratios; float x, expected; };
    // A ratio above 1 lifts the curve and one below 1 lowers it, whether it rises or falls: at
    // 0.5, ratio 2 gives 0.75 and ratio 0.5 gives 0.25 on both ramp and fall. Where segments meet,
    // the later one decides, so the step gives 1 at 0.5. A position that no segment covers gives
    // 0, and so does a curve of one point.
    const Case cases[] = {
        { "straight ramp", ramp, { 1.0f }, 0.3f, 0.3f },
        { "rising, ratio 2", ramp, { 2.0f }, 0.5f, 0.75f },
        { "rising, ratio 0.5", ramp, { 0.5f }, 0.5f, 0.25f },
        { "falling, ratio 2", fall, { 2.0f }, 0.5f, 0.75f },
        { "falling, ratio 0.5", fall, { 0.5f }, 0.5f, 0.25f },
        { "start of a segment", ramp, { 2.0f }, 0.0f, 0.0f },
        { "end of a segment", ramp, { 0.5f }, 1.0f, 1.0f },
        { "triangle top: the later segment starts there", triangle, { 1.0f, 1.0f }, 0.5f, 1.0f },
        { "triangle down slope", triangle, { 1.0f, 1.0f }, 0.75f, 0.5f },
        { "vertical step gives the later segment's start", step, { 1.0f, 1.0f, 1.0f }, 0.5f, 1.0f },
        { "missing ratio is straight", triangle, { 1.0f }, 0.75f, 0.5f },
        { "no ratios at all", ramp, {}, 0.4f, 0.4f },
        { "ratio 0 is straight", ramp, { 0.0f }, 0.4f, 0.4f },
        { "negative ratio is straight", fall, { -2.0f }, 0.25f, 0.75f },
        { "NaN ratio is straight", ramp, { nan }, 0.4f, 0.4f },
        { "tiny ratio at the segment end", ramp, { 1e-30f }, 1.0f, 1.0f },
        { "one point only", { { 0.0f, 1.0f } }, {}, 0.0f, 0.0f },
        { "outside every segment", { { 0.2f, 1.0f }, { 0.4f, 1.0f } }, { 1.0f }, 0.6f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEffectUnit unit;
        unit.setCurve(c.points, c.ratios);
        const float w = unit.waveformAt(c.x);
        // A value that is not finite fails here as well as below, which tells a broken calculation
        // from a merely wrong height.
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_NEAR(w, c.expected, 1e-5f);
    }
}

TEST(CEffectUnit, ZeroWidthSegmentNeverDividesByZero)
{
    CEffectUnit unit;
    // Both points lie at 0.3, so the position within the only segment would be 0 divided by 0.
    // Exactly there the segment's start height 0.2 is expected; at 0.31 no segment applies and the
    // result is 0.
    unit.setCurve({ { 0.3f, 0.2f }, { 0.3f, 0.9f } }, { 2.0f });
    EXPECT_EQ(unit.waveformAt(0.3f), 0.2f);
    EXPECT_EQ(unit.waveformAt(0.31f), 0.0f);
}
