// The script engine: the "dmx" object as scripts call it (good and bad arguments, and what each
// call does to masters, executers and cue lists), cue scripts with the time limit, scripted
// controllers added, refused and announced to, and the project's "scripts" record.
#include "output/CScriptEngine.h"

#include "FakeMidiSystem.h"
#include "support/StandInAudioOutput.h"
#include "ScriptProbe.h"
#include "core/CJSONWriter.h"
#include "playback/CCueTestShow.h"
#include "playback/CExecuter.h"
#include "playback/CSequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace cuetest;

namespace
{
/** A script result with its type: "true", "int 0", "number 0.75", "undefined". */
juce::String describe(const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? "true" : "false";
    if (v.isInt() || v.isInt64())
        return "int " + v.toString();
    if (v.isDouble())
        return "number " + juce::String((double) v, 2);
    if (v.isUndefined() || v.isVoid())
        return "undefined";
    return "other " + v.toString();
}

/** Reports the page and status announcements it hears, with its name. */
juce::String reportingProfile(const juce::String& name)
{
    return "function currentPageChanged(page) { probe.log(\"" + name + "\", \"page\", page); }\n"
           "function executerStatusChanged(page, index) { probe.log(\"" + name + "\", \"status\", page, index); }\n";
}
}

class CScriptEngineTest : public CueShowTest
{
protected:
    CScriptEngine* scripts = nullptr;

    void SetUp() override
    {
        CueShowTest::SetUp();
        CScriptEngine::deleteInstance(); // a fresh engine: no controllers, no objects but "dmx"
        scripts = CScriptEngine::sharedInstance();
        engine.masterSpeed = 60.0f;
    }

    void TearDown() override
    {
        CueShowTest::TearDown();
        ASSERT_TRUE(deliverPending());
        CScriptEngine::deleteInstance();
        engine.masterSpeed = 60.0f;
        engine.projectModified = false;
    }

    /** Runs statements in the cue-script engine and answers the value of the last one, which
        stands after the last semicolon. */
    juce::String run(const juce::String& code)
    {
        const juce::ScopedLock sl(scripts->getLock());
        auto result = juce::Result::ok();
        const int split = code.lastIndexOfChar(';');
        if (split >= 0)
            result = scripts->javascriptEngine->execute(code.substring(0, split + 1));
        if (result.failed())
            return "error " + result.getErrorMessage();
        const auto value = scripts->javascriptEngine->evaluate(code.substring(split + 1), &result);
        return result.failed() ? "error " + result.getErrorMessage() : describe(value);
    }

    CExecuter& executer(int page, int index) { return *engine.getExecuter(page, index); }

    /** A list of `count` cues, each setting fixture 3's intensity. */
    CCueList& listOf(int id, int count)
    {
        auto& list = makeList(id);
        for (int n = 1; n <= count; ++n)
            addCue(list, cue(n)).data.addChange(3, kDim, change(0.1f * (float) n));
        return list;
    }

    juce::StringArray controllerNames() { return scripts->getControllerNames(); }

    void setScriptTimeLimit(double seconds)
    {
        const juce::ScopedLock sl(scripts->getLock());
        scripts->javascriptEngine->maximumExecutionTime = juce::RelativeTime::seconds(seconds);
    }
};

// ------------------------------------------------------------------------------------------------
// The "dmx" object

TEST_F(CScriptEngineTest, MasterFunctionsAnswerAsTheTableSaysForGoodAndBadArguments)
{
    struct Row
    {
        const char* script;
        const char* result;
        const char* state; // master, speed, blackout after the call
    };
    const std::vector<Row> rows {
        { "dmx.setMasterDimmer()", "false", "0.50 60.0 off" },
        { "dmx.setMasterDimmer(0.25)", "true", "0.25 60.0 off" },
        { "dmx.setMasterDimmer(2)", "true", "1.00 60.0 off" },
        { "dmx.setMasterDimmer(-1)", "true", "0.00 60.0 off" },
        { "dmx.setMasterDimmer(\"0.75\")", "true", "0.75 60.0 off" },
        { "dmx.setMasterDimmer(0.3, 99)", "true", "0.30 60.0 off" }, // extra arguments are ignored
        { "dmx.setMasterSpeed()", "false", "0.50 60.0 off" },
        { "dmx.setMasterSpeed(120.5)", "true", "0.50 120.5 off" },
        { "dmx.setMasterSpeed(400)", "true", "0.50 300.0 off" },
        { "dmx.setMasterSpeed(-5)", "true", "0.50 0.0 off" },
        { "dmx.toggleBlackOut()", "true", "0.50 60.0 on" },
        { "dmx.isBlackOut()", "false", "0.50 60.0 off" },
        { "dmx.toggleBlackOut(); dmx.isBlackOut()", "true", "0.50 60.0 on" },
        { "dmx.toggleBlackOut(); dmx.toggleBlackOut(); dmx.isBlackOut()", "false", "0.50 60.0 off" },
        { "dmx.turnOffAllExecuters()", "true", "0.50 60.0 off" },
        { "dmx.clear()", "false", "0.50 60.0 off" }, // nothing to clear
        { "dmx.noSuchFunction()", "error", "0.50 60.0 off" },
    };
    for (const auto& row : rows)
    {
        engine.masterDimmer = 0.5f;
        engine.masterSpeed = 60.0f;
        engine.blackOut = false;
        const auto result = run(row.script);
        EXPECT_TRUE(result.startsWith(row.result)) << row.script << " gave " << result;
        const auto state = juce::String(engine.masterDimmer.load(), 2) + " " + juce::String(engine.masterSpeed.load(), 1)
                           + " " + (engine.blackOut.load() ? "on" : "off");
        EXPECT_EQ(state, row.state) << row.script;
    }

    // The object cannot be changed by a script, so no engine leaves anything of its own in it.
    EXPECT_EQ(run("dmx.setMasterDimmer = 5; dmx.extra = 1; dmx.extra"), "undefined");
    EXPECT_EQ(run("dmx.setMasterDimmer(1)"), "true");
}

