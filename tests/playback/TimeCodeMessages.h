#pragma once

// Real MIDI messages of time code and machine control, as a time-code source sends them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace timecode
{
struct Frame
{
    int hours, minutes, seconds, frames;
};

/** The eight quarter frames (pieces 0 to 7) of one time code. */
inline std::array<juce::MidiMessage, 8> quarterFrames(Frame t, juce::MidiMessage::SmpteTimecodeType rate)
{
    const int values[8] = { t.frames & 0x0F,  t.frames >> 4,  t.seconds & 0x0F, t.seconds >> 4,
                            t.minutes & 0x0F, t.minutes >> 4, t.hours & 0x0F,   ((int) rate << 1) | ((t.hours >> 4) & 1) };
    std::array<juce::MidiMessage, 8> messages;
    for (int piece = 0; piece < 8; ++piece)
        messages[(size_t) piece] = juce::MidiMessage::quarterFrame(piece, values[piece]);
    return messages;
}

inline juce::MidiMessage fullFrame(Frame t, juce::MidiMessage::SmpteTimecodeType rate)
{
    return juce::MidiMessage::fullFrame(t.hours, t.minutes, t.seconds, t.frames, rate);
}

/** A message from raw bytes (for what the JUCE helpers do not build). */
inline juce::MidiMessage raw(std::initializer_list<int> bytes)
{
    juce::MemoryBlock data;
    for (int b : bytes)
    {
        const auto byte = (juce::uint8) b;
        data.append(&byte, 1);
    }
    return juce::MidiMessage(data.getData(), (int) data.getSize());
}
}
