/*
 * Writes sine tones through libsndfile in four formats and turns format names into values and
 * back. The extensions double as the names, so extensionOf() is the one table both directions use.
 */
#include "support/ToneFiles.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace tonefiles
{
const char* extensionOf(Format format)
{
    switch (format)
    {
        case Format::wav: return "wav";
        case Format::flac: return "flac";
        case Format::ogg: return "ogg";
        case Format::mp3: return "mp3";
    }
    return "";
}

bool formatNamed(const juce::String& name, Format& format)
{
    for (auto f : { Format::wav, Format::flac, Format::ogg, Format::mp3 })
        if (name.equalsIgnoreCase(extensionOf(f)))
        {
            format = f;
            return true;
        }
    return false;
}

bool write(const juce::File& file, Format format, const Tone& tone)
{
    SF_INFO info {};
    info.samplerate = tone.rate;
    info.channels = tone.channels;
    switch (format)
    {
        case Format::wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
        case Format::flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
        case Format::ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
        case Format::mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    }
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    if (format == Format::mp3)
    {
        // Sent before any audio, as libsndfile needs for encoder settings; the same holds for the
        // compression level below.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(out, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    }
    if (format == Format::mp3 || format == Format::ogg)
    {
        double level = tone.compression;
        sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    }

    const auto frames = (juce::int64) std::llround(tone.seconds * tone.rate);
    const int block = 8192;
    std::vector<float> interleaved((size_t) block * (size_t) tone.channels);
    const double step = 2.0 * juce::MathConstants<double>::pi * tone.frequency / tone.rate;
    bool ok = true;
    for (juce::int64 done = 0; done < frames && ok;)
    {
        const int n = (int) std::min<juce::int64>(block, frames - done);
        for (int i = 0; i < n; ++i)
        {
            // The phase comes from the frame's place in the whole file, so the sine runs on
            // without a break from one 8192-frame block to the next.
            const auto sample = (float) (tone.level * std::sin(step * (double) (done + i)));
            for (int c = 0; c < tone.channels; ++c)
                interleaved[(size_t) (i * tone.channels + c)] = sample;
        }
        ok = sf_writef_float(out, interleaved.data(), n) == n;
        done += n;
    }
    // The close comes first in the condition so that the file is closed even after a failed write;
    // a close that fails makes the result false too.
    return sf_close(out) == 0 && ok;
}

bool formatsNamed(const juce::String& names, std::vector<Format>& formats)
{
    // Names are trimmed and matched without regard to case, so "wav, MP3" gives two formats. An
    // unknown name returns false with those before it still in the list; an empty text gives an
    // empty list and true.
    formats.clear();
    for (const auto& name : juce::StringArray::fromTokens(names, ",", ""))
    {
        Format f;
        if (!formatNamed(name.trim(), f))
            return false;
        formats.push_back(f);
    }
    return true;
}
} // namespace tonefiles
