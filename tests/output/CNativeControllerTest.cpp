// The playback controller on a made-up "USB2.0-MIDI" device: real juce::MidiMessages go through
// its note map into executers, the engine and the "ui" object; its LED and backlight messages
// are read back from the fake output, message for message.
#include "output/CNativeController.h"

#include "FakeMidiSystem.h"
#include "ScriptProbe.h"
#include "output/CScriptEngine.h"
#include "playback/CCueTestShow.h"
#include "playback/CExecuter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cuetest;

namespace
{
const char* const kWing = "USB2.0-MIDI Port 1";

juce::MidiMessage press(int note, int channel = 1)
{
    return juce::MidiMessage::noteOn(channel, note, (juce::uint8) 100);
}

juce::MidiMessage release(int note)
{
    return juce::MidiMessage::noteOff(1, note, (juce::uint8) 0);
}

juce::MidiMessage fader(int controller, int value)
{
    return juce::MidiMessage::controllerEvent(1, controller, value);
}

/** "on 45" / "off 45" for an LED message (note-on 127 / note-off 0 on channel 1). */
juce::String led(const juce::MidiMessage& m)
{
    if (m.getRawDataSize() != 3)
        return "?";
    if (m.getRawData()[0] == 0x90 && m.getVelocity() == 127)
        return "on " + juce::String(m.getNoteNumber());
    if (m.getRawData()[0] == 0x80 && m.getVelocity() == 0)
        return "off " + juce::String(m.getNoteNumber());
    return "? " + juce::String::toHexString(m.getRawData(), 3);
}
}

class CNativeControllerTest : public CueShowTest
{
protected:
    FakeMidiSystem midi;
    CScriptEngine* scripts = nullptr;
    CNativeController* wing = nullptr;
    ScriptProbe::Ptr ui { new ScriptProbe({ "showHUD", "pageUp", "pageDown" }) };

    void SetUp() override
    {
        CueShowTest::SetUp();
        midi.addDevice("Some Other Synth");
        midi.addDevice(kWing);
        start();
    }

    void TearDown() override
    {
        CueShowTest::TearDown();
        EXPECT_TRUE(deliverPending());
        // Closes the ports while the fake system still exists.
        CScriptEngine::deleteInstance();
        engine.masterSpeed = 60.0f;
    }

    /** A new script engine, whose playback controller opens whatever the fake system lists. */
    void start()
    {
        CScriptEngine::deleteInstance();
        scripts = CScriptEngine::sharedInstance();
        wing = &scripts->getPlaybackController();
        // The tests run the LED refresh by hand.
        wing->stopTimer(CNativeController::kLEDRefreshTimerID);
    }

    CExecuter& executer(int page, int index) { return *engine.getExecuter(page, index); }

    CCueList& listOf(int id, int count)
    {
        auto& list = makeList(id);
        for (int n = 1; n <= count; ++n)
            addCue(list, cue(n)).data.addChange(3, kDim, change(0.1f * (float) n));
        return list;
    }

    /** Every message the surface received since the last call, as LED words, joined by ", ". */
    juce::String takeSent()
    {
        juce::StringArray words;
        for (auto& sent : midi.sentMessages(kWing))
            words.add(led(sent.message));
        midi.clearLog(kWing);
        return words.joinIntoString(", ");
    }

    /** Runs one LED refresh and answers what it sent. */
    juce::String refresh()
    {
        midi.clearLog(kWing);
        wing->timerCallback(CNativeController::kLEDRefreshTimerID);
        wing->stopTimer(CNativeController::kLEDRefreshTimerID);
        return takeSent();
    }
};

