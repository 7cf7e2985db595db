/*
 * Runs the console's main component against the shared engine and settings, from start-up and
 * project loading to keys, tabs, masters, status texts and window placement. Each case gets a
 * component built on the default project, then changes the engine, the session or a control and
 * reads the result from the visible widgets. Much of the display is refreshed through the message
 * queue, so a case calls pump or pumpUntil before it looks. Project loads through openProject run
 * on a worker first and need waitForWorker before the pumping. Some cases replace the component to
 * try another start.
 */
#include "app/CMainComponent.h"

#include "app/CCommandTable.h"
#include "app/CMainMenu.h"
#include "app/CSettingsView.h"
#include "app/CTabbedView.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"
#include "core/CSettings.h"
#include "fixtures/CParameterTypes.h"
#include "fixtures/CParameterValue.h"
#include "platform/SettingsFolder.h"
#include "views/CCueListContentView.h"
#include "views/CFixtureView.h"
#include "support/ui/UITest.h"

#include <atomic>
#include <future>
#include <thread>

namespace
{
// Builds the text of a minimal project. The first argument is pasted in as raw JSON members, so it
// must hold at least one "key": value pair and may hold several, joined by commas; the second is
// the zero-based index of the workspace to select.
juce::String project(const juce::String& workspaces, int current = 0)
{
    return R"({"cookie": "kelvadmx", "version": 198145, "window": "10 10 1160 810", )" + workspaces
           + R"(, "currentWorkspace": )" + juce::String(current) + "}";
}

/** Patches `count` one-channel dimmers and three-channel RGB fixtures, IDs from 1. */
void patchFixtures(CEngine& engine, int count)
{
    // One profile serves each fixture: the dimmer is on channel 1 and red, green and blue are on 2
    // to 4. The start value grows by that footprint of 4, giving 1, 5, 9 and so on, so neighbours
    // do not overlap.
    auto* profile = new CProfile();
    profile->load(juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "T", "model": "DimRGB",
        "footprint": 4, "parameters": [{"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2},
        {"type": "color.green", "channel": 3}, {"type": "color.blue", "channel": 4}]})"));
    profile->setID(1);
    engine.addProfile(profile);
    for (int i = 0; i < count; ++i)
        engine.addFixture(new CFixture(i + 1, 1, 1, (uint16_t) (1 + i * 4), -1));
}
}

// Gives each case a fresh main component over an engine that is shared by the whole process. State
// that a case leaves in the engine would be seen by the next one, so TearDown puts the programmer
// and the blackout back.
class CMainComponentTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here. The main component then stays null, which TearDown can cope with.
        if (IsSkipped())
            return;
        // A component made with an empty File opens the project remembered in the settings.
        // Removing that entry and the default file makes the start the same whatever ran before.
        CSettings::sharedInstance()->removeValue("project");
        SettingsFolder::get().getChildFile("default.dmx").deleteFile();
        main = std::make_unique<CMainComponent>(juce::File());
        pump();
    }

    void TearDown() override
    {
        // The component goes first, so that the resets below no longer reach any of its views.
        main.reset();
        auto& programmer = CEngine::sharedInstance()->programmer;
        programmer.clearSelection();
        programmer.storedSelection.clear();
        programmer.fanMode = 0;
        programmer.highlight = false;
        CEngine::sharedInstance()->blackOut = false;
        UITest::TearDown();
    }

    juce::StringArray workspaceTabNames()
    {
        return main->getWorkspaceTabs().getTabNames();
    }

    CEngine& engine = *CEngine::sharedInstance();
    // Held by pointer so that a case can destroy the component early or build it again with
    // another start project.
    std::unique_ptr<CMainComponent> main;
};

TEST_F(CMainComponentTest, StartsWithTheDefaultProjectLaidOutAsTheScreenIs)
{
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "workspace", "Settings" }));
    EXPECT_EQ(main->getWorkspaceTabs().getCurrentTabIndex(), 0);
    EXPECT_EQ(main->getControlTabs().getTabNames(),
              juce::StringArray({ "Executers", "Controls", "Dimmer", "Position", "Color", "Focus", "Gobo", "Beam",
                                  "Shape", "Control" }));

    // The rectangles below hold only for this size, so a different one ends the case here instead
    // of giving a row of misleading failures.
    ASSERT_EQ(main->getWidth(), 1200);
    ASSERT_EQ(main->getHeight(), 800);
    // The upper part ends at 565 and the lower one starts at 567, leaving a 2-pixel gap; the same
    // gap separates the control tabs, ending at 965, from the executers at 967. The executers end
    // at 770, where the 30-pixel status line begins.
    EXPECT_EQ(main->getWorkspaceTabs().getBounds(), juce::Rectangle<int>(0, 0, 1200, 565));
    EXPECT_EQ(main->getControlTabs().getBounds(), juce::Rectangle<int>(0, 567, 965, 233));
    EXPECT_EQ(main->getMainExecuterView().getBounds(), juce::Rectangle<int>(967, 567, 233, 203));
    EXPECT_EQ(main->getStatusLabel().getBounds(), juce::Rectangle<int>(1000, 770, 200, 30));
    // Centred across the window, (1200 - 250) / 2 = 475, with its lower edge at 557, 8 pixels
    // above the end of the workspace area.
    EXPECT_EQ(main->getHUDLabel().getBounds(), juce::Rectangle<int>(475, 507, 250, 50));
    EXPECT_EQ(main->getMasterDimmerSlider().getBounds(), juce::Rectangle<int>(1140, 5, 55, 25));
    EXPECT_EQ(main->getMasterSpeedSlider().getBounds(), juce::Rectangle<int>(1040, 5, 55, 25));
    EXPECT_FALSE(main->getHUDLabel().isVisible());
    EXPECT_EQ(main->getMasterDimmerSlider().getValue(), 100.0);
    EXPECT_EQ(main->getMasterSpeedSlider().getValue(), 60.0);

    auto* workspace = dynamic_cast<CWorkSpaceView*>(main->getWorkspaceTabs().getTabContentComponent(0));
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->getPanels().size(), 4);
    writeSnapshot(*main, "MainComponent");
}

