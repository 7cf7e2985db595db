#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** What the timeline's waveform reads of an audio file: its first kMaxChannels channels. The
    waveform keeps a row of levels per channel for the whole length, made at once on the message
    thread: a file of 255 channels would take 255 rows (hundreds of megabytes for an hour) to show
    what no operator can read. Owns the reader it reads from. Used as the reader it wraps is. */
class CWaveformReader : public juce::AudioFormatReader
{
public:
    static constexpr unsigned int kMaxChannels = 2;

    explicit CWaveformReader(std::unique_ptr<juce::AudioFormatReader> source);

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;

    JUCE_DECLARE_NON_COPYABLE(CWaveformReader)
};
