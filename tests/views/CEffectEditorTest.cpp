/*
 * Drives the effect editor dialog as an operator would, with clicks, typed keys and slider moves,
 * and checks the outcome in the effect's units as well as in the controls. An edit goes from a
 * control straight into the selected unit and raises engine.projectModified, so tests clear that
 * flag before acting and read it afterwards. Clicks, menu answers and closing dialogs depend on
 * the message loop, which is why the helpers and tests pump before they read a result. The engine
 * and the modal dialogs outlive a single test, so the fixture closes dialogs and resets shared
 * state at the end.
 */
#include "playback/CEffect.h"
#include "playback/CEffectEditorHook.h"
#include "views/CEffectEditor.h"
#include "views/CEffectLines.h"
#include "views/CEffectView.h"
#include "views/CParameterKnob.h"
#include "views/CParameterView.h"
#include "views/ViewTestShow.h"

namespace
{
// Two channels per fixture, dimmer first and pan second. With the addresses used in SetUp, fixture
// 2 has its dimmer on channel 3 and its pan on channel 4.
const char* const kProfile = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1},
                                {"type": "pos.pan", "name": "Pan", "channel": 2})";

// Shares the engine and the scripted dialogs with the base class. A menu or text answer must be
// queued in dialogs before the click that asks for it.
class CEffectEditorTest : public ViewTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the profile and the patches below are added to the show it
        // prepares.
        ViewTest::SetUp();
        addProfile(1, 2, kProfile);
        // Addresses run 1, 3, 5, 7 (2 * id - 1), so the two-channel fixtures sit next to each
        // other without overlapping.
        for (int id = 1; id <= 4; ++id)
            patch(id, 1, 1, 2 * id - 1);
        engine.projectModified = false;
    }

    void TearDown() override
    {
        // Every dialog a test left open closes, with its editor.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Cancelling a modal component only schedules its end; the callbacks and the deletion need
        // the message loop. They have to run here, while the show that the editors refer to is
        // still set up.
        pump(20);
        // The hook is global and one test installs it. Left in place, it would make effects in
        // later tests open dialogs.
        CEffectEditorHook::install(nullptr);
        ViewTest::TearDown();
        engine.projectModified = false; // the next test starts from a saved show
    }

    // Units are created in the order of the given types, so types[0] ends up as effect->units[0].
    // The pool keeps the effect after add(), and callers use the returned pointer without deleting
    // it.
    CEffect* addEffect(int id, std::initializer_list<const char*> types)
    {
        auto* effect = new CEffect(id);
        effect->setName("Chase");
        EXPECT_TRUE(engine.effects.add(effect));
        for (auto* type : types)
            effect->createUnit(type);
        // Adding the effect is preparation; with the flag lowered, a later true value comes from
        // what the test itself does.
        engine.projectModified = false;
        return effect;
    }

    /** The editor of an open dialog window. */
    static CEffectEditor& editorOf(juce::DialogWindow* window)
    {
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a reference.
        EXPECT_NE(window, nullptr);
        auto* editor = dynamic_cast<CEffectEditor*>(window->getContentComponent());
        EXPECT_NE(editor, nullptr);
        return *editor;
    }

    /** The open "Effect Editor" window, if any. */
    static juce::DialogWindow* openDialog()
    {
        // Searches the modal stack from the front, so the frontmost matching window wins. A null
        // result is how tests recognise that the dialog has closed.
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*>(modal.getModalComponent(i)))
                if (window->getName() == "Effect Editor")
                    return window;
        return nullptr;
    }

    /** A click on a row of the line list, with the given button. */
    void clickRow(CEffectEditor& editor, int row, juce::ModifierKeys buttons = uievents::leftButton())
    {
        // Passing true to getRowPosition gives the position relative to the list box as it is
        // scrolled now, which is the coordinate space the click needs.
        auto& list = *editor.unitList;
        const auto at = list.getRowPosition(row, true).getCentre();
        uievents::click(list, at, buttons);
        pump(5);
    }

    /** Types into a field as the operator would: select all, then the keys, one by one. */
    void type(juce::TextEditor& field, const juce::String& text)
    {
        // Sending single keys takes the text through the field's input filter, which setText()
        // would not show as an operator sees it. The key code is 0 and only the character is
        // carried. TextEditor posts its change notice as a message, so the unit is up to date only
        // after the pump.
        field.grabKeyboardFocus();
        field.selectAll();
        for (auto c : text)
            uievents::pressKey(field, juce::KeyPress(0, {}, c));
        pump(5);
    }
};
} // namespace

