/*
 * Runs presets against a small patched show: applying one loads its stored values into the
 * programmer, and updating one records the programmer's values back into it. The results are read
 * from the top change of a fixture's value, from the programmer's list of modified fixtures, from
 * its change messages and, in one test, from the output channels. Each test starts from an empty
 * programmer, because the base class provides the engine and the set-up here clears what was
 * selected or modified. Queued messages are pumped before the recorder is cleared wherever only
 * the messages of one step should count.
 */
#include "core/CJSONWriter.h"
#include "core/CPreset.h"
#include "core/EngineTestShow.h"

namespace
{
// Keeps the reason of each change message in the order of arrival, so a test can see what was
// announced and how often.
struct ReasonRecorder : CChangeListener
{
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { reasons.add(reason); }
    juce::StringArray reasons;
};

// The category stands in the upper 16 bits and the preset's number in the lower: for colour,
// category 3, number 4 is 3 x 65536 + 4 = 196612.
const int kPositionPreset = (eParameterCategoryPosition << 16) + 1;
const int kColorPreset = (eParameterCategoryColor << 16) + 4;

/** Movers of two profiles, a third mover profile with its channels the other way round, and an RGB
    fixture without position. */
class CPresetTest : public EngineTest
{
protected:
    CProgrammer& programmer = engine.programmer;
    ReasonRecorder recorder;

    // Profiles come before the fixtures that use them. The recorder is added after the pump, so
    // the messages of patching do not reach it, and the modified flag is cleared last because the
    // steps above may set it.
    void SetUp() override
    {
        EngineTest::SetUp();
        resetProgrammer();
        addProfile(1, 3, R"({"type": "pos.pan", "channel": 1}, {"type": "pos.tilt", "channel": 2},
                            {"type": "dimmer.dimmer", "channel": 3})");
        addProfile(2, 2, R"({"type": "pos.pan", "channel": 1}, {"type": "pos.tilt", "channel": 2})");
        addProfile(3, 4, R"({"type": "color.red", "channel": 1}, {"type": "color.green", "channel": 2},
                            {"type": "color.blue", "channel": 3}, {"type": "dimmer.dimmer", "channel": 4})");
        addProfile(4, 2, R"({"type": "pos.tilt", "channel": 1}, {"type": "pos.pan", "channel": 2})");
        // Arguments are fixture, profile, universe and first channel. The fixtures lie end to end:
        // fixture 1 takes channels 1 to 3, so fixture 2 begins at 4, and fixture 50 takes 15 and
        // 16.
        patch(1, 1, 1, 1);
        patch(2, 1, 1, 4);
        patch(30, 2, 1, 7);
        patch(31, 2, 1, 9);
        patch(40, 3, 1, 11);
        patch(50, 4, 1, 15);
        pump(10);
        programmer.addChangeListener(&recorder);
        engine.projectModified = false;
    }

    void TearDown() override
    {
        // The recorder is a member of the test, so it must be taken off the programmer before it
        // is destroyed.
        programmer.removeChangeListener(&recorder);
        resetProgrammer();
        EngineTest::TearDown();
    }

    void resetProgrammer()
    {
        programmer.clearSelection();
        programmer.modified.clear();
        programmer.storedSelection.clear();
        programmer.programmerTime = 0.0f;
    }

    void select(std::initializer_list<int> ids)
    {
        // Replaces the selection instead of adding to it; the order given here is the order in
        // which the programmer gets the fixtures.
        programmer.clearSelection();
        for (int id : ids)
            programmer.addSelection(id);
    }

    // Builds a change as a preset holds it, with no source. One time serves for fading in and out.
    static CParameterValueChange stored(float value, float fade = 0.0f)
    {
        CParameterValueChange c;
        c.endValue = value;
        c.fadeInTime = c.fadeOutTime = fade;
        c.priority = 0; // as recorded
        return c;
    }

