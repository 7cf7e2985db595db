/*
 * Presses buttons and moves faders of executers and checks what reaches the bound cue list, the
 * master speed, an armed sequence, the listeners, the saved record and the rendered DMX values.
 * The fixture class takes executers from the engine and binds them to small cue lists, while the
 * tests move time by hand through tick and clock. Change messages are queued, so tests about views
 * and controllers must deliver them before they look at a count. Many tests run tables of named
 * rows; in several, a row starts from the state the row before it left behind, so their order
 * matters.
 */
#include "CCueTestShow.h"

#include "core/CJSONWriter.h"
#include "output/CScriptEngine.h"
#include "playback/CExecuter.h"
#include "playback/CSequence.h"

#include <cmath>
#include <limits>

using namespace cuetest;

namespace
{
/** A sequence that writes down what the executers record into it, as the armed sequence would
    take it: a button event with mode None is dropped. */
class RecordingSequence : public CSequence
{
public:
    using CSequence::CSequence;

    // An event becomes text such as "Go 1.1 0.0": the mode's name, the executer's id as page and
    // index, and the argument with one decimal.
    void addEvent(eExecuterButtonMode mode, int executerID, float argument) override
    {
        if (mode != eExecuterButtonMode_None)
            events.add(juce::String(kExecuterButtonModeNames[mode]) + " " + CIdentifiedObject::idString(executerID)
                       + " " + juce::String(argument, 1));
    }

    // Unlike addEvent this keeps a move whose mode is None, so the test that expects no such event
    // depends on the executer holding it back. Values have two decimals here.
    void addFaderEvent(eExecuterFaderMode mode, int executerID, float value) override
    {
        events.add(juce::String(kExecuterFaderModeNames[mode]) + " " + CIdentifiedObject::idString(executerID)
                   + " " + juce::String(value, 2));
    }

    /** Everything recorded since the last call, joined with ", ". */
    juce::String take()
    {
        const auto s = events.joinIntoString(", ");
        events.clear();
        return s;
    }

    juce::StringArray events;
};

/** Counts the change messages an executer sends to its views. */
class ViewCounter : public juce::ChangeListener
{
public:
    // The executer has to outlive the counter, because the destructor unregisters through this
    // reference.
    explicit ViewCounter(CExecuter& e) : executer(e) { executer.addChangeListener(this); }
    ~ViewCounter() override { executer.removeChangeListener(this); }
    // JUCE merges change messages that are sent before delivery into one callback, so the tests
    // compare the count with 0 and not with an exact number.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }

    CExecuter& executer;
    int count = 0;
};

// Gives the modes of the three buttons in order and without blanks, as in "Go,Back,Off", so one
// string comparison covers the whole set.
juce::String buttonsOf(const CExecuter& e)
{
    juce::StringArray names;
    for (int b = 0; b < 3; ++b)
        names.add(kExecuterButtonModeNames[e.getButtonMode(b)]);
    return names.joinIntoString(",");
}

// Has to differ from real button numbers and also from -1 and 3, which the first table presses as
// buttons that do not exist.
constexpr int kByMode = -100; // a row presses a button mode rather than a button
}

class CExecuterTest : public CueShowTest
{
protected:
    void SetUp() override
    {
        CueShowTest::SetUp();
        // Set after the base class has prepared the show; 60 is the speed that the cue list tests
        // expect to find untouched at the end.
        engine.masterSpeed = 60.0f;
    }

    void TearDown() override
    {
        // One call may leave something behind, so clear is repeated until it returns false. Values
        // still held in the programmer would otherwise mix into what is rendered next.
        while (engine.programmer.clear()) {}
        CueShowTest::TearDown();
        engine.masterSpeed = 60.0f;
    }

    // Hands out the engine's own executer and not a copy. The page and index must exist, since the
    // pointer is dereferenced without a check.
    CExecuter& executer(int page, int index) { return *engine.getExecuter(page, index); }

    /** A list whose cue n (1-based) sets the intensity of fixture 3 (channel 21) to levels[n - 1]. */
    CCueList& dimmerList(int id, std::initializer_list<float> levels, float fade = 0.0f, int priority = 50)
    {
        auto& list = makeList(id, priority);
        int n = 1;
        for (float level : levels)
            addCue(list, cue(n++)).data.addChange(3, kDim, change(level, fade));
        return list;
    }

    /** Arms a recording sequence in the engine. */
    RecordingSequence& armRecording()
    {
        EXPECT_TRUE(engine.sequences.add(new RecordingSequence(1)));
        engine.setRecordingSequence(engine.sequences.get(1));
        // The cast holds because the object added under id 1 just above is a RecordingSequence.
        // The engine's sequence list still holds it after the temporary pointer is gone, so the
        // reference stays usable even once recording is disarmed.
        return *static_cast<RecordingSequence*>(engine.sequences.get(1).get());
    }

    /** Delivers the cue lists' messages and the executer messages they cause. */
    void deliverAll()
    {
        EXPECT_TRUE(deliverPending());
        EXPECT_TRUE(deliverPending());
    }
};

