// The files and the ear of bench/console_listen.sh, which plays them through the real console
// into a real-time output and records what that output plays.
//
//   kelvadmx_console_listen --write DIR [--count N] [--formats ogg,mp3] [--seconds T]
//   kelvadmx_console_listen --write-vbr FILE [--seconds T]
//   kelvadmx_console_listen --analyse RECORDING --rate R [--count N] [--formats ...] [--seconds T] [--tone-from S]
//
// --write makes N tone files in DIR (tone1.ogg, tone2.mp3, ...: the formats given in turn), each
// a sine of its own frequency (400 Hz up in 80 Hz steps, on the 20 Hz bins of a 50 ms window),
// amplitude 0.1, stereo, 44.1 kHz, T seconds; it prints their paths, one a line.
//
// --write-vbr makes a variable-rate stereo MP3 without its Xing frame: a second of loud noise (its
// first frames take the highest bit rate, so a length guessed from the first frame is far too
// short), then the first tone of --write up to T seconds. It prints what a guess from the first
// frame would say.
//
// --analyse listens to a raw recording (32-bit float, two channels, R frames a second, as parec
// writes it) from its first sound on, per 50 ms window, for the tones of --write with the same
// count and formats, each expected for T seconds (less S, where each is heard only from S seconds
// after the sound starts, as in --write-vbr's file). Printed per format: how many tones were heard
// in every window from their start to their end and as long as written (whole), how many had a gap,
// the least and the median share of their windows heard, and how late the last tone started.
#include "support/CraftedAudio.h"
#include "support/ToneFiles.h"
#include "support/ToneListener.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
using tonefiles::Format;

constexpr double kFileRate = 44100.0;
constexpr float kLevel = 0.1f;

struct Options
{
    juce::String mode;
    juce::File path;
    int count = 64;
    std::vector<Format> formats { Format::ogg };
    double seconds = 20.0;
    double rate = 44100.0;
    double toneFrom = 0.0;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String(argv[++i]) : juce::String(); };
        if (arg == "--write" || arg == "--write-vbr" || arg == "--analyse")
        {
            o.mode = arg.substring(2);
            o.path = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        }
        else if (arg == "--count")
            o.count = next().getIntValue();
        else if (arg == "--seconds")
            o.seconds = next().getDoubleValue();
        else if (arg == "--rate")
            o.rate = next().getDoubleValue();
        else if (arg == "--tone-from")
            o.toneFrom = next().getDoubleValue();
        else if (arg == "--formats")
        {
            if (!tonefiles::formatsNamed(next(), o.formats))
                return false;
        }
        else
            return false;
    }
    return o.mode.isNotEmpty() && o.count > 0 && !o.formats.empty() && o.seconds > o.toneFrom && o.toneFrom >= 0.0
           && o.rate >= 8000.0;
}

/** A 50 ms window at `rate`: its bins are 20 Hz apart, so the tones stay on bins at 44.1 and 48 kHz. */
int windowFrames(double rate)
{
    return (int) std::lround(rate / 20.0);
}

std::vector<double> toneFrequencies(int count)
{
    return ToneListener::spacedTones(count, kFileRate, windowFrames(kFileRate));
}