TEST_F(CMainComponentTest, AStartProjectThatCannotBeLoadedStartsAsAFirstStartWithSettingsAndKeys)
{
    // SetUp has already started a component on the default project. It is removed before the
    // settings and files are arranged, because the start project is read when the component is
    // constructed.
    main.reset();
    const auto folder = juce::File::createTempFile("damaged");
    folder.createDirectory();
    const auto damaged = folder.getChildFile("show.dmx");
    // The text breaks off after a key, so it is not valid JSON, although the cookie and version in
    // front of it look right.
    const juce::String damagedText = "{\"cookie\": \"kelvadmx\", \"version\": 198145, \"fixtures\": ";
    damaged.replaceWithText(damagedText);
    CSettings::sharedInstance()->setValue("project", damaged.getFullPathName());
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    // Without a default file, the start has to write a new one, which is compared with the
    // template text further down.
    defaultFile.deleteFile();

    main = std::make_unique<CMainComponent>(juce::File());
    CTestWindow window(1200, 800);
    window.show(*main, { 0, 0, 1200, 800 });
    // The box is not up yet when the constructor returns, so the message loop has to run until it
    // appears.
    EXPECT_TRUE(pumpUntil([&] { return dialogs.messages().size() > 0; }));
    // The message names the show and what opened in its place; the next start tries the show again.
    EXPECT_EQ(dialogs.messages(),
              juce::StringArray("KelvaDMX: Unable to load the project " + damaged.getFullPathName().quoted()
                                + ".\nThe file is not a JSON object.\n\nThe project "
                                + defaultFile.getFullPathName().quoted() + " opened instead. The next start tries "
                                + damaged.getFullPathName().quoted() + " again."))
        << dialogs.messages().joinIntoString("\n");
    // The setting still names the damaged show, which is what the message promises for the next
    // start.
    EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), damaged.getFullPathName());

    // The default project's workspace and the Settings tab, reached by F12 as always.
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "workspace", "Settings" }));
    auto* workspace = dynamic_cast<CWorkSpaceView*>(main->getWorkspaceTabs().getTabContentComponent(0));
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->getPanels().size(), 4);
    auto& manager = CMainMenu::sharedInstace()->getCommandManager();
    manager.registerAllCommandsForTarget(main.get());
    manager.setFirstCommandTarget(main.get());
    // The key mappings are a KeyListener: the window passes its keys to them, and the manager
    // looks up the command and calls the first target.
    window.addKeyListener(manager.getKeyMappings());
    uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::F12Key));
    pump();
    EXPECT_EQ(main->getWorkspaceTabs().getCurrentTabIndex(), 1);
    // The command manager outlives both the window and the component, so the listener and the
    // target are taken back before either goes.
    window.removeKeyListener(manager.getKeyMappings());
    manager.setFirstCommandTarget(nullptr);
    writeSnapshot(*main, "MainComponent-after-a-damaged-start-project");

    EXPECT_EQ(defaultFile.loadFileAsString(), CProjectFile::getTemplateText());
    EXPECT_EQ(main->getSession().getProjectFile(), defaultFile);
    // The unreadable file must be left as it was; a start that saved over it would destroy the
    // operator's show.
    EXPECT_EQ(damaged.loadFileAsString(), damagedText);
    main.reset();
    folder.deleteRecursively();
}

TEST_F(CMainComponentTest, WorkspaceRecordsBecomeTabsAndEveryLoadBuildsANewSettingsView)
{
    auto& session = main->getSession();
    auto* firstSettings = main->getWorkspaceTabs().getTabContentComponent(1);

    // Three workspaces take tabs 0 to 2 and Settings follows them as tab 3. An empty name is shown
    // as "Workspace", and the index 2 selects "C".
    ASSERT_TRUE(session.load(juce::JSON::parse(project(R"("workspace": [{"name": "A"}, {"name": ""}, {"name": "C"}])", 2))));
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "A", "Workspace", "C", "Settings" }));
    EXPECT_EQ(main->getWorkspaceTabs().getCurrentTabIndex(), 2);
    EXPECT_NE(dynamic_cast<CSettingsView*>(main->getWorkspaceTabs().getTabContentComponent(3)), nullptr);
    EXPECT_NE(main->getWorkspaceTabs().getTabContentComponent(3), firstSettings);
    // Building tabs during a load must not count as an edit, or each opened project would at once
    // appear to need saving.
    EXPECT_FALSE(engine.projectModified.load());

    // An empty list and a missing key differ: the first gives a placeholder tab, the second leaves
    // only Settings.
    ASSERT_TRUE(session.load(juce::JSON::parse(project(R"("workspace": [])"))));
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "Workspace Missing", "Settings" }));
    ASSERT_TRUE(session.load(juce::JSON::parse(project(R"("nothing": 0)"))));
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "Settings" }));

    // Saved and read again: the same tabs, names and selection.
    ASSERT_TRUE(session.load(juce::JSON::parse(project(R"("workspace": [{"name": "X", "panel": [{"type": "", "option": 0, "bounds": "5 6 300 200"}]}, {"name": "Y"}])", 1))));
    const auto ui = main->collectUIState();
    EXPECT_EQ(ui.currentWorkspace, 1);
    // The count is two although three tabs are open: the Settings tab is not part of the saved
    // state.
    ASSERT_EQ(ui.workspaces.size(), 2);
    EXPECT_EQ(ui.workspaces[0]["name"].toString(), "X");
    EXPECT_EQ(ui.workspaces[0]["panel"][0]["bounds"].toString(), "5 6 300 200");
}

