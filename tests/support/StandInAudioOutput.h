#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class CAudioEngine;

/** An audio output for tests on machines without a sound card: a device of a type of its own,
    opened on the audio services' device manager as an output chosen under Settings > General would
    be (two output channels), so the console sees an open output. Opening it prepares every player
    registered with the services, as a real device does. Nothing calls the players by itself: a test
    pulls blocks through a player as the device would. Going, it closes the device and gives the
    manager back its former device type. Message thread. */
class StandInAudioOutput
{
public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kBlockSize = 2205; // 50 ms

    StandInAudioOutput();
    ~StandInAudioOutput();

    /** Whether the services see the output open. */
    bool isOpen() const;
    /** Closes the device, as choosing "<< none >>" under Output does. */
    void close();

private:
    /** The manager of the services it was opened on, while they are the services. */
    juce::AudioDeviceManager* manager() const;

    CAudioEngine* services;
    juce::AudioIODeviceType* type = nullptr;
    juce::String formerType;

    JUCE_DECLARE_NON_COPYABLE(StandInAudioOutput)
};