TEST_F(CScriptEngineTest, ExecuterAndCueFunctionsDriveTheShowAndAnswerAsTheTableSays)
{
    auto& list = listOf(7, 3);
    auto& mainList = listOf(8, 2);
    executer(1, 1).setCueListID(7);
    executer(0, 1).setCueListID(8);
    executer(1, 2).setMode(eExecuterControlMode_SpeedMaster);
    executer(1, 4).setMode(eExecuterControlMode_CueList); // bound to no list
    ASSERT_EQ(executer(1, 1).controlMode.load(), eExecuterControlMode_CueList);
    executer(1, 1).faderPickedUp = false; // a hardware fader of an earlier test may have caught it

    auto state = [&] {
        return "list " + juce::String(list.currentCueIndex.load()) + " dim " + juce::String(list.dimmer.load(), 2)
               + " main " + juce::String(mainList.currentCueIndex.load()) + " speed "
               + juce::String(engine.masterSpeed.load(), 0);
    };

    // Rows run in order; each sees what the rows before it did.
    struct Row
    {
        const char* script;
        const char* result;
        const char* state;
    };
    const std::vector<Row> rows {
        { "dmx.getExecStatus(1, 1)", "int 1", "list -1 dim 1.00 main -1 speed 60" },
        { "dmx.getExecStatus(1, 2)", "int 1", "list -1 dim 1.00 main -1 speed 60" }, // speed master
        { "dmx.getExecStatus(1, 3)", "int 0", "list -1 dim 1.00 main -1 speed 60" }, // control mode none
        { "dmx.getExecStatus(1, 4)", "int 1", "list -1 dim 1.00 main -1 speed 60" }, // no list
        { "dmx.getExecStatus(30, 1)", "int 0", "list -1 dim 1.00 main -1 speed 60" },
        { "dmx.getExecStatus(1)", "int 0", "list -1 dim 1.00 main -1 speed 60" },
        // Buttons are 1-based; the fourth argument says down (absent: down).
        { "dmx.pressExecButton(1, 1, 1)", "true", "list 0 dim 1.00 main -1 speed 60" },
        { "dmx.getExecStatus(1, 1)", "int 2", "list 0 dim 1.00 main -1 speed 60" },
        { "dmx.pressExecButton(1, 1, 1, false)", "true", "list 0 dim 1.00 main -1 speed 60" },
        { "dmx.pressExecButton(1, 1, 1, true)", "true", "list 1 dim 1.00 main -1 speed 60" },
        { "dmx.pressExecButton(1, 1, 0)", "true", "list 1 dim 1.00 main -1 speed 60" }, // button mode None
        { "dmx.pressExecButton(1, 1, 9)", "true", "list 1 dim 1.00 main -1 speed 60" },
        { "dmx.pressExecButton(1, 1, 2)", "true", "list 0 dim 1.00 main -1 speed 60" }, // Back
        { "dmx.pressExecButton(0, 1, 1)", "true", "list 0 dim 1.00 main 0 speed 60" },  // the main executer
        { "dmx.pressExecButton(\"1\", 2.7, 2)", "true", "list 0 dim 1.00 main 0 speed 120" }, // Double
        { "dmx.pressExecButton(1, 2, 3)", "true", "list 0 dim 1.00 main 0 speed 60" },        // Half
        { "dmx.pressExecButton(0, 0, 1)", "false", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.pressExecButton(-1, 1, 1)", "false", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.pressExecButton(1e12, 1, 1)", "false", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.pressExecButton(40, 1, 1)", "false", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.pressExecButton(1, 1)", "false", "list 0 dim 1.00 main 0 speed 60" },
        // Faders: always false; with pickup a value counts once it comes within 0.1.
        { "dmx.getExecFader(1, 1)", "number 1.00", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.setExecFader(1, 1, 0.5)", "false", "list 0 dim 1.00 main 0 speed 60" },
        { "dmx.setExecFader(1, 1, 0.95)", "false", "list 0 dim 0.95 main 0 speed 60" },
        { "dmx.setExecFader(1, 1, 0.75)", "false", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.getExecFader(1, 1)", "number 0.75", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.setExecFader(1, 1)", "false", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.setExecFader(30, 1, 0.1)", "false", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.getExecFader(1, 2)", "number 60.00", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.getExecFader(1, 3)", "number 0.00", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.getExecFader(30, 1)", "int 0", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.getExecFader(1)", "int 0", "list 0 dim 0.75 main 0 speed 60" },
        // Cues by 1-based position in ID order, with each cue's own times.
        { "dmx.goToCue(7, 3)", "true", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(7, 40)", "true", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(7, 0)", "false", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(7, -2)", "false", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(99, 1)", "false", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(7)", "false", "list 2 dim 0.75 main 0 speed 60" },
        { "dmx.goToCue(\"7\", 1.9)", "true", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.pressExecButton(1, 1, 3)", "true", "list -1 dim 0.75 main 0 speed 60" }, // Off
        { "dmx.getExecStatus(1, 1)", "int 1", "list -1 dim 0.75 main 0 speed 60" },
        { "dmx.pressExecButton(1, 1, 1)", "true", "list 0 dim 0.75 main 0 speed 60" },
        { "dmx.turnOffAllExecuters()", "true", "list -1 dim 0.75 main 0 speed 60" }, // not the main executer
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(run(row.script), row.result) << row.script;
        EXPECT_EQ(state(), row.state) << row.script;
    }
}

TEST_F(CScriptEngineTest, SequenceFunctionsRunTheTransportOfTheSequenceWithThatID)
{
    ASSERT_TRUE(engine.sequences.add(new CSequence(5)));
    auto sequence = engine.sequences.get(5);
    auto running = [&] { return sequence->isRunning(); };
    const juce::TemporaryFile audio(".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(audio.getFile()), 44100.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> silence(1, 44100);
        silence.clear();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(silence, 0, silence.getNumSamples()));
    }
    ASSERT_TRUE(sequence->setAudioFile(audio.getFile().getFullPathName()).wasOk());

    // Without an audio output the sequence does not start on its audio file; the call is still
    // answered as one on a sequence that exists.
    EXPECT_EQ(run("dmx.playSequence(5)"), "true");
    EXPECT_FALSE(running());
    const StandInAudioOutput output;

    struct Row
    {
        const char* script;
        const char* result;
        bool running;
    };
    const std::vector<Row> rows {
        { "dmx.playSequence(5)", "true", true },   { "dmx.pauseSequence(5)", "true", false },
        { "dmx.playSequence(\"5\")", "true", true }, { "dmx.stopSequence(5)", "true", false },
        { "dmx.playSequence(6)", "false", false },  { "dmx.playSequence(0)", "false", false },
        { "dmx.playSequence(-5)", "false", false }, { "dmx.playSequence()", "false", false },
        { "dmx.playSequence(5.7)", "true", true },  { "dmx.pauseSequence()", "false", true },
        { "dmx.stopSequence()", "false", true },   { "dmx.stopSequence(5)", "true", false },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(run(row.script), row.result) << row.script;
        EXPECT_EQ(running(), row.running) << row.script;
    }

    // A controller's script calls from the MIDI thread: the call reaches the sequence on the
    // message thread.
    auto* dmx = scripts->getNativeObject("dmx").getDynamicObject();
    ASSERT_NE(dmx, nullptr);
    juce::var result;
    std::thread midiThread([&] {
        const juce::var id(5);
        result = dmx->invokeMethod("playSequence", juce::var::NativeFunctionArgs({}, &id, 1));
    });
    midiThread.join();
    EXPECT_TRUE((bool) result);
    EXPECT_FALSE(running());
    ASSERT_TRUE(deliverPending());
    EXPECT_TRUE(running());
    EXPECT_EQ(run("dmx.stopSequence(5)"), "true");
}

// ------------------------------------------------------------------------------------------------
// Cue scripts

TEST_F(CScriptEngineTest, CueScriptsDriveMastersAndCueListsWhenTheirCueCompletes)
{
    auto& other = listOf(9, 3);
    auto& list = makeList(1);
    auto& first = addCue(list, cue(1));
    first.data.addChange(3, kDim, change(1.0f));
    first.script = "dmx.setMasterDimmer(0.25); dmx.goToCue(9, 2); dmx.setMasterSpeed(90);";

    list.go();
    tick(0);
    tick(10);
    ASSERT_TRUE(pumpUntil([&] { return other.currentCueIndex.load() == 1; }));
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.25f);
    EXPECT_FLOAT_EQ(engine.masterSpeed.load(), 90.0f);
}

TEST_F(CScriptEngineTest, AnEndlessCueScriptIsStoppedAndTheListGoesOnToItsFollowCue)
{
    // The product's limit is three seconds; the test shortens it for its own engine.
    EXPECT_EQ(scripts->javascriptEngine->maximumExecutionTime.inSeconds(), 3.0);
    setScriptTimeLimit(0.2);

    const auto stopped = scripts->execute("while (true) {}");
    ASSERT_TRUE(stopped.failed());
    EXPECT_TRUE(stopped.getErrorMessage().contains("timed-out")) << stopped.getErrorMessage();
    EXPECT_TRUE(scripts->execute("dmx.setMasterDimmer(0.5);").wasOk()) << "the engine works after a time-out";
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.5f);

    auto& list = makeList(1);
    auto& first = addCue(list, cue(1));
    first.data.addChange(3, kDim, change(1.0f));
    first.script = "for (;;) { dmx.isBlackOut(); }";
    auto& follow = addCue(list, cue(2));
    follow.trigger = CCue::kTriggerFollow;
    follow.data.addChange(3, kDim, change(0.2f));
    auto& broken = addCue(list, cue(3));
    broken.trigger = CCue::kTriggerFollow;
    broken.data.addChange(3, kDim, change(0.3f));
    broken.script = "this is not javascript";
    auto& last = addCue(list, cue(4));
    last.trigger = CCue::kTriggerFollow;
    last.data.addChange(3, kDim, change(0.4f));

    list.go();
    tick(0);
    tick(10);
    ASSERT_TRUE(pumpUntil([&] { return list.currentCueIndex.load() == 1; }));
    tick(20);
    ASSERT_TRUE(pumpUntil([&] { return list.currentCueIndex.load() == 2; }));
    tick(30);
    ASSERT_TRUE(pumpUntil([&] { return list.currentCueIndex.load() == 3; })) << "a failing script stops no follow";
}

TEST_F(CScriptEngineTest, AControllerScriptLoopingOnTheMidiThreadHoldsNeitherTheRenderTickNorCueScripts)
{
    FakeMidiSystem midi;
    midi.addDevice("Stuck pad");
    // The callback loops until the test lets it go: at a time limit of its own it could end before
    // a busy machine had run the tick and the cue script beside it, and show nothing.
    std::atomic<bool> letGo { false };
    ScriptProbe::Ptr probe { new ScriptProbe() };
    probe->setMethod("held", [&letGo](const juce::var::NativeFunctionArgs&) { return juce::var(!letGo.load()); });
    scripts->registerNativeObject("probe", probe.get());
    ASSERT_TRUE(scripts->addController("Stuck", R"(
        var midiInput = "stuck";
        function midiNoteOn(ch, note, velocity) { dmx.setMasterDimmer(0.5); probe.log("looping"); while (probe.held()) {} }
    )").wasOk());
    scripts->getController(0)->setMaximumExecutionTime(kPatientWaitMs / 1000.0);
    ASSERT_TRUE(deliverPending());
    ASSERT_TRUE(scripts->getController(0)->isInputOpen());

    std::atomic<bool> returned { false };
    std::thread midiThread([&] {
        midi.feed("Stuck pad", juce::MidiMessage::noteOn(1, 1, (juce::uint8) 1));
        returned = true;
    });
    juce::String heard;
    ASSERT_TRUE(pumpUntil([&] { return (heard += probe->take()).contains("looping"); }));

    // While the callback loops, the render tick runs and a cue script runs at once.
    engine.dmxDirty = true;
    tick(25);
    EXPECT_TRUE(scripts->execute("dmx.setMasterDimmer(0.75);").wasOk());
    EXPECT_FALSE(returned.load()) << "the render tick and the cue script did not wait for the loop";

    letGo = true;
    midiThread.join();
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.75f);
    scripts->removeAllControllers(); // its input closes before the fake system goes
}

// ------------------------------------------------------------------------------------------------
// Controllers

TEST_F(CScriptEngineTest, AddControllerRefusesEmptyReservedAndTakenNamesAndChangesNothing)
{
    const auto profile = CController::getProfileTemplate();
    ASSERT_TRUE(scripts->addController("Pads", profile).wasOk());
    EXPECT_TRUE(engine.projectModified.load());

    struct Row
    {
        const char* name;
        juce::String script;
    };
    const std::vector<Row> rows {
        { "", profile },
        { "Faders", "" },
        { "playbackWing", profile },
        { "Pads", profile },           // the name is taken: a second one would lose a profile on saving
        { "Pads", "var other = 1;" },
    };
    for (const auto& row : rows)
    {
        engine.projectModified = false;
        const auto result = scripts->addController(row.name, row.script);
        EXPECT_TRUE(result.failed()) << row.name;
        EXPECT_EQ(result.getErrorMessage(), "already exists") << row.name;
        EXPECT_EQ(controllerNames().joinIntoString(","), "Pads") << row.name;
        EXPECT_FALSE(engine.projectModified.load()) << row.name;
    }
    EXPECT_EQ(scripts->getController(0)->getScriptText(), profile);

    // Names differ by case, so this is another controller.
    EXPECT_TRUE(scripts->addController("pads", profile).wasOk());
    EXPECT_EQ(controllerNames().joinIntoString(","), "Pads,pads");

    EXPECT_TRUE(scripts->removeController("Pads"));
    EXPECT_FALSE(scripts->removeController("Pads"));
    EXPECT_EQ(controllerNames().joinIntoString(","), "pads");
}

TEST_F(CScriptEngineTest, AProfileRunsBeforeTheObjectsArriveAndAFailedOneIsKeptWithItsText)
{
    ScriptProbe::Ptr probe { new ScriptProbe() };
    scripts->registerNativeObject("probe", probe.get());

    // The top level sees only "midi": a "dmx" call there fails, yet the controller is kept, with
    // the text it was added with, and its callbacks later see every object.
    const juce::String profile = "function currentPageChanged(page) { probe.log(\"page\", page, dmx.isBlackOut()); }\n"
                                 "var blackOut = dmx.isBlackOut();";
    const auto result = scripts->addController("Early", profile);
    EXPECT_TRUE(result.failed());
    EXPECT_NE(result.getErrorMessage(), "already exists");
    ASSERT_EQ(scripts->getNumControllers(), 1);
    auto* early = scripts->getController(0);
    EXPECT_EQ(early->getProfileText(), "");
    EXPECT_EQ(early->getScriptText(), profile);
    EXPECT_TRUE(engine.projectModified.load());

    // The function was defined before the error: it runs, with "dmx" and "probe" now at hand.
    early->currentPageChanged(4);
    EXPECT_EQ(probe->take(), "log page 4 false");

    // A later profile that runs replaces the kept text.
    ASSERT_TRUE(early->loadScript("var fixed = true;").wasOk());
    EXPECT_EQ(early->getScriptText(), "var fixed = true;");
}

TEST_F(CScriptEngineTest, ARegisteredObjectReachesLaterControllersAndReplacesTheOldEntry)
{
    ScriptProbe::Ptr first { new ScriptProbe() }, second { new ScriptProbe() };
    scripts->registerNativeObject("probe", first.get());
    ASSERT_TRUE(scripts->addController("Old", reportingProfile("old")).wasOk());

    scripts->registerNativeObject("probe", second.get());
    EXPECT_EQ(scripts->getNativeObject("probe").getDynamicObject(), second.get());
    ASSERT_TRUE(scripts->addController("New", reportingProfile("new")).wasOk());

    scripts->getController(0)->currentPageChanged(2);
    scripts->getController(1)->currentPageChanged(3);
    EXPECT_EQ(first->take(), "log old page 2");
    EXPECT_EQ(second->take(), "log new page 3");
    EXPECT_EQ(run("probe.log(\"cue\"); 1"), "int 1");
    EXPECT_EQ(second->take(), "log cue");
}

TEST_F(CScriptEngineTest, AnnouncementsReachEveryControllerInOrderThenThePlaybackController)
{
    ScriptProbe::Ptr probe { new ScriptProbe() };
    scripts->registerNativeObject("probe", probe.get());
    for (auto* name : { "B", "A", "C" })
        ASSERT_TRUE(scripts->addController(name, reportingProfile(name)).wasOk());
    ASSERT_TRUE(scripts->addController("Silent", "var nothing = 0;").wasOk());

    scripts->notifyCurrentPageChanged(5);
    scripts->notifyExecuterStatusChanged(5, 10);
    EXPECT_EQ(probe->take(), "") << "delivered on the message thread, after the announcer returned";
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(probe->take(), "log B page 5, log A page 5, log C page 5, "
                             "log B status 5 10, log A status 5 10, log C status 5 10");
    EXPECT_EQ(scripts->getPlaybackController().getCurrentPage(), 5);

    // An executer bound to a list announces itself.
    listOf(3, 1);
    executer(2, 7).setCueListID(3);
    ASSERT_TRUE(deliverPending());
    EXPECT_TRUE(probe->take().contains("log B status 2 7"));
}

// ------------------------------------------------------------------------------------------------
// The "scripts" record of the project

TEST_F(CScriptEngineTest, ScriptsRecordLoadsControllersInFileOrderAndSavesThemBeforeThePlaybackController)
{
    const juce::String project = R"({"scripts": {"controllers": {
        "A": "var midiInput = \"a\";",
        "playbackWing": {"backlight": false, "boButtonAction": 4, "xButtonActions": [2, 3, 4, 257, 258, 259, 260, 261, 262, 1],
                         "xButtonActionIDs": [0, 0, 0, 65537, 65538, 65539, 65540, 65541, 65542, 0]},
        "B": "var midiInput = \"b\";",
        "C": "",
        "Broken": "function ( {"
    }}})";
    engine.load(juce::JSON::parse(project));
    EXPECT_EQ(controllerNames().joinIntoString(","), "A,B,Broken");
    auto& wing = scripts->getPlaybackController();
    EXPECT_FALSE(wing.backlight.load());
    EXPECT_EQ(wing.boButtonAction.load(), 4);
    EXPECT_EQ(wing.getXButtonAction(3), 257);
    EXPECT_EQ(wing.getXButtonID(8), 65542);

    juce::DynamicObject::Ptr saved = new juce::DynamicObject();
    engine.save(saved.get(), false);
    const auto record = CJSONWriter::toString(saved->getProperty("scripts"));
    EXPECT_EQ(record, "{\n"
                      "  \"controllers\": {\n"
                      "    \"A\": \"var midiInput = \\\"a\\\";\",\n"
                      "    \"B\": \"var midiInput = \\\"b\\\";\",\n"
                      "    \"Broken\": \"function ( {\",\n"
                      "    \"playbackWing\": {\n"
                      "      \"backlight\": false,\n"
                      "      \"boButtonAction\": 4,\n"
                      "      \"xButtonActions\": [\n        2,\n        3,\n        4,\n        257,\n        258,\n"
                      "        259,\n        260,\n        261,\n        262,\n        1\n      ],\n"
                      "      \"xButtonActionIDs\": [\n        0,\n        0,\n        0,\n        65537,\n        65538,\n"
                      "        65539,\n        65540,\n        65541,\n        65542,\n        0\n      ]\n"
                      "    }\n"
                      "  }\n"
                      "}");

    // Loading again replaces the controllers; the failed profile survives the round trip.
    engine.load(saved.get());
    EXPECT_EQ(controllerNames().joinIntoString(","), "A,B,Broken");
    EXPECT_EQ(scripts->getController(2)->getScriptText(), "function ( {");

    // A project without the record: no controllers, the playback controller at its defaults.
    engine.load(juce::JSON::parse("{}"));
    EXPECT_EQ(scripts->getNumControllers(), 0);
    EXPECT_TRUE(wing.backlight.load());
    EXPECT_EQ(wing.boButtonAction.load(), 3);
    EXPECT_EQ(wing.getXButtonAction(3), 1);
    EXPECT_EQ(wing.getXButtonID(8), 0);
}

