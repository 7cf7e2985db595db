/*
 * Tests one encoder: a knob bound to a parameter type and a set of fixtures, with an option list
 * where the parameter has named ranges. In one direction a test pushes or programs a value and
 * calls update() to have the knob take it over. In the other it turns the knob or picks a row or
 * menu item, then looks at the programmer, the parameter values and the rendered channels.
 * Channels are filled by the render, so tick() or renderTick() comes before they are read.
 */
#include "core/CPreset.h"
#include "playback/CEffectEditorHook.h"
#include "views/CChangeDialogHook.h"
#include "views/CParameterView.h"
#include "views/ViewTestShow.h"

namespace
{
// Channels: dimmer 1 (8 bit), pan 2-3 (16 bit), gobo 4 with named ranges, frost without a channel.
const char* const kSpot = R"(
    {"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1},
    {"type": "pos.pan", "name": "Pan", "channel": "2,3"},
    {"type": "gobo.gobo1", "name": "Gobo", "channel": 4, "options": {
        "category0": "Static",
        "0-63": {"name": "Open", "color": "FFFF0000"},
        "64-127": {"name": "Twenty characters..."},
        "category1": "Effects",
        "128-255": {"name": "Twenty-one characters"}}},
    {"type": "beam.frost", "name": "Frost"})";
const char* const kDimmerOnly = R"({"type": "dimmer.dimmer", "name": "Intensity", "channel": 1})";
} // namespace

class CParameterViewTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(1, 4, kSpot);
        addProfile(2, 1, kDimmerOnly);
        // The arguments are fixture ID, profile, universe and address. Fixtures 1 and 2 share the
        // four-channel profile and fixture 3 has only a dimmer, so one dimmer change can be read
        // at channels 1, 11 and 21.
        patch(1, 1, 1, 1);
        patch(2, 1, 1, 11);
        patch(3, 2, 1, 21);
    }

    // The fixtures given here are separate from the programmer's selection, so tests that program
    // through the view call select() as well.
    std::unique_ptr<CParameterView> makeView(const juce::String& type, std::initializer_list<int> fixtureIDs, int number = 1)
    {
        juce::ReferenceCountedArray<CFixture> fixtures;
        for (int id : fixtureIDs)
            fixtures.add(engine.fixtures.find(id));
        return std::make_unique<CParameterView>(type, fixtures, number);
    }

    static juce::String knobText(CParameterView& view)
    {
        return view.getKnob().getTextFromValue(view.getKnob().getValue());
    }
    static juce::Colour knobTextColour(CParameterView& view)
    {
        return view.getKnob().findColour(juce::Slider::textBoxTextColourId);
    }
    CParameterValue* value(int fixtureID, const juce::String& type)
    {
        return engine.fixtures.get(fixtureID)->getValue(type).get();
    }
    juce::Array<int> modified() const
    {
        const juce::ScopedLock sl(engine.programmer.modified.getLock());
        // Copies the IDs while the lock is held, so the caller compares a snapshot and not an
        // array that may change under it.
        return juce::Array<int>(engine.programmer.modified.getRawDataPointer(), engine.programmer.modified.size());
    }
    static juce::StringArray menuTexts(CParameterView& view)
    {
        juce::StringArray texts;
        // Builds the menu without showing it, so no scripted answer is needed.
        const auto menu = view.getKnob().createMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            texts.add(it.getItem().text);
        return texts;
    }

    // The knob text is red for a programmer value, amber for a cue's and grey when nothing drives
    // the parameter.
    const juce::Colour red { 0xffff3b30 }, amber { 0xffffcc00 }, grey { 0xffa9aaac };
};

TEST_F(CParameterViewTest, TheKnobShowsTheValueByResolutionAndItsSourceByColour)
{
    auto dimmer = makeView("dimmer.dimmer", { 1 });
    auto pan = makeView("pos.pan", { 1 });
    EXPECT_EQ(dimmer->getNameLabel().getText(), "Dimmer");
    EXPECT_EQ(dimmer->getWidth(), 100);
    EXPECT_EQ(knobText(*dimmer), "0.0");
    EXPECT_EQ(knobTextColour(*dimmer), grey);

    // With no source named, push stands for the programmer; the pan value names a cue instead.
    push(1, "dimmer.dimmer", 0.5f);
    push(1, "pos.pan", 0.5f, 0.0f, "cue", 7, 50);
    dimmer->update();
    pan->update();
    EXPECT_EQ(knobText(*dimmer), "50.0");
    EXPECT_EQ(knobTextColour(*dimmer), red);
    EXPECT_EQ(dimmer->getKnob().findColour(juce::Slider::textBoxOutlineColourId), red);
    EXPECT_EQ(dimmer->getKnob().getTooltip(), "Double click to release changes");
    EXPECT_EQ(knobText(*pan), "50.00"); // 16 bit: two decimals
    EXPECT_EQ(knobTextColour(*pan), amber);

    // What a cue drives offers only an effect; what the programmer drives offers its actions too.
    EXPECT_EQ(menuTexts(*pan), juce::StringArray({ "Effect..." }));
    EXPECT_EQ(menuTexts(*dimmer),
              juce::StringArray({ "Effect...", "Set as default value", "Release change", "Timing..." }));
}

