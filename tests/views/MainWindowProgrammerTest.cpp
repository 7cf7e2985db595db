/*
 * Drives a complete CMainComponent inside a test window and checks both ends of the path: which
 * tab, page and encoders are shown, and which channel values the engine renders. SetUp patches
 * three fixtures back to back, then a command, typed text, a selection or a script call changes
 * the state. Many effects arrive through the message loop, so the tests wait with pumpUntil before
 * they look at a view, and call tick() before they read a channel.
 */
#include "app/CCommandTable.h"
#include "app/CMainComponent.h"
#include "app/CTabbedView.h"
#include "output/CScriptEngine.h"
#include "views/CCommandLineView.h"
#include "views/CControlView.h"
#include "views/ViewTestShow.h"

namespace
{
const char* const kRGBSpot = R"(
    {"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1},
    {"type": "pos.pan", "name": "Pan", "channel": 2},
    {"type": "color.red", "name": "Red", "channel": 3},
    {"type": "color.green", "name": "Green", "channel": 4},
    {"type": "color.blue", "name": "Blue", "channel": 5})";

// Looks through the direct children only and returns the first one of type T in child order, or
// null if there is none. A view nested deeper is not found.
template <class T>
T* findChild(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}
} // namespace

/** The programmer views in the console's main window: the quick-select line opened by its command,
    the control pages in the lower tabs, the encoders reached by the "ui" script object. */
class MainWindowProgrammerTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // A skip in the base SetUp returns from that method alone, so the derived one has to stop
        // here itself. TearDown still runs then, and resetting the empty pointers does nothing.
        if (IsSkipped())
            return;
        main = std::make_unique<CMainComponent>(juce::File());
        window = std::make_unique<CTestWindow>(1200, 800);
        window->show(*main);
        pump(50);
        engine.clearAll();
        addProfile(1, 5, kRGBSpot);
        // Five channels per fixture: fixtures 1, 2 and 3 start at addresses 1, 6 and 11. The
        // channel numbers in the tests follow from this, so fixture 3's dimmer is channel 11.
        for (int id = 1; id <= 3; ++id)
            patch(id, 1, 1, 1 + (id - 1) * 5);
        pump(20);
    }

    void TearDown() override
    {
        // The window shows the component by reference and does not get ownership from `main`, so
        // it goes first, while the component still exists.
        window.reset();
        main.reset();
        ViewTest::TearDown();
    }

    // Hands the command straight to the main component, so no key mapping or menu takes part in
    // the test.
    void command(int id)
    {
        main->perform(juce::ApplicationCommandTarget::InvocationInfo(id));
    }

    static void runScript(const juce::String& code)
    {
        auto* scripts = CScriptEngine::sharedInstance();
        // Held for the whole run, so that code taking the same lock on another thread cannot use
        // the script engine in the middle of it.
        const juce::ScopedLock sl(scripts->getLock());
        scripts->javascriptEngine->execute(code); // every statement: evaluate stops after the first
    }

    // Null when the current tab holds something other than a CControlView, so callers assert the
    // result before using it. Fetch it again after a tab change.
    CControlView* shownPage()
    {
        auto& tabs = main->getControlTabs();
        return dynamic_cast<CControlView*>(tabs.getTabContentComponent(tabs.getCurrentTabIndex()));
    }

    std::unique_ptr<CMainComponent> main;
    std::unique_ptr<CTestWindow> window;
};

