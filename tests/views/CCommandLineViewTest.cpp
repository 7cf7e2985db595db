/*
 * Tests the command line that selects fixtures or groups by typed numbers. A helper opens the line
 * in a mode, types, presses Return and waits until the line has hidden itself, after which the
 * tests read the programmer's selection. A table covers the accepted and ignored forms of text,
 * and direct calls of the parser cover its bounds. Typed numbers add to what is selected already,
 * so each table case starts by clearing the selection.
 */
#include "views/CCommandLineView.h"
#include "views/ViewTestShow.h"

namespace
{
const char* const kDimmer = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})";
}

class CCommandLineViewTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(1, 1, kDimmer);
        for (int id = 1; id <= 12; ++id)
            patch(id, 1, 1, id);
        host.show(line, { 100, 100, 600, 50 });
        // Hidden at first, as in use: the helper's show makes it visible, and its hiding again is
        // the sign that Return was handled.
        line.setVisible(false);
    }

    /** Opens the line, types the text as the operator would and presses Return. */
    void typeAndReturn(eCommandLineMode mode, const juce::String& text)
    {
        line.show(mode);
        line.getEditor().insertTextAtCaret(text);
        line.getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // A failed wait ends this helper but not the test that called it, so the caller's own
        // checks still run.
        ASSERT_TRUE(pumpUntil([&] { return !line.isVisible(); }));
        pump(10);
    }

    // Declared before the line so that it is destroyed after it, and the line never outlives its
    // parent window by being a member.
    CTestWindow host { 800, 400 };
    CCommandLineView line;
};

struct QuickSelectCase
{
    const char* name;
    const char* text;
    std::vector<int> selected;
};

// Text is split at spaces and plus signs, and each token is a number or a two-ended range. In "1 -
// 3" the lone hyphen is a token that selects nothing, which leaves 1 and 3 without the 2. Range
// ends are cut to the highest patched fixture, 12 here, so 999999999=11 counts 12, 11.
const QuickSelectCase kQuickSelectCases[] = {
    { "plus and space separate", "1+3 5", { 1, 3, 5 } },
    { "trailing letters are ignored", "12abc", { 12 } },
    { "a range counts up", "1-4", { 1, 2, 3, 4 } },
    { "an equals range counts down", "4=1", { 4, 3, 2, 1 } },
    { "a range of one", "3-3", { 3 } },
    { "zero selects nothing", "0", {} },
    { "letters select nothing", "abc", {} },
    { "a negative number selects nothing", "-2", {} },
    { "a lone plus selects nothing", "+", {} },
    { "an empty line selects nothing", "", {} },
    { "a range to zero is skipped", "2-0", {} },
    { "an open range is skipped", "2-", {} },
    { "three parts take the first number", "1-3-5", { 1 } },
    { "spaces around a hyphen make three tokens", "1 - 3", { 1, 3 } },
    { "unknown fixtures change nothing", "40 7", { 7 } },
    { "a selected fixture keeps its place", "2 5 2", { 2, 5 } },
    { "a huge range stops at the highest fixture", "10-999999999", { 10, 11, 12 } },
    { "a huge range down starts at the highest fixture", "999999999=11", { 12, 11 } },
    { "a number past the int range selects nothing", "99999999999999999999", {} },
};

TEST_F(CCommandLineViewTest, TypedNumbersAndRangesSelectFixturesInOrder)
{
    for (const auto& c : kQuickSelectCases)
    {
        SCOPED_TRACE(c.name);
        engine.programmer.clearSelection();
        pump(10);
        typeAndReturn(eCommandLineModeFixtures, c.text);
        EXPECT_EQ(selection(), juce::Array<int>(c.selected.data(), (int) c.selected.size()));
    }
}

