// The controller script manual (docs/) against the real script engine: its example profile is
// added as the MIDI controllers page adds one, receives the real "dmx" and "ui" objects, and is
// played from a made-up surface; what it does to the show and sends back to the surface is what
// the manual says it does.
#include "app/CControlPage.h"
#include "app/CUIScriptObject.h"
#include "output/CController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"
#include "playback/CCueTestShow.h"
#include "playback/CExecuter.h"
#include "support/ManualText.h"

#include <gtest/gtest.h>

using namespace cuetest;

namespace
{
const char* const kSurface = "Test SURFACE MIDI 1"; // the example names its ports "Surface"

/** The main window as the "ui" object reaches it: the executer page and the HUD texts. */
class FakeWindow : public CUIScriptTarget
{
public:
    int getNumWorkspaceTabs() override { return 2; }
    void selectWorkspaceTab(int) override {}
    int getNumControlTabs() override { return 10; }
    void selectControlTab(int) override {}
    CControlPage* getShownControlPage() override { return nullptr; }
    void setExecuterPage(int p) override
    {
        if (p >= 1 && p <= 20)
            executerPage = p;
    }
    int getShownEncoderCount() const override { return 0; }
    int getExecuterPage() const override { return executerPage; }
    void showHUD(const juce::String& text) override
    {
        const juce::ScopedLock sl(lock);
        huds.add(text);
    }
    juce::String lastHUD()
    {
        const juce::ScopedLock sl(lock);
        return huds[huds.size() - 1];
    }

    std::atomic<int> executerPage { 1 };

private:
    juce::CriticalSection lock;
    juce::StringArray huds;
};
}

class CControllerManualTest : public CueShowTest
{
protected:
    FakeMidiSystem midi;
    FakeWindow window;
    CUIScriptObject::Link::Ptr link;
    CScriptEngine* scripts = nullptr;

    void SetUp() override
    {
        CueShowTest::SetUp();
        CScriptEngine::deleteInstance(); // no controllers of earlier tests
        scripts = CScriptEngine::sharedInstance();
        link = new CUIScriptObject::Link(&window);
        scripts->registerNativeObject("ui", CUIScriptObject::create(link).get());
        midi.addDevice(kSurface);
    }

    void TearDown() override
    {
        link->detach();
        ASSERT_TRUE(deliverPending());
        CScriptEngine::deleteInstance();
        CueShowTest::TearDown();
    }

    bool feed(const juce::MidiMessage& message) { return midi.feed(kSurface, message); }

    /** Waits until the surface has been sent these bytes ("90 00 7f") since the last clear. */
    bool surfaceReceives(const juce::String& bytes)
    {
        return pumpUntil([&] { return midi.sentBytes(kSurface).contains(bytes); });
    }
};

