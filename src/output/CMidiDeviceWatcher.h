#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** Notices MIDI devices coming and going. JUCE 7 tells nothing when the system's device lists
    change, so this looks at both lists of the installed `CMidiSystem` about once a second and calls
    `onChange` when either differs from the last look (a controller plugged in after start-up is
    then opened).

    Threads: message thread only. */
class CMidiDeviceWatcher : private juce::Timer
{
public:
    /** Takes the first look at once (without calling `onChange`) and starts looking every
        `intervalMs`; 0 or less: only by hand with `check`. */
    explicit CMidiDeviceWatcher(std::function<void()> onChange, int intervalMs = 1000);
    ~CMidiDeviceWatcher() override;

    /** Looks once; when the inputs or outputs differ from the last look (names, identifiers or
        order), remembers them, calls `onChange` and returns true. */
    bool check();

private:
    void timerCallback() override;

    std::function<void()> onChange;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;

    JUCE_DECLARE_NON_COPYABLE(CMidiDeviceWatcher)
};