TEST_F(CParameterViewTest, APresetsNameReplacesTheNumberWhichMovesToTheTooltip)
{
    auto* preset = new CPreset(5);
    preset->setName("Warm");
    engine.presets.add(preset);
    auto* change = push(1, "dimmer.dimmer", 0.453f);
    {
        // push made an ordinary programmer change. Under the value's lock it is turned into one
        // that came from preset 5, the ID added above, and so the name "Warm" is found.
        const juce::ScopedLock sl(value(1, "dimmer.dimmer")->getLock());
        change->sourceSubType = kParameterValueChangeSource_Preset;
        change->sourceID = 5;
    }
    auto view = makeView("dimmer.dimmer", { 1 });
    EXPECT_EQ(knobText(*view), "Warm");
    // The tooltip gives two decimals even for this 8 bit dimmer, whose own text would be 45.3.
    EXPECT_EQ(view->getKnob().getTooltip(), "45.30");
}

TEST_F(CParameterViewTest, TurningTheKnobProgramsEverySelectedFixtureAndReachesTheOutput)
{
    select({ 1, 2, 3 });
    auto view = makeView("dimmer.dimmer", { 1, 2, 3 });
    // The synchronous notification runs the knob's listener before setValue returns, so the tick
    // already renders the change: 0.75 x 255 = 191.25, which goes out as 191.
    view->getKnob().setValue(75.0, juce::sendNotificationSync);
    tick();
    EXPECT_EQ(channel(1, 1), 191);
    EXPECT_EQ(channel(1, 11), 191);
    EXPECT_EQ(channel(1, 21), 191);
    EXPECT_EQ(modified(), juce::Array<int>({ 1, 2, 3 }));

    // Refreshing after the render sends nothing back.
    engine.dmxDirty = false;
    view->update();
    EXPECT_FALSE(engine.dmxDirty.load());
}

TEST_F(CParameterViewTest, ADoubleClickReleasesTheTypeOnTheLiveSelection)
{
    select({ 1, 2 });
    auto view = makeView("dimmer.dimmer", { 1 }); // fixture 2 joined the selection after the page was built
    engine.programmer.setValue(0.8f, "dimmer.dimmer");
    // With fixture 2 deselected, pan goes to fixture 1 alone, while the dimmer of fixture 2 stays
    // in the programmer. The release must take the dimmer from both and leave this pan.
    engine.programmer.removeSelection(2);
    engine.programmer.setValue(0.3f, "pos.pan"); // fixture 1 also has pan in the programmer
    engine.programmer.addSelection(2);
    ASSERT_EQ(modified(), juce::Array<int>({ 1, 2 }));
    tick();
    ASSERT_EQ(channel(1, 11), 204);

    view->update();
    view->getKnob().mouseDoubleClick(mouseAt(view->getKnob(), { 30, 30 }, {}, 2));
    EXPECT_EQ(value(1, "dimmer.dimmer")->getSourceType(), "");
    EXPECT_EQ(value(2, "dimmer.dimmer")->getSourceType(), "");
    EXPECT_EQ(value(1, "pos.pan")->getSourceType(), "programmer");
    EXPECT_EQ(modified(), juce::Array<int>({ 1 })); // fixture 1 still has pan in the programmer
    EXPECT_TRUE(engine.dmxDirty.load());
    tick();
    EXPECT_EQ(channel(1, 1), 0);
    EXPECT_EQ(channel(1, 11), 0);
    EXPECT_EQ(knobTextColour(*view), grey);
}

TEST_F(CParameterViewTest, ADoubleClickWithoutProgrammerContentGoesFullOnlyFromZero)
{
    select({ 1, 3 });
    auto view = makeView("dimmer.dimmer", { 1, 3 });
    view->knobDoubleClicked(&view->getKnob());
    EXPECT_FLOAT_EQ(value(1, "dimmer.dimmer")->getNominalValue(), 1.0f);
    EXPECT_FLOAT_EQ(value(3, "dimmer.dimmer")->getNominalValue(), 1.0f);

    engine.programmer.clear(); // deselect
    engine.programmer.clear(); // release
    push(1, "dimmer.dimmer", 0.3f, 0.0f, "cue", 2, 50);
    select({ 1, 3 });
    view->update();
    // The cue holds fixture 1 at 0.3, so the encoder is not at zero and the double click changes
    // nothing. That goes for fixture 3 as well, though nothing drives its dimmer.
    view->knobDoubleClicked(&view->getKnob());
    EXPECT_EQ(value(1, "dimmer.dimmer")->getSourceType(), "cue");
    EXPECT_EQ(value(3, "dimmer.dimmer")->getSourceType(), "");
}