    /** The top change of a fixture's value, or null. */
    CParameterValueChange* top(int fixtureID, const juce::String& type)
    {
        auto fixture = engine.fixtures.get(fixtureID);
        auto value = fixture != nullptr ? fixture->getValue(type) : nullptr;
        // An unknown fixture, or one whose profile lacks this type, ends here; a value without
        // changes gives null from getLast below.
        if (value == nullptr)
            return nullptr;
        const juce::ScopedLock sl(value->getLock());
        return value->changes.getLast();
    }

    juce::Array<int> modified() const
    {
        // Copied into a plain array, so it can be compared with a list of IDs, order included.
        juce::Array<int> ids;
        ids.addArray(programmer.modified);
        return ids;
    }
};
}

TEST_F(CPresetTest, ApplyTakesOwnThenSameProfileThenFirstStoredValue)
{
    CPreset preset(kPositionPreset);
    preset.category = eParameterCategoryPosition;
    // Fixture 31 is stored before fixture 2, which makes it the first stored fixture that the
    // fallback for fixture 50 takes its values from.
    preset.data.addChange(31, "pos.pan", stored(0.9f));
    preset.data.addChange(31, "pos.tilt", stored(0.8f));
    preset.data.addChange(2, "pos.pan", stored(0.4f, 2.0f));
    preset.data.addChange(2, "pos.tilt", stored(0.5f));

    // Fixture 40 has neither pan nor tilt and fixture 31 is left out, so both ways of staying
    // untouched are covered.
    select({ 1, 2, 30, 50, 40 });
    // Lets the message of the selection arrive, so that the recorder holds only what apply sends.
    pump(20);
    recorder.reasons.clear();
    preset.apply();

    // The values show where each came from: 0.4 and 0.5 belong to fixture 2, 0.9 and 0.8 to
    // fixture 31. Fixtures 1 and 2 share a profile, as do 30 and 31.
    struct Case { const char* name; int fixture; float pan, tilt; };
    const Case cases[] = {
        { "not held, profile of fixture 2", 1, 0.4f, 0.5f },
        { "its own values", 2, 0.4f, 0.5f },
        { "not held, profile of fixture 31", 30, 0.9f, 0.8f },
        { "profile nobody stored: the first stored fixture", 50, 0.9f, 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (auto [type, value] : { std::pair<const char*, float>("pos.pan", c.pan), { "pos.tilt", c.tilt } })
        {
            auto* change = top(c.fixture, type);
            ASSERT_NE(change, nullptr) << type;
            EXPECT_FLOAT_EQ(change->endValue, value) << type;
            EXPECT_EQ(change->sourceType, "programmer");
            EXPECT_EQ(change->sourceSubType, "preset");
            EXPECT_EQ(change->sourceID, kPositionPreset);
            // The stored priority was 0; apply sets its own together with the source.
            EXPECT_EQ(change->priority, 99);
        }
    }
    EXPECT_FLOAT_EQ(top(1, "pos.pan")->fadeInTime, 2.0f); // times come with the value
    EXPECT_EQ(top(1, "dimmer.dimmer"), nullptr);

    // the RGB fixture has none of the stored types: untouched and not modified
    for (auto* type : { "color.red", "dimmer.dimmer" })
        EXPECT_EQ(top(40, type), nullptr);
    // In the order of the selection, without 40.
    EXPECT_EQ(modified(), juce::Array<int>({ 1, 2, 30, 50 }));
    pump(20);
    // Four fixtures were changed, yet the programmer announces it once.
    EXPECT_EQ(recorder.reasons.joinIntoString(","), "modified");

    // and it reaches the output: pan and tilt in each fixture's own channels
    tick();
    // Values from 0 to 1 become bytes by scaling to 255 and rounding: 0.5 is 127.5 and gives 128,
    // 0.9 is 229.5 and gives 230, 0.8 gives 204.
    struct Byte { int channel; uint8_t value; };
    const Byte bytes[] = {
        { 1, 0 }, { 2, 128 },    // fixture 1: pan fades in over 2 s, tilt 0.5
        { 4, 0 }, { 5, 128 },    // fixture 2 likewise
        { 7, 230 }, { 8, 204 },  // fixture 30: 0.9, 0.8
        { 9, 0 }, { 10, 0 },     // fixture 31 is not selected
        { 15, 204 }, { 16, 230 } // fixture 50: tilt first, then pan
    };
    for (const auto& b : bytes)
        EXPECT_EQ(channel(1, b.channel), b.value) << "channel " << b.channel;
    // One of the two seconds has passed, so pan is at half of 0.4, and 0.2 x 255 = 51.
    tick(1000);
    EXPECT_EQ(channel(1, 1), 51);  // halfway to 0.4
    tick(1000);
    EXPECT_EQ(channel(1, 1), 102); // 0.4
    EXPECT_EQ(channel(1, 4), 102);
}

TEST_F(CPresetTest, ApplyWithoutSelectionLoadsTheFixturesItHolds)
{
    CPreset preset(kPositionPreset);
    preset.data.addChange(31, "pos.pan", stored(0.9f));
    preset.data.addChange(99, "pos.pan", stored(0.1f)); // fixture deleted since
    preset.data.addChange(2, "pos.pan", stored(0.4f));
    preset.apply();
    // In the order they were stored; fixture 99 is not patched and is passed over.
    EXPECT_EQ(modified(), juce::Array<int>({ 31, 2 }));
    EXPECT_FLOAT_EQ(top(31, "pos.pan")->endValue, 0.9f);
    EXPECT_FLOAT_EQ(top(2, "pos.pan")->endValue, 0.4f);
    // Fixture 1 has the profile of 2, and 30 that of 31, but without a selection values do not
    // spread to fixtures of the same profile.
    EXPECT_EQ(top(1, "pos.pan"), nullptr);
    EXPECT_EQ(top(30, "pos.pan"), nullptr);
}

TEST_F(CPresetTest, UpdateMergesTheCategoryOfTheProgrammer)
{
    CPreset preset(kColorPreset);
    preset.category = eParameterCategoryColor;
    preset.data.addChange(40, "color.green", stored(0.7f));
    preset.data.addChange(2, "color.red", stored(0.1f)); // another fixture, recorded earlier

    select({ 1, 40 });
    // Set before the values, as it becomes their fade time, which the recorded change is checked
    // for below.
    programmer.programmerTime = 1.5f;
    // Each value reaches only the selected fixtures that have its type: pan goes to fixture 1 and
    // red to fixture 40.
    programmer.setValue(0.3f, "pos.pan");
    programmer.setValue(0.6f, "color.red");
    // Cleared after the programmer was filled, so only update can be what sets it.
    engine.projectModified = false;
    preset.update();
    EXPECT_TRUE(engine.projectModified.load());

    // Fixture 40 was merged into its existing entry and fixture 2 kept its own, so there are still
    // two.
    ASSERT_EQ(preset.data.items.size(), 2);
    auto red = preset.data.getChange(40, "color.red");
    ASSERT_NE(red.get(), nullptr);
    EXPECT_FLOAT_EQ(red->endValue, 0.6f);
    EXPECT_FLOAT_EQ(red->fadeInTime, 1.5f);
    // The programmer's source and priority are not recorded; apply sets them anew when the preset
    // is used.
    EXPECT_EQ(red->sourceType, "");
    EXPECT_EQ(red->sourceID, 0);
    EXPECT_EQ(red->priority, 0);
    EXPECT_FLOAT_EQ(red->startValue, 0.0f);
    EXPECT_FLOAT_EQ(preset.data.getChange(40, "color.green")->endValue, 0.7f);
    EXPECT_FLOAT_EQ(preset.data.getChange(2, "color.red")->endValue, 0.1f);
    EXPECT_EQ(preset.data.getChange(1, "pos.pan").get(), nullptr); // not the preset's category
}

TEST_F(CPresetTest, UpdateRecordsNothingWithoutProgrammerValuesOrID)
{
    // The second case does have a value to record, so the missing ID alone is what stops it.
    struct Case { const char* name; int id; bool programmerValues; };
    const Case cases[] = {
        { "empty programmer", kColorPreset, false },
        { "preset without ID", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The programmer is shared by the cases and would otherwise keep the values of the one
        // before.
        resetProgrammer();
        if (c.programmerValues)
        {
            select({ 40 });
            programmer.setValue(0.6f, "color.red");
        }
        CPreset preset(c.id);
        preset.category = eParameterCategoryColor;
        preset.data.addChange(2, "color.red", stored(0.1f));
        engine.projectModified = false;
        preset.update();
        EXPECT_EQ(preset.data.items.size(), 1);
        EXPECT_FLOAT_EQ(preset.data.getChange(2, "color.red")->endValue, 0.1f);
        EXPECT_FALSE(engine.projectModified.load());
    }
}

TEST_F(CPresetTest, ValuesFromAnotherPresetAreStoredWithoutItsLink)
{
    // On the heap because the engine's map takes ownership with add; the test must not delete it.
    auto* red = new CPreset(kColorPreset);
    red->setName("Red");
    red->category = eParameterCategoryColor;
    red->data.addChange(40, "color.red", stored(1.0f));
    ASSERT_TRUE(engine.presets.add(red));

    select({ 40 });
    red->apply();
    EXPECT_EQ(top(40, "color.red")->sourceID, kColorPreset);
    EXPECT_EQ(engine.fixtures.get(40)->getValue("color.red")->getSourceName(), "Red");

    CPreset copy(kColorPreset + 1);
    // With the category for all, update takes the colour value without naming its category.
    copy.category = eParameterCategoryAll;
    copy.update();
    auto storedRed = copy.data.getChange(40, "color.red");
    ASSERT_NE(storedRed.get(), nullptr);
    // Only the ID of the first preset is dropped; the subtype stays "preset" as the programmer had
    // it.
    EXPECT_EQ(storedRed->sourceID, 0);
    EXPECT_EQ(storedRed->sourceSubType, "preset");

    copy.apply();
    // The copy puts its own ID on the value, so the fixture now points to the copy and not to the
    // preset the value first came from.
    EXPECT_EQ(top(40, "color.red")->sourceID, kColorPreset + 1);
}

TEST_F(CPresetTest, RecordKeepsItsKeyOrderAndMissingDataAppliesNothing)
{
    CPreset preset(kColorPreset);
    preset.category = eParameterCategoryColor;
    preset.setName("Amber");
    preset.data.addChange(40, "color.red", stored(1.0f));
    // Start value, fade times and priority are 0 here and are left out of the record; only the end
    // value is written.
    EXPECT_EQ(CJSONWriter::toString(preset.save(), true),
              R"({"category": 3, "name": "Amber", "data": {"40": {"color.red": {"endValue": 1.0}}}})");

    CPreset copy(kColorPreset);
    EXPECT_TRUE(copy.load(parse(CJSONWriter::toString(preset.save()))));
    EXPECT_EQ(copy.category, 3);
    EXPECT_EQ(copy.getName(), "Amber");
    EXPECT_FLOAT_EQ(copy.data.getChange(40, "color.red")->endValue, 1.0f);

    // Data that is missing or is no object loads as an empty preset, and the load still succeeds.
    for (auto* record : { R"({"name": "No data"})", R"({"data": [1, 2]})", R"({"data": "x"})" })
    {
        SCOPED_TRACE(record);
        CPreset empty(kColorPreset);
        EXPECT_TRUE(empty.load(parse(record)));
        EXPECT_EQ(empty.data.items.size(), 0);
        // Fixture 40 is selected so that apply has a target: that nothing is modified must come
        // from the empty preset.
        select({ 40 });
        pump(20);
        recorder.reasons.clear();
        empty.apply();
        EXPECT_TRUE(modified().isEmpty());
        pump(20);
        // The message is sent even though no value was changed.
        EXPECT_EQ(recorder.reasons.joinIntoString(","), "modified");
    }
}
