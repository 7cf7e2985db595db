/*
 * Tests the change dialog from its range parsing up to its modal window. A table first checks how
 * typed text expands over a number of fixtures. The other tests program dimmer values on patched
 * fixtures, open a dialog on that change data, type into its numbered fields, then apply or close
 * it and read the same change data back. The programming must come before the dialog is made,
 * because the fields are filled from the changes that exist at that moment.
 */
#include "app/CDataEntryDialog.h"
#include "views/CChangeDialog.h"
#include "core/CObjectRef.h"
#include "fixtures/CParameterValue.h"
#include "views/ViewTestShow.h"

namespace
{
const char* const kDimmer = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})";

struct SpreadCase
{
    const char* text;
    int count;
    std::vector<float> expected;
};
// Both ends are included, so 0-100 over 5 steps by 25. Three numbers make two legs that share the
// middle one: 0-100-0 over 5 gives 0, 50, 100, 50, 0. A hyphen with nothing before it starts from
// 0, so -5 over 3 is 0, 2.5, 5 and not a negative number.
const SpreadCase kSpreadCases[] = {
    { "0-100", 5, { 0, 25, 50, 75, 100 } },
    { "0-100-0", 5, { 0, 50, 100, 50, 0 } },
    { "20=80", 2, { 20, 80 } },
    { "0-100", 1, { 0 } },
    { "10", 4, { 10, 10, 10, 10 } },
    { "-5", 3, { 0, 2.5f, 5 } },
    { "abc", 2, { 0, 0 } },
    { "", 2, { 0, 0 } },
    { "0-100", 0, {} },
};
} // namespace

TEST(CDataEntryDialog, ExpandValuesSpreadsRangesEvenly)
{
    for (const auto& c : kSpreadCases)
    {
        SCOPED_TRACE(juce::String(c.text) + " over " + juce::String(c.count));
        const auto values = CDataEntryDialog::expandValues(c.text, c.count);
        // Must stop on a mismatch, since the loop below indexes the expected list by the actual
        // size.
        ASSERT_EQ(values.size(), (int) c.expected.size());
        for (int i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ(values[i], c.expected[(size_t) i]);
    }
}

class CChangeDialogTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(1, 1, kDimmer);
        for (int id = 1; id <= 3; ++id)
            patch(id, 1, 1, id);
    }

    /** Programmer values on the fixtures, selected in that order. */
    CChangeDialog::Fixtures program(std::initializer_list<int> ids, float value)
    {
        select(ids);
        engine.programmer.setValue(value, "dimmer.dimmer");
        return holdObjects(engine.fixtures, engine.programmer.selection);
    }

    CParameterValueChange* change(int fixtureID)
    {
        return engine.programmer.getChangeData().getChange(fixtureID, "dimmer.dimmer").get();
    }
};

TEST_F(CChangeDialogTest, FillsFromTheFirstFixtureAndSpreadsRangesOverTheSelection)
{
    auto fixtures = program({ 2, 1, 3 }, 0.5f);
    change(2)->fadeInTime = 3.0f;
    CChangeDialog dialog(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures);
    dialog.setSize(350, 300);
    EXPECT_EQ(dialog.getEditor(0).getText(), "50.00");
    EXPECT_EQ(dialog.getEditor(1).getText(), "3.00");
    EXPECT_EQ(dialog.getEditor(4).getText(), "0.00");
    EXPECT_EQ(dialog.getEditor(2).getBounds(), juce::Rectangle<int>(120, 100, 200, 25));
    EXPECT_EQ(dialog.getOKButton().getButtonText(), "Confrim");

    dialog.getEditor(0).setText("0-100");
    dialog.getEditor(2).setText("-5");
    dialog.getEditor(4).setText("150");
    // Cleared here so that the check further down sees a flag raised by apply and not by the
    // programming above.
    engine.dmxDirty = false;
    dialog.apply();
    // Selection order: 2, 1, 3.
    EXPECT_FLOAT_EQ(change(2)->endValue, 0.0f);
    // Fixture 1 was selected second, so it takes the middle of the spread: 0-100 over three gives
    // 0, 50 and 100 percent, stored as 0, 0.5 and 1.
    EXPECT_FLOAT_EQ(change(1)->endValue, 0.5f);
    EXPECT_FLOAT_EQ(change(3)->endValue, 1.0f);
    EXPECT_FLOAT_EQ(change(1)->fadeOutTime, 2.5f);
    EXPECT_FLOAT_EQ(change(3)->delayOutTime, 150.0f) << "unclamped";
    EXPECT_FLOAT_EQ(change(3)->delayInTime, 0.0f);
    EXPECT_TRUE(engine.dmxDirty.load()) << "the edit reaches the outputs";

    // The output follows the edited programmer values (all now fade in over the 3 s the fields began with).
    EXPECT_FLOAT_EQ(change(3)->fadeInTime, 3.0f);
    // The first render starts the fade and the second comes 100 ms after its 3 s are over, so the
    // outputs must have reached their end values.
    tick(0);
    tick(3100);
    EXPECT_FLOAT_EQ(engine.fixtures.get(3)->getValue("dimmer.dimmer")->output.load(), 1.0f);
    EXPECT_FLOAT_EQ(engine.fixtures.get(2)->getValue("dimmer.dimmer")->output.load(), 0.0f);
}