TEST_F(CMainComponentTest, XmlTextsOfAProjectNestedTooDeeplyAreIgnoredAndTheConsoleGoesOn)
{
    // The audio setup and the table headers are XML inside JSON strings: the file nests only two
    // levels, yet JUCE's reader would descend once per element on the message thread.
    const int levels = 30000;
    // Wraps the nested elements in the given root and makes its closing tag by replacing "<" with
    // "</". The text is well formed, so only its depth can be the reason for refusing it.
    auto nested = [&](const juce::String& root) {
        return root + juce::String::repeatedString("<a>", levels) + juce::String::repeatedString("</a>", levels)
               + root.replace("<", "</");
    };
    // Puts the same deep text into the audio setup and into the header of two panels.
    // JSON::toString quotes and escapes it, so that it arrives as a plain string value.
    auto deepProject = [&](const juce::String& name) {
        const auto header = juce::JSON::toString(nested("<TABLELAYOUT>"));
        return project(R"("audio": )" + juce::JSON::toString(nested("<DEVICESETUP>")) + R"(, "workspace": [{"name": ")"
                       + name + R"(", "panel": [{"type": "fixture", "option": 0, "bounds": "0 0 400 300", "header": )"
                       + header + R"(}, {"type": "cuelistcontent", "option": 0, "bounds": "0 300 400 200", "header": )"
                       + header + "}]}]");
    };
    const auto folder = juce::File::createTempFile("deepxml");
    folder.createDirectory();
    const auto startFile = folder.getChildFile("start.dmx");
    const auto handedOver = folder.getChildFile("handed-over.dmx");
    ASSERT_TRUE(startFile.replaceWithText(deepProject("start")));
    ASSERT_TRUE(handedOver.replaceWithText(deepProject("handed over")));

    // Only the headers' default layouts are kept; the rest of the project loads.
    auto expectDefaultHeaders = [&] {
        auto* workspace = dynamic_cast<CWorkSpaceView*>(main->getWorkspaceTabs().getTabContentComponent(0));
        ASSERT_NE(workspace, nullptr);
        const auto panels = workspace->getPanels();
        ASSERT_EQ(panels.size(), 2);
        auto* fixtures = dynamic_cast<CFixtureView*>(panels[0]->getContent());
        auto* cues = dynamic_cast<CCueListContentView*>(panels[1]->getContent());
        ASSERT_NE(fixtures, nullptr);
        ASSERT_NE(cues, nullptr);
        // Compared with a newly made view instead of a fixed text, so a change to the default
        // columns needs no change here.
        EXPECT_EQ(fixtures->getTable().getHeader().toString(), CFixtureView().getTable().getHeader().toString());
        EXPECT_EQ(cues->getTable().getHeader().toString(), CCueListContentView().getTable().getHeader().toString());
    };

    // As the start project.
    main = std::make_unique<CMainComponent>(startFile);
    pump();
    EXPECT_EQ(workspaceTabNames(), juce::StringArray({ "start", "Settings" }));
    EXPECT_EQ(main->getSession().getProjectFile(), startFile);
    expectDefaultHeaders();

    // Handed to the running console by a second launch.
    main->openProject(handedOver);
    // The worker has to finish reading first; the tabs are then built on the message thread, so
    // the loop must run until the new name appears.
    ASSERT_TRUE(main->getSession().waitForWorker(20000));
    ASSERT_TRUE(pumpUntil([&] { return workspaceTabNames()[0] == "handed over"; }));
    EXPECT_EQ(main->getSession().getProjectFile(), handedOver);
    expectDefaultHeaders();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().joinIntoString("\n");

    main.reset();
    folder.deleteRecursively();
}

