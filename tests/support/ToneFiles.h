#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Audio files of one steady tone each, written through libsndfile's own encoders, for tests
    (and benchmarks) that listen to what sequences play. */
namespace tonefiles
{
enum class Format
{
    wav,
    flac,
    ogg,
    mp3
};

/** "wav", "flac", "ogg", "mp3". */
const char* extensionOf(Format format);
/** The format named so (as extensionOf gives it); false for any other name. */
bool formatNamed(const juce::String& name, Format& format);
/** Formats named in a comma-separated list ("wav,ogg"); false for a name of none. */
bool formatsNamed(const juce::String& names, std::vector<Format>& formats);

struct Tone
{
    double frequency = 440.0;
    double seconds = 2.0;
    /** The sine's amplitude. */
    float level = 0.1f;
    int channels = 2; // each the same sine
    int rate = 44100;
    /** libsndfile's compression level, 0 (best) to 1 (smallest): a Vorbis quality, an MP3 bit
        rate (constant). */
    double compression = 0.5;
};

/** Writes `tone` as a file of `format` (16-bit for WAV and FLAC). False when libsndfile cannot. */
bool write(const juce::File& file, Format format, const Tone& tone);
} // namespace tonefiles