// Follows one dialog through its life in effect mode: opening on the first unit, switching rows,
// editing through each listed control, and closing with Done. Two units are needed to prove that
// edits stay with the selected one.
TEST_F(CEffectEditorTest, EffectModeShowsTheLinesAndEditsTheSelectedOneInPlace)
{
    auto* effect = addEffect(3, { "dimmer.dimmer", "pos.pan" });
    auto dimmer = effect->units[0];
    auto pan = effect->units[1];
    CEffectLines::setTargetFixtures(*dimmer, { 3, 4, 7 });
    CEffectLines::setPhases(*dimmer, { 0.0f, 0.5f });
    // Stored directly, beyond the slider's top of 99. Opening the editor must limit only what is
    // displayed: the slider reads 99 while the unit keeps 150.
    dimmer->block = 150;
    engine.projectModified = false;

    CEffectUnit::Ptr confirmed;
    // Counting the calls gives the test something to wait for, since the callback comes through
    // the message loop after the click.
    int oks = 0;
    auto* window = CEffectEditor::show(effect, nullptr, {}, [&](CEffectUnit::Ptr unit) {
        confirmed = unit;
        ++oks;
    }, nullptr);
    auto& editor = editorOf(window);
    EXPECT_EQ(window->getName(), "Effect Editor");
    EXPECT_FALSE(window->isResizable());
    EXPECT_TRUE(editor.isEffectMode());
    EXPECT_EQ(editor.okButton->getButtonText(), "Done");
    EXPECT_EQ(editor.cancelButton, nullptr);
    EXPECT_EQ(editor.addLineButton->getTooltip(), "Add effect line");
    EXPECT_EQ(editor.removeLineButton->getTooltip(), "Remove selected effect line");
    {
        // The layout at the editor's own size (a bare X server sizes the window's frame its own way).
        CEffectEditor alone(effect, nullptr, {});
        // Effect mode is 700 by 600. The group ends at x = 680 (180 + 500), level with the right
        // edge of the Done button (600 + 80).
        EXPECT_EQ(alone.getBounds(), juce::Rectangle<int>(0, 0, 700, 600));
        EXPECT_EQ(alone.lineGroup->getBounds(), juce::Rectangle<int>(180, 10, 500, 540));
        EXPECT_EQ(alone.unitList->getBounds(), juce::Rectangle<int>(10, 10, 150, 540));
        EXPECT_EQ(alone.removeLineButton->getBounds(), juce::Rectangle<int>(50, 560, 30, 30));
        EXPECT_EQ(alone.fixturesEditor->getBounds(), juce::Rectangle<int>(70, 20, 220, 25));
        EXPECT_EQ(alone.shuffleButton->getBounds(), juce::Rectangle<int>(410, 20, 60, 25));
        EXPECT_EQ(alone.curveEditor->getBounds(), juce::Rectangle<int>(70, 140, 300, 100));
        EXPECT_EQ(alone.lowValueEditor->getBounds(), juce::Rectangle<int>(380, 220, 50, 20));
        EXPECT_EQ(alone.okButton->getBounds(), juce::Rectangle<int>(600, 555, 80, 35));
    }

    // The first line is shown as it is stored; the block slider shows what its range allows.
    EXPECT_TRUE(editor.lineGroup->isVisible());
    EXPECT_EQ(editor.getCurrentEffectUnit(), dimmer);
    EXPECT_EQ(editor.targetButton->getButtonText(), "dimmer.dimmer");
    EXPECT_EQ(editor.fixturesEditor->getText(), "3, 4, 7");
    // Whole phases are written bare and fractions with two decimals, so 0 and 0.5 become "0-0.50".
    EXPECT_EQ(editor.phaseEditor->getText(), "0-0.50");
    EXPECT_EQ(editor.highValueEditor->getText(), "1.00");
    EXPECT_EQ(editor.lowValueEditor->getText(), "0.00");
    EXPECT_EQ(editor.sourceCombo->getText(), "Customized");
    EXPECT_EQ(editor.directionCombo->getText(), "Forward");
    EXPECT_DOUBLE_EQ(editor.blockSlider->getValue(), 99.0);
    EXPECT_EQ(dimmer->block.load(), 150);
    EXPECT_FALSE(engine.projectModified.load()) << "showing a line changes nothing";
    writeSnapshot(*window, "effect-editor");

    clickRow(editor, 1);
    EXPECT_EQ(editor.getCurrentEffectUnit(), pan);
    EXPECT_EQ(editor.targetButton->getButtonText(), "pos.pan");
    // The pan unit was given no targets, so the field must be emptied on the switch and not keep
    // "3, 4, 7".
    EXPECT_EQ(editor.fixturesEditor->getText(), "");

    // Each control writes into the line at once and marks the project modified.
    struct Edit
    {
        // Pairs an action on a control with a check that reads the unit, so a failure names the
        // control through SCOPED_TRACE.
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    // Sliders and the combo use sendNotificationSync so that their listeners run inside the call.
    // The toggles start off, hence one click must turn them on. Combo ids start at 1 while the
    // stored direction starts at 0, so id 2 is stored as 1.
    const Edit edits[] = {
        { "speed", [&] { editor.speedSlider->setValue(120.0, juce::sendNotificationSync); },
          [&] { return pan->speed.load() == 120.0f; } },
        { "rate", [&] { editor.rateSlider->setValue(2.5, juce::sendNotificationSync); },
          [&] { return pan->rate.load() == 2.5f; } },
        { "block", [&] { editor.blockSlider->setValue(3.0, juce::sendNotificationSync); },
          [&] { return pan->block.load() == 3; } },
        { "group", [&] { editor.groupSlider->setValue(2.0, juce::sendNotificationSync); },
          [&] { return pan->group.load() == 2; } },
        { "master speed", [&] { uievents::click(*editor.speedMasterToggle); }, [&] { return pan->useSpeedMaster.load(); } },
        { "one shot", [&] { uievents::click(*editor.oneShotToggle); }, [&] { return pan->oneShot.load(); } },
        { "relative", [&] { uievents::click(*editor.relativeToggle); }, [&] { return pan->relative.load(); } },
        { "symmetric", [&] { uievents::click(*editor.symmetricToggle); }, [&] { return pan->symmetric.load(); } },
        { "bounce", [&] { uievents::click(*editor.bounceToggle); }, [&] { return pan->bounce.load(); } },
        { "direction", [&] { editor.directionCombo->setSelectedId(2, juce::sendNotificationSync); },
          [&] { return pan->direction.load() == 1; } },
        { "fixtures", [&] { type(*editor.fixturesEditor, "1, 2,3"); },
          [&] { return CEffectLines::targetsOf(*pan) == juce::Array<int>({ 1, 2, 3 }); } },
        { "phases", [&] { type(*editor.phaseEditor, "0 0.25"); },
          [&] { return CEffectLines::phasesOf(*pan) == juce::Array<float>({ 0.0f, 0.25f }); } },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        // Lowered again for every entry; otherwise the first edit would leave the flag up and hide
        // a later control that fails to raise it.
        engine.projectModified = false;
        edit.act();
        pump(5);
        EXPECT_TRUE(edit.done());
        EXPECT_TRUE(engine.projectModified.load());
    }
    // 30 is the speed a new unit starts with; the slider moved to 120 while the other row was
    // selected.
    EXPECT_EQ(dimmer->speed.load(), 30.0f) << "only the selected line changes";

    // Shown again, the texts are rewritten from the line.
    clickRow(editor, 0);
    // Leaving the row and coming back forces the fields to be filled from the unit again. The
    // phases typed as "0 0.25" therefore return with the standard separator, as "0-0.25".
    clickRow(editor, 1);
    EXPECT_EQ(editor.phaseEditor->getText(), "0-0.25");

    uievents::click(*editor.okButton);
    pumpUntil([&] { return oks == 1; });
    // Done hands over the unit that is selected at that moment, here the second row.
    EXPECT_EQ(confirmed, pan);
    // The window goes away asynchronously. The check is repeated after the wait because pumpUntil
    // may also end without the condition being met.
    pumpUntil([&] { return openDialog() == nullptr; });
    EXPECT_EQ(openDialog(), nullptr);
}

// Starts from an effect without units and uses the list's own buttons and menu. The group of
// controls is visible exactly when a row is selected, which the test follows through adding,
// duplicating and removing.
TEST_F(CEffectEditorTest, LinesAreAddedRemovedAndDuplicatedFromTheList)
{
    auto* effect = addEffect(5, {});
    int oks = 0;
    // Starts as a non-null unit, so the null that Done delivers at the end can be told apart from
    // a callback that set nothing.
    CEffectUnit::Ptr confirmed { new CEffectUnit() };
    auto& editor = editorOf(CEffectEditor::show(effect, nullptr, {}, [&](CEffectUnit::Ptr unit) {
        confirmed = unit;
        ++oks;
    }, nullptr));
    EXPECT_EQ(editor.getNumRows(), 0);
    EXPECT_FALSE(editor.lineGroup->isVisible());

    uievents::click(*editor.addLineButton);
    pump(5);
    ASSERT_EQ(effect->units.size(), 1);
    // A line added with "+" is a dimmer line to begin with, and it becomes the selected row at
    // once.
    EXPECT_EQ(effect->units[0]->targetType, "dimmer.dimmer");
    EXPECT_EQ(editor.unitList->getSelectedRow(), 0);
    EXPECT_TRUE(editor.lineGroup->isVisible());
    EXPECT_TRUE(engine.projectModified.load());

    // Duplicated from the row's menu: a "generic" line with the next number, selected.
    CEffectLines::setTargetFixtures(*effect->units[0], { 2, 4 });
    // Changed from the default so that the type expected on the copy, "generic", cannot be
    // mistaken for one carried over from the original.
    effect->units[0]->targetType = "pos.pan";
    // Queued before the right click, since the menu is answered as it opens. The 1 is the item's
    // id, which also leads the recorded text "1 Duplicate effect unit".
    dialogs.answerMenu(1);
    clickRow(editor, 0, uievents::rightButton());
    ASSERT_EQ(effect->units.size(), 2);
    EXPECT_EQ(dialogs.last().menu, juce::StringArray({ "1 Duplicate effect unit" }));
    // Holds a reference, so the copy can still be compared after the list has changed.
    auto copy = effect->units[1];
    EXPECT_EQ(copy->targetType, "generic");
    EXPECT_EQ(copy->unitID, 2);
    EXPECT_EQ(editor.unitList->getSelectedRow(), 1);
    EXPECT_EQ(editor.fixturesEditor->getText(), "2, 4");
    // A left click on a row offers nothing.
    clickRow(editor, 0);
    EXPECT_EQ(editor.getCurrentEffectUnit(), effect->units[0]);

    engine.projectModified = false;
    uievents::click(*editor.removeLineButton);
    pump(5);
    ASSERT_EQ(effect->units.size(), 1);
    // Row 0 was selected, so the original went and the copy moved up from index 1 to 0.
    EXPECT_EQ(effect->units[0], copy.get());
    // The selection is dropped instead of passing to the row that moved up, so a second click on
    // "-" cannot remove another line by accident.
    EXPECT_EQ(editor.unitList->getNumSelectedRows(), 0);
    EXPECT_FALSE(editor.lineGroup->isVisible());
    EXPECT_TRUE(engine.projectModified.load());
    // "-" with nothing selected removes nothing.
    uievents::click(*editor.removeLineButton);
    pump(5);
    EXPECT_EQ(effect->units.size(), 1);

    uievents::click(*editor.okButton);
    pumpUntil([&] { return oks == 1; });
    EXPECT_EQ(confirmed, nullptr) << "Done without a selected line";
}

// Unit mode edits a single unit without a list. It is reached with an effect that no longer exists
// or with a unit passed in directly, and the two ways of leaving differ only in the callback:
// edits are already in the unit and are not rolled back.
TEST_F(CEffectEditorTest, UnitModeEditsOneLineAndCancelKeepsTheEdits)
{
    // An effect that is gone gives unit mode on a new line for the given type.
    juce::WeakReference<CEffect> gone;
    {
        // Destroyed at the end of this block, which turns the weak reference to null before it is
        // handed to the editor.
        CEffect vanished(9);
        gone = &vanished;
    }
    CEffectUnit::Ptr confirmed;
    auto* window = CEffectEditor::show(gone, nullptr, "pos.tilt", [&](CEffectUnit::Ptr unit) { confirmed = unit; },
                                       nullptr);
    auto& editor = editorOf(window);
    EXPECT_FALSE(editor.isEffectMode());
    EXPECT_EQ(editor.okButton->getButtonText(), "Confrim");
    EXPECT_EQ(editor.cancelButton->getButtonText(), "Cancel");
    {
        // Without the list beside it the group starts at x = 20 and is 660 wide, so it still ends
        // at 680, as does the Cancel button (600 + 80).
        CEffectEditor alone(gone, nullptr, "pos.tilt");
        EXPECT_EQ(alone.getBounds(), juce::Rectangle<int>(0, 0, 700, 550));
        EXPECT_EQ(alone.okButton->getBounds(), juce::Rectangle<int>(500, 505, 80, 35));
        EXPECT_EQ(alone.cancelButton->getBounds(), juce::Rectangle<int>(600, 505, 80, 35));
        EXPECT_EQ(alone.lineGroup->getBounds(), juce::Rectangle<int>(20, 10, 660, 490));
        EXPECT_EQ(alone.symmetricToggle->getBounds(), juce::Rectangle<int>(540, 350, 100, 25));
    }
    EXPECT_EQ(editor.targetButton->getButtonText(), "pos.tilt");
    // Adding lines belongs to effect mode, so the "+" button must be absent here and not merely
    // hidden from the layout checks.
    EXPECT_EQ(uievents::findButton(editor, "+"), nullptr);
    writeSnapshot(*window, "effect-editor-unit");
    // Return in a field confirms with the new line.
    uievents::pressKey(*editor.phaseEditor, juce::KeyPress(juce::KeyPress::returnKey));
    pumpUntil([&] { return confirmed != nullptr; });
    // ASSERT, because the next line dereferences the unit.
    ASSERT_NE(confirmed, nullptr);
    EXPECT_EQ(confirmed->targetType, "pos.tilt");

    // A line passed in (from an encoder) is edited itself; Cancel and Escape keep what was done.
    CEffectUnit::Ptr running { new CEffectUnit() };
    // Both counters run across the two passes, so Cancel must bring cancels to 1 and Escape to 2,
    // while oks stays at 0.
    int cancels = 0, oks = 0;
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // The same unit is opened in both passes. The first leaves its speed at 45.5, and the
        // second must replace that with 90.
        auto& again = editorOf(CEffectEditor::show(nullptr, running, "dimmer.dimmer", [&](CEffectUnit::Ptr) { ++oks; },
                                                   [&] { ++cancels; }));
        EXPECT_EQ(again.getCurrentEffectUnit(), running);
        EXPECT_EQ(again.targetButton->getButtonText(), "dimmer.dimmer");
        again.speedSlider->setValue(escape ? 90.0 : 45.5, juce::sendNotificationSync);
        if (escape)
            uievents::pressKey(*again.fixturesEditor, juce::KeyPress(juce::KeyPress::escapeKey));
        else
            uievents::click(*again.cancelButton);
        pumpUntil([&] { return cancels == (escape ? 2 : 1); });
        EXPECT_FLOAT_EQ(running->speed.load(), escape ? 90.0f : 45.5f);
    }
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(oks, 0);
}