// Each row plays a new list a few steps, presses once and then looks at the current cue and the
// dimmer. Pressing by number goes through the installed button modes and the control mode;
// pressing by mode skips the lookup of the button.
TEST_F(CExecuterTest, ButtonsDriveTheBoundCueListAsTheirModesSay)
{
    struct Case
    {
        const char* name;
        eExecuterControlMode control;
        bool buttonOnly;
        int gosBefore;            // cues played before the press
        int button;               // button pressed, or kByMode
        eExecuterButtonMode mode; // pressed when button is kByMode
        bool fromSequence;
        int expectedIndex;        // current cue afterwards, -1 off
        float expectedDimmer;
    };
    const auto CueList = eExecuterControlMode_CueList, ToggleFlash = eExecuterControlMode_CueListToggleFlash;
    // Cue indexes start at 0, so one Go leads to 0 and two lead to 1; Back after two therefore
    // expects 0. The {} in the mode column is unused where a button number is given. The dimmer
    // stays at 0.5 in all rows but those with Flash.
    const Case cases[] = {
        { "first button Go starts an off list", CueList, false, 0, 0, {}, false, 0, 0.5f },
        { "first button Go moves on", CueList, false, 1, 0, {}, false, 1, 0.5f },
        { "second button Back releases the current cue", CueList, false, 2, 1, {}, false, 0, 0.5f },
        { "third button Off releases every cue", CueList, false, 2, 2, {}, false, -1, 0.5f },
        { "a button past the third does nothing", CueList, false, 1, 3, {}, false, 0, 0.5f },
        { "a negative button does nothing", CueList, false, 1, -1, {}, false, 0, 0.5f },
        { "button only: Toggle switches an off list on", CueList, true, 0, 0, {}, false, 0, 0.5f },
        { "button only: Toggle switches a running list off", CueList, true, 2, 0, {}, false, -1, 0.5f },
        { "Toggle-and-Flash buttons do nothing", ToggleFlash, false, 0, 0, {}, false, -1, 0.5f },
        { "Toggle-and-Flash second button does nothing", ToggleFlash, false, 1, 1, {}, false, 0, 0.5f },
        { "Go", CueList, false, 1, kByMode, eExecuterButtonMode_Go, false, 1, 0.5f },
        { "Flash snaps the first cue in at full", CueList, false, 0, kByMode, eExecuterButtonMode_Flash, false, 0, 1.0f },
        { "Toggle on an off list goes", CueList, false, 0, kByMode, eExecuterButtonMode_Toggle, false, 0, 0.5f },
        { "Toggle on a running list switches it off", CueList, false, 2, kByMode, eExecuterButtonMode_Toggle, false, -1, 0.5f },
        { "Back", CueList, false, 2, kByMode, eExecuterButtonMode_Back, false, 0, 0.5f },
        { "Off", CueList, false, 2, kByMode, eExecuterButtonMode_Off, false, -1, 0.5f },
        { "None leaves the list alone", CueList, false, 1, kByMode, eExecuterButtonMode_None, false, 0, 0.5f },
        { "Tap leaves the list alone", CueList, false, 1, kByMode, eExecuterButtonMode_Tap, false, 0, 0.5f },
        { "Double leaves the list alone", CueList, false, 1, kByMode, eExecuterButtonMode_Double, false, 0, 0.5f },
        { "Half leaves the list alone", CueList, false, 1, kByMode, eExecuterButtonMode_Half, false, 0, 0.5f },
        { "a sequence's Flash reaches a Toggle-and-Flash list", ToggleFlash, false, 0, kByMode, eExecuterButtonMode_Flash, true, 0, 1.0f },
        { "a sequence's Go reaches a Toggle-and-Flash list", ToggleFlash, false, 0, kByMode, eExecuterButtonMode_Go, true, 0, 0.5f },
    };

    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int id = ++row;
        auto& list = dimmerList(id, { 0.2f, 0.6f, 1.0f });
        // Spreads the rows over free executers, ten to a page: row 9 lands on page 1 index 10, row
        // 10 on page 2 index 1.
        auto& e = executer(1 + row / 10, 1 + row % 10);
        // Button-only has to be set before the binding, since the binding installs the buttons and
        // a later switch does not install them again. In the other order the first button would be
        // Go and not Toggle.
        e.setButtonOnlyMode(c.buttonOnly);
        e.setCueListID(id);
        ASSERT_EQ(e.controlMode.load(), eExecuterControlMode_CueList);
        // Binding has just chosen cue-list mode, so the Toggle-and-Flash rows must change the
        // control mode afterwards. For the remaining rows this is the mode already set and has no
        // effect.
        e.setMode(c.control);
        // Half lets an untouched dimmer be told from the full level that Flash sets.
        list.setDimmer(0.5f);
        for (int i = 0; i < c.gosBefore; ++i)
            list.go();

        if (c.button == kByMode)
            e.buttonDown(c.mode, c.fromSequence);
        else
            e.buttonDown(c.button);

        EXPECT_EQ(list.currentCueIndex.load(), c.expectedIndex);
        EXPECT_FLOAT_EQ(list.dimmer.load(), c.expectedDimmer);
        // Tap, Double and Half belong to a speed master; pressed on a cue list they must not reach
        // the engine's speed.
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 60.0f);
        // Ends the row's list, so that it does not play on while later rows run.
        list.off(true, false);
    }
}

TEST_F(CExecuterTest, FlashReleaseRestoresTheDimmerAndSwitchesAnOffListOffAgain)
{
    auto& list = dimmerList(1, { 0.6f });
    auto& e = executer(1, 1);
    e.setCueListID(1);
    e.setMode(eExecuterControlMode_CueListToggleFlash);
    // Neither 0 nor full, so both the jump to 1.0 on the press and the return on the release can
    // be seen.
    list.setDimmer(0.4f);

    e.buttonDown(eExecuterButtonMode_Flash, false);
    tick(0);
    // The cue's 0.6 comes out undiminished because Flash holds the dimmer at 1.0; at the list's
    // own 0.4 the channel would be at 0.24 of full. The cue has no fade, so the first render
    // already shows it.
    EXPECT_EQ(dmx(21), byteOf(0.6f));
    e.buttonUp(eExecuterButtonMode_Go, false); // no release of its own
    EXPECT_FLOAT_EQ(list.dimmer.load(), 1.0f);
    // The release undoes both effects of the press: the dimmer returns to 0.4, and the list stops
    // because it was off when Flash came.
    e.buttonUp(eExecuterButtonMode_Flash, false);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 0.4f);
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    tick(10);
    EXPECT_EQ(dmx(21), 0);

    // On a running list the release keeps it running at its own dimmer.
    list.go();
    e.buttonDown(eExecuterButtonMode_Flash, false);
    e.buttonUp(eExecuterButtonMode_Flash, false);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    tick(20);
    // The cue's 0.6 times the restored dimmer 0.4 gives 0.24 of full. A release that left the
    // dimmer at 1.0 would show 0.6 here.
    EXPECT_EQ(dmx(21), byteOf(0.6f * 0.4f));
}

