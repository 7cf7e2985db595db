/*
 * Tests the grid of parameter changes, driven by mouse and key events in a test window. The tests
 * put values into the programmer or a cue, let the notifications arrive so that the grid rebuilds,
 * and compare its rows as text. They then select cells, delete or edit through them, and check the
 * change data, the project and DMX flags and, after a render, the DMX bytes. Flags are cleared
 * just before the action under test, because the preparation raises them too.
 */
#include "PlaybackViewTest.h"

#include "app/CPanelFactory.h"
#include "fixtures/CParameterValue.h"
#include "views/CChangeDialog.h"
#include "views/CChangeEditor.h"

class ChangeEditorTest : public PlaybackViewTest
{
protected:
    std::unique_ptr<CChangeEditor> editor;
    std::unique_ptr<CTestWindow> window;

    void SetUp() override
    {
        PlaybackViewTest::SetUp();
        // A skip in the base class returns from that method alone, so this one has to leave by
        // itself before it touches fixtures and windows.
        if (IsSkipped())
            return;
        for (int id = 1; id <= 4; ++id)
            engine.fixtures.get(id)->setName("Dim " + juce::String(id));
        auto made = CPanelFactory::createForType("changeeditor");
        editor.reset(dynamic_cast<CChangeEditor*>(made.release()));
        ASSERT_NE(editor, nullptr);
        window = std::make_unique<CTestWindow>(500, 200);
        window->show(*editor, { 0, 0, 500, 200 });
    }

    void TearDown() override
    {
        // The window goes first because it shows the editor without owning it; the base class then
        // clears up after both are gone.
        window.reset();
        editor.reset();
        PlaybackViewTest::TearDown();
    }

    /** Programmer values on fixtures, then the "modified" notification delivered. */
    void program(std::initializer_list<int> ids, float value)
    {
        // setValue works on the current selection, so the old one is dropped first, or fixtures of
        // an earlier call would be programmed again.
        engine.programmer.clearSelection();
        for (int id : ids)
            engine.programmer.addSelection(id, false);
        engine.programmer.setValue(value, kDim);
        deliver();
    }

    // Looks the cell up afresh at each call. A rebuild replaces the cells, so don't keep the
    // reference past a delivery. A wrong row or column throws instead of reading out of bounds.
    CChangeCell& cell(size_t row, size_t column) { return *editor->getRows().at(row).at(column); }

    /** The grid as text: rows joined by " / ", cells by "|". */
    std::string texts()
    {
        // Fixture 1 at half gives the row "Dim 1:|Dim 50.0", the fixture cell first and its
        // parameter after it. An empty grid gives an empty string, which makes the texts useful as
        // failure messages too.
        juce::StringArray lines;
        for (auto& row : editor->getRows())
        {
            juce::StringArray cells;
            for (auto& c : row)
                cells.add(c->getText());
            lines.add(cells.joinIntoString("|"));
        }
        return lines.joinIntoString(" / ").toStdString();
    }

    // Call right before the action under test, so that a flag found set afterwards was set by that
    // action.
    void resetFlags()
    {
        engine.projectModified = false;
        engine.dmxDirty = false;
    }

    // Returns -1 when the fixture has no dimmer change. The values programmed here lie between 0
    // and 1, so -1 can't be mistaken for one of them.
    float programmerChange(int fixture)
    {
        auto* c = engine.programmer.getChangeData().getChange(fixture, kDim).get();
        return c != nullptr ? c->endValue : -1.0f;
    }
};

