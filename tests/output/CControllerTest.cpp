// Scripted MIDI controllers on made-up devices: real juce::MidiMessages go in through the fake
// system's inputs, the profile reports its callbacks through a probe object, and what the "midi"
// object sends is read back from the fake outputs.
#include "output/CController.h"

#include "FakeMidiSystem.h"
#include "ScriptProbe.h"
#include "core/CEngine.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Mixed case and extra words, so that a profile asking for "surface" finds it only by a partial
// match that ignores case.
const char* const kSurface = "Acme SURFACE Port 1";

/** Reports every callback through the probe. */
const char* const kReportingProfile = R"(
var midiInput = "surface";
var midiOutput = "surface";
function midiNoteOn(ch, note, velocity) { probe.log("on", ch, note, velocity); }
function midiNoteOff(ch, note) { probe.log("off", ch, note); }
function midiController(ch, number, value) { probe.log("cc", ch, number, value); }
function currentPageChanged(page) { probe.log("page", page); }
function executerStatusChanged(page, index) { probe.log("status", page, index); }
)";

// createSysExMessage adds the F0 and F7 around the data itself, so they are not part of the array.
juce::MidiMessage sysEx()
{
    const juce::uint8 data[] = { 0x7e, 0x7f, 0x06, 0x01 };
    return juce::MidiMessage::createSysExMessage(data, (int) sizeof(data));
}
}

// Controllers are locals of the tests and go before the fake system does. The probe is shared by
// the controllers of a test, so its log has to be taken between steps to tell who wrote what.
class CControllerTest : public MessageLoopTest
{
protected:
    FakeMidiSystem midi;
    ScriptProbe::Ptr probe { new ScriptProbe() };

    void SetUp() override { midi.addDevice(kSurface); }

    /** A controller with the probe, its profile run and its ports opened. */
    std::unique_ptr<CController> makeController(const juce::String& profile, const juce::String& name = "Surface")
    {
        auto controller = std::make_unique<CController>(name);
        // Registered before the script is loaded, because top-level code in a profile may already
        // call the probe.
        controller->registerNativeObject("probe", probe.get());
        const auto result = controller->loadScript(profile);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        // Loading a profile only posts the opening of its ports. Without this wait the controller
        // would be returned with its ports still closed.
        EXPECT_TRUE(deliverPending());
        return controller;
    }

    /** Delivers everything posted so far (the device opening among it). */
    bool deliverPending()
    {
        // Posted messages are delivered in order, so once this marker has run, whatever was posted
        // before it has run too. The flag is shared with the callback because that may still come
        // after the wait has given up and this function has returned.
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([arrived] { *arrived = true; });
        return pumpUntil([arrived] { return arrived->load(); });
    }
};

TEST_F(CControllerTest, IncomingMessagesCallTheProfileFunctionOfTheirKind)
{
    auto controller = makeController(kReportingProfile);
    ASSERT_TRUE(controller->isInputOpen());

    struct Row
    {
        juce::MidiMessage message;
        const char* calls;
    };
    // Channels are counted from 1 in the callbacks: status 0x99 is a note-on for channel 10, and
    // with velocity 0 it has to arrive as a note-off. An empty string marks kinds of message that
    // call no function.
    const std::vector<Row> rows {
        { juce::MidiMessage::noteOn(10, 36, (juce::uint8) 100), "log on 10 36 100" },
        { juce::MidiMessage(0x99, 36, 0), "log off 10 36" }, // note-on with velocity 0
        { juce::MidiMessage::noteOff(1, 60, (juce::uint8) 64), "log off 1 60" },
        { juce::MidiMessage::controllerEvent(16, 7, 127), "log cc 16 7 127" },
        { juce::MidiMessage::controllerEvent(1, 0, 0), "log cc 1 0 0" },
        { juce::MidiMessage::pitchWheel(1, 8192), "" },
        { juce::MidiMessage::programChange(1, 5), "" },
        { juce::MidiMessage::aftertouchChange(1, 60, 10), "" },
        { juce::MidiMessage::channelPressureChange(1, 10), "" },
        { juce::MidiMessage::midiClock(), "" },
        { sysEx(), "" },
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE(midi.feed(kSurface, row.message));
        // The log can be read straight after feed, without pumping, since the callback has run by
        // the time feed returns.
        EXPECT_EQ(probe->take(), row.calls) << row.message.getDescription();
    }

    controller->currentPageChanged(7);
    controller->executerStatusChanged(2, 10);
    EXPECT_EQ(probe->take(), "log page 7, log status 2 10");
}