TEST_F(CExecuterTest, SpeedMasterButtonsSetTheMasterSpeed)
{
    struct Case { const char* name; float start; int button; eExecuterButtonMode mode; int presses; float expected; };
    // The second Toggle has to bring back the speed that the first one set aside, so 60 goes to 0
    // and returns to 60. Doubling 200 would give 400 and is held at 300. The last two rows press
    // by number and so also check which mode sits on which button.
    const Case cases[] = {
        { "Toggle puts the speed aside", 60.0f, kByMode, eExecuterButtonMode_Toggle, 1, 0.0f },
        { "a second Toggle restores it", 60.0f, kByMode, eExecuterButtonMode_Toggle, 2, 60.0f },
        { "Double", 100.0f, kByMode, eExecuterButtonMode_Double, 1, 200.0f },
        { "Double stops at 300", 200.0f, kByMode, eExecuterButtonMode_Double, 1, 300.0f },
        { "Half", 60.0f, kByMode, eExecuterButtonMode_Half, 1, 30.0f },
        { "Go does nothing to the speed", 60.0f, kByMode, eExecuterButtonMode_Go, 1, 60.0f },
        { "Flash does nothing to the speed", 60.0f, kByMode, eExecuterButtonMode_Flash, 1, 60.0f },
        { "second button doubles", 60.0f, 1, {}, 1, 120.0f },
        { "third button halves", 60.0f, 2, {}, 1, 30.0f },
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++row;
        auto& e = executer(2, row);
        e.setMode(eExecuterControlMode_SpeedMaster);
        EXPECT_EQ(buttonsOf(e), "Tap,Double,Half");
        // Comes after setMode, so the row's starting speed is in force whatever the mode change
        // did.
        engine.setMasterSpeed(c.start, nullptr);
        engine.projectModified = false;
        for (int i = 0; i < c.presses; ++i)
        {
            if (c.button == kByMode)
                e.buttonDown(c.mode, false);
            else
                e.buttonDown(c.button);
        }
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), c.expected);
        // A speed master's fader reads back the engine's speed, so it follows the buttons although
        // no one moved it.
        EXPECT_FLOAT_EQ(e.getFaderValue(), c.expected);
    }
}

TEST_F(CExecuterTest, TapTempoAveragesARunOfTapsOnTheClock)
{
    auto& e = executer(1, 1);
    e.setMode(eExecuterControlMode_SpeedMaster);
    // first tap of a run only starts the clock
    auto startRun = [&] {
        // Forgets the last tap and the tempos gathered so far. Without this the next press could
        // count as a continuation of the previous row's run, because the clock is not set back.
        e.lastTapTime = 0.0;
        e.tapTempos.clear();
        e.buttonDown(0);
    };

    struct Case { const char* name; int64_t interval; float expected; };
    // A tempo is 60000 divided by the interval in milliseconds, so the accepted 200 to 6000 ms
    // correspond to speeds of 300 down to 10. At 199 ms the result would be about 301.5, and the
    // tap is left out instead of being clamped.
    const Case cases[] = {
        { "a double hit faster than 200 ms does not count", 199, 42.0f },
        { "200 ms counts", 200, 300.0f },
        { "6000 ms counts", 6000, 10.0f },
        { "a pause past 6000 ms does not count", 6001, 42.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.setMasterSpeed(42.0f, nullptr);
        startRun();
        // A single tap has no interval to measure, so the speed must still be the 42 set above.
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 42.0f);
        clock.advance(c.interval);
        e.buttonDown(0);
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), c.expected);
    }

    engine.setMasterSpeed(42.0f, nullptr);
    startRun();
    clock.advance(500);
    e.buttonDown(eExecuterButtonMode_Tap, false); // 120
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 120.0f);
    clock.advance(1000);
    e.buttonDown(eExecuterButtonMode_Tap, false); // 60: the run averages to 90
    // The tempos are averaged and not the intervals: (120 + 60) / 2 is 90, while the mean interval
    // of 750 ms would give 80.
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 90.0f);
    clock.advance(7000);
    e.buttonDown(eExecuterButtonMode_Tap, false); // a new run: speed kept
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 90.0f);
    // The long pause drops the collected tempos, and the tap that ended it becomes the start of
    // the next run.
    EXPECT_TRUE(e.tapTempos.isEmpty());
    clock.advance(1000);
    e.buttonDown(eExecuterButtonMode_Tap, false); // 60, not averaged with the old run
    // With the old tempos still in the list this would be (120 + 60 + 60) / 3, which is 80.
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 60.0f);

    // Tap on an executer that is no speed master changes nothing.
    auto& other = executer(1, 2);
    dimmerList(1, { 1.0f });
    other.setCueListID(1);
    other.setButtonMode(0, eExecuterButtonMode_Tap);
    other.buttonDown(0);
    // On a speed master two taps 500 ms apart would set 120, so an unchanged 60 shows that the
    // mode alone is not enough.
    clock.advance(500);
    other.buttonDown(0);
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 60.0f);
}