TEST_F(CMainComponentTest, SelectionSwitchesTheLowerTabsAndRemembersTheLastControlTab)
{
    patchFixtures(engine, 3);
    pump();
    auto& programmer = engine.programmer;
    auto& tabs = main->getControlTabs();
    // 0 stands for no control tab chosen yet, since tab 0 is "Executers" and not a control tab.
    EXPECT_EQ(main->getLastControlTab(), 0);

    programmer.addSelection(1);
    pump();
    EXPECT_EQ(tabs.getCurrentTabIndex(), 1); // "Controls" when no control tab was chosen

    tabs.setCurrentTabIndex(4, true); // the operator picks "Color"
    pump();
    // Emptying the selection brings "Executers" to the front without counting as a choice, so the
    // remembered 4 survives and the next selection returns to it.
    programmer.clearSelection();
    pump();
    EXPECT_EQ(tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ(main->getLastControlTab(), 4); // kept
    programmer.addSelection(2);
    pump();
    EXPECT_EQ(tabs.getCurrentTabIndex(), 4);

    // The same tab change as before, but with fixtures selected it counts as the operator's choice
    // and the remembered tab is dropped. The next selection therefore opens "Controls", 1, and not
    // "Color", 4.
    tabs.setCurrentTabIndex(0, true); // "Executers" clicked while fixtures stay selected
    pump();
    programmer.addSelection(3);
    pump();
    EXPECT_EQ(tabs.getCurrentTabIndex(), 1);
}

TEST_F(CMainComponentTest, CategoryTabsTurnRedForTheLastSelectedFixturesProgrammerValues)
{
    patchFixtures(engine, 2);
    auto& programmer = engine.programmer;
    auto& bar = main->getControlTabs().getTabbedButtonBar();
    programmer.addSelection(1);
    programmer.setValue(0.5f, kParameterType_Dimmer_Dimmer);
    pump();
    // The button's name is the message to the look, which draws the text of a tab named "red" in
    // red. The visible text does not change.
    EXPECT_EQ(bar.getTabButton(2)->getName(), "red"); // "Dimmer"
    EXPECT_EQ(bar.getTabButton(4)->getName(), "");    // "Color"

    // Fixture 2 is last in the selection and has no programmer values: every tab is plain.
    programmer.addSelection(2);
    pump();
    // Tabs 2 to 9 are the parameter categories. A plain one has an empty name, whereas "Controls"
    // keeps the name it got when the tab was added.
    for (int tab = 2; tab < 10; ++tab)
        EXPECT_EQ(bar.getTabButton(tab)->getName(), "") << tab;
    EXPECT_EQ(bar.getTabButton(1)->getName(), "Controls"); // never coloured
}

TEST_F(CMainComponentTest, MastersFollowTheEngineAndGMTurnsRedWhenDark)
{
    auto& dimmer = main->getMasterDimmerSlider();
    auto gmColour = [&] { return main->getMasterDimmerLabel().findColour(juce::Label::textColourId).getARGB(); };
    EXPECT_EQ(gmColour(), 0xfff8fafbu);

    // The synchronous notification runs the slider's handler before setValue returns, so the
    // engine and the colour can be read without pumping.
    dimmer.setValue(0.0, juce::sendNotificationSync);
    EXPECT_EQ(engine.masterDimmer.load(), 0.0f);
    EXPECT_EQ(gmColour(), 0xffff3b30u);
    // The dimmer slider counts in percent and the engine from 0 to 1, so 40 becomes 0.4. The speed
    // slider below passes its number on unchanged.
    dimmer.setValue(40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.4f);
    EXPECT_EQ(gmColour(), 0xfff8fafbu);

    main->getMasterSpeedSlider().setValue(120.0, juce::sendNotificationSync);
    EXPECT_EQ(engine.masterSpeed.load(), 120.0f);

    engine.setMasterDimmer(0.75f, nullptr);
    engine.setMasterSpeed(90.0f, nullptr);
    // The other direction needs the message loop: changes made in the engine reach the sliders
    // only once it has run.
    pump();
    EXPECT_DOUBLE_EQ(dimmer.getValue(), 75.0);
    EXPECT_DOUBLE_EQ(main->getMasterSpeedSlider().getValue(), 90.0);

    // Blackout from a script: the status line at once, GM only at the next master news.
    engine.toggleBlackOut();
    pump();
    EXPECT_EQ(main->getStatusLabel().getText(), "B.O.");
    EXPECT_EQ(gmColour(), 0xfff8fafbu);
    // The level is 0.75 already, yet sending it again is enough to refresh the colour. GM then
    // turns red at 75 percent, because a blackout counts as dark too.
    engine.setMasterDimmer(0.75f, nullptr);
    pump();
    EXPECT_EQ(gmColour(), 0xffff3b30u);
}

TEST_F(CMainComponentTest, StatusLineJoinsFanSteppingHighlightAndBlackout)
{
    auto& programmer = engine.programmer;
    // These fields are written directly and nobody is told, so the status line has to be updated
    // by hand below.
    programmer.fanMode = 2;
    for (int id = 1; id <= 7; ++id)
        programmer.storedSelection.add(id);
    // Zero-based: index 2 of seven stored fixtures is shown as "3/7".
    programmer.subSelectionIndex = 2;
    programmer.highlight = true;
    engine.blackOut = true;
    main->updateStatusLine();
    EXPECT_EQ(main->getStatusLabel().getText(), "Fan< | 3/7 | Highlight | B.O.");

    engine.blackOut = false;
    programmer.highlight = false;
    programmer.storedSelection.clear();
    programmer.fanMode = 4;
    main->updateStatusLine();
    // Parts that do not apply vanish together with their separator, and with none left the line is
    // empty.
    EXPECT_EQ(main->getStatusLabel().getText(), "Fan<>");
    programmer.fanMode = 0;
    main->updateStatusLine();
    EXPECT_EQ(main->getStatusLabel().getText(), "");
}

TEST_F(CMainComponentTest, HUDShowsTextsFromAnyThreadUntilItsTimerHidesIt)
{
    std::thread worker([this] { main->showHUD("Loading project x.dmx"); });
    // After the join the call is known to be complete, so a label that is still hidden proves that
    // the text was posted and not set from the worker.
    worker.join();
    auto& hud = main->getHUDLabel();
    EXPECT_FALSE(hud.isVisible()); // posted
    pump();
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.getText(), "Loading project x.dmx");
    // The alpha 0xbf is 191 of 255, so the workspace shows through by about a quarter.
    EXPECT_EQ(hud.findColour(juce::Label::backgroundColourId).getARGB(), 0xbf1c252cu);

    main->showHUD("");
    pump();
    // An empty text still shows the label; hiding is left to the timer.
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.getText(), "");

    // Called directly, so the case need not wait for the real delay.
    main->timerCallback(CMainComponent::kHUDTimerID);
    pump();
    EXPECT_FALSE(hud.isVisible());
    main->timerCallback(CMainComponent::kHUDTimerID); // hidden: nothing changes
    pump();
    EXPECT_FALSE(hud.isVisible());

    // A HUD text that arrives after the window's content is gone does nothing.
    main->showHUD("late");
    main.reset();
    pump();
}