TEST_F(CControllerTest, MessagesNotFromItsOwnInputAndMissingCallbacksAreIgnored)
{
    // No input named: a message handed to it directly is not its own.
    auto deaf = makeController(juce::String(kReportingProfile).replace("var midiInput = \"surface\";", ""));
    EXPECT_FALSE(deaf->isInputOpen());
    // The source is null and the controller has no open input either; two missing inputs must not
    // pass for a match.
    deaf->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100));
    EXPECT_EQ(probe->take(), "");

    // A profile that defines none of the callbacks: every kind of message is dropped quietly and
    // the announcements find nothing to call.
    auto bare = makeController("var midiInput = \"surface\";", "Bare");
    ASSERT_TRUE(bare->isInputOpen());
    // True says that the open input got the message, so the silence checked below comes from the
    // missing functions and not from a closed port.
    EXPECT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100)));
    EXPECT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOff(1, 60)));
    EXPECT_TRUE(midi.feed(kSurface, juce::MidiMessage::controllerEvent(1, 1, 1)));
    bare->currentPageChanged(2);
    bare->executerStatusChanged(1, 1);
    EXPECT_EQ(probe->take(), "");
}

TEST_F(CControllerTest, MidiObjectSendsOneMessageAtOnceWithClampedBytes)
{
    auto controller = makeController(kReportingProfile);
    ASSERT_TRUE(controller->isOutputOpen());

    struct Row
    {
        const char* call;
        const char* result;
        const char* sent;
    };
    // Numbers are cut in different ways. A velocity loses all but its low byte and is then limited
    // to 127: 200 becomes 7f, while 300 is 0x12C and becomes 2c. Note numbers, controller numbers
    // and controller values keep their lower seven bits, so 200 becomes 48 and 135 becomes 7.
    // Channels are limited to 1 to 16, which makes 20 into status 9f.
    const std::vector<Row> rows {
        { "midi.noteOn(1, 60, 100)", "true", "90 3c 64" },
        { "midi.noteOn(0, 60)", "true", "90 3c 7f" },          // channel below 1, velocity absent
        { "midi.noteOn(20, 60, 200)", "true", "9f 3c 7f" },    // channel above 16, velocity above 127
        { "midi.noteOn(1, 130, 64)", "true", "90 02 40" },     // note & 0x7F
        { "midi.noteOn(1, 60, 300)", "true", "90 3c 2c" },     // the velocity's low byte
        { "midi.noteOn(2.9, \"61\", 1)", "true", "91 3d 01" }, // fractions cut, numeric strings read
        { "midi.noteOff(16, 64)", "true", "8f 40 00" },
        { "midi.noteOff(3, 200)", "true", "82 48 00" },
        { "midi.controller(1, 7, 100)", "true", "b0 07 64" },
        { "midi.controller(5, 135, 200)", "true", "b4 07 48" },
        { "midi.controller(1, 7)", "false", "" },
        { "midi.noteOn(1)", "false", "" },
        { "midi.noteOff()", "false", "" },
    };
    for (const auto& row : rows)
    {
        // Emptied for each row, so that a call answering false can be seen to have sent nothing.
        midi.clearLog(kSurface);
        // Each row is loaded into the same controller as a script of its own. It names no ports,
        // and those opened by the first profile stay in use.
        ASSERT_TRUE(controller->loadScript(juce::String("probe.log(") + row.call + ");").wasOk()) << row.call;
        EXPECT_EQ(probe->take(), juce::String("log ") + row.result) << row.call;
        EXPECT_EQ(midi.sentBytes(kSurface).joinIntoString(" | "), row.sent) << row.call;
        for (const auto& sent : midi.sentMessages(kSurface))
            EXPECT_EQ(sent.position, -1) << "sent at once, not scheduled: " << row.call;
    }

    // Without an output every function answers false.
    auto silent = makeController("var midiInput = \"surface\"; var midiOutput = \"\";", "Silent");
    EXPECT_FALSE(silent->isOutputOpen());
    ASSERT_TRUE(silent->loadScript("probe.log(midi.noteOn(1, 60), midi.noteOff(1, 60), midi.controller(1, 1, 1));").wasOk());
    EXPECT_EQ(probe->take(), "log false false false");
}

