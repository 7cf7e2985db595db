/*
 * Measures how loud each expected tone is in consecutive windows of a recording, then sums up
 * where one tone was present. The tone list is fixed at construction. listen() replaces the row of
 * window levels kept for each tone, and heard() only reads those rows, so it reports on the latest
 * listen().
 */
#include "support/ToneListener.h"

#include <cmath>

std::vector<double> ToneListener::spacedTones(int count, double rate, int windowFrames, double lowest, double spacing)
{
    const double bin = rate / (double) windowFrames;
    // At 44100 Hz and 4410 frames a bin is 10 Hz, so 400 and 80 become bins 40 and 8. The minimum
    // step of one bin keeps the tones distinct.
    const double firstBin = std::round(lowest / bin), step = std::max(1.0, std::round(spacing / bin));
    std::vector<double> tones;
    for (int i = 0; i < count; ++i)
        tones.push_back((firstBin + step * i) * bin);
    return tones;
}

ToneListener::ToneListener(double sampleRate, int window, std::vector<double> tones)
    : rate(sampleRate), windowFrames(window), frequencies(std::move(tones)), levels(frequencies.size())
{
}

void ToneListener::listen(const float* samples, juce::int64 from, juce::int64 to)
{
    windows = (int) std::max<juce::int64>(0, (to - from) / windowFrames);
    for (size_t t = 0; t < frequencies.size(); ++t)
    {
        auto& out = levels[t];
        out.assign((size_t) windows, 0.0f);
        const double coefficient = 2.0 * std::cos(2.0 * juce::MathConstants<double>::pi * frequencies[t] / rate);
        for (int w = 0; w < windows; ++w)
        {
            const float* x = samples + from + (juce::int64) w * windowFrames;
            double s1 = 0.0, s2 = 0.0;
            for (int i = 0; i < windowFrames; ++i)
            {
                const double s0 = (double) x[i] + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
            // A sine of amplitude a on a bin has magnitude a * windowFrames / 2, which this scales
            // back to a. Rounding can leave the power just below zero.
            out[(size_t) w] = (float) (2.0 * std::sqrt(std::max(0.0, power)) / (double) windowFrames);
        }
    }
}

ToneListener::Heard ToneListener::heard(int tone, float writtenLevel, float tolerance) const
{
    Heard h;
    int run = 0;
    const auto& l = levels[(size_t) tone];
    for (int w = 0; w < windows; ++w)
    {
        const bool on = std::abs(l[(size_t) w] - writtenLevel) <= tolerance * writtenLevel;
        run = on ? run + 1 : 0;
        h.longestRun = std::max(h.longestRun, run);
        if (!on)
            continue;
        // Heard in windows 3 and 6 only, a tone has missed 6 - 3 - 1 = 2.
        if (h.first < 0)
            h.first = w;
        else
            h.missed += w - h.last - 1;
        h.last = w;
        ++h.windows;
    }
    return h;
}