TEST_F(CMainComponentTest, KeysInvokeTheCommandsThroughTheCommandManager)
{
    CTestWindow window(1200, 800);
    window.show(*main, { 0, 0, 1200, 800 });
    auto& manager = CMainMenu::sharedInstace()->getCommandManager();
    manager.registerAllCommandsForTarget(main.get());
    manager.setFirstCommandTarget(main.get());
    window.addKeyListener(manager.getKeyMappings());

    ASSERT_TRUE(main->getSession().load(juce::JSON::parse(project(R"("workspace": [{"name": "A"}, {"name": "B"}, {"name": "C"}])"))));
    struct Case { juce::KeyPress key; int workspaceTab; int controlTab; };
    // The rows build on each other, as each names both tab indexes expected after its key. F4
    // leaves the 2 set by F3, and the Alt keys move only the lower tabs: Alt+F3 goes to index 2
    // and Alt+F8 to 7.
    const Case cases[] = {
        { juce::KeyPress(juce::KeyPress::F3Key), 2, 0 },
        { juce::KeyPress(juce::KeyPress::F4Key), 2, 0 },   // no fourth workspace: nothing
        { juce::KeyPress(juce::KeyPress::F12Key), 3, 0 },  // Settings
        { juce::KeyPress(juce::KeyPress::F1Key), 0, 0 },
        { juce::KeyPress(juce::KeyPress::F3Key, juce::ModifierKeys::altModifier, 0), 0, 2 },
        { juce::KeyPress(juce::KeyPress::F8Key, juce::ModifierKeys::altModifier, 0), 0, 7 },
    };
    for (const auto& c : cases)
    {
        uievents::pressKey(*main, c.key);
        pump();
        EXPECT_EQ(main->getWorkspaceTabs().getCurrentTabIndex(), c.workspaceTab) << c.key.getTextDescription();
        EXPECT_EQ(main->getControlTabs().getCurrentTabIndex(), c.controlTab) << c.key.getTextDescription();
    }

    // Black Out: ticked in the menu while on, and GM turns red at once.
    uievents::pressKey(*main, juce::KeyPress('b', juce::ModifierKeys::commandModifier, 0));
    pump();
    EXPECT_TRUE(engine.blackOut.load());
    EXPECT_EQ(main->getMasterDimmerLabel().findColour(juce::Label::textColourId).getARGB(), 0xffff3b30u);
    juce::ApplicationCommandInfo info(CCommandTable::kBlackOut);
    // The command manager asks the target for this information, so the tick has to be worked out
    // from the blackout state on each call.
    main->getCommandInfo(CCommandTable::kBlackOut, info);
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isTicked, 0);
    uievents::pressKey(*main, juce::KeyPress('b', juce::ModifierKeys::commandModifier, 0));
    pump();
    EXPECT_FALSE(engine.blackOut.load());

    // Pages stop at 1 and 20.
    uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::pageDownKey));
    EXPECT_EQ(main->getExecuterPage(), 1);
    // From page 1, 19 presses reach page 20; the other 6 must change nothing.
    for (int i = 0; i < 25; ++i)
        uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::pageUpKey));
    EXPECT_EQ(main->getExecuterPage(), 20);

    // "Go" shows its HUD; "Off" shows none.
    uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::spaceKey));
    pump();
    EXPECT_EQ(main->getHUDLabel().getText(), "Go");
    // "Go" is wiped by hand, so an empty label afterwards proves that "Off" wrote no text of its
    // own.
    main->getHUDLabel().setText({}, juce::dontSendNotification);
    uievents::pressKey(*main, juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, 0));
    pump();
    EXPECT_EQ(main->getHUDLabel().getText(), "");

    // Dimmer keys program the selection.
    patchFixtures(engine, 1);
    engine.programmer.addSelection(1);
    uievents::pressKey(*main, juce::KeyPress('=', 0, 0));
    // The value is fetched once and read again after the next key: that key must change the same
    // object, going down by 0.05 from 1.0 to 0.95.
    auto value = engine.fixtures.get(1)->getValue(kParameterType_Dimmer_Dimmer);
    ASSERT_NE(value.get(), nullptr);
    EXPECT_FLOAT_EQ(value->getNominalValue(), 1.0f);
    uievents::pressKey(*main, juce::KeyPress('-', juce::ModifierKeys::commandModifier, 0));
    EXPECT_FLOAT_EQ(value->getNominalValue(), 0.95f);
    // The value itself is there as soon as the key is handled, but the tab is recoloured only when
    // the message loop runs.
    pump();
    EXPECT_EQ(main->getControlTabs().getTabbedButtonBar().getTabButton(2)->getName(), "red");
    window.removeKeyListener(manager.getKeyMappings());
    manager.setFirstCommandTarget(nullptr);
    writeSnapshot(*main, "MainComponentWithSelection");
}