TEST_F(CControllerManualTest, ExampleProfileDrivesTheShowAsTheManualSays)
{
    auto& list = makeList(7);
    addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f));
    addCue(list, cue(2)).data.addChange(3, kDim, change(0.5f));
    auto& executer = *engine.getExecuter(1, 1);
    executer.setCueListID(7);
    executer.faderPickedUp = false;

    const auto script = manual::file("examples/controller.js").loadFileAsString();
    ASSERT_TRUE(script.isNotEmpty());
    const auto added = scripts->addController("Example", script);
    ASSERT_TRUE(added.wasOk()) << added.getErrorMessage();
    ASSERT_TRUE(deliverPending()); // the ports are opened on the message thread
    ASSERT_TRUE(midi.isInputOpen(kSurface));
    ASSERT_NE(midi.log(kSurface), nullptr);

    // Control change 16: the master dimmer.
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(1, 16, 0)));
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.0f);
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(1, 16, 127)));
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 1.0f);

    // Fader 1 drives executer 1 of page 1 once it has come near the executer's value.
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(1, 0, 127)));
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(1, 0, 64)));
    EXPECT_NEAR(list.dimmer.load(), 64.0f / 127.0f, 1e-5f);
    // Other channels are left alone.
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(2, 0, 0)));
    EXPECT_NEAR(list.dimmer.load(), 64.0f / 127.0f, 1e-5f);

    // Button 1 presses the executer's first button (Go) and lights up while a cue runs.
    ASSERT_TRUE(feed(juce::MidiMessage::noteOn(1, 0, (juce::uint8) 100)));
    ASSERT_TRUE(feed(juce::MidiMessage::noteOff(1, 0)));
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_TRUE(surfaceReceives("90 00 7f"));

    // Page up: the window pages, and when it says so the buttons show the new page, all dark.
    midi.clearLog(kSurface);
    ASSERT_TRUE(feed(juce::MidiMessage::noteOn(1, 17, (juce::uint8) 100)));
    ASSERT_TRUE(pumpUntil([&] { return window.executerPage.load() == 2; }));
    scripts->notifyCurrentPageChanged(2);
    ASSERT_TRUE(surfaceReceives("90 07 00"));
    EXPECT_EQ(midi.sentBytes(kSurface).joinIntoString(", "),
              "90 00 00, 90 01 00, 90 02 00, 90 03 00, 90 04 00, 90 05 00, 90 06 00, 90 07 00");
    EXPECT_EQ(window.lastHUD(), "Page 2");

    // On page 2 the faders reach page 2's executers, not executer 1.1.
    ASSERT_TRUE(feed(juce::MidiMessage::controllerEvent(1, 0, 0)));
    EXPECT_NEAR(list.dimmer.load(), 64.0f / 127.0f, 1e-5f);
    ASSERT_TRUE(feed(juce::MidiMessage::noteOn(1, 16, (juce::uint8) 100)));
    ASSERT_TRUE(pumpUntil([&] { return window.executerPage.load() == 1; }));

    // The black-out key toggles the output, says so on screen and lights its own button.
    midi.clearLog(kSurface);
    ASSERT_TRUE(feed(juce::MidiMessage::noteOn(1, 20, (juce::uint8) 100)));
    EXPECT_TRUE(engine.blackOut.load());
    EXPECT_TRUE(surfaceReceives("90 14 7f"));
    ASSERT_TRUE(pumpUntil([&] { return window.lastHUD() == "Black out"; }));
    ASSERT_TRUE(feed(juce::MidiMessage::noteOn(1, 20, (juce::uint8) 100)));
    EXPECT_FALSE(engine.blackOut.load());
    EXPECT_TRUE(surfaceReceives("90 14 00"));
}

TEST_F(CControllerManualTest, EveryScriptInTheManualRunsAndItsExamplePiecesAreTheExampleFile)
{
    const auto text = manual::file("controller-scripts.md").loadFileAsString();
    const auto example = manual::file("examples/controller.js").loadFileAsString();
    ASSERT_TRUE(text.isNotEmpty());
    ASSERT_TRUE(example.isNotEmpty());

    // Each block runs in a controller of its own that has every object, as a profile's functions do.
    const auto blocks = manual::codeBlocks(text, "javascript");
    ASSERT_FALSE(blocks.isEmpty());
    // The first is the template every new controller starts from.
    EXPECT_EQ(blocks[0].trimEnd(), CController::getProfileTemplate().replace("\r\n", "\n").trimEnd());
    for (int i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE(blocks[i].substring(0, 80).toStdString());
        CController controller("Manual " + juce::String(i));
        for (auto* name : { "dmx", "ui" })
            controller.registerNativeObject(name, scripts->getNativeObject(name).getDynamicObject());
        const auto ran = controller.loadScript(blocks[i]);
        EXPECT_TRUE(ran.wasOk()) << ran.getErrorMessage();
        ASSERT_TRUE(deliverPending());
    }

    // The walk-through shows the example file piece by piece, as it stands.
    const int from = text.indexOf("### The example, step by step");
    const int to = text.indexOf(from, "To adapt it");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    const auto pieces = manual::codeBlocks(text.substring(from, to), "javascript");
    EXPECT_GE(pieces.size(), 4);
    for (const auto& piece : pieces)
        EXPECT_TRUE(example.contains(piece.trimEnd())) << "not in examples/controller.js:\n" << piece;
}