TEST_F(CParameterViewTest, SetAsDefaultStoresTheKnobValueAndMarksOutputAndProject)
{
    select({ 1, 2 });
    auto view = makeView("dimmer.dimmer", { 1, 2 });
    view->getKnob().setValue(40.0, juce::sendNotificationSync);
    // Cleared after the knob was turned, to show that the menu item sets both flags itself.
    engine.dmxDirty = false;
    engine.projectModified = false;
    view->getKnob().menuItemChosen(CParameterKnob::kMenuSetAsDefault);
    EXPECT_FLOAT_EQ(value(1, "dimmer.dimmer")->defaultOverride.load(), 0.4f);
    EXPECT_FLOAT_EQ(value(2, "dimmer.dimmer")->defaultOverride.load(), 0.4f);
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_TRUE(engine.projectModified.load());

    // Released, the output falls back to the new default at the next render.
    view->getKnob().menuItemChosen(CParameterKnob::kMenuRelease);
    engine.renderTick(clock.nowMs());
    // The programmer no longer holds the dimmer, so the stored default counts: 0.4 x 255 = 102.
    EXPECT_EQ(channel(1, 1), 102);
}

TEST_F(CParameterViewTest, OptionsListNamesAndProgramTheirRanges)
{
    select({ 1 });
    auto view = makeView("gobo.gobo1", { 1 });
    view->setBounds(view->getBounds());
    // Category headings take rows of their own: 0 Static, 1 Open, 2 Twenty characters..., 3
    // Effects, 4 Twenty-one characters. The starting value 0 lies in 0-63 and so selects row 1.
    auto& list = view->getOptionList();
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(view->getWidth(), 270);
    EXPECT_EQ(view->getNumRows(), 5);
    EXPECT_EQ(knobText(*view), "Open");
    EXPECT_EQ(list.getSelectedRow(), 1);

    // A picked range is programmed at its low end, here 128 of 255.
    view->selectedRowsChanged(4); // 128..255
    EXPECT_FLOAT_EQ(value(1, "gobo.gobo1")->getNominalValue(), 128.0f / 255.0f);
    EXPECT_TRUE(view->isListTouched());
    view->selectedRowsChanged(3); // a heading programs nothing
    EXPECT_FLOAT_EQ(value(1, "gobo.gobo1")->getNominalValue(), 128.0f / 255.0f);
    view->update();
    EXPECT_EQ(knobText(*view), "Twenty-one characters");
    EXPECT_EQ(list.getSelectedRow(), 4);

    EXPECT_EQ(view->getTooltipForRow(2), ""); // 20 characters
    EXPECT_EQ(view->getTooltipForRow(4), "Twenty-one characters");

    // A value between the ranges leaves no row selected.
    engine.programmer.setValue(2.0f, "gobo.gobo1"); // outside every range
    view->update();
    EXPECT_EQ(list.getSelectedRow(), -1);
}

TEST_F(CParameterViewTest, OptionRowsShowHeadingsColoursAndTheSelection)
{
    auto view = makeView("gobo.gobo1", { 1 });
    // The image starts transparent, so the alpha of the selection fill can be read back. Its probe
    // lies near the right edge, away from the dot. Red gets a tolerance of 2 because pixels are
    // stored multiplied by their alpha and lose a little precision when read back.
    juce::Image row(juce::Image::ARGB, 160, 25, true);
    {
        juce::Graphics g(row);
        view->paintListBoxItem(1, g, 160, 25, true);
    }
    const auto fill = row.getPixelAt(150, 2); // selected, encoder not focused
    EXPECT_EQ(fill.getAlpha(), 0x99);
    EXPECT_NEAR(fill.getRed(), 0x51, 2);
    EXPECT_EQ(row.getPixelAt(12, 12), juce::Colour(0xffff0000)); // the option's colour dot

    // An operator scrolling the list stops it following the value; the encoder's own scrolls do not.
    EXPECT_FALSE(view->isListTouched());
    // Neither of these calls may count as the operator's scrolling. listWasScrolled() is then
    // called directly in the operator's place.
    view->resized();
    view->update();
    EXPECT_FALSE(view->isListTouched());
    view->listWasScrolled();
    EXPECT_TRUE(view->isListTouched());
}

