/*
 * Checks how a group of fixture IDs is parsed, recorded from the programmer's selection, saved and
 * applied back to it. Each test starts with fixtures 2, 4, 5, 7 and 9 patched and an empty
 * programmer. Recording and applying both go through the engine's shared programmer, so results
 * are read from its selection, the engine's modified flag and the change reasons a listener
 * collects once messages are pumped.
 */
#include "core/CGroup.h"
#include "core/CJSONWriter.h"
#include "core/EngineTestShow.h"

namespace
{
struct ReasonRecorder : CChangeListener
{
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { reasons.add(reason); }
    juce::StringArray reasons;
};

class CGroupTest : public EngineTest
{
protected:
    CProgrammer& programmer = engine.programmer;
    ReasonRecorder recorder;

    // The pump delivers the messages of the patching before the recorder is attached, and the
    // modified flag is cleared last, so neither carries traces of the setup into a test.
    void SetUp() override
    {
        EngineTest::SetUp();
        resetProgrammer();
        addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
        for (int id : { 2, 4, 5, 7, 9 })
            patch(id, 1, 1, id);
        pump(10);
        programmer.addChangeListener(&recorder);
        engine.projectModified = false;
    }

    // The recorder is a member of the fixture, so it is detached before it is destroyed.
    void TearDown() override
    {
        programmer.removeChangeListener(&recorder);
        resetProgrammer();
        EngineTest::TearDown();
    }

    void resetProgrammer()
    {
        programmer.clearSelection();
        programmer.modified.clear();
        programmer.storedSelection.clear();
    }

    // Copies the selection in its order, so tests can compare sequence as well as content.
    juce::Array<int> selection() const
    {
        juce::Array<int> ids;
        ids.addArray(programmer.selection);
        return ids;
    }

};
}

TEST_F(CGroupTest, LoadReadsIDsLikeAtoiDroppingZerosAndRepeats)
{
    struct Case { const char* name; const char* record; juce::Array<int> ids; const char* groupName; };
    // Text is split at whitespace and each piece read up to its first non-digit: "6abc" gives 6,
    // while "x" and "'7" give 0 and are dropped. A repeat keeps its first place, so 3 1 3 0 x 2
    // becomes 3, 1, 2.
    const Case cases[] = {
        { "separators, empty pieces, repeats, zero and junk",
          "{\"name\": \"Front\", \"fixtureIDs\": \"3 1  3\\t0 x\\n2\\n\"}", { 3, 1, 2 }, "Front" },
        { "signs and trailing letters", R"({"fixtureIDs": "-4 +5 -4 6abc"})", { -4, 5, 6 }, "" },
        { "quotes are no separators", R"({"fixtureIDs": "'7 8'"})", { 8 }, "" },
        { "missing", R"({"name": "Empty"})", {}, "Empty" },
        { "number instead of text", R"({"fixtureIDs": 12})", { 12 }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGroup group(1);
        group.fixtureIDs.add(99); // a load replaces what was there
        EXPECT_TRUE(group.load(parse(c.record)));
        EXPECT_EQ(group.fixtureIDs, c.ids);
        EXPECT_EQ(group.getName(), juce::String(c.groupName));
    }
}

TEST_F(CGroupTest, RecordsTheSelectionInOrderAndSavesItOnce)
{
    for (int id : { 5, 2, 9 })
        programmer.addSelection(id);

    CGroup group(12);
    group.setName("Wash");
    group.update();
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(group.fixtureIDs, juce::Array<int>({ 5, 2, 9 }));
    EXPECT_EQ(CJSONWriter::toString(group.save(), true), R"({"name": "Wash", "fixtureIDs": "5 2 9"})");

    CGroup copy(12);
    copy.load(group.save());
    EXPECT_EQ(copy.fixtureIDs, juce::Array<int>({ 5, 2, 9 }));

    // a repeated ID is written once, where it first occurs
    group.fixtureIDs = { 4, 7, 4, -3 };
    EXPECT_EQ(group.save()["fixtureIDs"].toString(), "4 7 -3");
    group.fixtureIDs.clear();
    EXPECT_EQ(group.save()["fixtureIDs"].toString(), "");
}

TEST_F(CGroupTest, RecordingSkipsDeletedFixturesAndAnEmptySelectionEmptiesTheGroup)
{
    for (int id : { 4, 7 })
        programmer.addSelection(id);
    // Deleted after being selected, so the recording has to leave it out.
    engine.fixtures.remove(4);

    CGroup group(1);
    group.update();
    EXPECT_EQ(group.fixtureIDs, juce::Array<int>({ 7 }));

    programmer.clearSelection();
    // Cleared again so that the flag checked below can only come from recording the empty
    // selection.
    engine.projectModified = false;
    group.update();
    EXPECT_TRUE(group.fixtureIDs.isEmpty());
    EXPECT_TRUE(engine.projectModified.load());
}

TEST_F(CGroupTest, ApplyingAddsToTheSelectionAndAnnouncesOnce)
{
    struct Case { const char* name; juce::Array<int> before, group, after; };
    // Fixture 3 is not patched, so it is skipped like 0 and -2. In the second case 7 keeps its
    // place and only 2 and 4 are appended.
    const Case cases[] = {
        { "unknown, zero and negative IDs are skipped", {}, { 9, 3, 0, -2, 2 }, { 9, 2 } },
        { "keeps what was selected", { 7 }, { 2, 7, 4 }, { 7, 2, 4 } },
        { "empty group changes nothing", { 5 }, {}, { 5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        programmer.clearSelection();
        for (int id : c.before)
            programmer.addSelection(id);
        pump(20);
        recorder.reasons.clear();

        CGroup group(1);
        group.fixtureIDs = c.group;
        group.apply();
        EXPECT_EQ(selection(), c.after);
        pump(20);
        // A second announcement would read "selection,selection". The empty group also announces
        // once, though it changes nothing.
        EXPECT_EQ(recorder.reasons.joinIntoString(","), "selection");
    }
}