TEST_F(CChangeDialogTest, EmptyFieldsKeepEveryFixturesValuesAndDeletedFixturesAreSkipped)
{
    auto fixtures = program({ 1, 2 }, 0.4f);
    // Differs from the other fixture's fade, so a field that wrote its content back unasked would
    // show up here.
    change(2)->fadeInTime = 2.0f;
    // Fixture 3 has no programmer change, so the fields start empty.
    fixtures.insert(0, engine.fixtures.get(3));
    CChangeDialog dialog(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures);
    for (int i = 0; i < CChangeDialog::kFieldCount; ++i)
        EXPECT_TRUE(dialog.getEditor(i).isEmpty());
    dialog.getEditor(2).setText("1");
    // The dialog already holds fixture 1 in its list when the fixture goes; apply has to pass over
    // it and still reach fixture 2.
    engine.fixtures.remove(1);
    dialog.apply();
    EXPECT_FLOAT_EQ(change(2)->endValue, 0.4f);
    EXPECT_FLOAT_EQ(change(2)->fadeInTime, 2.0f);
    EXPECT_FLOAT_EQ(change(2)->fadeOutTime, 1.0f);
}

TEST_F(CChangeDialogTest, ConfirmAppliesCancelAndEscapeDoNotButBothRunOnClose)
{
    auto fixtures = program({ 1 }, 0.2f);
    int closed = 0, dismissed = 0;
    auto* window = CChangeDialog::show(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures,
                                       [&] { ++closed; }, [&] { ++dismissed; });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Change Editor");
    EXPECT_FALSE(window->isResizable());
    auto* dialog = dynamic_cast<CChangeDialog*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    writeSnapshot(*window, "change-dialog");
    dialog->getEditor(0).setText("80");
    dialog->getCancelButton().triggerClick();
    // A triggered click is posted, not run at once, so the message loop has to turn before the
    // handler is called.
    pumpUntil([&] { return closed == 1; });
    EXPECT_EQ(closed, 1);
    EXPECT_FLOAT_EQ(change(1)->endValue, 0.2f);

    window = CChangeDialog::show(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures, [&] { ++closed; },
                                 nullptr);
    dialog = dynamic_cast<CChangeDialog*>(window->getContentComponent());
    dialog->getEditor(0).setText("80");
    uievents::pressKey(dialog->getEditor(0), juce::KeyPress(juce::KeyPress::returnKey));
    pumpUntil([&] { return closed == 2; });
    EXPECT_EQ(closed, 2);
    EXPECT_FLOAT_EQ(change(1)->endValue, 0.8f);

    // Closed without a button, and no close handler set: nothing is called.
    window = CChangeDialog::show(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures, nullptr, nullptr);
    window->exitModalState(0);
    pump(20);
    window = CChangeDialog::show(engine.programmer.getChangeData(), "dimmer.dimmer", fixtures, nullptr,
                                 [&] { ++dismissed; });
    window->exitModalState(0);
    pumpUntil([&] { return dismissed == 1; });
    // The first dialog was given the same dismissed handler, so a total of 1 also shows that its
    // Cancel button ran the close handler instead.
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(closed, 2);
}
