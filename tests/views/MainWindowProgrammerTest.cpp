#include "app/CCommandTable.h"
#include "app/CMainComponent.h"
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
        if (IsSkipped())
            return;
        main = std::make_unique<CMainComponent>(juce::File());
        window = std::make_unique<CTestWindow>(1200, 800);
        window->show(*main);
        pump(50);
        engine.clearAll();
        addProfile(1, 5, kRGBSpot);
        for (int id = 1; id <= 3; ++id)
            patch(id, 1, 1, 1 + (id - 1) * 5);
        pump(20);
    }

    void TearDown() override
    {
        window.reset();
        main.reset();
        ViewTest::TearDown();
    }

    void command(int id)
    {
        main->perform(juce::ApplicationCommandTarget::InvocationInfo(id));
    }

    static void runScript(const juce::String& code)
    {
        auto* scripts = CScriptEngine::sharedInstance();
        const juce::ScopedLock sl(scripts->getLock());
        scripts->javascriptEngine->evaluate(code);
    }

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
    ASSERT_TRUE(pumpUntil([&] { return !line->isVisible() && main->getControlTabs().getCurrentTabIndex() == 1; }));
    EXPECT_EQ(selection(), juce::Array<int>({ 3, 2 }));

    auto* controls = shownPage();
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return controls->getNumParameterViews() == 2; })); // dimmer and pan
    EXPECT_EQ(main->getShownEncoderCount(), 2);

    runScript("ui.setParameterValue(1, 0.5);");
    ASSERT_TRUE(pumpUntil([&] { return engine.fixtures.get(2)->getValue("dimmer.dimmer")->getSourceType() == "programmer"; }));
    tick();
    EXPECT_EQ(channel(1, 6), 128);
    EXPECT_EQ(channel(1, 11), 128);
    EXPECT_EQ(channel(1, 1), 0);
    pumpUntil([&] { return controls->getParameterView(1)->getKnob().getShownSource() == "programmer"; });
    writeSnapshot(*window, "main-window-controls");
}

TEST_F(MainWindowProgrammerTest, TheColorTabShowsThePickerForRGBFixtures)
{
    select({ 1 });
    ASSERT_TRUE(pumpUntil([&] { return main->getControlTabs().getCurrentTabIndex() == 1; }));
    main->getControlTabs().setCurrentTabIndex(4); // "Color"
    auto* color = shownPage();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->getNumParameterViews(), 3);
    ASSERT_NE(color->getColourPicker(), nullptr);
    pump(20);
    writeSnapshot(*window, "main-window-color");
}