// Checks four text fields for select-all on focus, which lets an operator overtype a value without
// deleting it first.
TEST_F(CEffectEditorTest, ItsTextFieldsSelectTheirWholeTextWhenFocused)
{
    CEffectUnit::Ptr unit { new CEffectUnit() };
    unit->targetType = "dimmer.dimmer";
    CEffectLines::setTargetFixtures(*unit, { 1, 2, 3, 4 });
    CEffectLines::setPhases(*unit, { 0.0f, 0.25f });
    auto& editor = editorOf(CEffectEditor::show(nullptr, unit, "dimmer.dimmer", nullptr, nullptr));
    for (auto* field : { editor.fixturesEditor.get(), editor.phaseEditor.get(), editor.highValueEditor.get(),
                         editor.lowValueEditor.get() })
    {
        ASSERT_NE(field, nullptr);
        // An empty field would pass trivially, its whole text being the range 0 to 0. The false
        // suppresses the change notice, so filling the field is not treated as an edit.
        if (field->isEmpty())
            field->setText("50", false);
        SCOPED_TRACE(field->getText());
        // Removes any selection left from before, so that the one found below was made by gaining
        // focus.
        field->setHighlightedRegion({});
        // Tabbing in, as the operator does, gives the field the focus with its text selected, so
        // typing replaces it.
        editor.okButton->grabKeyboardFocus();
        // The button has just taken the focus, so this is a real focus change even for a field
        // that already had it.
        field->grabKeyboardFocus();
        if (!field->hasKeyboardFocus(false))
            continue; // another test program holds the server's focus
        EXPECT_EQ(field->getHighlightedRegion(), juce::Range<int>(0, field->getTotalNumChars()));
    }
}

