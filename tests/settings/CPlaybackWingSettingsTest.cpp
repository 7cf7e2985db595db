// The playback controller page on the script engine's real controller, its ports on made-up MIDI
// devices; menus and the executer ID prompt answered through the scripted dialog service.
#include "settings/CPlaybackWingSettings.h"

#include "output/CNativeController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "settings/SettingsTestShow.h"

namespace
{
const char* const kWing = "usb2.0-midi Port 1"; // other letter case than the controller looks for
// An executer action is a base number plus the button's mode. In the menu Go has the number 257
// and Flash 258, so kGo + 1 below means Flash.
constexpr int kGo = eControllerAction_Executer + eExecuterButtonMode_Go;
}

// Gives each test a fresh script engine whose controller sees only made-up MIDI ports. A test adds
// devices to midi, works the page, and compares the page's texts with the state of the controller
// behind it.
class CPlaybackWingSettingsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        if (IsSkipped())
            return;
        // Drops an engine left by earlier code, so that the next use builds one whose controller
        // starts without old ports or assignments.
        CScriptEngine::deleteInstance();
    }

    void TearDown() override
    {
        if (auto executer = engine.getExecuter(1, 2))
            executer->setCueListID(0);
        // Closes the ports while the made-up MIDI system still exists.
        CScriptEngine::deleteInstance();
        SettingsTest::TearDown();
    }

    // The reference points into the shared script engine and is valid only until that is deleted.
    CNativeController& wing() { return CScriptEngine::sharedInstance()->getPlaybackController(); }

    /** Executer 1.2 bound to a cue list named "Intro". */
    void bindIntro()
    {
        auto* list = new CCueList(7);
        list->setName("Intro");
        ASSERT_TRUE(engine.addCueList(list));
        engine.getExecuter(1, 2)->setCueListID(7);
    }

    // Built before SetUp and destroyed after TearDown, so it is there for the whole life of the
    // script engine a test uses.
    FakeMidiSystem midi;
};

TEST_F(CPlaybackWingSettingsTest, StatusFollowsTheControllerPortsOnReconnect)
{
    {
        // This page is gone before the input is added, so the "Found" below is what a newly built
        // page reads.
        CPlaybackWingSettings page;
        EXPECT_EQ(page.getStatusLabel().getText(), "Status: Not found");
    }
    midi.addInput(kWing);
    CPlaybackWingSettings page;
    CTestWindow w(900, 700);
    w.show(page, { 0, 0, 880, 680 });
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Found") << "listed, not opened yet";
    EXPECT_FALSE(wing().isInputOpen()) << "a controller plugged in later waits for Reconnect";
    uievents::click(page.getReconnectButton());
    EXPECT_TRUE(wing().isInputOpen());
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Found") << "input open, no output";

    // The input is already open, yet the added output counts only after another Reconnect. Input
    // and output together turn "Found" into "Connected".
    midi.addOutput(kWing);
    uievents::click(page.getReconnectButton());
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Connected");
    EXPECT_NE(midi.log(kWing), nullptr);
    writeSnapshotOnWindow(page, "PlaybackWingSettings");
}

TEST_F(CPlaybackWingSettingsTest, BacklightAndBOButtonEditTheControllerAndTheProject)
{
    midi.addDevice(kWing);
    wing().boButtonAction = 5; // as a loaded project may hold
    CPlaybackWingSettings page;
    CTestWindow w(900, 700);
    w.show(page, { 0, 0, 880, 680 });
    // JUCE uses 0 for a box with nothing selected. Showing it must leave the loaded action alone.
    EXPECT_EQ(page.getBOActionBox().getSelectedId(), 0) << "an action the box does not offer";
    EXPECT_EQ(page.getBOActionBox().getNumItems(), 4);
    EXPECT_TRUE(page.getBacklightToggle().getToggleState());
    clearFlags();
    // Opening the port may already have sent messages; only those caused by the toggle are to be
    // counted.
    midi.clearLog(kWing);

    uievents::click(page.getBacklightToggle());
    EXPECT_FALSE(wing().backlight.load());
    EXPECT_TRUE(engine.projectModified.load());
    const auto sent = midi.sentBytes(kWing);
    EXPECT_EQ(sent.size(), (int) CNativeController::backlightNotes().size()) << "every button darkened";

    clearFlags();
    page.getBOActionBox().setSelectedId(eControllerAction_AllOff, juce::sendNotificationSync);
    EXPECT_EQ(wing().boButtonAction.load(), (int) eControllerAction_AllOff);
    EXPECT_TRUE(engine.projectModified.load());
}

