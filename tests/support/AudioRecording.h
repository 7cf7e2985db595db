#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** What a stand-in output pulled at a device's pace was given: the mix of every player, sample by
    sample, and how long each call of the device's callback took. All of it is allocated up front,
    so the pulling thread never allocates; what does not fit is counted and dropped.

    Written by the pulling thread only; any thread reads what was written before getFrames() and
    getNumCallbacks() (both published after the data). */
class AudioRecording
{
public:
    /** One call of the device's callback. `ownMs` is its wall time less the time the machine kept
        its thread waiting to run (run-queue wait, from the thread's schedstat): what the callback
        itself took, waiting on a lock or a file included, a preemption by a busy machine not. */
    struct Callback
    {
        juce::int64 frame = 0; // the first frame it was asked for
        float wallMs = 0.0f;
        float ownMs = 0.0f;
        float cpuMs = 0.0f;
    };

    AudioRecording(int channels, juce::int64 capacityFrames, int blockSize);

    /** Appends one block and the callback that made it (pulling thread). */
    void add(const float* const* block, int frames, const Callback& callback);

    juce::int64 getFrames() const { return frames.load(std::memory_order_acquire); }
    int getNumChannels() const { return (int) samples.size(); }
    /** The samples of `channel`, getFrames() of them. */
    const float* getChannel(int channel) const { return samples[(size_t) channel].get(); }
    /** Frames pulled but not kept for want of room. */
    juce::int64 getFramesDropped() const { return dropped.load(std::memory_order_acquire); }

    int getNumCallbacks() const { return callbackCount.load(std::memory_order_acquire); }
    Callback getCallback(int index) const { return callbacks[(size_t) index]; }
    /** The callback of the longest own time among those that began at a frame in [from, to);
        a default one when there is none. */
    Callback longestBetween(juce::int64 from, juce::int64 to) const;

private:
    std::vector<std::unique_ptr<float[]>> samples;
    const juce::int64 capacity;
    std::atomic<juce::int64> frames { 0 }, dropped { 0 };
    std::vector<Callback> callbacks;
    std::atomic<int> callbackCount { 0 };

    JUCE_DECLARE_NON_COPYABLE(AudioRecording)
};
