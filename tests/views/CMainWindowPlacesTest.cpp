/*
 * Runs the whole main component in a test window and checks that the executer strip and the main
 * executer sit in their places and respond there. Cue list 1 is given to executer 1 on page 2 and
 * to the main executer, and pressing Go has to play it. The key mappings come from a shared
 * command manager, so the test hooks them to its window and unhooks them at the end.
 */
#include "PlaybackViewTest.h"

#include "app/CMainComponent.h"
#include "app/CMainMenu.h"
#include "core/CSettings.h"
#include "platform/SettingsFolder.h"
#include "views/CCueListContentView.h"
#include "views/CExecuterCustomView.h"
#include "views/CMainExecuterView.h"

class MainWindowPlacesTest : public PlaybackViewTest
{
protected:
    std::unique_ptr<CMainComponent> main;

    void SetUp() override
    {
        PlaybackViewTest::SetUp();
        if (IsSkipped())
            return;
        // Removes the remembered project and default.dmx, so the component does not start from
        // what an earlier run left.
        CSettings::sharedInstance()->removeValue("project");
        SettingsFolder::get().getChildFile("default.dmx").deleteFile();
        main = std::make_unique<CMainComponent>(juce::File());
        pump();
    }

    void TearDown() override
    {
        // Destroyed before the base class tears down what its SetUp prepared for the component.
        main.reset();
        PlaybackViewTest::TearDown();
    }
};

TEST_F(MainWindowPlacesTest, TheStripAndTheMainExecuterFillTheirPlaces)
{
    auto& list = makeList(1, { 1.0f });
    executer(2, 1).setCueListID(1);
    engine.getMainExecuter()->setCueListID(1);

    CTestWindow window(1200, 800);
    window.show(*main, { 0, 0, 1200, 800 });
    // The keys reach the commands as the application wires them.
    auto& manager = CMainMenu::sharedInstace()->getCommandManager();
    manager.registerAllCommandsForTarget(main.get());
    manager.setFirstCommandTarget(main.get());
    window.addKeyListener(manager.getKeyMappings());
    auto* strip = dynamic_cast<CExecuterCustomView*>(main->getControlTabs().getTabContentComponent(0));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(dynamic_cast<CMainExecuterView*>(&main->getMainExecuterView()), nullptr);

    // The page keys page the strip.
    uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::pageUpKey));
    EXPECT_EQ(strip->getPage(), 2);
    EXPECT_EQ(main->getExecuterPage(), 2);
    // The identifier holds the page from bit 16 up and the number below: 2 x 65536 + 1 = 131073.
    EXPECT_EQ(strip->getViews()[0]->getIdentifier(), (2 << 16) | 1);
    deliver();
    writeSnapshot(*main, "MainWindowExecuters");

    // The main executer's Go in its place plays the list.
    uievents::click(static_cast<CMainExecuterView&>(main->getMainExecuterView()).getGoButton());
    EXPECT_EQ(list.currentCueIndex.load(), 0);

    // A cue table inside the main window shows its copy and paste on the HUD.
    CCueListContentView table;
    main->addAndMakeVisible(table);
    table.setBounds(0, 60, 900, 300);
    table.optionIndexChanged(1);
    table.getTable().selectRow(0);
    table.invoke(juce::ApplicationCommandTarget::InvocationInfo(CCueListContentView::kCommandCopy), false);
    pump();
    EXPECT_EQ(main->getHUDLabel().getText(), "Cue Copied");
    table.invoke(juce::ApplicationCommandTarget::InvocationInfo(CCueListContentView::kCommandPaste), false);
    pump();
    EXPECT_EQ(main->getHUDLabel().getText(), "Cue Pasted");
    EXPECT_EQ(list.cues.size(), 2);
    main->removeChildComponent(&table);
    window.removeKeyListener(manager.getKeyMappings());
    // The command manager is shared and outlives this test, while main is destroyed in TearDown,
    // so the target must not be left pointing at it.
    manager.setFirstCommandTarget(nullptr);
}