// Reads the menu back as recorded lines: a category ends in " >", and an item is indented and led
// by its id.
TEST_F(CEffectEditorTest, TheTargetMenuListsTheTypesByCategoryAndSetsTheChosenOne)
{
    auto* effect = addEffect(2, { "pos.pan" });
    auto& editor = editorOf(CEffectEditor::show(effect, nullptr, {}, nullptr, nullptr));
    // Item ids are computed from the type name, so the test asks for the id instead of relying on
    // a position in the menu.
    dialogs.answerMenu(CEffectLines::typeMenuID("color.red"));
    uievents::click(*editor.targetButton);
    pump(20);
    EXPECT_EQ(effect->units[0]->targetType, "color.red");
    EXPECT_EQ(editor.targetButton->getButtonText(), "color.red");
    EXPECT_TRUE(engine.projectModified.load());

    const auto& menu = dialogs.last().menu;
    const juce::StringArray categories { "Dimmer >", "Position >", "Color >", "Focus >",
                                         "Gobo >",   "Beam >",     "Shape >", "Control >" };
    // Starting at -1 covers two failures with one comparison: a category out of order, and a
    // missing one, whose index of -1 is not greater than any earlier position.
    int at = -1;
    for (const auto& category : categories)
    {
        const int found = menu.indexOf(category);
        EXPECT_GT(found, at) << category;
        at = found;
    }
    const auto red = "  " + juce::String(CEffectLines::typeMenuID("color.red")) + " color.red";
    // Lying between the "Color >" and "Focus >" lines proves that the item is inside the right
    // submenu.
    EXPECT_GT(menu.indexOf(red), menu.indexOf("Color >"));
    EXPECT_LT(menu.indexOf(red), menu.indexOf("Focus >"));

    // Dismissed: nothing changes.
    engine.projectModified = false;
    // A popup menu reports 0 when it is dismissed without a choice.
    dialogs.answerMenu(0);
    uievents::click(*editor.targetButton);
    pump(20);
    EXPECT_EQ(effect->units[0]->targetType, "color.red");
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(CEffectEditorTest, TakeSelectionAndShuffleSetTheTargets)
{
    auto* effect = addEffect(2, { "dimmer.dimmer" });
    auto unit = effect->units[0];
    auto& editor = editorOf(CEffectEditor::show(effect, nullptr, {}, nullptr, nullptr));
    // Deliberately unsorted, so a selection that came back in numeric order would fail.
    select({ 4, 2, 3, 1 });
    uievents::click(*editor.takeSelectionButton);
    pump(5);
    EXPECT_EQ(CEffectLines::targetsOf(*unit), juce::Array<int>({ 4, 2, 3, 1 }));
    EXPECT_EQ(editor.fixturesEditor->getText(), "4, 2, 3, 1");
    EXPECT_TRUE(engine.projectModified.load());

    uievents::click(*editor.shuffleButton);
    pump(5);
    // Read once after the shuffle and compared with the field before sorting. The order itself is
    // not asserted, because one of the 24 possible orders is the one it started with.
    auto ids = CEffectLines::targetsOf(*unit);
    EXPECT_EQ(editor.fixturesEditor->getText(), CEffectLines::formatFixtures(ids));
    ids.sort();
    EXPECT_EQ(ids, juce::Array<int>({ 1, 2, 3, 4 }));
}

// Covers the chooser and the high and low fields, including what they do with text that is out of
// range, badly formed or too long.
TEST_F(CEffectEditorTest, SourceChooserAndRangeFieldsSetTheLinesCurve)
{
    auto* effect = addEffect(2, { "dimmer.dimmer", "dimmer.dimmer" });
    auto unit = effect->units[0];
    effect->units[1]->sourceType = 4; // loaded from a file with another source
    auto& editor = editorOf(CEffectEditor::show(effect, nullptr, {}, nullptr, nullptr));

    // Chooser ids are one above the index in the list of names, so 6 is "Sine wave", a curve of
    // five points with a ratio for each.
    editor.sourceCombo->setSelectedId(6, juce::sendNotificationSync);
    EXPECT_EQ(unit->points.size(), 5u);
    EXPECT_EQ(unit->ratios, (std::vector<float> { 1.75f, 1.75f, 0.5f, 0.5f, 0.35f }));
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(editor.curveEditor->getNumDragPts(), 5) << "the curve editor shows the preset";

    editor.sourceCombo->setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(unit->points.size(), 5u) << "Customized keeps the curve";

    // The range fields take only digits and a point, at most eight, and store 0..1.
    engine.projectModified = false;
    type(*editor.highValueEditor, "1.5");
    // The value is limited to 1 in the unit, but the field keeps "1.5" so the text does not change
    // under the operator's hands.
    EXPECT_FLOAT_EQ(unit->sourceHighValue.load(), 1.0f);
    EXPECT_EQ(editor.highValueEditor->getText(), "1.5");
    type(*editor.lowValueEditor, "0.25x-");
    // "x" and "-" are refused key by key, leaving "0.25".
    EXPECT_EQ(editor.lowValueEditor->getText(), "0.25");
    EXPECT_FLOAT_EQ(unit->sourceLowValue.load(), 0.25f);
    type(*editor.lowValueEditor, "0.1234567890");
    // The limit of eight counts the point too: "0.123456" is eight characters and the remaining
    // four digits are dropped.
    EXPECT_EQ(editor.lowValueEditor->getText(), "0.123456");
    EXPECT_TRUE(engine.projectModified.load());

    // A line stored with another source shows it, untouched, until the operator picks a curve.
    clickRow(editor, 1);
    auto other = effect->units[1];
    EXPECT_EQ(editor.sourceCombo->getText(), "Pulse close");
    EXPECT_EQ(other->sourceType.load(), 4);
    EXPECT_EQ(other->points.size(), 2u);
    // Id 3 is "Ramp down", whose two points fall from 1 to 0. Choosing it also sets sourceType to
    // 0, the value under which the curve is used.
    editor.sourceCombo->setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(other->sourceType.load(), 0) << "a curve line from now on";
    EXPECT_EQ(other->points, (std::vector<juce::Point<float>> { { 0, 1 }, { 1, 0 } }));
}

// Drags a point with the mouse and follows it into the unit. A hand-drawn curve must switch the
// chooser to "Customized" and the unit to source type 0.
TEST_F(CEffectEditorTest, DrawingTheCurveStoresItAndReadsCustomized)
{
    auto* effect = addEffect(2, { "dimmer.dimmer" });
    auto unit = effect->units[0];
    auto* window = CEffectEditor::show(effect, nullptr, {}, nullptr, nullptr);
    auto& editor = editorOf(window);
    editor.sourceCombo->setSelectedId(3, juce::sendNotificationSync); // "Ramp down"
    auto& curve = *editor.curveEditor;
    ASSERT_EQ(curve.getNumDragPts(), 2);
    unit->sourceType = 4; // as if the line had been stored with another source

    // The last point sits on the bottom right corner, half of it inside the editor.
    engine.projectModified = false;
    // The curve editor is 300 by 100, so this lands just inside the corner, on the handle of the
    // last point.
    uievents::mouseDown(curve, { 298, 98 });
    uievents::mouseDrag(curve, { 280, 70 });
    uievents::mouseDrag(curve, { 250, 50 });
    uievents::mouseUp(curve, { 250, 50 });
    pump(5);
    ASSERT_EQ(unit->points.size(), 2u);
    EXPECT_FLOAT_EQ(unit->points[1].x, 1.0f) << "the last point stays at the right edge";
    // Reported as the curve editor maps its rows: 1 - row / (height - 1).
    const int row = curve.getDragPoint(1)->getCentreY();
    // A range is enough here, since the handle need not be centred exactly under the mouse. The
    // exact check uses the row where the point really lies: at row 50 the stored value would be 1
    // - 50/99, about 0.495.
    EXPECT_GT(row, 30);
    EXPECT_LT(row, 70);
    EXPECT_FLOAT_EQ(unit->points[1].y, 1.0f - (float) row / 99.0f);
    EXPECT_EQ(editor.sourceCombo->getText(), "Customized");
    EXPECT_EQ(unit->sourceType.load(), 0);
    EXPECT_TRUE(engine.projectModified.load());
    writeSnapshot(*window, "effect-editor-drawn");
}

// Opens the editor from three places outside it: an effect's update, an empty pool tile and an
// encoder's menu.
TEST_F(CEffectEditorTest, TheEngineThePoolAndAnEncoderOpenTheEditor)
{
    // Without the hook the engine side has no editor to open. TearDown removes it again.
    CEffectEditor::installHook();

    // "Update" of a pool effect opens it in effect mode.
    auto* effect = addEffect(6, { "dimmer.dimmer" });
    effect->update();
    auto* window = openDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(editorOf(window).isEffectMode());
    EXPECT_EQ(editorOf(window).getCurrentEffectUnit(), effect->units[0]);
    window->exitModalState(0);
    // The old dialog must be gone first, or the next search would find it instead of the new one.
    pumpUntil([&] { return openDialog() == nullptr; });

    // A new effect in an empty pool slot opens with its line selected.
    CEffectView pool;
    // Declared after the pool view, so it is destroyed before the view it shows.
    CTestWindow poolWindow(420, 400);
    poolWindow.show(pool);
    dialogs.answerText("Strobe");
    // Tiles count from 0 and effects from 1, so tile 11 is effect 12.
    uievents::click(*pool.getTiles()[11]);
    pumpUntil([&] { return openDialog() != nullptr; });
    window = openDialog();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(engine.effects.get(12).get(), nullptr);
    EXPECT_EQ(editorOf(window).getCurrentEffectUnit(), engine.effects.get(12)->units[0]);
    window->exitModalState(1);
    pumpUntil([&] { return openDialog() == nullptr; });

    // An encoder opens unit mode on a new line for its type; confirmed, the line runs on the
    // selection with the chosen curve.
    select({ 1, 2 });
    juce::ReferenceCountedArray<CFixture> fixtures;
    fixtures.add(engine.fixtures.find(1));
    fixtures.add(engine.fixtures.find(2));
    CParameterView encoder("dimmer.dimmer", fixtures, 1);

    // Runs the menu choice directly, without opening the knob's popup menu.
    encoder.getKnob().menuItemChosen(CParameterKnob::kMenuEffect);
    window = openDialog();
    ASSERT_NE(window, nullptr);
    auto& editor = editorOf(window);
    EXPECT_FALSE(editor.isEffectMode());
    EXPECT_EQ(editor.targetButton->getButtonText(), "dimmer.dimmer");
    editor.sourceCombo->setSelectedId(8, juce::sendNotificationSync); // square wave: full, then dark
    editor.speedSlider->setValue(60.0, juce::sendNotificationSync);
    editor.rateSlider->setValue(1.0, juce::sendNotificationSync);
    uievents::click(*editor.okButton);
    // Confirming takes effect through the message loop. The source name "~" shows that the effect
    // is now driving the value, so ticking before this could still output the old one.
    pumpUntil([&] { return engine.fixtures.get(1)->getValue("dimmer.dimmer")->getSourceName() == "~"; });
    tick(0);
    tick(100);
    // Channels 1 and 3 are the dimmers of fixtures 1 and 2. Without phases both follow the wave
    // together: full in its first half, dark in its second.
    EXPECT_EQ(channel(1, 1), 255);
    EXPECT_EQ(channel(1, 3), 255);
    tick(600);
    EXPECT_EQ(channel(1, 1), 0);
    EXPECT_EQ(channel(1, 3), 0);
}