TEST_F(CControllerTest, PortsOpenByAPartOfTheNameIgnoringCaseAndAreNeverReplaced)
{
    midi.addDevice("Launch Control XL");
    auto controller = makeController("var midiInput = \"surface port\"; var midiOutput = \"SURFACE\";");
    EXPECT_TRUE(midi.isInputOpen(kSurface));
    // The log of an output exists once that output has been opened, so null further down means it
    // never was.
    EXPECT_NE(midi.log(kSurface), nullptr);

    // A new profile naming other ports leaves the open ones in place.
    ASSERT_TRUE(controller->loadScript("var midiInput = \"launch\"; var midiOutput = \"launch\";").wasOk());
    // The wait matters although nothing should change: a wrong opening would be posted, and
    // without delivery the checks below would pass too early.
    ASSERT_TRUE(deliverPending());
    EXPECT_TRUE(midi.isInputOpen(kSurface));
    EXPECT_FALSE(midi.isInputOpen("Launch Control XL"));
    EXPECT_EQ(midi.log("Launch Control XL"), nullptr);

    // A profile naming a device that is not there opens nothing; the device arriving later and a
    // new look open it.
    auto waiting = makeController("var midiInput = \"pads\"; var midiOutput = \"pads\";", "Pads");
    EXPECT_FALSE(waiting->isInputOpen());
    EXPECT_FALSE(waiting->isOutputOpen());
    midi.addDevice("Drum PADS");
    // A device that turns up is not noticed by itself in this test; the controller has to be asked
    // to look again.
    waiting->openMIDIDevicesIfNeeded();
    EXPECT_FALSE(waiting->isInputOpen()) << "opening is posted to the message thread";
    ASSERT_TRUE(deliverPending());
    EXPECT_TRUE(waiting->isInputOpen());
    EXPECT_TRUE(waiting->isOutputOpen());
    EXPECT_TRUE(midi.feed("Drum PADS", juce::MidiMessage::noteOn(1, 1, (juce::uint8) 1)));

    // Deleting the controller closes its ports.
    waiting.reset();
    EXPECT_FALSE(midi.isInputOpen("Drum PADS"));
    // The log outlives the port, so closing can still be seen after the controller is gone.
    EXPECT_TRUE(midi.log("Drum PADS")->closed);
}

TEST_F(CControllerTest, AFailedProfileKeepsTheTextPortsAndWhatRanBeforeTheError)
{
    auto controller = makeController(kReportingProfile);
    const auto before = controller->getProfileText();
    EXPECT_EQ(before, kReportingProfile);
    EXPECT_EQ(controller->getScriptText(), before);

    // One text fails to parse and runs nothing; the other parses, sets its variable and then fails
    // on the call. The same promises hold for both.
    for (const char* broken : { "function midiNoteOn( {", "var reached = 5; noSuchFunction();" })
    {
        const auto result = controller->loadScript(broken);
        EXPECT_TRUE(result.failed()) << broken;
        EXPECT_FALSE(result.getErrorMessage().isEmpty()) << broken;
        EXPECT_EQ(controller->getProfileText(), before) << broken;
        EXPECT_TRUE(controller->isInputOpen());
    }
    // The run-time error came after `reached` was set, and the old callbacks still answer.
    ASSERT_TRUE(controller->loadScript("probe.log(reached);").wasOk());
    // Variables set before the run-time error stay, since scripts share one scope and a failure
    // does not roll it back.
    EXPECT_EQ(probe->take(), "log 5");
    // The callbacks of the first profile are still defined, as neither broken text got as far as
    // replacing them.
    ASSERT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOn(1, 2, (juce::uint8) 3)));
    EXPECT_EQ(probe->take(), "log on 1 2 3");
}

