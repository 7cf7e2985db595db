#include "support/CraftedAudio.h"

#include <cmath>

namespace craftedaudio
{
juce::MemoryBlock flacClaiming2e36(double rate, int frames)
{
    juce::MemoryBlock flac;
    {
        juce::FlacAudioFormat format;
        auto* stream = new juce::MemoryOutputStream(flac, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, rate, 1, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> tone(1, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample(0, i, 0.5f * std::sin((float) i * 0.05f));
        writer->writeFromAudioSampleBuffer(tone, 0, frames);
    }
    // The 36-bit count ends the 18th byte after the marker: its top 4 bits, then 4 bytes.
    if (flac.getSize() > 26)
    {
        flac[21] = (char) (flac[21] | 0x0F);
        for (int i = 22; i < 26; ++i)
            flac[(size_t) i] = (char) 0xFF;
    }
    return flac;
}
} // namespace craftedaudio
