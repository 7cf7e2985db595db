#pragma once

#include "output/CMidiSystem.h"
#include "output/CScriptGuard.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>

#include <memory>

/** A MIDI control surface operated through a controller profile: JavaScript that names the
    surface's ports (`midiInput`, `midiOutput`: parts of device names, matched ignoring case) and
    defines the callbacks `midiNoteOn(channel, note, velocity)`, `midiNoteOff(channel, note)`,
    `midiController(channel, controller, value)`, `currentPageChanged(page)` and
    `executerStatusChanged(page, index)`, each optional. The controller's own JavaScript engine
    holds its "midi" object (messages to the surface) and the objects the script engine hands it
    ("dmx", "ui"). Every run and every call is limited to three seconds; a script that runs longer,
    nests too deeply or takes too much memory is stopped (CScriptGuard), and so are the native
    functions it calls on the guard's thread.

    Threads: MIDI callbacks arrive on the MIDI system's thread; ports are opened on the message
    thread; `loadScript`, announcements and object registration come from the message thread or the
    project worker. The JavaScript engine is used under its own lock, by one thread at a time. */
class CController : public juce::MidiInputCallback
{
public:
    /** No port is opened; the engine holds only "midi". */
    explicit CController(const juce::String& name);
    /** Closes the input first (waiting for a callback in progress), then drops the engine and the
        output. */
    ~CController() override;

    /** Runs a profile. On success it becomes the profile text and the ports it names are opened
        (posted to the message thread); on failure nothing changes but what the failed run defined
        before its error, and the result carries the JavaScript engine's message. */
    juce::Result loadScript(const juce::String& script);

    /** Posts the opening of the profile's ports to the message thread. Ports already open stay. */
    void openMIDIDevicesIfNeeded();
    /** Opens the ports the profile names that are not open yet, now. Message thread. */
    void openDevicesNow();

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Calls the profile's `currentPageChanged(page)`. */
    virtual void currentPageChanged(int page);
    /** Calls the profile's `executerStatusChanged(page, index)`. */
    virtual void executerStatusChanged(int page, int index);

    /** Makes a script object reachable under `objectName` in this controller's engine. */
    void registerNativeObject(const juce::String& objectName, juce::DynamicObject* object);

    juce::String getName() const { return name; }
    /** The last profile that ran without error; empty until one did. */
    juce::String getProfileText() const;
    /** The text to show and to save: the profile text, or, while no profile has run, the text the
        controller was created with, so a profile that failed its first run is not lost. */
    juce::String getScriptText() const;
    /** Keeps the text a controller was created with until a profile runs. */
    void setInitialText(const juce::String& text);

    bool isInputOpen() const;
    bool isOutputOpen() const;

    /** The profile every new controller starts from: empty port names and empty note and
        controller callbacks, 14 lines joined by CR LF. */
    static juce::String getProfileTemplate();

    static constexpr double kMaximumExecutionSeconds = 3.0;
    /** Changes the limit of every later run and call (tests shorten it; the console keeps
        kMaximumExecutionSeconds). */
    void setMaximumExecutionTime(double seconds);

protected:
    /** Whether a callback's `source` is this controller's open input. */
    bool isOwnInput(const juce::MidiInput* source) const;
    /** When no input is open: opens and starts the first input whose name contains `part`. True
        when an input is open afterwards. */
    bool openInputMatching(const juce::String& part);
    /** When no output is open: opens the first output whose name contains `part`, and starts its
        sending thread when asked. True when this call opened one. */
    bool openOutputMatching(const juce::String& part, bool startSendingThread);
    /** Closes the input; a callback in progress finishes first. */
    void closeInput();
    void closeOutput();

    /** Sends at once; false without an open output. */
    bool sendNow(const juce::MidiMessage& message);
    /** Schedules a block on the output (see CMidiSystem::OutputPort); false without an open output. */
    bool sendBlock(const juce::MidiBuffer& block, double startMs, double positionsPerSecond);

    /** Calls a function of the profile; its result and errors are dropped (a time-out is logged). */
    void callProfileFunction(const juce::Identifier& function, const juce::Array<juce::var>& arguments);
    /** Calls a native function of a registered object (such as "ui"."showHUD"); false when the
        object or the function is not there. */
    bool callObjectFunction(const juce::Identifier& object, const juce::Identifier& function,
                            const juce::Array<juce::var>& arguments);

private:
    struct Ports;
    struct LifeToken;

    /** The "midi" object: note and controller messages to this controller's output, sent at once. */
    static juce::DynamicObject* createMidiObject(std::shared_ptr<Ports> ports);

    const juce::String name;
    mutable juce::CriticalSection textLock;
    juce::String profileText, initialText;

    juce::CriticalSection engineLock;
    // Runs the profile, its calls and the engine's deletion on a stack of known size, within the
    // script limits. Declared before the engine, which it outlives.
    CScriptGuard guard;
    std::unique_ptr<juce::JavascriptEngine> engine;
    // Shared with the "midi" object, which may outlive the ports: it then finds them closed.
    std::shared_ptr<Ports> ports;
    // Lets posted work find out whether the controller still exists.
    std::shared_ptr<LifeToken> life;

    JUCE_DECLARE_NON_COPYABLE(CController)
};