TEST_F(CControllerTest, AnAppliedProfileMarksTheProjectModifiedAndAFailedOneDoesNot)
{
    auto controller = makeController(kReportingProfile);
    auto& engine = *CEngine::sharedInstance();

    // The load inside makeController may have set the flag already, so it is cleared before each
    // step that is judged.
    engine.projectModified = false;
    ASSERT_TRUE(controller->loadScript(juce::String(kReportingProfile) + "var edited = 1;").wasOk());
    EXPECT_TRUE(engine.projectModified.load());

    engine.projectModified = false;
    EXPECT_TRUE(controller->loadScript("function broken( {").failed());
    // Two loads are covered by the single check below: one that fails, and one that succeeds with
    // the text already in place. Neither changes what the project would save.
    ASSERT_TRUE(controller->loadScript(controller->getProfileText()).wasOk()); // the same text again
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(CControllerTest, EndlessScriptsAreStoppedAtTheLimitAndTheNextMessageIsHandled)
{
    // Built by hand instead of through makeController, because the time limit has to be in place
    // before the first script runs.
    auto controller = std::make_unique<CController>("Looping");
    controller->setMaximumExecutionTime(0.2);
    controller->registerNativeObject("probe", probe.get());

    const auto stuck = controller->loadScript("while (true) {}");
    ASSERT_TRUE(stuck.failed());
    EXPECT_TRUE(stuck.getErrorMessage().contains("timed-out")) << stuck.getErrorMessage();
    EXPECT_EQ(controller->getProfileText(), "");

    // Note 1 loops for good and any other note gets through to the log, so one function serves
    // both for the stuck call and for the one after it.
    ASSERT_TRUE(controller->loadScript(R"(
        var midiInput = "surface";
        function midiNoteOn(ch, note, velocity) { while (note == 1) {} probe.log("on", note); }
        function currentPageChanged(page) { for (;;) {} }
    )").wasOk());
    ASSERT_TRUE(deliverPending());
    ASSERT_TRUE(controller->isInputOpen());

    ASSERT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOn(1, 1, (juce::uint8) 1))); // returns at the limit
    controller->currentPageChanged(2);                                                   // so does this
    // The time limit starts afresh for each call: two calls have just used theirs up, and this one
    // still runs to its end.
    ASSERT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOn(1, 2, (juce::uint8) 1)));
    // Note 1 is missing because its call was stopped inside the loop, before the log.
    EXPECT_EQ(probe->take(), "log on 2");
}

TEST_F(CControllerTest, TheTemplateIsFourteenLinesJoinedByCRLFAndRunsWithoutOpeningPorts)
{
    const auto text = CController::getProfileTemplate();
    // Splitting at the line feed leaves the carriage return at the end of each line but the last,
    // which has no line break after it. Fourteen lines therefore mean thirteen breaks.
    auto lines = juce::StringArray::fromTokens(text, "\n", "");
    ASSERT_EQ(lines.size(), 14);
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(lines[i].endsWith("\r")) << i;
    EXPECT_EQ(lines[13], "}");
    EXPECT_EQ(lines[0], "var midiInput = \"\";\r");
    EXPECT_EQ(lines[8], "\t\r");
    EXPECT_EQ(lines[11], "function midiController(ch, type, value) {\r");

    auto controller = makeController(text);
    EXPECT_EQ(controller->getProfileText(), text);
    // makeController has already waited for the posted opening, so the closed ports are the final
    // state and not just an early look.
    EXPECT_FALSE(controller->isInputOpen());
    EXPECT_FALSE(controller->isOutputOpen());
}