int write(const Options& o)
{
    if (!o.path.createDirectory())
        return 1;
    const auto frequencies = toneFrequencies(o.count);
    for (int i = 0; i < o.count; ++i)
    {
        const auto format = o.formats[(size_t) i % o.formats.size()];
        const auto file = o.path.getChildFile("tone" + juce::String(i + 1) + "." + tonefiles::extensionOf(format));
        tonefiles::Tone tone;
        tone.frequency = frequencies[(size_t) i];
        tone.seconds = o.seconds;
        tone.level = kLevel;
        if (!tonefiles::write(file, format, tone))
        {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}

int writeVbr(const Options& o)
{
    constexpr double noiseSeconds = 1.0;
    const auto mp3 = craftedaudio::vbrMp3WithoutXing({ { true, noiseSeconds }, { false, o.seconds - noiseSeconds, toneFrequencies(1)[0] } });
    if (mp3.getSize() < 4 || !o.path.replaceWithData(mp3.getData(), mp3.getSize()))
    {
        std::fprintf(stderr, "cannot write %s\n", o.path.getFullPathName().toRawUTF8());
        return 1;
    }
    // MPEG-1 layer III bit rates by the header's index.
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    const auto* bytes = static_cast<const juce::uint8*>(mp3.getData());
    const int firstKbps = kbps[bytes[2] >> 4];
    const double frames = (double) craftedaudio::mp3FrameCount(mp3);
    std::printf("%s: %zu bytes, %.2f s in its frames; its first frame is %d kbps, a length guessed from it %.2f s\n",
                o.path.getFullPathName().toRawUTF8(), mp3.getSize(), frames / kFileRate, firstKbps,
                firstKbps > 0 ? (double) mp3.getSize() * 8.0 / (firstKbps * 1000.0) : 0.0);
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[(size_t) std::min<double>((double) values.size() - 1, p * (double) values.size())];
}

int analyse(const Options& o)
{
    juce::MemoryBlock raw;
    if (!o.path.loadFileAsData(raw))
        return 1;
    const auto* interleaved = static_cast<const float*>(raw.getData());
    const auto frames = (juce::int64) (raw.getSize() / (2 * sizeof(float)));
    std::vector<float> left((size_t) frames);
    float peak = 0.0f;
    for (juce::int64 i = 0; i < frames; ++i)
    {
        left[(size_t) i] = interleaved[2 * i];
        peak = std::max(peak, std::abs(interleaved[2 * i]));
    }
    // The first sound: the start of the tones (or of the noise before one).
    juce::int64 onset = 0;
    while (onset < frames && std::abs(left[(size_t) onset]) < 0.01f)
        ++onset;
    if (onset == frames)
    {
        std::printf("  nothing was heard in %.1f s recorded\n", (double) frames / o.rate);
        return 0;
    }

    const int window = windowFrames(o.rate);
    const auto frequencies = toneFrequencies(o.count);
    ToneListener listener(o.rate, window, frequencies);
    listener.listen(left.data(), onset, frames);
    const double expected = (o.seconds - o.toneFrom) / listener.getWindowSeconds();

    std::printf("  recorded %.1f s at %.0f Hz, sound from %.2f s, peak %.2f; %d windows of 50 ms listened to\n",
                (double) frames / o.rate, o.rate, (double) onset / o.rate, peak, listener.getNumWindows());
    // Where tones went missing between their first and last window: at once in many (the output
    // fell silent or the recording skipped), or one at a time (a read-ahead fell behind).
    std::map<int, int> gaps; // window: tones missing in it
    for (int i = 0; i < o.count; ++i)
    {
        const auto h = listener.heard(i, kLevel);
        for (int w = h.first; h.first >= 0 && w <= h.last; ++w)
            if (std::abs(listener.getLevel(i, w) - kLevel) > 0.3f * kLevel)
                ++gaps[w];
    }
    if (!gaps.empty())
    {
        juce::String list;
        int shown = 0;
        for (const auto& [w, missing] : gaps)
            if (shown++ < 12)
                list << (list.isEmpty() ? "" : ", ") << juce::String(w * listener.getWindowSeconds(), 2) << " s (" << missing
                     << ")";
        std::printf("  windows with a tone missing: %d; after the first sound (tones missing): %s%s\n", (int) gaps.size(), list.toRawUTF8(),
                    gaps.size() > 12 ? ", ..." : "");
    }

    std::map<juce::String, std::vector<int>> members;
    for (int i = 0; i < o.count; ++i)
        members[tonefiles::extensionOf(o.formats[(size_t) i % o.formats.size()])].push_back(i);
    for (const auto& [group, indices] : members)
    {
        std::vector<double> shares;
        int whole = 0, gapped = 0, latestStart = 0;
        for (int i : indices)
        {
            const auto h = listener.heard(i, kLevel);
            shares.push_back(100.0 * h.windows / expected);
            // Heard in every window from its start to its end, and as long as written (a window's
            // slack at either end, where the tone fills a window only in part).
            whole += h.missed == 0 && h.windows >= expected - 2 ? 1 : 0;
            gapped += h.missed > 0 ? 1 : 0;
            latestStart = std::max(latestStart, h.first < 0 ? listener.getNumWindows() : h.first);
        }
        std::printf("  %-5s %3d tones: %3d heard whole, %3d with a gap; heard in %5.1f%% (least) / %5.1f%% (median) of their %.0f windows; "
                    "the last to start began %.2f s after the first sound\n",
                    group.toRawUTF8(), (int) indices.size(), whole, gapped, percentile(shares, 0.0), percentile(shares, 0.5),
                    expected, latestStart * listener.getWindowSeconds() - o.toneFrom);
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: %s --write DIR [--count N] [--formats ogg,mp3] [--seconds T]\n"
                     "       %s --write-vbr FILE [--seconds T]\n"
                     "       %s --analyse RECORDING --rate R [--count N] [--formats ...] [--seconds T] [--tone-from S]\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    if (options.mode == "write")
        return write(options);
    if (options.mode == "write-vbr")
        return writeVbr(options);
    return analyse(options);
}
