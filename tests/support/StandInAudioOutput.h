#pragma once

#include "support/AudioRecording.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class CAudioEngine;

/** An audio output for tests on machines without a sound card: a device of a type of its own,
    opened on the audio services' device manager as an output chosen under Settings > General would
    be (two output channels), so the console sees an open output. Opening it prepares every player
    registered with the services, as a real device does.

    Two ways to play. Pulled by hand (the default): nothing calls the players by itself, and a test
    pulls blocks through a player as the device would. Pulled at a device's pace (startPulling): a
    thread of its own, real-time where the system allows it, calls the device's callback every
    block period as a sound card does, so every player is heard in one mix, the device counts as
    playing (a transport's stop then waits for the callback, as it does on a sound card), and what
    the callback was given and how long each call took are recorded.

    Going, it stops pulling, closes the device and gives the manager back its former device type.
    Message thread. */
class StandInAudioOutput
{
public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kBlockSize = 2205; // 50 ms: the block a test pulls by hand
    static constexpr int kPacedBlockSize = 512; // a sound card's period: 11.6 ms

    /** Opens the output with blocks of `blockSize` frames. */
    explicit StandInAudioOutput(int blockSize = kBlockSize);
    ~StandInAudioOutput();

    /** Whether the services see the output open. */
    bool isOpen() const;
    /** Closes the device, as choosing "<< none >>" under Output does (it stops pulling first). */
    void close();

    /** Starts pulling at the device's pace, keeping up to `seconds` of what is played (a new
        recording). False when the device is not open or already pulled. */
    bool startPulling(double seconds);
    /** Stops the pulling thread; the recording stays. */
    void stopPulling();
    /** What was played since the last startPulling (null before one). */
    const AudioRecording* getRecording() const { return recording.get(); }
    /** Frames pulled so far (a mark to measure from). */
    juce::int64 getFramesPulled() const;
    /** Whether the pulling thread got a real-time priority. */
    bool isPulledInRealTime() const;

    int getBlockSize() const { return blockSize; }
    double getPeriodMs() const { return 1000.0 * (double) blockSize / kSampleRate; }

private:
    /** The manager of the services it was opened on, while they are the services. */
    juce::AudioDeviceManager* manager() const;

    CAudioEngine* services;
    const int blockSize;
    juce::AudioIODeviceType* type = nullptr;
    juce::String formerType;
    std::unique_ptr<AudioRecording> recording;

    JUCE_DECLARE_NON_COPYABLE(StandInAudioOutput)
};
