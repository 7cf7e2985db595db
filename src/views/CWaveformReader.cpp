/*
 * Wraps another reader and passes its samples on, reporting at most kMaxChannels channels.
 */
#include "views/CWaveformReader.h"

// The base is initialised before `source`, so the format name is read while `s` still holds the
// reader.
CWaveformReader::CWaveformReader(std::unique_ptr<juce::AudioFormatReader> s)
    : juce::AudioFormatReader(nullptr, s->getFormatName()), source(std::move(s))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    // A mono source stays at 1, one of 6 channels reports 2.
    numChannels = std::min(source->numChannels, kMaxChannels);
    usesFloatingPointData = source->usesFloatingPointData;
}

bool CWaveformReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // The source fills at most the channels asked for; its other channels are decoded, not kept.
    return source->readSamples(destChannels, std::min(numDestChannels, (int) numChannels), startOffsetInDestBuffer,
                               startSampleInFile, numSamples);
}
