#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Reads MIDI time code (full frames and quarter frames) and the two MIDI machine control
    commands a sequence follows (Play and Pause) from single MIDI messages.

    Time code 01:00:00:00 is position 0 and hour 0 counts like hour 1, since show files usually
    start their time code at the first hour. Positions are computed in single precision.

    One thread at a time (the MIDI input thread); the quarter-frame assembly buffer is its state. */
class CTimeCodeDecoder
{
public:
    enum eResult
    {
        eResult_None,            // ignored, or a quarter frame that completed nothing yet
        eResult_FullFrame,       // position and frame rate set, running state untouched
        eResult_QuarterFrames,   // eight pieces complete: position and frame rate set, time code runs
        eResult_Play,            // machine control Play
        eResult_Pause            // machine control Pause
    };

    /** What one message means. For the two time-code results `position` (seconds) and `frameRate`
        hold what it said. */
    struct Decoded
    {
        eResult result = eResult_None;
        double position = 0.0;
        float frameRate = 30.0f;
    };

    Decoded decode(const juce::MidiMessage& message);
    /** Forgets the quarter frames received so far. */
    void reset();

    /** Frames per second of a two-bit rate code: 24, 25, 29.97, 30; anything else 30. */
    static float frameRateForCode(int code);
    /** Seconds on the sequence clock for a time code: frames / rate + minutes * 60 + seconds, plus
        (hours - 1) * 3600 from the second hour on. */
    static double positionFor(int hours, int minutes, int seconds, int frames, float frameRate);

private:
    Decoded decodeSysEx(const juce::uint8* data, int size) const;
    Decoded decodeQuarterFrame(int dataByte);

    std::array<int, 8> pieces {};
    std::array<bool, 8> received {};
};