TEST_F(CNativeControllerTest, NoteMapDrivesExecutersMastersAndTheUiObject)
{
    scripts->registerNativeObject("ui", ui.get());
    auto& list = listOf(7, 3);
    auto& mainList = listOf(8, 3);
    executer(1, 1).setCueListID(7); // Go, Back, Off; dimmer fader
    executer(1, 2).setMode(eExecuterControlMode_SpeedMaster); // Tap, Double, Half
    executer(0, 1).setCueListID(8);
    wing->setXButtonAction(0, eControllerAction_Executer + eExecuterButtonMode_Flash);
    wing->setXButtonID(0, 65537);
    wing->setXButtonAction(1, eControllerAction_Clear);
    wing->setXButtonAction(2, eControllerAction_AllOff);
    wing->setXButtonAction(3, eControllerAction_None);
    wing->setXButtonAction(4, eControllerAction_Executer + eExecuterButtonMode_Go); // executer ID 0
    wing->setXButtonAction(5, 999);
    wing->setXButtonAction(9, eControllerAction_BlackOut);
    ASSERT_TRUE(deliverPending());
    ui->take();

    auto state = [&] {
        return "list " + juce::String(list.currentCueIndex.load()) + " dim " + juce::String(list.dimmer.load(), 2)
               + " main " + juce::String(mainList.currentCueIndex.load()) + " speed "
               + juce::String(engine.masterSpeed.load(), 0) + " master " + juce::String(engine.masterDimmer.load(), 2)
               + (engine.blackOut.load() ? " BO" : "");
    };

    struct Row
    {
        juce::MidiMessage message;
        const char* state;
        const char* ui;
    };
    // Rows run in order, each on what the rows before it left.
    const std::vector<Row> rows {
        { press(30), "list 0 dim 1.00 main -1 speed 60 master 1.00", "" }, // button 1 of column 1: Go
        { release(30), "list 0 dim 1.00 main -1 speed 60 master 1.00", "" },
        { press(30, 9), "list 1 dim 1.00 main -1 speed 60 master 1.00", "" }, // any channel
        { press(15), "list 0 dim 1.00 main -1 speed 60 master 1.00", "" },    // button 2: Back
        { press(0), "list -1 dim 1.00 main -1 speed 60 master 1.00", "" },    // button 3: Off
        { press(16), "list -1 dim 1.00 main -1 speed 120 master 1.00", "" },  // column 2 button 2: Double
        { press(1), "list -1 dim 1.00 main -1 speed 60 master 1.00", "" },    // column 2 button 3: Half
        { fader(0, 127), "list -1 dim 1.00 main -1 speed 60 master 1.00", "" },
        { fader(0, 64), "list -1 dim 0.50 main -1 speed 60 master 1.00", "" }, // picked up
        { fader(10, 0), "list -1 dim 0.50 main -1 speed 60 master 0.00", "" }, // master fader
        { fader(10, 127), "list -1 dim 0.50 main -1 speed 60 master 1.00", "" },
        { press(40), "list -1 dim 0.50 main -1 speed 60 master 1.00", "" },
        { juce::MidiMessage(0x90, 40, 0), "list -1 dim 0.50 main -1 speed 60 master 1.00 BO", "showHUD Black Out Toggle" },
        { release(40), "list -1 dim 0.50 main -1 speed 60 master 1.00", "showHUD Black Out Toggle" },
        { press(14), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Go" },
        { release(14), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Go" },
        { press(14), "list -1 dim 0.50 main 1 speed 60 master 1.00", "showHUD Go" },
        { press(13), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Back" },
        { release(13), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Back" },
        { press(10), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { release(10), "list -1 dim 0.50 main 0 speed 60 master 1.00", "pageUp" },
        { press(25), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { release(25), "list -1 dim 0.50 main 0 speed 60 master 1.00", "pageDown" },
        // X1: Flash on executer 1.1 while held.
        { press(11), "list 0 dim 1.00 main 0 speed 60 master 1.00", "" },
        { release(11), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { press(12), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" }, // X2: Clear, on release
        { release(12), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Clear" },
        { press(26), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" }, // X3: All Off
        { release(26), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD All Off" },
        { press(27), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" }, // X4: no action
        { release(27), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD No Action Assigned" },
        { press(41), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" }, // X5: Go without an executer
        { release(41), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { release(42), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" }, // X6: unknown action
        { release(29), "list -1 dim 0.50 main 0 speed 60 master 1.00 BO", "showHUD Black Out Toggle" }, // X10
        { release(29), "list -1 dim 0.50 main 0 speed 60 master 1.00", "showHUD Black Out Toggle" },
        // Nothing else is mapped.
        { press(56), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { press(127), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { fader(11, 0), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { juce::MidiMessage::pitchWheel(1, 0), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
        { juce::MidiMessage::programChange(1, 0), "list -1 dim 0.50 main 0 speed 60 master 1.00", "" },
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE(midi.feed(kWing, row.message)) << row.message.getDescription();
        EXPECT_EQ(state(), row.state) << row.message.getDescription();
        EXPECT_EQ(ui->take(), row.ui) << row.message.getDescription();
    }
}

TEST_F(CNativeControllerTest, ColumnsActOnTheAnnouncedPageAndPageUpGoesThroughTheUiObject)
{
    // A "ui" object that changes the page as the main window does: it announces the new page.
    int shownPage = 1;
    juce::DynamicObject::Ptr pages = new juce::DynamicObject();
    pages->setMethod("pageUp", [&](const juce::var::NativeFunctionArgs&) {
        scripts->notifyCurrentPageChanged(++shownPage);
        return juce::var();
    });
    scripts->registerNativeObject("ui", pages.get());

    auto& first = listOf(7, 2);
    auto& second = listOf(9, 2);
    executer(1, 3).setCueListID(7);
    executer(2, 3).setCueListID(9);
    ASSERT_TRUE(deliverPending());

    ASSERT_TRUE(midi.feed(kWing, release(10)));
    EXPECT_EQ(wing->getCurrentPage(), 1) << "the page follows the announcement";
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(wing->getCurrentPage(), 2);

    ASSERT_TRUE(midi.feed(kWing, press(32))); // button 1 of column 3
    EXPECT_EQ(first.currentCueIndex.load(), -1);
    EXPECT_EQ(second.currentCueIndex.load(), 0);
    ASSERT_TRUE(midi.feed(kWing, fader(2, 127)));
    ASSERT_TRUE(midi.feed(kWing, fader(2, 70)));
    EXPECT_NEAR(second.dimmer.load(), 70.0f / 127.0f, 1e-6);
    EXPECT_FLOAT_EQ(first.dimmer.load(), 1.0f);

    // The column LEDs show the new page.
    refresh();
    EXPECT_EQ(refresh(), "on 47");

    // Pages outside 1..20 are not taken.
    wing->currentPageChanged(21);
    wing->currentPageChanged(0);
    EXPECT_EQ(wing->getCurrentPage(), 2);
}

TEST_F(CNativeControllerTest, WithoutTheUiObjectButtonsStillActAndHudAndPagesDoNothing)
{
    auto& mainList = listOf(8, 2);
    executer(0, 1).setCueListID(8);
    ASSERT_TRUE(scripts->getNativeObject("ui").isVoid());

    for (const auto& message : { press(14), release(14), release(10), release(25), release(27), release(40) })
        ASSERT_TRUE(midi.feed(kWing, message));
    EXPECT_EQ(mainList.currentCueIndex.load(), 0);
    EXPECT_TRUE(engine.blackOut.load());
    EXPECT_EQ(wing->getCurrentPage(), 1);
    wing->showHUD("nobody listens");
}

TEST_F(CNativeControllerTest, ColumnLEDsShowWhichExecutersOfThePageAreActive)
{
    auto& running = listOf(1, 2);
    listOf(2, 2);
    listOf(3, 2);
    auto& flashing = listOf(4, 2);
    executer(1, 1).setCueListID(1);                               // running cue list: lit
    executer(1, 2).setCueListID(2);                               // idle cue list: dark
    executer(1, 3).setMode(eExecuterControlMode_SpeedMaster);     // speed master: lit
    executer(1, 5).setCueListID(3);                               // idle, Toggle and Flash buttons: lit
    executer(1, 5).setMode(eExecuterControlMode_CueListToggleFlash);
    executer(1, 6).setMode(eExecuterControlMode_CueList);         // no list: dark
    executer(1, 7).setCueListID(4);                               // running, Toggle and Flash buttons: lit too
    executer(1, 7).setMode(eExecuterControlMode_CueListToggleFlash);
    executer(2, 4).setMode(eExecuterControlMode_SpeedMaster);     // another page
    running.go();
    flashing.go();
    ASSERT_EQ(executer(1, 5).controlMode.load(), eExecuterControlMode_CueListToggleFlash);
    ASSERT_TRUE(deliverPending());

    refresh(); // the B.O. LED goes steady on once
    midi.clearLog(kWing);
    const double before = juce::Time::getMillisecondCounterHiRes();
    wing->timerCallback(CNativeController::kLEDRefreshTimerID);
    const double after = juce::Time::getMillisecondCounterHiRes();
    const auto sent = midi.sentMessages(kWing);
    ASSERT_EQ(takeSent(), "on 45, off 46, on 47, on 49, off 50, on 51") << "executers 1.4 and 1.8 to 1.10 have no mode";
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].position, (int) i);
        EXPECT_EQ(sent[i].block, sent[0].block) << "one block";
        EXPECT_EQ(sent[i].positionsPerSecond, 100.0) << "10 ms apart";
        EXPECT_GE(sent[i].startMs, before + 1.0);
        EXPECT_LE(sent[i].startMs, after + 1.0);
    }

    // Sent on every refresh, changed or not; a status change of the list shows on the next one.
    EXPECT_EQ(refresh(), "on 45, off 46, on 47, on 49, off 50, on 51");
    running.off(true, false);
    EXPECT_EQ(refresh(), "off 45, off 46, on 47, on 49, off 50, on 51");

    wing->currentPageChanged(2);
    EXPECT_EQ(refresh(), "on 48");
}

TEST_F(CNativeControllerTest, TheBlackOutLEDIsSteadyWhileLightCanLeaveAndBlinksOtherwise)
{
    refresh();
    EXPECT_EQ(refresh(), "") << "steady on is sent once";
    EXPECT_FALSE(wing->isTimerRunning(CNativeController::kBlackOutLEDNote));

    engine.toggleBlackOut();
    EXPECT_EQ(refresh(), "off 55");
    EXPECT_TRUE(wing->isTimerRunning(CNativeController::kBlackOutLEDNote));
    EXPECT_EQ(refresh(), "") << "the blink timer owns the LED now";

    // Each blink step is sent at once and flips the phase.
    wing->timerCallback(CNativeController::kBlackOutLEDNote);
    const auto firstStep = takeSent();
    wing->timerCallback(CNativeController::kBlackOutLEDNote);
    const auto secondStep = takeSent();
    EXPECT_TRUE((firstStep == "on 55" && secondStep == "off 55") || (firstStep == "off 55" && secondStep == "on 55"))
        << firstStep << " then " << secondStep;
    EXPECT_EQ(midi.sentMessages(kWing).size(), 0u);

    engine.toggleBlackOut();
    EXPECT_EQ(refresh(), "on 55");
    EXPECT_FALSE(wing->isTimerRunning(CNativeController::kBlackOutLEDNote));

    // A dark master blinks it as well.
    engine.setMasterDimmer(0.0f, nullptr);
    EXPECT_EQ(refresh(), "off 55");
    engine.setMasterDimmer(0.5f, nullptr);
    EXPECT_EQ(refresh(), "on 55");

    // "master" and "BO" announcements restart the refresh; other reasons do not.
    wing->changeListenerCallback(&engine, "fixture");
    EXPECT_FALSE(wing->isTimerRunning(CNativeController::kLEDRefreshTimerID));
    wing->changeListenerCallback(&engine, "BO");
    EXPECT_TRUE(wing->isTimerRunning(CNativeController::kLEDRefreshTimerID));
    wing->stopTimer(CNativeController::kLEDRefreshTimerID);
    wing->changeListenerCallback(&engine, "master");
    EXPECT_TRUE(wing->isTimerRunning(CNativeController::kLEDRefreshTimerID));
}

TEST_F(CNativeControllerTest, BacklightAndLightsOffAtOpeningLoadingAndClosing)
{
    const juce::String allOn = [] {
        juce::StringArray words;
        for (int note : { 0, 15, 30, 1, 16, 31, 2, 17, 32, 3, 18, 33, 4, 19, 34, 5, 20, 35, 6, 21, 36, 7, 22, 37,
                          8, 23, 38, 9, 24, 39, 10, 25, 40, 11, 12, 26, 27, 41, 42, 43, 28, 44, 29, 13, 14 })
            words.add("on " + juce::String(note));
        return words.joinIntoString(", ");
    }();
    const auto allOff = allOn.replace("on ", "off ");

    // Opening the output at construction sent the backlight, with its sending thread running.
    auto opened = midi.sentMessages(kWing);
    ASSERT_GE(opened.size(), 45u);
    EXPECT_TRUE(midi.log(kWing)->backgroundThread);
    juce::StringArray firstWords;
    for (size_t i = 0; i < 45; ++i)
    {
        firstWords.add(led(opened[i].message));
        EXPECT_EQ(opened[i].position, (int) i);
        EXPECT_EQ(opened[i].positionsPerSecond, 300.0);
    }
    EXPECT_EQ(firstWords.joinIntoString(", "), allOn);
    EXPECT_FALSE(midi.isInputOpen("Some Other Synth"));

    midi.clearLog(kWing);
    wing->load(juce::JSON::parse(R"({"backlight": false})"));
    EXPECT_EQ(takeSent(), allOff);
    wing->load(juce::var());
    EXPECT_EQ(takeSent(), allOn);
    wing->backlight = false;
    wing->updateBackLight(false);
    EXPECT_EQ(takeSent(), allOff);

    // Closing: backlight off, then the eleven LEDs off 2 ms apart from 50 ms on, then the ports close.
    CScriptEngine::deleteInstance();
    const auto closing = midi.sentMessages(kWing);
    ASSERT_EQ(closing.size(), 56u);
    juce::StringArray lastWords;
    for (size_t i = 45; i < closing.size(); ++i)
    {
        lastWords.add(led(closing[i].message));
        EXPECT_EQ(closing[i].position, (int) i - 45);
        EXPECT_EQ(closing[i].positionsPerSecond, 500.0);
    }
    EXPECT_EQ(lastWords.joinIntoString(", "),
              "off 45, off 46, off 47, off 48, off 49, off 50, off 51, off 52, off 53, off 54, off 55");
    EXPECT_TRUE(midi.log(kWing)->closed);
    EXPECT_FALSE(midi.isInputOpen(kWing));
}

TEST_F(CNativeControllerTest, StartsWithoutTheSurfaceAndOpensItWhenItArrives)
{
    FakeMidiSystem empty; // installed over the one with the surface
    start();
    EXPECT_FALSE(wing->isInputOpen());
    EXPECT_FALSE(wing->isOutputOpen());
    ASSERT_TRUE(midi.feed(kWing, press(14)) == false);

    // Buttons, LEDs and HUD simply do not happen; nothing fails.
    wing->timerCallback(CNativeController::kLEDRefreshTimerID);
    wing->timerCallback(CNativeController::kBlackOutLEDNote);
    wing->performAction(eControllerAction_BlackOut, 0, false);
    EXPECT_TRUE(engine.blackOut.load());
    engine.blackOut = false;
    // Nor does the LED refresh run: it would only wake the console for nothing.
    wing->changeListenerCallback(&engine, "BO");
    wing->currentPageChanged(2);
    EXPECT_FALSE(wing->isTimerRunning(CNativeController::kLEDRefreshTimerID));

    empty.addDevice("usb2.0-midi late");
    scripts->midiDevicesChanged();
    EXPECT_TRUE(wing->isInputOpen()) << "the playback controller opens at once, matching in any case";
    EXPECT_TRUE(wing->isOutputOpen());
    EXPECT_EQ(empty.sentMessages("usb2.0-midi late").size(), 45u) << "the backlight";
    EXPECT_TRUE(wing->isTimerRunning(CNativeController::kLEDRefreshTimerID));
    CScriptEngine::deleteInstance(); // before `empty` goes
}

TEST_F(CNativeControllerTest, PlaybackWingRecordIsReadWithinTheTenXButtons)
{
    auto state = [&] {
        juce::StringArray actions, ids;
        for (int i = 0; i < CNativeController::kXButtonCount; ++i)
        {
            actions.add(juce::String(wing->getXButtonAction(i)));
            ids.add(juce::String(wing->getXButtonID(i)));
        }
        return juce::String(wing->backlight.load() ? "light" : "dark") + " bo " + juce::String(wing->boButtonAction.load())
               + " | " + actions.joinIntoString(" ") + " | " + ids.joinIntoString(" ");
    };

    struct Row
    {
        const char* record;
        const char* state;
    };
    // Rows run in order: a key that is missing or not an array keeps what the row before left.
    const std::vector<Row> rows {
        { "", "light bo 3 | 1 1 1 1 1 1 1 1 1 1 | 0 0 0 0 0 0 0 0 0 0" }, // absent record: every default
        { R"({"backlight": true, "boButtonAction": 2, "xButtonActions": [2, 3, 4, 257, 258, 259, 260, 261, 262, 2],
              "xButtonActionIDs": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})",
          "light bo 2 | 2 3 4 257 258 259 260 261 262 2 | 1 2 3 4 5 6 7 8 9 10" },
        { "{}", "dark bo 0 | 2 3 4 257 258 259 260 261 262 2 | 1 2 3 4 5 6 7 8 9 10" },
        { R"({"xButtonActions": "many", "xButtonActionIDs": {"0": 5}})",
          "dark bo 0 | 2 3 4 257 258 259 260 261 262 2 | 1 2 3 4 5 6 7 8 9 10" },
        // Further elements are ignored; buttons a short array does not reach take their defaults.
        { R"({"xButtonActions": [4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3], "xButtonActionIDs": [65537, 65538]})",
          "dark bo 0 | 4 4 4 4 4 4 4 4 4 4 | 65537 65538 0 0 0 0 0 0 0 0" },
        { R"({"xButtonActions": []})", "dark bo 0 | 1 1 1 1 1 1 1 1 1 1 | 65537 65538 0 0 0 0 0 0 0 0" },
        // Numbers beyond the int range are clamped, fractions cut; such actions do nothing.
        { R"({"backlight": 1, "boButtonAction": 1e30, "xButtonActions": [-1e30, 258.9, "257", null, true]})",
          "light bo 2147483647 | -2147483648 258 257 0 1 1 1 1 1 1 | 65537 65538 0 0 0 0 0 0 0 0" },
        { "", "light bo 3 | 1 1 1 1 1 1 1 1 1 1 | 0 0 0 0 0 0 0 0 0 0" },
    };
    for (const auto& row : rows)
    {
        const juce::String text(row.record);
        wing->load(text.isEmpty() ? juce::var() : juce::JSON::parse(text));
        EXPECT_EQ(state(), row.state) << row.record;
    }

    // A clamped B.O. action is an unknown one: the B.O. button then does nothing.
    wing->boButtonAction = 2147483647;
    ASSERT_TRUE(midi.feed(kWing, release(40)));
    EXPECT_FALSE(engine.blackOut.load());
}

TEST_F(CNativeControllerTest, SettingsPageEditsMarkTheProjectModified)
{
    struct Case { const char* name; std::function<void()> edit; };
    const Case cases[] = {
        { "an X button's action", [&] { wing->setXButtonAction(3, eControllerAction_AllOff); } },
        { "an X button's executer", [&] { wing->setXButtonID(3, 65540); } },
        { "the backlight", [&] { wing->setBacklight(!wing->backlight.load()); } },
        { "the B.O. action", [&] { wing->setBOButtonAction(eControllerAction_Clear); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.projectModified = false;
        c.edit();
        EXPECT_TRUE(engine.projectModified.load());
    }
    EXPECT_FALSE(wing->backlight.load());

    // Setting what is already set is no edit.
    engine.projectModified = false;
    wing->setXButtonAction(3, eControllerAction_AllOff);
    wing->setXButtonID(3, 65540);
    wing->setBOButtonAction(eControllerAction_Clear);
    EXPECT_FALSE(engine.projectModified.load());
}