// ------------------------------------------------------------------------------------------------
// Hostile scripts: stopped or refused, and the console goes on

TEST_F(CScriptEngineTest, HostileControllerProfilesInAProjectAreStoppedOrRefusedAndTheProjectStillOpens)
{
    ScriptProbe::Ptr probe { new ScriptProbe() };
    scripts->registerNativeObject("probe", probe.get());

    auto* project = new juce::DynamicObject();
    juce::var projectHolder(project);
    auto* controllers = new juce::DynamicObject();
    controllers->setProperty("Recursion", "function f(n) { return f(n + 1) + 1; }\nf(0);");
    controllers->setProperty("Brackets", juce::String::repeatedString("(", 4000) + "1"
                                             + juce::String::repeatedString(")", 4000) + ";");
    controllers->setProperty("Calls", "function midiNoteOn(c, n, v) { probe.log(\"on\"); midiNoteOn(c, n, v); }");
    controllers->setProperty("Fine", "var midiInput = \"x\";");
    auto* scriptsRecord = new juce::DynamicObject();
    scriptsRecord->setProperty("controllers", juce::var(controllers));
    project->setProperty("scripts", juce::var(scriptsRecord));

    engine.load(projectHolder);
    ASSERT_EQ(controllerNames().joinIntoString(","), "Recursion,Brackets,Calls,Fine");
    // Failed profiles keep their text for the operator to mend; the good one ran.
    EXPECT_EQ(scripts->getController(0)->getProfileText(), "");
    EXPECT_TRUE(scripts->getController(0)->getScriptText().startsWith("function f(n)"));
    EXPECT_EQ(scripts->getController(1)->getProfileText(), "");
    EXPECT_EQ(scripts->getController(3)->getProfileText(), "var midiInput = \"x\";");

    // A callback that recurses is stopped as well, and the controller still answers afterwards.
    auto* calls = scripts->getController(2);
    calls->currentPageChanged(1);
    calls->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100));
    ASSERT_TRUE(calls->loadScript("function currentPageChanged(p) { probe.log(\"page\", p); }").wasOk());
    probe->take();
    calls->currentPageChanged(7);
    EXPECT_EQ(probe->take(), "log page 7");
}