TEST_F(CExecuterTest, FaderSetsTheDimmerWithPickupAndTheSpeedOnASpeedMaster)
{
    auto& list = dimmerList(1, { 1.0f });
    auto& e = executer(1, 1);
    e.setCueListID(1);
    list.go();
    // The starting point for the first row, whose move to 0.7 lies 0.2 away.
    list.setDimmer(0.5f);

    // Rows run in order: each starts where the one before left the fader.
    struct Case { const char* name; float value; eExecuterFaderMode mode; bool pickup; float dimmer; };
    const auto Dimmer = eExecuterFaderMode_Dimmer;
    // A pickup move stands for a hardware fader, which must come within 0.1 of the dimmer before
    // it takes effect. At 0.5 a move to 0.7 is refused, 0.55 takes hold, and 0.9 then follows
    // although it is 0.35 further on. A move without pickup breaks that hold, so 0.8 is refused
    // again at 0.3. The infinity row starts from 0, where clamping to full would be visible.
    const Case cases[] = {
        { "a pickup move far from the dimmer is ignored", 0.7f, Dimmer, true, 0.5f },
        { "one within 0.1 takes over", 0.55f, Dimmer, true, 0.55f },
        { "later pickup moves follow", 0.9f, Dimmer, true, 0.9f },
        { "a move from the screen sets the dimmer", 0.3f, Dimmer, false, 0.3f },
        { "and makes the hardware fader wait again", 0.8f, Dimmer, true, 0.3f },
        { "until it comes near", 0.35f, Dimmer, true, 0.35f },
        { "above full clamps", 1.4f, Dimmer, false, 1.0f },
        { "below dark clamps", -0.5f, Dimmer, false, 0.0f },
        { "no number is ignored", std::numeric_limits<float>::quiet_NaN(), Dimmer, false, 0.0f },
        { "an endless value is ignored", std::numeric_limits<float>::infinity(), Dimmer, false, 0.0f },
        { "a Fade fader does nothing", 0.7f, eExecuterFaderMode_Fade, false, 0.0f },
        { "a Speed fader does nothing to a cue list", 0.7f, eExecuterFaderMode_Speed, false, 0.0f },
        { "back up from dark", 0.6f, Dimmer, false, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        e.setFaderValue(c.value, c.mode, c.pickup, false);
        EXPECT_FLOAT_EQ(list.dimmer.load(), c.dimmer);
        // The fader reports the list's dimmer and not the position last asked for, so a refused or
        // clamped move reads back as what really applies.
        EXPECT_FLOAT_EQ(e.getFaderValue(), c.dimmer);
    }
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 60.0f);

    auto& speed = executer(1, 2);
    speed.setMode(eExecuterControlMode_SpeedMaster);
    // The speed fader follows the same rules in its own range. 400 is held at 300, a pickup move
    // to 120 is too far from there, and a Dimmer move is ignored by a speed master. Each refused
    // move must leave the 300 standing until the last one sets 120.
    speed.setFaderValue(400.0f, eExecuterFaderMode_Speed, false, false);
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 300.0f);
    speed.setFaderValue(120.0f, eExecuterFaderMode_Speed, true, false); // far from 300
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 300.0f);
    speed.setFaderValue(120.0f, eExecuterFaderMode_Dimmer, false, false);
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 300.0f);
    // Marked as coming from a sequence, which affects recording only; the speed still changes.
    speed.setFaderValue(120.0f, eExecuterFaderMode_Speed, false, true);
    EXPECT_FLOAT_EQ(speed.getFaderValue(), 120.0f);

    // Only the fader of its control mode reads back.
    EXPECT_FLOAT_EQ(executer(1, 3).getFaderValue(), 0.0f);
    e.setMode(eExecuterControlMode_CueListToggleFlash);
    // Toggle-and-Flash installs a Dimmer fader too, yet reading it gives 0, although the list is
    // still at 0.6.
    EXPECT_FLOAT_EQ(e.getFaderValue(), 0.0f);
}

