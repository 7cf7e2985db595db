#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The console's door to MIDI devices: lists the system's inputs and outputs and opens them.
    The default goes through JUCE's ALSA devices and lists nothing on a machine without the ALSA
    sequencer; tests install a system of their own that lists made-up devices, feeds messages to the
    controllers and captures what the controllers send.

    Threads: listing and opening on the message thread (the project worker may close ports). An
    open output may be used from any thread; it serialises its own sends. */
class CMidiSystem
{
public:
    /** An open MIDI input. While started, its messages reach the callback given at opening.
        Deleting it closes the port and waits for a callback in progress to return. */
    class InputPort
    {
    public:
        virtual ~InputPort() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
        /** Whether `source`, as a callback receives it, is this port's device. */
        virtual bool isSource(const juce::MidiInput* source) const = 0;
        virtual juce::String getName() const = 0;
    };

    /** An open MIDI output. Any thread may send; sends never interleave. */
    class OutputPort
    {
    public:
        virtual ~OutputPort() = default;
        /** Sends one message at once. */
        virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
        /** Starts the thread that sends scheduled blocks. */
        virtual void startBackgroundThread() = 0;
        /** Schedules a block: the message at position p leaves at
            startMs + p * 1000 / positionsPerSecond, on the juce::Time::getMillisecondCounterHiRes()
            scale. Needs the background thread. */
        virtual void sendBlockOfMessages(const juce::MidiBuffer& block, double startMs, double positionsPerSecond) = 0;
        virtual juce::String getName() const = 0;
    };

    virtual ~CMidiSystem() = default;

    /** The installed system, else the one over JUCE's devices. */
    static CMidiSystem& get();
    /** Installs a system (null: JUCE's devices again). The caller keeps ownership and uninstalls it
        before deleting it. */
    static void install(CMidiSystem* system);

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    /** Opens an input that reports to `callback`, not yet started; null when it cannot be opened. */
    virtual std::unique_ptr<InputPort> openInput(const juce::MidiDeviceInfo& device, juce::MidiInputCallback* callback) = 0;
    /** Opens an output; null when it cannot be opened. */
    virtual std::unique_ptr<OutputPort> openOutput(const juce::MidiDeviceInfo& device) = 0;

    /** Index of the first device whose name contains `part`, ignoring case; -1 when none does or
        `part` is empty. */
    static int findByNamePart(const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& part);
};
