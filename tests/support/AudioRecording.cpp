#include "support/AudioRecording.h"

#include <algorithm>
#include <cstring>

AudioRecording::AudioRecording(int channels, juce::int64 capacityFrames, int blockSize)
    : capacity(std::max<juce::int64>(0, capacityFrames))
{
    for (int c = 0; c < channels; ++c)
    {
        samples.emplace_back(new float[(size_t) std::max<juce::int64>(1, capacity)]);
        // Touched now, so the pulling thread never takes a page fault of a fresh page.
        std::memset(samples.back().get(), 0, sizeof(float) * (size_t) std::max<juce::int64>(1, capacity));
    }
    // Room for the callbacks of the frames kept and as many again (the callbacks go on being
    // timed once the samples no longer fit).
    callbacks.resize((size_t) (2 * capacity / std::max(1, blockSize) + 16));
}

void AudioRecording::add(const float* const* block, int count, const Callback& callback)
{
    const auto at = frames.load(std::memory_order_relaxed);
    const auto kept = (int) std::min<juce::int64>(count, capacity - at);
    if (kept > 0)
    {
        for (size_t c = 0; c < samples.size(); ++c)
            if (block[c] != nullptr)
                std::memcpy(samples[c].get() + at, block[c], sizeof(float) * (size_t) kept);
        frames.store(at + kept, std::memory_order_release);
    }
    if (kept < count)
        dropped.fetch_add(count - std::max(0, kept), std::memory_order_release);

    const int n = callbackCount.load(std::memory_order_relaxed);
    if ((size_t) n < callbacks.size())
    {
        callbacks[(size_t) n] = callback;
        callbackCount.store(n + 1, std::memory_order_release);
    }
}

AudioRecording::Callback AudioRecording::longestBetween(juce::int64 from, juce::int64 to) const
{
    Callback longest;
    const int n = getNumCallbacks();
    for (int i = 0; i < n; ++i)
    {
        const auto& c = callbacks[(size_t) i];
        if (c.frame >= from && c.frame < to && c.ownMs > longest.ownMs)
            longest = c;
    }
    return longest;
}