TEST_F(CExecuterTest, EveryActionNotFromASequenceIsRecorded)
{
    dimmerList(1, { 1.0f });
    auto& e = executer(1, 1);
    // Has neither a list nor a control mode, so a press on it does no more than the recording can
    // show.
    auto& bare = executer(1, 2);
    auto& speed = executer(1, 3);
    e.setCueListID(1);
    speed.setMode(eExecuterControlMode_SpeedMaster);
    // Armed after the bindings, so the sequence starts with nothing but what the rows do.
    auto& sequence = armRecording();

    struct Case { const char* name; std::function<void()> action; const char* recorded; };
    // Recording depends on where an action comes from and not on whether it had an effect. The
    // last number of a Flash is 0.0 for the press and 1.0 for the release. The rows share one
    // executer: the pickup move to 0.2 is refused because the row with 1.4 left the dimmer at 1.0,
    // and the clamped 1.0 is also what that row records.
    const Case cases[] = {
        { "a button press", [&] { e.buttonDown(0); }, "Go 1.1 0.0" },
        { "a mode press", [&] { e.buttonDown(eExecuterButtonMode_Back, false); }, "Back 1.1 0.0" },
        { "a sequence's press is not recorded", [&] { e.buttonDown(eExecuterButtonMode_Go, true); }, "" },
        { "Go without a cue list is still recorded", [&] { bare.buttonDown(eExecuterButtonMode_Go, false); }, "Go 1.2 0.0" },
        { "None records nothing", [&] { e.buttonDown(eExecuterButtonMode_None, false); }, "" },
        { "Flash press and release", [&] { e.buttonDown(eExecuterButtonMode_Flash, false); e.buttonUp(eExecuterButtonMode_Flash, false); },
          "Flash 1.1 0.0, Flash 1.1 1.0" },
        { "a sequence's release is not recorded", [&] { e.buttonUp(eExecuterButtonMode_Flash, true); }, "" },
        { "other modes have no release", [&] { e.buttonUp(eExecuterButtonMode_Go, false); }, "" },
        { "a dimmer move records the clamped value", [&] { e.setFaderValue(1.4f, eExecuterFaderMode_Dimmer, false, false); }, "Dimmer 1.1 1.00" },
        { "a speed move records the raw value", [&] { speed.setFaderValue(400.0f, eExecuterFaderMode_Speed, false, false); }, "Speed 1.3 400.00" },
        { "a Fade move is recorded though it does nothing", [&] { e.setFaderValue(0.25f, eExecuterFaderMode_Fade, false, false); }, "Fade 1.1 0.25" },
        { "a fader without mode is not recorded", [&] { e.setFaderValue(0.25f, eExecuterFaderMode_None, false, false); }, "" },
        { "a move refused by pickup is not recorded", [&] { e.setFaderValue(0.2f, eExecuterFaderMode_Dimmer, true, false); }, "" },
        { "a sequence's fader move is not recorded", [&] { e.setFaderValue(0.5f, eExecuterFaderMode_Dimmer, false, true); }, "" },
        { "speed master presses", [&] { speed.buttonDown(0); speed.buttonDown(1); }, "Tap 1.3 0.0, Double 1.3 0.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.action();
        // Taking the events empties the list, so an unexpected event is reported under the row
        // that caused it.
        EXPECT_EQ(sequence.take(), c.recorded);
    }

    // Only the link from the engine is cut; the sequence object still exists and can be asked
    // afterwards.
    engine.setRecordingSequence(nullptr);
    e.buttonDown(0);
    EXPECT_EQ(sequence.take(), "");
}

TEST_F(CExecuterTest, PressOnAnEmptyExecuterRecordsTheProgrammerIntoANewCueList)
{
    auto& e = executer(1, 4);
    // Leaves a gap between ids 1 and 7. The new list is expected under 8, so its id follows the
    // highest one in use and does not fill the gap.
    makeList(1);
    makeList(7);

    e.buttonDown(0); // nothing in the programmer
    // Still the two lists made above, and the executer stays unassigned: an empty programmer must
    // not leave an empty cue list behind.
    EXPECT_EQ(engine.cueLists.size(), 2);
    EXPECT_EQ(e.controlMode.load(), eExecuterControlMode_None);

    engine.programmer.addSelection(3);
    engine.programmer.setValue(0.6f, kDim);
    // Cleared here so that the flag seen after the press can only come from the recording.
    engine.projectModified = false;
    e.buttonDown(0);

    auto list = engine.cueLists.get(8);
    // Stops before the list is dereferenced, in case the press made none or used another id.
    ASSERT_NE(list.get(), nullptr);
    EXPECT_EQ(list->cues.size(), 1);
    EXPECT_EQ(e.cueListID.load(), 8);
    EXPECT_EQ(e.controlMode.load(), eExecuterControlMode_CueList);
    // The executer is now set up as if the list had been bound by hand, with the buttons and fader
    // of cue-list mode.
    EXPECT_EQ(buttonsOf(e), "Go,Back,Off");
    EXPECT_EQ(e.faderMode.load(), eExecuterFaderMode_Dimmer);
    EXPECT_TRUE(engine.projectModified);

    // The recorded cue plays the programmer's value once the programmer is released: recorded
    // without times, it fades in over the cue time (1 s), counted from its first render.
    while (engine.programmer.clear()) {}
    tick(0);
    // The programmer is empty and the new list has not been started, so recording alone must not
    // make the cue play.
    EXPECT_EQ(dmx(21), 0);
    e.buttonDown(0);
    // The fade starts at this render and not at the press: 100 gives 0, 600 is halfway with 0.3,
    // and 1100 reaches the recorded 0.6.
    tick(100);
    EXPECT_EQ(dmx(21), 0);
    tick(600);
    EXPECT_EQ(dmx(21), byteOf(0.3f));
    tick(1100);
    EXPECT_EQ(dmx(21), byteOf(0.6f));

    // A second press now plays the list rather than recording again.
    e.buttonDown(0);
    // Lists 1, 7 and the new 8; a fourth would mean that the press had recorded again.
    EXPECT_EQ(engine.cueLists.size(), 3);

    // Control mode 3 never records.
    auto& toggle = executer(1, 5);
    toggle.setMode(eExecuterControlMode_CueListToggleFlash);
    // Gives the programmer something that could be recorded, so the unchanged count below is due
    // to the control mode and not to an empty programmer.
    engine.programmer.addSelection(1);
    engine.programmer.setValue(1.0f, kDim);
    toggle.buttonDown(0);
    EXPECT_EQ(engine.cueLists.size(), 3);
}

TEST_F(CExecuterTest, ControlModesInstallTheirButtonsAndFader)
{
    struct Case
    {
        const char* name;
        bool buttonOnly;
        eExecuterControlMode from, to;
        const char* buttons;
        eExecuterFaderMode fader;
    };
    const auto None = eExecuterControlMode_None, CueList = eExecuterControlMode_CueList;
    // Back in the expected buttons means that the slot was not touched, since all three are set to
    // Back beforehand. With button-only, a mode installs just its first button, while None clears
    // all three either way. Mode 7 installs nothing, so its fader is still the Dimmer that
    // cue-list mode had put there.
    const Case cases[] = {
        { "cue list", false, None, CueList, "Go,Back,Off", eExecuterFaderMode_Dimmer },
        { "cue list, button only", true, None, CueList, "Toggle,Back,Back", eExecuterFaderMode_Dimmer },
        { "speed master", false, None, eExecuterControlMode_SpeedMaster, "Tap,Double,Half", eExecuterFaderMode_Speed },
        { "speed master, button only", true, None, eExecuterControlMode_SpeedMaster, "Tap,Back,Back", eExecuterFaderMode_Speed },
        { "toggle and flash", false, None, eExecuterControlMode_CueListToggleFlash, "Toggle,Flash,Flash", eExecuterFaderMode_Dimmer },
        { "toggle and flash, button only", true, None, eExecuterControlMode_CueListToggleFlash, "Toggle,Back,Back", eExecuterFaderMode_Dimmer },
        { "none", false, CueList, None, "None,None,None", eExecuterFaderMode_None },
        { "none, button only", true, CueList, None, "None,None,None", eExecuterFaderMode_None },
        { "an unknown mode installs nothing", false, CueList, (eExecuterControlMode) 7, "Back,Back,Back", eExecuterFaderMode_Dimmer },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built directly and not taken from the engine, so each row starts from an unassigned
        // executer.
        CExecuter e(30, 1);
        e.setButtonOnlyMode(c.buttonOnly);
        e.setMode(c.from);
        // Runs after the starting mode has installed its own buttons, which would otherwise
        // overwrite these markers.
        for (int b = 0; b < 3; ++b)
            e.setButtonMode(b, eExecuterButtonMode_Back);
        engine.projectModified = false;
        e.setMode(c.to);
        EXPECT_EQ(buttonsOf(e), c.buttons);
        EXPECT_EQ(e.faderMode.load(), c.fader);
        EXPECT_EQ((int) e.controlMode.load(), (int) c.to);
        EXPECT_TRUE(engine.projectModified);
    }

    // Binding: a known list switches to cue-list mode; hand-chosen buttons survive a rebinding.
    dimmerList(1, { 1.0f });
    dimmerList(2, { 1.0f });
    auto& e = executer(1, 1);
    e.setCueListID(1);
    e.setButtonMode(1, eExecuterButtonMode_Flash);
    e.setButtonMode(5, eExecuterButtonMode_Half); // no such button
    e.setCueListID(2);
    // Only the second button differs from the cue list set. The write to button 5 changed nothing,
    // and binding list 2 did not install the defaults over the chosen Flash.
    EXPECT_EQ(buttonsOf(e), "Go,Flash,Off");

    // An unknown list clears the buttons and keeps the control mode.
    e.setCueListID(99);
    EXPECT_EQ(buttonsOf(e), "None,None,None");
    EXPECT_EQ(e.controlMode.load(), eExecuterControlMode_CueList);
    // The executer can thus be in cue-list mode with no list behind it, so callers must check the
    // pointer and not rely on the control mode.
    EXPECT_EQ(e.getCueList().get(), nullptr);

    // A bound executer made a speed master is unbound and keeps its speed buttons.
    e.setCueListID(1);
    // Losing the list must not cost the buttons: the unknown list above cleared them, so here the
    // speed set has to be in place once the unbinding is finished.
    e.setMode(eExecuterControlMode_SpeedMaster);
    EXPECT_EQ(e.cueListID.load(), 0);
    EXPECT_EQ(buttonsOf(e), "Tap,Double,Half");

    // Button only on a bound list raises its dimmer to full.
    auto& single = executer(1, 2);
    single.setCueListID(2);
    // Changes the list after it was bound, so the rise to 1.0 can only come from switching to
    // button-only.
    engine.cueLists.get(2)->setDimmer(0.3f);
    single.setButtonOnlyMode(true);
    EXPECT_FLOAT_EQ(engine.cueLists.get(2)->dimmer.load(), 1.0f);
    EXPECT_EQ(buttonsOf(single), "Go,Back,Off"); // not reinstalled
}

TEST_F(CExecuterTest, ViewsHearOfBindingsModesCueChangesAndTheSpeed)
{
    auto& list = dimmerList(1, { 0.5f, 1.0f });
    auto& e = executer(1, 1);
    auto& speed = executer(1, 2);
    ViewCounter views(e), speedViews(speed);

    e.setCueListID(1);
    deliverAll();
    // Confirms that messages get through at all, without which the rows expecting silence would
    // prove nothing.
    EXPECT_GT(views.count, 0);

    struct Case { const char* name; std::function<void()> action; bool heard, speedHeard; };
    // The executer stays bound to list 1 through all rows, while the second one changes its
    // control mode within two of them. Each row names which of the two views should hear
    // something.
    const Case cases[] = {
        { "setMode with the current mode sends nothing", [&] { e.setMode(eExecuterControlMode_CueList); }, false, false },
        { "rebinding the same list sends nothing", [&] { e.setCueListID(1); }, false, false },
        { "a cue change of the list", [&] { list.go(); }, true, false },
        { "a dimmer move of the list", [&] { list.setDimmer(0.4f); }, true, false },
        { "a button mode", [&] { e.setButtonMode(2, eExecuterButtonMode_Flash); }, true, false },
        { "button only", [&] { e.setButtonOnlyMode(true); }, true, false },
        { "the engine's speed reaches speed masters only", [&] { speed.setMode(eExecuterControlMode_SpeedMaster); deliverAll();
                                                                // The change to speed master notifies the view as
                                                                // well, so it is delivered and the count reset
                                                                // inside the action. What is counted afterwards
                                                                // comes from the engine's speed alone.
                                                                speedViews.count = 0; engine.setMasterSpeed(90.0f, nullptr); }, false, true },
        { "other engine reasons do not", [&] { engine.setMasterDimmer(0.5f, nullptr); }, false, false },
        { "a speed master that stopped being one hears no more", [&] { speed.setMode(eExecuterControlMode_None); deliverAll();
                                                                     // Leaving the mode is cleared away in the same
                                                                     // manner before the speed changes.
                                                                     speedViews.count = 0; engine.setMasterSpeed(70.0f, nullptr); }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Messages still queued from the previous row must arrive before the counts are reset, or
        // they would be credited to this row.
        deliverAll();
        views.count = speedViews.count = 0;
        c.action();
        deliverAll();
        EXPECT_EQ(views.count > 0, c.heard);
        EXPECT_EQ(speedViews.count > 0, c.speedHeard);
    }

    // An executer no longer bound to a list does not hear it.
    e.setCueListID(0);
    // The unbinding itself sends a message, which has to be out of the way before the list's Go is
    // tested.
    deliverAll();
    views.count = 0;
    list.go();
    deliverAll();
    EXPECT_EQ(views.count, 0);
}

TEST_F(CExecuterTest, ControllersHearOfBindingsAndCueChangesButNotOfDimmerMovesOrProgress)
{
    // A scripted controller whose profile reports every executerStatusChanged it is called with.
    auto heard = std::make_shared<juce::StringArray>();
    auto* probe = new juce::DynamicObject();
    probe->setMethod("heard", [heard](const juce::var::NativeFunctionArgs& a) {
        // Only a call with exactly two arguments counts; it is noted as page and index, as in
        // "3.4".
        if (a.numArguments == 2)
            heard->add(a.arguments[0].toString() + "." + a.arguments[1].toString());
        return juce::var();
    });
    auto* scripts = CScriptEngine::sharedInstance();
    scripts->registerNativeObject("executerProbe", probe);
    // The script engine is one shared instance, so a controller left in it would go on hearing
    // later tests. The destructor also runs when an assertion ends the test early, which is why
    // the object exists before the controller is added.
    struct Removal
    {
        ~Removal() { CScriptEngine::sharedInstance()->removeController("executer probe"); }
    } removal;
    ASSERT_TRUE(scripts->addController("executer probe",
                                       "function executerStatusChanged(page, index) { executerProbe.heard(page, index); }")
                    .wasOk());

    // The fade of one second gives the progress row something to report: at 500 the cue is still
    // halfway.
    auto& list = dimmerList(1, { 0.5f, 1.0f }, 1.0f);
    dimmerList(2, { 1.0f });
    auto& e = executer(3, 4);
    auto deliver = [&] {
        for (int round = 0; round < 3; ++round) // list message, executer's notification, the call
            EXPECT_TRUE(deliverPending());
    };

    struct Case { const char* name; std::function<void()> action; const char* heard; };
    // Rows build on one another: the Off button belongs to the list bound in the first row, and
    // from the unknown list 99 onward list 1 is no longer attached. A controller should hear when
    // the binding or the current cue changes; dimmer moves, fade progress and button modes stay
    // silent.
    const Case cases[] = {
        { "binding a list", [&] { e.setCueListID(1); }, "3.4" },
        { "binding the same list again", [&] { e.setCueListID(1); }, "" },
        { "a Go of the bound list", [&] { list.go(); }, "3.4" },
        { "a dimmer move of the list", [&] { list.setDimmer(0.4f); }, "" },
        { "fade progress of the list", [&] { tick(0); tick(500); }, "" },
        { "Off through a button", [&] { e.buttonDown(2); }, "3.4" },
        { "a button mode", [&] { e.setButtonMode(1, eExecuterButtonMode_Flash); }, "" },
        { "binding an unknown list", [&] { e.setCueListID(99); }, "3.4" },
        { "another list's Go", [&] { engine.cueLists.get(2)->go(); }, "" },
        { "unbinding", [&] { e.setMode(eExecuterControlMode_None); }, "3.4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Empties the queue of the previous row's calls before the list of heard calls is cleared.
        deliver();
        heard->clear();
        c.action();
        deliver();
        heard->removeDuplicates(false); // coalescing of the notifications is not the point
        EXPECT_EQ(heard->joinIntoString(","), c.heard);
    }
}

TEST_F(CExecuterTest, RecordKeepsItsKeyOrderAndRoundTrips)
{
    dimmerList(2, { 1.0f });
    auto& e = executer(1, 1);
    e.setCueListID(2);
    // Set after the binding, so the buttons stay Go, Back, Off and the record holds a 1 for the
    // first button. The reverse order would store Toggle there.
    e.setButtonOnlyMode(true);
    e.setButtonMode(1, eExecuterButtonMode_Flash);
    const auto text = CJSONWriter::toString(e.save(), true);
    EXPECT_EQ(text, R"({"cuelistID": 2, "buttonOnly": true, "controlMode": 1, "buttonMode1": 1, "buttonMode2": 2, "buttonMode3": 5, "faderMode": 1})");

    // Another executer takes it back, through its cue list, with the stored buttons.
    auto& copy = executer(1, 2);
    engine.projectModified = false;
    // The executer must end with the stored Flash on its second button, so the modes from the
    // record have to outlast the defaults that binding installs.
    EXPECT_TRUE(copy.load(juce::JSON::parse(text)));
    EXPECT_EQ(CJSONWriter::toString(copy.save(), true), text);
    // Compares the objects themselves, so the loaded id really leads to the engine's list.
    EXPECT_EQ(copy.getCueList().get(), engine.cueLists.get(2).get());
    EXPECT_EQ(copy.faderMode.load(), eExecuterFaderMode_Dimmer);
    EXPECT_TRUE(engine.projectModified);

    struct Case { const char* name; const char* record; const char* saved; };
    // Stored buttons replace the defaults, and a missing button key counts as 0 instead of keeping
    // one. A missing fader mode is the exception and comes from the control mode: 3 for a speed
    // master, 1 for a cue list. The text "2" is not converted and gives id 0, while 1e300 ends at
    // the largest int, a mode that installs nothing.
    const Case cases[] = {
        { "a speed master keeps its stored buttons", R"({"controlMode": 2, "buttonMode1": 6, "buttonMode2": 0, "buttonMode3": 8})",
          R"({"cuelistID": 0, "buttonOnly": false, "controlMode": 2, "buttonMode1": 6, "buttonMode2": 0, "buttonMode3": 8, "faderMode": 3})" },
        { "a bound Toggle-and-Flash executer", R"({"cuelistID": 2, "controlMode": 3, "buttonMode1": 3, "buttonMode2": 2, "buttonMode3": 2})",
          R"({"cuelistID": 2, "buttonOnly": false, "controlMode": 3, "buttonMode1": 3, "buttonMode2": 2, "buttonMode3": 2, "faderMode": 1})" },
        { "a stored fader mode wins over the control mode's", R"({"cuelistID": 2, "controlMode": 1, "buttonMode1": 1, "faderMode": 3})",
          R"({"cuelistID": 2, "buttonOnly": false, "controlMode": 1, "buttonMode1": 1, "buttonMode2": 0, "buttonMode3": 0, "faderMode": 3})" },
        { "missing keys read as 0", "{}",
          R"({"cuelistID": 0, "buttonOnly": false, "controlMode": 0, "buttonMode1": 0, "buttonMode2": 0, "buttonMode3": 0, "faderMode": 0})" },
        { "not an object", "[1, 2]",
          R"({"cuelistID": 0, "buttonOnly": false, "controlMode": 0, "buttonMode1": 0, "buttonMode2": 0, "buttonMode3": 0, "faderMode": 0})" },
        { "texts and huge numbers", R"({"cuelistID": "2", "controlMode": 1e300, "buttonMode1": -1e300})",
          R"({"cuelistID": 0, "buttonOnly": false, "controlMode": 2147483647, "buttonMode1": -2147483648, "buttonMode2": 0, "buttonMode3": 0, "faderMode": 0})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CExecuter fresh(30, 1);
        // Loading succeeds even for an array or an empty object; such a record gives an executer
        // with everything at 0.
        EXPECT_TRUE(fresh.load(juce::JSON::parse(c.record)));
        EXPECT_EQ(CJSONWriter::toString(fresh.save(), true), c.saved);
    }

    // Through the engine's project part: saved, cleared, loaded.
    auto* project = new juce::DynamicObject();
    // Takes ownership of the object before it is filled, and is later handed to load as the
    // record.
    const juce::var holder(project);
    engine.save(project, false);
    engine.clearAll();
    // Shows that the assignment is really gone, so what is found after loading must come from the
    // project record.
    EXPECT_EQ(executer(1, 1).controlMode.load(), eExecuterControlMode_None);
    engine.load(holder);
    EXPECT_EQ(CJSONWriter::toString(executer(1, 1).save(), true), text);
    EXPECT_EQ(executer(1, 1).getCueList().get(), engine.cueLists.get(2).get());
}

TEST_F(CExecuterTest, TurnOffAllExecutersSwitchesOffListsBelowPrioritySixty)
{
    struct Case { const char* name; int page, index, priority; bool keepsPlaying; };
    // The limit excludes 60 itself: 59 is switched off and 60 plays on. Pages 1 and 20 are both
    // covered, and page 0 is left out whatever the priority, so the list with priority 10 there
    // keeps running.
    const Case cases[] = {
        { "priority 59 goes off", 1, 1, 59, false },
        { "priority 10 goes off", 20, 10, 10, false },
        { "priority 60 keeps playing", 1, 2, 60, true },
        { "priority 100 keeps playing", 5, 5, 100, true },
        { "the main executer is not visited", 0, 1, 10, true },
    };
    int id = 0;
    for (const auto& c : cases)
    {
        auto& list = dimmerList(++id, { 1.0f }, 0.0f, c.priority);
        executer(c.page, c.index).setCueListID(id);
        list.go();
    }
    executer(3, 3).setCueListID(42); // a list that does not exist is passed over
    // Armed once everything is set up, so the sequence holds only what the switch-off does.
    auto& sequence = armRecording();

    engine.turnOffAllExecuters();

    id = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An index of 0 or more means that a cue is still current; -1 means the list is off.
        EXPECT_EQ(engine.cueLists.get(++id)->currentCueIndex.load() >= 0, c.keepsPlaying);
    }
    // The order follows page and index. The spared lists and the unknown list 42 leave no event at
    // all.
    EXPECT_EQ(sequence.take(), "Off 1.1 0.0, Off 20.10 0.0"); // recorded like any press
}

TEST_F(CExecuterTest, GoPressFadesTheCueIntoTheRenderBlock)
{
    auto& list = makeList(1);
    // Cue 1 fades channel 21 up over two seconds. Cue 1.5, added next, touches only fixture 1 and
    // so gives no new value for channel 21.
    addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f, 2.0f));
    addCue(list, cue(1, 5)).data.addChange(1, kDim, change(0.4f));
    auto& e = executer(1, 1);
    e.setCueListID(1);

    tick(0);
    e.buttonDown(0); // Go
    // The first render after Go starts the fade, so channel 21 is still dark. At 1000 it is
    // halfway, where 127.5 rounds to 128, and at 2000 it is full.
    tick(0);
    EXPECT_EQ(dmx(21), 0);
    tick(1000);
    EXPECT_EQ(dmx(21), 128);
    tick(2000);
    EXPECT_EQ(dmx(21), 255);
    // Channel 1 belongs to cue 1.5, which has not been reached yet.
    EXPECT_EQ(dmx(1), 0);

    e.setFaderValue(0.5f, eExecuterFaderMode_Dimmer, false, false);
    tick(2100);
    // The fade is over, so the halved dimmer alone takes the channel from 255 to 128.
    EXPECT_EQ(dmx(21), 128);

    e.buttonDown(0); // Go to 1.5: cue 1 tracks
    tick(2200);
    // Cue 1.5 has no fade time and shows at once: 0.4 times the dimmer 0.5 is 0.2 of full.
    EXPECT_EQ(dmx(1), byteOf(0.4f * 0.5f));
    EXPECT_EQ(dmx(21), 128);

    e.buttonDown(2); // Off over the list's second
    // Rendering the same instant again starts the release from the level already shown. From 128
    // it passes 64 at 2700 and reaches 0 at 3200, one second later.
    tick(2200);
    EXPECT_EQ(dmx(21), 128);
    tick(2700);
    EXPECT_EQ(dmx(21), 64);
    tick(3200);
    EXPECT_EQ(dmx(21), 0);
    EXPECT_EQ(dmx(1), 0);
    // With the release finished the list has no current cue, so a next Go would begin at the first
    // one.
    EXPECT_EQ(list.currentCueIndex.load(), -1);
}