TEST_F(CMainComponentTest, SettingsViewListsItsRowsAndBuildsAFreshPageForEachChoice)
{
    auto* settings = dynamic_cast<CSettingsView*>(main->getWorkspaceTabs().getTabContentComponent(1));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getNumRows(), 10);
    juce::StringArray rows;
    for (int r = 0; r < 10; ++r)
        rows.add(CSettingsView::getRowName(r));
    EXPECT_EQ(rows.joinIntoString(","),
              "General,Fixtures,Profiles,Playback Controller,MIDI Controllers,Mobile,sACN,Artnet,Serial,Bluetooth");
    EXPECT_EQ(settings->getRowList().getSelectedRow(), 0);
    EXPECT_EQ(settings->getRowList().getRowHeight(), 30);

    settings->setSize(900, 500);
    auto* general = settings->getCurrentPage();
    ASSERT_NE(general, nullptr);
    // The list keeps a 10-pixel margin. The page starts 20 pixels to the right of it, at 10 + 200
    // + 20 = 230, and gets the rest up to the right margin, 900 - 230 - 10 = 660.
    EXPECT_EQ(settings->getRowList().getBounds(), juce::Rectangle<int>(10, 10, 200, 480));
    EXPECT_EQ(general->getBounds(), juce::Rectangle<int>(230, 10, 660, 480));

    // A SafePointer turns null when its component is deleted, so it can show that a page is gone
    // where a plain pointer would dangle.
    juce::Component::SafePointer<juce::Component> first(general);
    settings->getRowList().selectRow(7);
    EXPECT_EQ(first.getComponent(), nullptr); // the page shown before is gone
    juce::Component::SafePointer<juce::Component> artnet(settings->getCurrentPage());
    // Selecting the row that is already selected would be no change, so another row is visited in
    // between.
    settings->getRowList().selectRow(6);
    settings->getRowList().selectRow(7);
    EXPECT_EQ(artnet.getComponent(), nullptr);
    EXPECT_NE(settings->getCurrentPage(), nullptr);

    auto* page = settings->getCurrentPage();
    settings->selectedRowsChanged(-1); // no selection: the page stays
    EXPECT_EQ(settings->getCurrentPage(), page);

    // 200 - 230 - 10 would give a width of -40; the page ends up with 0.
    settings->setSize(200, 300); // narrow: the page may get no width, the list keeps 200
    EXPECT_EQ(settings->getRowList().getWidth(), 200);
    EXPECT_EQ(page->getWidth(), 0);
    settings->setSize(900, 500);
    writeSnapshot(*settings, "SettingsView");
}