TEST_F(CParameterViewTest, WhileTheTypeIsFannedTheKnobStaysWhereTheOperatorLeftIt)
{
    select({ 1, 2 });
    auto view = makeView("dimmer.dimmer", { 1, 2 });
    view->getKnob().setValue(60.0, juce::dontSendNotification);
    {
        // The fan fields are written under the programmer's lock, and the braces release it before
        // push and update run.
        const juce::ScopedLock sl(engine.programmer.getLock());
        engine.programmer.fanMode = 2;
        engine.programmer.fanType = "dimmer.dimmer";
    }
    // Fixture 1 is now at 20 percent, but the knob has to stay at 60 until the fan ends; the next
    // update() then takes it to 20.
    push(1, "dimmer.dimmer", 0.2f);
    view->update();
    EXPECT_DOUBLE_EQ(view->getKnob().getValue(), 60.0);
    EXPECT_EQ(knobTextColour(*view), red); // colour and text still follow

    {
        const juce::ScopedLock sl(engine.programmer.getLock());
        engine.programmer.fanMode = 0;
        engine.programmer.fanType.clear();
    }
    view->update();
    EXPECT_DOUBLE_EQ(view->getKnob().getValue(), 20.0);
}

TEST_F(CParameterViewTest, TheEditorsOpenThroughTheirHooksAndRefreshTheEncoder)
{
    select({ 1, 2 });
    auto view = makeView("dimmer.dimmer", { 1, 2 });

    juce::String dialogType;
    int dialogFixtures = 0;
    CChangeDialogHook::OnClose closeDialog;
    // The hook takes the dialog's place: it notes what it was asked for and keeps the close
    // callback for the test to call. It writes to local variables by reference, so it is
    // uninstalled right after the menu item has used it.
    CChangeDialogHook::install([&](CChangeData&, juce::String type, CChangeDialogHook::Fixtures fixtures,
                                   CChangeDialogHook::OnClose onClose, CChangeDialogHook::OnClose) {
        dialogType = type;
        dialogFixtures = fixtures.size();
        closeDialog = onClose;
    });
    view->getKnob().menuItemChosen(CParameterKnob::kMenuTiming);
    CChangeDialogHook::install({});
    EXPECT_EQ(dialogType, "dimmer.dimmer");
    EXPECT_EQ(dialogFixtures, 2);
    push(1, "dimmer.dimmer", 0.25f);
    ASSERT_TRUE(closeDialog != nullptr);
    // Closing the dialog refreshes the encoder: the pushed 0.25 shows as 25.0 without an update()
    // call here.
    closeDialog();
    EXPECT_EQ(knobText(*view), "25.0");

    juce::String editorType;
    // Starts with a unit, so that the null expected below can only have come from the hook.
    CEffectUnit::Ptr editorUnit { new CEffectUnit() };
    CEffectEditorHook::OnOK confirm;
    CEffectEditorHook::install([&](juce::WeakReference<CEffect>, CEffectUnit::Ptr unit, juce::String type,
                                   CEffectEditorHook::OnOK onOK, CEffectEditorHook::OnCancel) {
        editorType = type;
        editorUnit = unit;
        confirm = onOK;
    });
    view->getKnob().menuItemChosen(CParameterKnob::kMenuEffect);
    CEffectEditorHook::install({});
    EXPECT_EQ(editorType, "dimmer.dimmer");
    EXPECT_EQ(editorUnit, nullptr); // no effect runs on the type yet: the editor makes a new unit
    CEffectUnit::Ptr made { new CEffectUnit() };
    made->targetType = "dimmer.dimmer";
    ASSERT_TRUE(confirm != nullptr);
    // Confirming puts the effect on both selected fixtures, and the knob then shows the source
    // name in place of a number.
    confirm(made);
    EXPECT_EQ(value(1, "dimmer.dimmer")->getSourceName(), "~");
    EXPECT_EQ(value(2, "dimmer.dimmer")->getSourceName(), "~");
    EXPECT_EQ(knobText(*view), "~");
}

TEST_F(CParameterViewTest, ARightClickOnTheKnobOffersItsMenu)
{
    select({ 1 });
    engine.programmer.setValue(0.6f, "dimmer.dimmer");
    auto view = makeView("dimmer.dimmer", { 1 });
    CTestWindow window(300, 200);
    window.show(*view, { 0, 0, 100, 150 });
    auto& knob = view->getKnob();

    // The answer is an item ID, queued before the click. The menu recorded below prefixes each
    // item with its ID, which does not follow the display order: "Effect..." comes first with ID
    // 4.
    dialogs.answerMenu(CParameterKnob::kMenuRelease);
    uievents::rightClick(knob);
    ASSERT_TRUE(pumpUntil([&] { return value(1, "dimmer.dimmer")->getSourceType().isEmpty(); }));
    EXPECT_EQ(dialogs.last().menu,
              juce::StringArray({ "4 Effect...", "1 Set as default value", "2 Release change", "3 Timing..." }));
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.0); // a right click does not turn the knob
    writeSnapshotOnWindow(*view, "encoder-dimmer-released");
}