TEST_F(ChangeEditorTest, ListsTheProgrammerAndDeletesWhatTheLassoSelects)
{
    EXPECT_EQ(editor->getName(), "Change Editor");
    EXPECT_EQ(editor->getOptions(), juce::StringArray({ "Programmer", "Current Cue", "Preset" }));
    EXPECT_TRUE(editor->getRows().empty()) << texts();
    EXPECT_EQ(editor->getContent().getBounds().getWidth(), 0);
    EXPECT_EQ(editor->getContent().getBounds().getHeight(), 0);

    program({ 1, 2, 3 }, 0.5f);
    ASSERT_EQ(texts(), "Dim 1:|Dim 50.0 / Dim 2:|Dim 50.0 / Dim 3:|Dim 50.0");
    // Rows are 25 high and 30 apart, so the second starts at 30 and three rows end at 2 * 30 + 25
    // = 85, the content height checked next.
    EXPECT_EQ(cell(1, 1).getBounds(), juce::Rectangle<int>(100, 30, 95, 25));
    EXPECT_EQ(editor->getContent().getHeight(), 85);
    EXPECT_EQ(cell(0, 1).getTextColour(), juce::Colour(0xffff3b30)) << "programmer changes are red";
    EXPECT_EQ(cell(0, 0).getTextColour(), juce::Colour(0xfff8fafb));

    // A plain click selects one cell alone; a second plain click deselects it.
    // (Clicks on one cell are apart, so that they do not make a double click.)
    uievents::click(cell(0, 1));
    deliver();
    EXPECT_TRUE(cell(0, 1).isSelected());
    EXPECT_EQ(pixel(cell(0, 1), 0, 0), juce::Colour(CChangeCell::kSelectedOutline));
    uievents::click(cell(1, 1), { 10, 10 });
    deliver();
    EXPECT_FALSE(cell(0, 1).isSelected());
    EXPECT_TRUE(cell(1, 1).isSelected());
    uievents::click(cell(1, 1), { 60, 15 });
    deliver();
    EXPECT_FALSE(cell(1, 1).isSelected());

    // A lasso from the empty area right of the grid over the parameter cells of the first two rows.
    uievents::drag(*editor, { 260, 10 }, *editor, { 150, 40 });
    deliver();
    EXPECT_TRUE(cell(0, 1).isSelected());
    EXPECT_TRUE(cell(1, 1).isSelected());
    // The lasso has to stop short of the third row and of the fixture column, or the Delete below
    // would remove more than the values of fixtures 1 and 2.
    EXPECT_FALSE(cell(2, 1).isSelected());
    EXPECT_FALSE(cell(0, 0).isSelected());
    writeSnapshot(*window, "change-editor-programmer");

    // Backspace is not Delete.
    EXPECT_FALSE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_FLOAT_EQ(programmerChange(1), 0.5f);

    resetFlags();
    EXPECT_TRUE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_FLOAT_EQ(programmerChange(1), -1.0f);
    EXPECT_FLOAT_EQ(programmerChange(2), -1.0f);
    EXPECT_FLOAT_EQ(programmerChange(3), 0.5f);
    deliver();
    EXPECT_EQ(texts(), "Dim 3:|Dim 50.0");
    // The fixture must also leave the programmer's set of modified ones, not just lose its value.
    EXPECT_FALSE(engine.programmer.modified.contains(1));
    // The lights follow at once.
    tick(10);
    EXPECT_EQ(dmx(1), 0);
    EXPECT_EQ(dmx(3), byteOf(0.5f));

    // Delete on a fixture cell removes all of its programmer values without a fade.
    uievents::click(cell(0, 0));
    resetFlags();
    EXPECT_TRUE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(engine.projectModified.load());
    deliver();
    EXPECT_TRUE(editor->getRows().empty()) << texts();
    tick(10);
    EXPECT_EQ(dmx(3), 0);
}

TEST_F(ChangeEditorTest, FollowsTheProgrammerOnlyUnderItsOption)
{
    program({ 1 }, 0.25f);
    EXPECT_EQ(texts(), "Dim 1:|Dim 25.0");
    uievents::click(cell(0, 1));
    program({ 1 }, 0.75f);
    EXPECT_EQ(texts(), "Dim 1:|Dim 75.0") << "a modification rebuilds the grid";
    // The selection belongs to the old cells and does not carry over to the rebuilt ones, even
    // where the new grid has the same rows.
    EXPECT_FALSE(cell(0, 1).isSelected());

    editor->optionIndexChanged(CChangeEditor::kCurrentCue);
    EXPECT_TRUE(editor->getRows().empty()) << "no cue list on the main executer";
    // With no rows there is nothing to delete, and the key is reported as unused.
    EXPECT_FALSE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
    editor->optionIndexChanged(CChangeEditor::kPreset);
    EXPECT_TRUE(editor->getRows().empty()) << texts();
    EXPECT_FALSE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
}