TEST_F(CCommandLineViewTest, TheLineAddsToTheSelectionAndAnnouncesIt)
{
    struct Counter : CChangeListener
    {
        void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override
        {
            if (reason == "selection")
                ++count;
        }
        int count = 0;
    } counter;
    engine.programmer.addSelection(9);
    // Fixture 9's own announcement has to be delivered before the listener is added, or the first
    // count would be too high.
    pump(10);
    engine.programmer.addChangeListener(&counter);
    typeAndReturn(eCommandLineModeFixtures, "abc");
    EXPECT_EQ(counter.count, 1); // announced even when nothing was selected
    typeAndReturn(eCommandLineModeFixtures, "1-4");
    // The counter lives on this test's stack, so it must be taken off the broadcaster before the
    // test returns.
    engine.programmer.removeChangeListener(&counter);
    EXPECT_EQ(counter.count, 2); // once for the whole range: the pages rebuild on each
    EXPECT_EQ(selection(), juce::Array<int>({ 9, 1, 2, 3, 4 }));
}

TEST(CCommandLineView, RangesAreBoundedByTheHighestID)
{
    // Parsing a range never walks past the show: this returns at once, not after a billion steps.
    EXPECT_EQ(CCommandLineView::parseNumbers("1-999999999", 3), juce::Array<int>({ 1, 2, 3 }));
    // Both ends lie above the highest ID 3, so nothing is left. They also sit at the top of the
    // int range, where a careless step past the end would overflow.
    EXPECT_EQ(CCommandLineView::parseNumbers("2147483647=2147483646", 3), juce::Array<int>());
    // With a highest ID of 0 the range yields nothing, while the single number 7 is kept: the
    // bound applies to ranges, and single numbers are sorted out when they are selected.
    EXPECT_EQ(CCommandLineView::parseNumbers("5-9 7", 0), juce::Array<int>({ 7 }));
}

TEST_F(CCommandLineViewTest, GroupsModeAppliesEachGroupInOrder)
{
    for (int id : { 2, 3, 4 })
    {
        auto* group = new CGroup(id);
        group->fixtureIDs.add(10 + id - 2); // groups 2, 3, 4 hold fixtures 10, 11, 12
        engine.groups.add(group);
    }
    // Group 1 does not exist, so the range also shows that a missing group is passed over without
    // ending the run.
    typeAndReturn(eCommandLineModeGroups, "1-4");
    EXPECT_EQ(selection(), juce::Array<int>({ 10, 11, 12 }));
    EXPECT_EQ(line.getEditor().getTextToShowWhenEmpty(), "Select groups");
}

/** Needs the X server's input focus: runs alone (see tests/CMakeLists.txt). */
class CCommandLineViewFocusTest : public CCommandLineViewTest
{
};

TEST_F(CCommandLineViewFocusTest, EscapeAndLosingFocusCloseWithoutSelecting)
{
    line.show(eCommandLineModeFixtures);
    EXPECT_TRUE(line.isVisible());
    EXPECT_TRUE(line.isCurrentlyModal());
    EXPECT_EQ(line.getEditor().getTextToShowWhenEmpty(), "Select fixtures");
    line.getEditor().insertTextAtCaret("1-3");
    writeSnapshot(host, "quick-select-line");
    line.getEditor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !line.isVisible(); }));
    EXPECT_FALSE(line.isCurrentlyModal());
    EXPECT_TRUE(selection().isEmpty());

    line.show(eCommandLineModeFixtures);
    EXPECT_TRUE(line.getEditor().getText().isEmpty()); // the typed text is discarded
    line.getEditor().insertTextAtCaret("2");
    // Focus arrives from the X server some time after show. Without this wait the line could not
    // lose what it had not yet received.
    ASSERT_TRUE(pumpUntil([&] { return line.getEditor().hasKeyboardFocus(false); }));
    host.unfocusAllComponents();
    ASSERT_TRUE(pumpUntil([&] { return !line.isVisible(); }));
    EXPECT_TRUE(selection().isEmpty());
}
