#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Listens to a recording as an ear that knows which tones to expect: the level of each of a set
    of tones in each short window (a Goertzel filter on the window's bin of the tone). Tones on the
    bins of the window (multiples of rate / window), a few bins apart, are told apart however many
    sound at once: a whole window holds whole periods of each, so none leaks into another's bin.

    A tone counts as heard in a window when its level there is near the level it was written at:
    a tone missing for part of a window (a dropout, its start or end) is not heard in it. */
class ToneListener
{
public:
    /** Frequencies of `count` tones from `lowest` up, `spacing` apart, on the bins of a window of
        `windowFrames` at `rate` (both rounded to a whole bin). */
    static std::vector<double> spacedTones(int count, double rate, int windowFrames, double lowest = 400.0, double spacing = 80.0);

    ToneListener(double rate, int windowFrames, std::vector<double> frequencies);

    /** Measures the whole windows of `samples` from frame `from` to frame `to`; window 0 starts at
        `from`. */
    void listen(const float* samples, juce::int64 from, juce::int64 to);

    int getNumWindows() const { return windows; }
    /** The amplitude of tone `tone` in window `window` (a sine of amplitude a reads a). */
    float getLevel(int tone, int window) const { return levels[(size_t) tone][(size_t) window]; }

    /** Where a tone was heard. */
    struct Heard
    {
        int windows = 0;  // windows in which it was heard
        int first = -1;   // the first of them, -1 for none
        int last = -1;    // the last
        int missed = 0;   // windows between the first and the last in which it was not heard
        /** The longest run of windows heard one after the other. */
        int longestRun = 0;
    };
    /** Where tone `tone`, written at amplitude `writtenLevel`, was heard: within `tolerance` of it
        (0.3: from 0.7 to 1.3 times). */
    Heard heard(int tone, float writtenLevel, float tolerance = 0.3f) const;

    const std::vector<double>& getFrequencies() const { return frequencies; }
    double getWindowSeconds() const { return (double) windowFrames / rate; }

private:
    const double rate;
    const int windowFrames;
    const std::vector<double> frequencies;
    std::vector<std::vector<float>> levels;
    int windows = 0;
};