TEST_F(ChangeEditorTest, CurrentCueEntriesAreDeletedAndMarkTheProjectModified)
{
    // Makes cues 1 and 2 with fixture 1 at 0.4 and 0.8; the extra changes below go into the second
    // cue alone.
    auto& list = makeList(1, { 0.4f, 0.8f });
    auto* second = list.cues.get(cueID(2)).get();
    CParameterValueChange change;
    change.endValue = 0.3f;
    change.sourceType = "cue";
    second->data.addChange(2, kDim, change);
    // An entry whose fixture is gone is skipped, never shown.
    second->data.addChange(99, kDim, change);
    executer(0, 1).setCueListID(1);
    editor->optionIndexChanged(CChangeEditor::kCurrentCue);
    EXPECT_TRUE(editor->getRows().empty()) << "the list is off";

    executer(0, 1).buttonDown(eExecuterButtonMode_Go, false);
    // The first Go starts the list at cue 1 and the second moves to cue 2, which is why the grid
    // shows 80.0 and not 40.0.
    executer(0, 1).buttonDown(eExecuterButtonMode_Go, false);
    deliver();
    ASSERT_EQ(texts(), "Dim 1:|Dim 80.0 / Dim 2:|Dim 30.0");
    EXPECT_EQ(cell(0, 1).getTextColour(), juce::Colour(0xffffcc00));
    writeSnapshot(*window, "change-editor-current-cue");

    // Deleting the last parameter of a fixture removes its whole entry from the cue.
    uievents::click(cell(1, 1));
    resetFlags();
    EXPECT_TRUE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_FALSE(second->data.getFixtureIDs().contains(2));
    EXPECT_TRUE(second->data.getFixtureIDs().contains(1));
    // Read without a delivery in between: deleting from a cue updates the grid at once.
    EXPECT_EQ(texts(), "Dim 1:|Dim 80.0");

    // A fixture cell takes the fixture's entry.
    uievents::click(cell(0, 0));
    resetFlags();
    EXPECT_TRUE(uievents::pressKey(*editor, juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(engine.projectModified.load());
    // The entry of the missing fixture 99 stays in the cue. It has no cell, so nothing the user
    // selects can delete it.
    EXPECT_EQ(second->data.getFixtureIDs(), juce::Array<int>({ 99 }));
    EXPECT_TRUE(editor->getRows().empty()) << texts();
}

TEST_F(ChangeEditorTest, DoubleClickEditsTheSelectedChangesInTheDialog)
{
    program({ 1, 2, 3 }, 0.5f);
    // Select the first two dimmer cells, then double click the second.
    uievents::click(cell(0, 1));
    // Shift adds the cell to the selection where a plain click would replace it. The point lies
    // well away from the double click that follows, so the clicks are not counted together.
    uievents::click(cell(1, 1), { 60, 15 }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ(editor->getLassoSelection().getNumSelected(), 2);
    uievents::doubleClick(cell(1, 1), { 10, 10 });
    auto* dialogWindow = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialogWindow, nullptr);
    auto* dialog = dynamic_cast<CChangeDialog*>(dialogWindow->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getEditor(0).getText(), "50.00");
    // The double-clicked cell's fixture first, then the other selected one.
    dialog->getEditor(0).setText("20-60");
    resetFlags();
    dialog->getOKButton().triggerClick();
    pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    // The window is gone by now, but the notification of the edit may still be queued, and the
    // grid text below depends on it.
    pump(20);
    EXPECT_FLOAT_EQ(programmerChange(2), 0.2f);
    EXPECT_FLOAT_EQ(programmerChange(1), 0.6f);
    EXPECT_FLOAT_EQ(programmerChange(3), 0.5f);
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_EQ(texts(), "Dim 1:|Dim 60.0 / Dim 2:|Dim 20.0 / Dim 3:|Dim 50.0");
    tick(10);
    EXPECT_EQ(dmx(2), byteOf(0.2f));

    // Cancel changes nothing and marks nothing.
    uievents::doubleClick(cell(2, 1), { 10, 10 });
    dialogWindow = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialogWindow, nullptr);
    dialog = dynamic_cast<CChangeDialog*>(dialogWindow->getContentComponent());
    dialog->getEditor(0).setText("90");
    resetFlags();
    dialog->getCancelButton().triggerClick();
    pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    EXPECT_FLOAT_EQ(programmerChange(3), 0.5f);
    EXPECT_FALSE(engine.projectModified.load());
}