TEST_F(CPlaybackWingSettingsTest, XButtonMenuAndPromptAssignAnExecuter)
{
    bindIntro();
    CPlaybackWingSettings page;
    CTestWindow w(900, 700);
    w.show(page, { 0, 0, 880, 680 });
    EXPECT_EQ(page.getXButton(2).getButtonText(), "X3\nNo function");
    clearFlags();

    // The answers are queued in the order they are needed: first the menu, then the ID prompt.
    dialogs.answerMenu(kGo).answerText("1.2");
    uievents::click(page.getXButton(2));
    EXPECT_EQ(dialogs.asked.at(0).menu.joinIntoString("|"),
              "1 No function (ticked)|3 Black out|4 Turn off all executers|2 Clear selection/programmer|"
              "Executer button >|  257 Go|  258 Flash|  259 Toggle|  260 Back|  261 Off|  262 Tap");
    EXPECT_EQ(wing().getXButtonAction(2), kGo);
    // The action is stored as soon as the menu is answered, while the prompt's answer arrives only
    // when messages are pumped. In between the button has an action but no executer.
    EXPECT_EQ(page.getXButton(2).getButtonText(), "X3\nNo executer:Go") << "before the ID is entered";
    pump();
    EXPECT_EQ(dialogs.asked.at(1).message, "Executer ID (e.g. 1.2 or 0.1 for main executer)");
    EXPECT_EQ(dialogs.asked.at(1).text, "");
    // The first number sits above the low 16 bits: 1 * 65536 + 2 = 65538.
    EXPECT_EQ(wing().getXButtonID(2), 65538);
    EXPECT_EQ(page.getXButton(2).getButtonText(), "X3\n1.2(Intro):Go");
    EXPECT_TRUE(engine.projectModified.load());

    // A plain action keeps the ID, which the next executer action offers again.
    dialogs.answerMenu(eControllerAction_BlackOut);
    uievents::click(page.getXButton(2));
    EXPECT_EQ(page.getXButton(2).getButtonText(), "X3\nBlack out");
    EXPECT_EQ(wing().getXButtonID(2), 65538);
    dialogs.answerMenu(kGo + 1).cancelText();
    uievents::click(page.getXButton(2));
    // Counted from the start of the test: menu and prompt for Go, the menu for Black out, then
    // menu and prompt for Flash. The last two are therefore entries 3 and 4.
    ASSERT_EQ(dialogs.asked.size(), 5u);
    EXPECT_TRUE(dialogs.asked[3].menu.contains("  # Executer: 1.2"));
    EXPECT_TRUE(dialogs.asked[3].menu.contains("  258 Flash"));
    EXPECT_EQ(dialogs.asked[4].text, "1.2") << "the ID it still names, offered again";
    pump();
    // Cancelling the prompt keeps the old ID but not the old action: Flash was stored when the
    // menu was answered.
    EXPECT_EQ(page.getXButton(2).getButtonText(), "X3\n1.2(Intro):Flash");

    // Dismissing the menu changes nothing.
    dialogs.answerMenu(0);
    uievents::click(page.getXButton(2));
    pump();
    EXPECT_EQ(wing().getXButtonAction(2), kGo + 1);
    writeSnapshotOnWindow(page, "PlaybackWingSettingsAssigned");
}

TEST_F(CPlaybackWingSettingsTest, CaptionsOfLoadedActions)
{
    engine.getExecuter(1, 2)->setCueListID(0);
    struct Case
    {
        // The action's low byte picks the mode name: 0x107 is the base 0x100 plus mode 7,
        // "Double". An ID is split back into its two numbers, so (40 << 16) + 3 reads 40.3. IDs of
        // 0 and below name no executer.
        int action, executerID;
        const char* caption;
    } cases[] = {
        { 0, 0, "No function" },
        { 5, 0, "No function" },
        { eControllerAction_Clear, 0, "Clear selection/programmer" },
        { kGo, 65538, "1.2():Go" },             // an executer without a cue list
        { 0x107, 1, "0.1():Double" },            // the main executer, a mode the menu does not offer
        { 0x1ff, 65538, "1.2():" },              // no such mode
        { kGo, 0, "No executer:Go" },
        { kGo, -5, "No executer:Go" },
        { kGo, (40 << 16) + 3, "No executer 40.3:Go" },
        { -1, 65538, "1.2():" },                 // every bit set: no index below the names
    };
    for (auto& c : cases)
        EXPECT_EQ(CPlaybackWingSettings::xCaption(c.action, c.executerID), c.caption) << c.action;
}

TEST_F(CPlaybackWingSettingsTest, ExecuterIDsAreTwoNumbersJoinedByAPoint)
{
    // A result of 0 means that the text is no ID. Leading spaces and trailing letters are skipped,
    // so " 2.3x" gives 2 * 65536 + 3 = 131075, and an absent second number counts as 0. The
    // largest pair, 32767.65535, just fills a positive int; 32768 as first number would reach the
    // sign bit and is refused.
    struct Case
    {
        const char* text;
        int id;
    } cases[] = {
        { "1.2", 65538 },  { "0.1", 1 },     { "1", 0 },         { "1.2.3", 0 },     { "1.", 65536 },
        { "a.b", 0 },      { " 2.3x", 131075 }, { "-1.2", 0 },   { "1.-2", 0 },      { "32768.1", 0 },
        { "32767.65535", 0x7fffffff }, { "99999999999999999999.1", 0 }, { "", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(CPlaybackWingSettings::parseExecuterID(c.text), c.id) << c.text;
}