TEST_F(MainWindowProgrammerTest, SelectFixturesByNumberThenProgramThemFromTheControlsPage)
{
    auto* line = findChild<CCommandLineView>(*main);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());

    command(CCommandTable::kSelectFixtures);
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->getBounds().getCentre(), main->getLocalBounds().getCentre());
    line->getEditor().insertTextAtCaret("3=2");
    writeSnapshot(*window, "main-window-quick-select");
    uievents::pressKey(line->getEditor(), juce::KeyPress(juce::KeyPress::returnKey));
    // Return has two effects, hiding the line and switching to tab 1; waiting for both keeps the
    // selection check from running too early.
    ASSERT_TRUE(pumpUntil([&] { return !line->isVisible() && main->getControlTabs().getCurrentTabIndex() == 1; }));
    EXPECT_EQ(selection(), juce::Array<int>({ 3, 2 }));

    auto* controls = shownPage();
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return controls->getNumParameterViews() == 2; })); // dimmer and pan
    EXPECT_EQ(main->getShownEncoderCount(), 2);

    // Encoder 1 is the dimmer here. 0.5 * 255 = 127.5, rendered as 128 on channels 6 and 11
    // (fixtures 2 and 3); fixture 1 is not selected and stays at 0.
    runScript("ui.setParameterValue(1, 0.5);");
    ASSERT_TRUE(pumpUntil([&] { return engine.fixtures.get(2)->getValue("dimmer.dimmer")->getSourceType() == "programmer"; }));
    tick();
    EXPECT_EQ(channel(1, 6), 128);
    EXPECT_EQ(channel(1, 11), 128);
    EXPECT_EQ(channel(1, 1), 0);
    // This wait only lets the knob catch up for the snapshot; a timeout does not fail the test.
    pumpUntil([&] { return controls->getParameterView(1)->getKnob().getShownSource() == "programmer"; });
    writeSnapshot(*window, "main-window-controls");
}

TEST_F(MainWindowProgrammerTest, ScriptCallsTakeEffectInTheOrderMadeOnThePagesShownThen)
{
    // Fixture 1: dimmer on channel 1, pan on 2, red on 3. Encoder 1 is red on "Color", pan on
    // "Position" and the dimmer on "Dimmer".
    select({ 1 });
    auto& tabs = main->getControlTabs();
    ASSERT_TRUE(pumpUntil([&] { return tabs.getCurrentTabIndex() == 1; }));
    tabs.setCurrentTabIndex(4, true); // the operator shows "Color"
    ASSERT_TRUE(pumpUntil([&] { return main->getShownEncoderCount() == 3; }));

    // Script tabs count from 1 and tab indexes from 0, so control(4) shows index 3. Encoder 1
    // means red before the switch and pan after it: 0.2 * 255 = 51 on channel 3, 0.8 * 255 = 204
    // on channel 2.
    runScript("ui.setParameterValue(1, 0.2); ui.control(4); ui.setParameterValue(1, 0.8);");
    ASSERT_TRUE(pumpUntil([&] { return tabs.getCurrentTabIndex() == 3; })); // "Position"
    pump(20);
    tick();
    EXPECT_EQ(channel(1, 3), 51) << "red, set while \"Color\" was shown";
    EXPECT_EQ(channel(1, 2), 204) << "pan, set after the switch to \"Position\"";
    EXPECT_EQ(channel(1, 1), 0) << "the dimmer, on neither page";
    auto* position = shownPage();
    ASSERT_NE(position, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return position->getParameterView(1)->getKnob().getShownSource() == "programmer"; }));
    writeSnapshot(*window, "main-window-script-order");

    // A tab or workspace number out of range after a valid one leaves the valid one in effect.
    runScript("ui.control(3); ui.control(11); ui.setParameterValue(1, 0.4); ui.workspace(2); ui.workspace(5);");
    // Waits for any change rather than for index 1, then pumps on, so that a late effect of
    // workspace(5) would still show up in the checks below. The dimmer value is 0.4 * 255 = 102.
    ASSERT_TRUE(pumpUntil([&] { return main->getWorkspaceTabs().getCurrentTabIndex() != 0; }));
    pump(20);
    EXPECT_EQ(main->getWorkspaceTabs().getCurrentTabIndex(), 1); // "Settings"
    EXPECT_EQ(tabs.getCurrentTabIndex(), 2);                     // "Dimmer"
    tick();
    EXPECT_EQ(channel(1, 1), 102) << "the dimmer, set on \"Dimmer\"";
    EXPECT_EQ(channel(1, 2), 204) << "pan unchanged";
}

TEST_F(MainWindowProgrammerTest, TheColorTabShowsThePickerForRGBFixtures)
{
    select({ 1 });
    ASSERT_TRUE(pumpUntil([&] { return main->getControlTabs().getCurrentTabIndex() == 1; }));
    main->getControlTabs().setCurrentTabIndex(4); // "Color"
    auto* color = shownPage();
    ASSERT_NE(color, nullptr);
    // Red, green and blue; the dimmer and pan of the same fixture do not appear on this page.
    EXPECT_EQ(color->getNumParameterViews(), 3);
    ASSERT_NE(color->getColourPicker(), nullptr);
    pump(20);
    writeSnapshot(*window, "main-window-color");
}