/** Profiles that define none of the functions the console announces (only currentPageChanged),
    with objects that refer to each other, through arrays, functions and constructed objects. */
const char* const kCyclicProfiles[] = {
    "var o = {}; o.me = o;",
    "var a = {}; var b = { other: a }; a.other = b;",
    "var executerStatusChanged = {}; executerStatusChanged.self = executerStatusChanged;",
    "var list = []; var o = { list: list }; list.push(o); list.push(list);",
    "function F() { this.x = 1; } var f = new F(); F.instance = f;",
    "function helper() {} helper.me = helper; var o = { f: helper }; helper.o = o;",
};

TEST_F(CScriptEngineTest, AnnouncementsAProfileDoesNotDefineAreNotSearchedForInItsObjects)
{
    // The interpreter would look for a missing function in every object the profile holds, and in
    // every object those hold: round a cycle for ever, until the stack ran out.
    ScriptProbe::Ptr probe { new ScriptProbe() };
    scripts->registerNativeObject("probe", probe.get());
    auto* project = new juce::DynamicObject();
    juce::var projectHolder(project);
    auto* controllers = new juce::DynamicObject();
    int n = 0;
    for (auto* cycle : kCyclicProfiles)
        controllers->setProperty("Cycle" + juce::String(++n),
                                 juce::String(cycle) + "\nfunction currentPageChanged(p) { probe.log(\"page\", p); }");
    auto* scriptsRecord = new juce::DynamicObject();
    scriptsRecord->setProperty("controllers", juce::var(controllers));
    project->setProperty("scripts", juce::var(scriptsRecord));
    engine.load(projectHolder);
    ASSERT_EQ(controllerNames().size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(scripts->getController(i)->getProfileText(), scripts->getController(i)->getScriptText()) << i;

    // Binding a list and Go announce the executer's state, a page change the page; the MIDI
    // callbacks are missing as well.
    listOf(3, 2);
    executer(1, 1).setCueListID(3);
    executer(1, 1).buttonDown(0);
    executer(1, 1).buttonUp(executer(1, 1).getButtonMode(0), false);
    scripts->notifyExecuterStatusChanged(1, 2);
    scripts->notifyCurrentPageChanged(4);
    ASSERT_TRUE(deliverPending());
    for (int i = 0; i < n; ++i)
    {
        auto* c = scripts->getController(i);
        c->executerStatusChanged(1, 1);
        c->currentPageChanged(5);
    }
    juce::StringArray expected;
    for (int i = 0; i < n; ++i)
        expected.add("log page 4");
    for (int i = 0; i < n; ++i)
        expected.add("log page 5");
    EXPECT_EQ(probe->take(), expected.joinIntoString(", "));
    EXPECT_EQ(run("1"), "int 1");
}

TEST_F(CScriptEngineTest, CueScriptsThatRecurseNestOrHoardMemoryAreStoppedWithTheReason)
{
    // A long time limit, so that the stack and memory limits are what stops these scripts even on
    // a slow machine.
    setScriptTimeLimit(60.0);
    struct Case { const char* name; juce::String script; juce::String reason; };
    const Case cases[] = {
        { "endless recursion", "function f(n) { return f(n + 1) + 1; } f(0);", CScriptGuard::kStackReason },
        { "recursion through a method", "var o = { g: function(n) { return this.g(n) + 1; } }; o.g(0);",
          CScriptGuard::kStackReason },
        { "doubling a string", "var s = \"0123456789abcdef\"; while (true) s = s + s;", "too long" },
        { "growing an array", "var k = \"0123456789abcdef\"; while (k.length < 8192) k = k + k;\n"
                              "var a = []; while (true) a.push(k + a.length);",
          CScriptGuard::kMemoryReason },
        { "4000 nested brackets", juce::String::repeatedString("[", 4000), "nests brackets" },
        { "4000 prefix operators", "var x = " + juce::String::repeatedString("! - typeof ~", 1000) + "1;", "in a row" },
        { "text over the length bound", "var s = \"" + juce::String::repeatedString("x", CScriptGuard::kMaxScriptBytes) + "\";",
          "longer than" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = scripts->execute(c.script);
        ASSERT_TRUE(result.failed());
        EXPECT_TRUE(result.getErrorMessage().contains(c.reason)) << result.getErrorMessage();
        // The engine still works.
        EXPECT_TRUE(scripts->execute("var after = 1 + 1;").wasOk());
    }

    // Real scripts are far inside the bounds: nesting, recursion and brackets in strings or comments.
    const juce::String deepButFine = "function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }\n"
                                     "var d = depth(500);\n"
                                     "var text = \"" + juce::String::repeatedString("((((", 200) + "\"; // " +
                                     juce::String::repeatedString("{", 300) + "\n"
                                     "var nested = " + juce::String::repeatedString("[", 150) + "1" +
                                     juce::String::repeatedString("]", 150) + ";\n"
                                     "var signs = " + juce::String::repeatedString("- ", 150) + "1 + typeof !(!-d) + " +
                                     juce::String::repeatedString("!-", 99) + "(d - 1) + \"" +
                                     juce::String::repeatedString("!", 300) + "\"; // " +
                                     juce::String::repeatedString("!", 300) + "\n";
    const auto fine = scripts->execute(deepButFine);
    EXPECT_TRUE(fine.wasOk()) << fine.getErrorMessage();
    EXPECT_EQ(run("d"), "int 500");
}

TEST_F(CScriptEngineTest, BuiltInsGivenAValueThatHoldsItselfStopTheScriptWithAnError)
{
    // Copying, comparing or writing such a value went round within one statement until the stack
    // ran out; an object that is its own prototype sent the method lookup round for ever.
    setScriptTimeLimit(60.0);
    const juce::String cycles = "var o = {}; o.me = o; var a = []; a.push(a); var b = []; b.push(b); var l = [a];\n";
    struct Case { const char* script; const char* reason; };
    const Case cases[] = {
        { "JSON.stringify(o);", "holds itself" },
        { "o.clone();", "holds itself" },
        { "a.clone();", "holds itself" },
        { "o.dump();", "holds itself" },
        { "Object.dump(o);", nullptr }, // writes the Object class, not its argument
        { "trace(o);", "holds itself" },
        { "function f() { var local = { x: o }; trace(local); } f();", "holds itself" },
        { "var same = a == b;", "holds itself" },
        { "var same = a != b;", "holds itself" },
        { "var same = a === b;", "holds itself" },
        { "var same = a !== b;", "holds itself" },
        { "var at = l.indexOf(b);", "holds itself" },
        { "var has = l.contains(b);", "holds itself" },
        { "l.remove(b);", "holds itself" },
        { "var p = {}; p.prototype = p; p.f();", "lead back" },
        { "var p = {}; var q = { prototype: p }; p.prototype = q; p.f();", "lead back" },
        { "var d = []; for (var i = 0; i < 5000; i++) d = [d]; JSON.stringify(d);", "nests too deeply" },
        // a property of an object made in the same expression: written into freed memory before
        { "var n = {}.me = o;", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        const auto result = scripts->execute(cycles + c.script);
        if (c.reason == nullptr)
            EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        else
        {
            ASSERT_TRUE(result.failed());
            EXPECT_TRUE(result.getErrorMessage().contains(c.reason)) << result.getErrorMessage();
        }
        EXPECT_EQ(run("1 + 1"), "int 2");
    }

    // Values without cycles, shared ones included, are copied, compared and written as before.
    EXPECT_EQ(run("var s = { n: 1 }; var t = { a: s, b: [s, s] }; JSON.stringify(t.clone()).length > 20"), "true");
    EXPECT_EQ(run("var x = [1, [2, s]]; var y = [1, [2, s]]; x == y"), "true");
    EXPECT_EQ(run("[x, y].indexOf([1, [2, s]])"), "int 0");
    EXPECT_EQ(run("var d2 = []; for (var i = 0; i < 500; i++) d2 = [d2]; JSON.stringify(d2).length > 1000"), "true");
    EXPECT_EQ(run("var base = { g: function() { return 5; } }; var k = { prototype: { prototype: base } }; k.g()"), "int 5");
}

namespace
{
/** Scripts that pass the text check and then make the interpreter parse, write, copy or compare
    far more than they hold: text built at run time and handed to eval or exec, trees whose parts
    are shared, which grow twofold with each level when walked as trees, and rows of plain
    statements, each within its own bound, that together go past the time or memory limit. */
struct HostileScript
{
    const char* name;
    juce::String script;
    const char* reason;
};

/** A hostile script ends with an error: on its own limit, or on the time limit when a busy machine
    gave it so little time that the clock ran out first. Either is a sound end. */
void expectStoppedByItsLimitOrTheTime(const juce::Result& result, const char* reason)
{
    EXPECT_TRUE(result.failed());
    const auto message = result.getErrorMessage();
    EXPECT_TRUE(message.contains(reason) || message.contains("Execution timed-out")) << message;
}

std::vector<HostileScript> hostileScripts()
{
    const juce::String brackets = "var s = '['; for (var i = 0; i < 22; i++) s = s + s;\n";
    const juce::String deepBrackets = "var s = '['; for (var i = 0; i < 12; i++) s = s + s;\n";
    auto sharedTree = [](int levels) {
        return "var a = [1]; for (var i = 0; i < " + juce::String(levels) + "; i++) a = [a, a];\n";
    };
    auto twoSharedTrees = [](int levels) {
        return "var a = [1], b = [1]; for (var i = 0; i < " + juce::String(levels) + "; i++) { a = [a, a]; b = [b, b]; }\n";
    };
    // Equal long strings kept apart, so that comparing them reads every character.
    const juce::String longStrings = "var s = 'x', t = 'x'; for (var i = 0; i < 20; i++) { s = s + s; t = t + t; }\n"
                                     "var a = [s], b = [t]; for (var i = 0; i < 12; i++) { a = [a, a]; b = [b, b]; }\n";
    auto row = [](const juce::String& statement, int times) {
        return juce::String::repeatedString(statement + "\n", times);
    };
    // Large but allowed: 262144 one-letter strings, written out within the bound of a value.
    const juce::String longArrays = "var s = 'x'; for (var i = 0; i < 18; i++) s = s + s;\n"
                                    "var a = s.split(''), b = s.split('');\n";
    const juce::String fourMegabytes = "var s = 'x'; for (var i = 0; i < 22; i++) s = s + s;\n";
    const juce::String eightMegabytes = fourMegabytes + "s = s + s;\n";
    return {
        { "40 doublings of a string in a row", "var s = 'x';\n" + row("s = s + s;", 40), "too long" },
        { "long strings made within one statement", fourMegabytes + "var l = [" + row("s + s,", 200) + "];",
          CScriptGuard::kMemoryReason },
        { "an array item far past the end", "var a = []; a[100000000] = 1;", "too large" },
        { "join with a long separator", eightMegabytes + "var j = [1, 2, 3].join(s);", "too long" },
        { "split of a long string into letters", eightMegabytes + "var l = s.split('');", "too large" },
        { "lengths of a long string in one statement", eightMegabytes + "var n = " + row("s.length +", 5000) + "0;",
          "timed-out" },
        { "assignments of shared trees in a row", twoSharedTrees(24) + "var o = { t: a };\n" + row("o.t = b; o.t = a;", 100),
          "timed-out" },
        { "comparisons of long arrays in a row", longArrays + row("var same = a == b;", 100), "timed-out" },
        { "eval of 4 MB of brackets", brackets + "eval(s);", "longer than" },
        { "exec of 4 MB of brackets", brackets + "exec(s);", "longer than" },
        { "eval of 4096 nested brackets", deepBrackets + "eval(s);", "nests brackets" },
        { "exec of 4096 nested brackets", deepBrackets + "exec(s);", "nests brackets" },
        { "eval nested in eval", "eval(\"eval('" + juce::String::repeatedString("[", 300) + "')\");", "nests brackets" },
        // The parser recurses once for each prefix operator, and looks at no limit while it does.
        { "eval of 200 kB of prefix operators around an eval of itself",
          "var t = '!'; while (t.length < 200000) t = t + t;\nt = t.substring(0, 200000) + '-typeof eval(t)';\neval(t);",
          "prefix operators in a row" },
        { "stringify of a shared tree", sharedTree(20) + "JSON.stringify(a);", "too large" },
        { "stringify of a deeper shared tree", sharedTree(22) + "JSON.stringify(a);", "too large" },
        { "stringify of a shared long string", longStrings + "JSON.stringify(a);", "too large" },
        { "clone of a shared tree", sharedTree(22) + "a.clone();", "too large" },
        { "trace of a shared tree", sharedTree(22) + "trace(a);", "too large" },
        { "== of shared trees", twoSharedTrees(24) + "var same = a == b;", "too large" },
        { "!== of shared trees", twoSharedTrees(24) + "var same = a !== b;", "too large" },
        { "== of shared trees of long strings", longStrings + "var same = a == b;", "too large" },
        { "indexOf a shared tree", twoSharedTrees(24) + "var at = [b].indexOf(a);", "too large" },
    };
}
}

TEST_F(CScriptEngineTest, HostileCueScriptsEndWithAnErrorWithinTheLimitAndTheNextScriptRuns)
{
    // The console's own limit: each of these ends on its own check, or on this limit where a busy
    // machine slowed it down.
    ASSERT_EQ(scripts->javascriptEngine->maximumExecutionTime.inSeconds(), CScriptEngine::kMaximumExecutionSeconds);
    for (const auto& c : hostileScripts())
    {
        SCOPED_TRACE(c.name);
        expectStoppedByItsLimitOrTheTime(scripts->execute(c.script), c.reason);
        EXPECT_TRUE(scripts->execute("var after = 1 + 1;").wasOk());
        EXPECT_EQ(run("after"), "int 2");
    }
}

TEST_F(CScriptEngineTest, HostileControllerProfilesEndWithAnErrorWithinTheLimitAndTheControllerRunsTheNext)
{
    int n = 0;
    for (const auto& c : hostileScripts())
    {
        SCOPED_TRACE(c.name);
        const auto name = "Hostile " + juce::String(++n);
        expectStoppedByItsLimitOrTheTime(scripts->addController(name, c.script), c.reason);
        auto* controller = scripts->getController(scripts->getNumControllers() - 1);
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(controller->getName(), name);
        EXPECT_EQ(controller->getProfileText(), "");
        EXPECT_TRUE(controller->loadScript("var midiInput = \"none\";").wasOk());
    }
}

TEST_F(CScriptEngineTest, EvalAndSharedValuesWithinTheBoundsWorkAsBefore)
{
    // Setting a property or a variable compares the old value with the new: two equal shared trees
    // compared item by item ran on for minutes, before the next loop could look at the time limit.
    // What is measured here is that the work ends, not how fast: a loaded machine can give a script
    // less than a second of processor in the 3 s it may take.
    setScriptTimeLimit(60.0);
    EXPECT_EQ(run("var a = [1], b = [1]; for (var i = 0; i < 30; i++) { a = [a, a]; b = [b, b]; }\n"
                  "var o = { tree: a }; o.tree = b; var a = b; var after = 0; while (after < 1) after++; after"),
              "int 1");
    EXPECT_EQ(run("var e = eval(\"" + juce::String::repeatedString("[", 150) + "7" + juce::String::repeatedString("]", 150)
                  + "\"); var x = \"var fromExec = 6 * 7;\"; exec(x); fromExec"),
              "int 42");
    EXPECT_EQ(run("var t = [1]; for (var i = 0; i < 10; i++) t = [t, t]; JSON.stringify(t).length > 1000"), "true");
    EXPECT_EQ(run("var u = [1], v = [1]; for (var i = 0; i < 10; i++) { u = [u, u]; v = [v, v]; } var same = u == v; same"), "true");
    EXPECT_EQ(run("var c = t.clone(); c == t"), "true");
    // Strings, joins, splits and arrays of a few megabytes are made as before.
    EXPECT_EQ(run("var m = 'x'; for (var i = 0; i < 22; i++) m = m + m; m = m + m + m; m.length"), "int 12582912");
    EXPECT_EQ(run("var parts = m.substring(0, 200000).split(''); parts.join('-').length"), "int 399999");
    EXPECT_EQ(run("'a,b,,c'.split(',').length"), "int 4");
    EXPECT_EQ(run("var grown = []; grown[99999] = 1; grown.length"), "int 100000");
    EXPECT_EQ(run("m == m + ''"), "true");
}

TEST(CScriptGuardCall, AFunctionThatRedefinesItselfWhileItRunsFinishesOnItsOwnCode)
{
    // The declaration inside the body replaces the root's "f" while the old body still runs.
    juce::JavascriptEngine js;
    ASSERT_TRUE(js.execute("function f() { function f() { return 2; } var a = [1, 2, 3]; return a.length; }").wasOk());
    const juce::var::NativeFunctionArgs none({}, nullptr, 0);
    juce::Result result = juce::Result::ok();
    EXPECT_EQ((int) CScriptGuard::callFunction(js, "f", none, &result), 3);
    EXPECT_TRUE(result.wasOk());
    EXPECT_EQ((int) CScriptGuard::callFunction(js, "f", none, &result), 2);
}

TEST(CScriptGuardCall, OnlyFunctionsTheScriptDefinedAtItsTopLevelAreCalled)
{
    juce::JavascriptEngine js;
    ASSERT_TRUE(js.execute("var calls = 0;\n"
                           "function f() { calls++; return 7; }\n"
                           "var notAFunction = { me: 0 }; notAFunction.me = notAFunction;\n"
                           "var nested = { g: function() { calls++; return 1; } };\n"
                           "var native = Math.abs;")
                    .wasOk());
    const juce::var::NativeFunctionArgs none({}, nullptr, 0);
    struct Case
    {
        const char* name;
        juce::var answer;
    };
    const Case cases[] = {
        { "f", 7 },                      // defined at the top level
        { "missing", juce::var::undefined() },
        { "notAFunction", juce::var::undefined() },
        { "g", juce::var::undefined() }, // only a method of an object the script holds
        { "native", juce::var::undefined() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Result result = juce::Result::fail("not set");
        const auto answer = CScriptGuard::callFunction(js, c.name, none, &result);
        EXPECT_TRUE(result.wasOk());
        EXPECT_EQ(answer.toString(), c.answer.toString());
        EXPECT_EQ(answer.isUndefined(), c.answer.isUndefined());
    }
    EXPECT_EQ((int) js.evaluate("calls"), 1);
}