TEST_F(CMainComponentTest, AWindowSavedOnALargerScreenIsBroughtInsideTheDisplay)
{
    juce::DocumentWindow window("KelvaDMX", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar(true);
    window.setResizable(true, true);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Sticks out on each side: 300 to the left, 200 at the top, and 100 to the right and at the
    // bottom, since the extra 400 and 300 exceed the shifts.
    window.setBounds(area.getX() - 300, area.getY() - 200, area.getWidth() + 400, area.getHeight() + 300);
    CMainComponent::keepOnScreen(window);
    EXPECT_TRUE(area.contains(window.getBounds())) << window.getBounds().toString() << " in " << area.toString();

    window.setBounds(area.getX() + 10, area.getY() + 10, 300, 200); // already inside: untouched
    CMainComponent::keepOnScreen(window);
    EXPECT_EQ(window.getBounds(), juce::Rectangle<int>(area.getX() + 10, area.getY() + 10, 300, 200));
}

TEST_F(CMainComponentTest, RecolouringTheTabsForAThousandSelectedNeverWaitsForTheFixtureList)
{
    // Only the last existing fixture of the selection decides the tab names, and it is read without
    // the fixture list's lock, which the render needs while it walks the show.
    patchFixtures(engine, 1000);
    auto& programmer = engine.programmer;
    // Only fixture 1000 carries a programmer value: its tab turns red, the others stay plain.
    programmer.addSelection(1000, false);
    programmer.setValue(1.0f, kParameterType_Dimmer_Dimmer);
    // Clearing the selection does not remove programmer values, so fixture 1000 keeps its dimmer
    // while the large selection is built.
    programmer.clearSelection();
    for (int id = 1; id <= 1000; ++id)
        programmer.addSelection(id, false);
    programmer.addSelection(1001, false); // not patched: the last existing one decides
    pump();

    std::atomic<bool> held { false }, released { false };
    std::promise<void> letGo;
    // The lock is taken on another thread because a JUCE CriticalSection can be entered again by
    // the thread that holds it; held here, it would not stop the recolouring.
    std::thread holder([&] {
        {
            const juce::ScopedLock fl(engine.fixtures.objects.getLock());
            held = true;
            // The limit of 3 seconds keeps a failure from hanging: recolouring that needs the lock
            // gets it after that time, and by then the holder sets released.
            letGo.get_future().wait_for(std::chrono::seconds(3));
        }
        released = true;
    });
    // The recolouring must not start before the lock is really held, or it would pass without
    // meeting it.
    while (!held)
        std::this_thread::yield();
    main->updateControlTabsColor();
    // Read before the holder is let go. If released is still false here, the recolouring finished
    // while the lock was held.
    const bool waited = released.load();
    letGo.set_value();
    holder.join();
    EXPECT_FALSE(waited) << "the recolouring waited for the fixture list";

    auto& bar = main->getControlTabs().getTabbedButtonBar();
    EXPECT_EQ(bar.getTabButton(2)->getName(), "red"); // "Dimmer"
    EXPECT_EQ(bar.getTabButton(4)->getName(), "");    // "Color"
    programmer.clearSelection();
    // One call may not clear everything, so it is repeated until it reports false.
    while (programmer.clear())
        ;
}

TEST_F(CMainComponentTest, TheWindowIsPlacedWithItsFrameInsideTheUserArea)
{
    // placeInside works on the content bounds, which leave out the frame, so the frame has to be
    // added again before comparing with the display.
    const juce::Rectangle<int> area(0, 0, 1280, 800);
    const juce::BorderSize<int> frame(28, 2, 2, 2); // title bar and borders
    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds, expected;
    };
    const Case cases[] = {
        { "at the top: moved down by the title bar", { 100, 0, 800, 600 }, { 100, 28, 800, 600 } },
        { "taller than the display: shrunk to fit with its frame", { 60, -5, 1160, 810 }, { 60, 28, 1160, 770 } },
        { "wider and off to the left", { -50, 100, 1400, 500 }, { 2, 100, 1276, 500 } },
        { "already inside with its frame: untouched", { 10, 40, 300, 200 }, { 10, 40, 300, 200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto placed = CMainComponent::placeInside(c.bounds, frame, area);
        EXPECT_EQ(placed, c.expected) << placed.toString();
        EXPECT_TRUE(area.contains(frame.addedTo(placed)));
    }
    EXPECT_EQ(CMainComponent::placeInside({ 0, 0, 400, 300 }, {}, area), juce::Rectangle<int>(0, 0, 400, 300))
        << "no frame (no window manager): the content alone";

    // A real window: once shown (and framed, where a window manager runs), its frame is inside.
    juce::DocumentWindow window("KelvaDMX", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar(true);
    window.setResizable(true, true);
    const auto user = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.setBounds(user.getX() + 40, user.getY(), 600, user.getHeight());
    window.setVisible(true);
    CMainComponent::keepOnScreenWhenFramed(window);
    // Reports an empty frame while there is no peer or the window manager has not told the size.
    auto frameOf = [&] {
        auto* peer = window.getPeer();
        const auto known = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
        return known ? *known : juce::BorderSize<int>();
    };
    // The result is ignored on purpose: without a window manager the title bar stays 0, the wait
    // runs out after 1.5 seconds, and the check below then applies to the content alone.
    pumpUntil([&] { return frameOf().getTop() > 0 && user.contains(frameOf().addedTo(window.getBounds())); }, 1500);
    EXPECT_TRUE(user.contains(frameOf().addedTo(window.getBounds())))
        << window.getBounds().toString() << " with a title bar of " << frameOf().getTop() << " in " << user.toString();
}

TEST_F(CMainComponentTest, AWindowStateFromAFileIsPlacedInsideADisplayBeforeItIsRestored)
{
    const juce::Array<juce::Rectangle<int>> areas(juce::Rectangle<int>(0, 0, 1280, 800),
                                                   juce::Rectangle<int>(1280, 0, 800, 600)); // primary first
    struct Case
    {
        const char* name;
        const char* state;
        const char* expected;
    };
    // A state is an optional "fs" for full screen, then x, y, width and height, then optionally
    // "frame" with top, left, bottom and right. Text that gives no usable rectangle yields an
    // empty string, meaning that nothing is restored.
    const Case cases[] = {
        { "inside: as saved", "100 45 1160 750", "100 45 1160 750" },
        { "on the second display: stays there", "1400 100 600 400 frame 28 2 2 2", "1400 100 600 400 frame 28 2 2 2" },
        { "mostly on the second display: moved into it", "1900 -50 600 400", "1480 0 600 400" },
        { "a hundred thousand pixels, on no display: the primary", "100000 100000 100000 100000", "0 0 1280 800" },
        { "past the int range", "0 0 2147483648 2147483648", "0 0 1280 800" },
        { "far off to the left and up", "-99999999999 -2147483649 500 300", "0 0 500 300" },
        { "full screen keeps its mark", "fs 0 0 100000 100000", "fs 0 0 1280 800" },
        { "a frame of absurd size is clamped", "10 10 400 300 frame 99999 -5 99999 99999",
          "10 128 400 300 frame 128 0 128 128" },
        { "too few numbers", "10 10 400", "" },
        { "no width", "10 10 0 300", "" },
        { "a negative height", "10 10 400 -300", "" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CMainComponent::windowStateInside(c.state, areas), juce::String(c.expected));
    }
    // A frame the window manager has told wins over the saved one.
    EXPECT_EQ(CMainComponent::windowStateInside("0 0 1280 800", areas,
                                                juce::ComponentPeer::OptionalBorderSize(juce::BorderSize<int>(28, 2, 2, 2))),
              "2 28 1276 770");
    EXPECT_EQ(CMainComponent::windowStateInside("0 0 1280 800", {}), "") << "no display: nothing restored";
}

TEST_F(CMainComponentTest, AProjectWithAWindowLargerThanAnyScreenOpensIntoTheRunningWindowOnScreen)
{
    // As a second launch hands a project to the console: the window is restored while it is shown.
    juce::DocumentWindow window("KelvaDMX", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar(true);
    window.setResizable(true, true);
    // Non-owned, because the fixture's pointer deletes the component; the window must not do so as
    // well.
    window.setContentNonOwned(main.get(), true);
    main->restoreWindow(&window);
    window.setVisible(true);
    pump();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);

    const auto folder = juce::File::createTempFile("hugewindow");
    folder.createDirectory();
    const char* states[] = { "100000 100000 100000 100000", "0 0 2147483648 2147483648",
                             "-2147483648 -2147483648 2147483647 2147483647 frame 1 1 1 1", "fs 0 0 100000 100000" };
    int n = 0;
    for (const auto* state : states)
    {
        SCOPED_TRACE(state);
        const auto file = folder.getChildFile("show" + juce::String(++n) + ".dmx");
        // The number in the workspace name makes each project distinct, so the wait below ends
        // only when this very one has been loaded.
        ASSERT_TRUE(file.replaceWithText(R"({"cookie": "kelvadmx", "version": 198145, "window": ")" + juce::String(state)
                                         + R"(", "workspace": [{"name": "huge )" + juce::String(n) + R"("}]})"));
        main->openProject(file);
        ASSERT_TRUE(main->getSession().waitForWorker(20000));
        ASSERT_TRUE(pumpUntil([&] { return workspaceTabNames()[0] == "huge " + juce::String(n); }));
        window.repaint();
        pump(); // painted at the size it has now

        // The whole display is the limit here, since a full-screen window may cover the area
        // outside userArea. Once it has left full screen, the stricter userArea applies.
        EXPECT_TRUE(display->totalArea.contains(window.getBounds())) << window.getBounds().toString();
        if (window.isFullScreen())
        {
            window.setFullScreen(false);
            pump();
        }
        EXPECT_TRUE(display->userArea.contains(window.getBounds())) << window.getBounds().toString();
        EXPECT_EQ(main->getSession().getProjectFile(), file);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().joinIntoString("\n");
    // Detaches the component while both it and the window still exist.
    window.clearContentComponent();
    folder.deleteRecursively();
}

TEST_F(CMainComponentTest, TheTitleNamesTheShowAndSaysWhenItIsACopyOfABackup)
{
    juce::DocumentWindow window("KelvaDMX", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setContentNonOwned(main.get(), true);
    // The window was created with the bare program name; the show's name appears once the
    // component has been given its window.
    main->restoreWindow(&window);
    EXPECT_EQ(window.getName(), "default - KelvaDMX");

    // A backup opened directly, as a second launch hands it over.
    const juce::String id = "9a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9";
    // The file lies in the backup folder and is named after the project's unique ID, and the title
    // marks it as a backup. It is deleted at the end because that folder does not belong to this
    // case.
    const auto backup = CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx");
    ASSERT_TRUE(backup.replaceWithText(project("\"projectUniqueID\": \"" + id + "\", \"workspace\": [{\"name\": \"kept\"}]")));
    main->openProject(backup);
    ASSERT_TRUE(main->getSession().waitForWorker(20000));
    ASSERT_TRUE(pumpUntil([&] { return workspaceTabNames()[0] == "kept"; }));
    EXPECT_EQ(window.getName(), id + " (backup) - KelvaDMX");
    window.clearContentComponent();
    backup.deleteFile();
}

// Needs the X server's input focus, which a window of any test running beside it can take: a
// suite of its own, run alone.
class CMainComponentFocusTest : public CMainComponentTest
{
};

TEST_F(CMainComponentFocusTest, TheFocusTakenAfterStartLeavesAViewOrABoxThatHasIt)
{
    // A second after it is made, the console takes the keyboard focus, so that keys act without a
    // click; a view the operator clicked in meanwhile, or a box that opened, keeps it.
    struct Case
    {
        const char* name;
        bool viewFocused, boxOpen;
    };
    const Case cases[] = { { "nothing focused", false, false }, { "a view focused", true, false }, { "a box open", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        main = std::make_unique<CMainComponent>(juce::File());
        CTestWindow window(1200, 800);
        window.show(*main, { 0, 0, 1200, 800 });
        struct View : juce::Component
        {
            // Without this, grabKeyboardFocus would not give the view the focus.
            View() { setWantsKeyboardFocus(true); }
        } view;
        main->addAndMakeVisible(view);
        view.setBounds(10, 10, 50, 50);
        std::unique_ptr<juce::AlertWindow> box;
        if (c.viewFocused)
            view.grabKeyboardFocus();
        if (c.boxOpen)
        {
            box = std::make_unique<juce::AlertWindow>("Confirm", "Are you sure?", juce::MessageBoxIconType::NoIcon);
            box->addButton("OK", 1);
            // The true makes the box take the keyboard focus as it opens, as a box shown to the
            // operator would.
            box->enterModalState(true);
        }
        // Taken before the delay, so the later comparison shows whether the console moved the
        // focus away from its holder.
        juce::Component* const before = juce::Component::getCurrentlyFocusedComponent();

        // Started after the console's, this delay ends after it.
        bool passed = false;
        juce::Timer::callAfterDelay(1000, [&] { passed = true; });
        ASSERT_TRUE(pumpUntil([&] { return passed; }));

        if (!c.viewFocused && !c.boxOpen)
            EXPECT_TRUE(main->hasKeyboardFocus(false));
        else
            EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), before);
        // Ends the modal state, so that the box does not block input in the next round.
        if (box != nullptr)
            box->exitModalState(0);
        main->removeChildComponent(&view);
        main.reset();
    }
}
