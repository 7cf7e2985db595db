#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class CSndFileReader;

/** A sequence's audio file as its transport plays it: a loading thread decodes it ahead into a
    ring of about a second, which the audio callback copies from.

    The callback never waits: it takes no lock the loading thread holds, and it never opens, seeks,
    reads or closes the file. Positions and what the ring holds are handed over in single atomic
    words, each tagged with the number of the seek it belongs to, so a block the callback copies is
    never being written. The decoder is the source's own while it plays: startReading() holds it
    (no budget of other readers closes it) and the loading thread opens and seeks it before
    anything is heard; stopReading() has the loading thread close it and free the ring. An idle
    source holds neither.

    Positions are the device's frames (the transport's own unit); the callback converts the
    file's rate to the device's itself, so that nothing between it and the transport pulls frames
    that are not there yet.

    Until the frames at the position are read, the callback gives silence and the position stands,
    so a start, a resume or a seek is heard from where it was asked for, whole, a moment later.
    Where the file can no longer be read (it changed, came up short, cannot be opened again) the
    position runs on through silence, so the timeline goes on; a file that comes back is heard
    again from a little ahead of where the callback stands.

    Threads: startReading, stopReading and setNextReadPosition on the message thread (or a worker
    stopping a cleared show); getNextAudioBlock on the audio thread; useTimeSlice on the loading
    thread. */
class CReadAheadSource : public juce::PositionableAudioSource, private juce::TimeSliceClient
{
public:
    /** The ring holds this much of the file's audio ahead of the callback. */
    static constexpr double kAheadSeconds = 1.0;
    /** Channels played: the first two of the file (a mono file on both). */
    static constexpr int kChannels = 2;
    /** How far ahead of the callback a file that came back is heard again. */
    static constexpr double kResumeLeadSeconds = 0.2;

    CReadAheadSource(std::unique_ptr<CSndFileReader> reader, juce::TimeSliceThread& loadingThread);
    ~CReadAheadSource() override;

    CSndFileReader& getReader() const { return *reader; }

    /** The transport is about to play: the loading thread opens the decoder, seeks it to the
        position and fills the ring. A file that could not be opened is tried once more. */
    void startReading();
    /** The transport has stopped: the loading thread lets go of the decoder and the ring. */
    void stopReading();
    /** Whether the ring and the decoder are held (tests). */
    bool holdsBuffers() const { return ringReady.load(); }

    /** The device's rate and block size: the buffers the callback converts rates in. Never while
        the callback calls this source (the transport prepares a source before it plays it). */
    void prepareToPlay(int samplesPerBlockExpected, double deviceSampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }

private:
    int useTimeSlice() override;
    /** Loading thread: lets go of the ring and the decoder. */
    void release();
    /** Loading thread: decodes `frames` frames from `from` into the ring; the frames decoded. */
    int fill(juce::int64 from, int frames);
    /** The file's frame for a device frame, and back. */
    juce::int64 toFile(juce::int64 deviceFrame) const;
    juce::int64 toDevice(juce::int64 fileFrame) const;

    const std::unique_ptr<CSndFileReader> reader;
    juce::TimeSliceThread& thread;
    const juce::int64 length;
    const double rate;
    const int ringChannels;

    // Words of a seek's number and a frame. `request`: the position asked for (any thread that
    // seeks); `consumed`: where the callback stands; `published`: the end of the frames in the
    // ring; `silentFrom`..`silentTo`: frames that cannot be read (the loading thread's).
    std::atomic<juce::uint64> request { 0 }, consumed { 0 }, published { 0 }, silentFrom { 0 }, silentTo { 0 };
    std::atomic<bool> inCallback { false };
    std::atomic<bool> ringReady { false };
    std::atomic<bool> wantReading { false };

    std::atomic<double> deviceRate { 0.0 };

    // The callback's own (and prepareToPlay's, before it plays).
    std::vector<std::vector<float>> input;
    juce::LagrangeInterpolator interpolators[kChannels];
    juce::uint32 callbackSeek = 0;
    bool primed = false;

    // The loading thread's own (and the destructor's, once it no longer runs).
    std::vector<std::vector<float>> ring;
    int capacity = 0;
    juce::uint32 loaderSeek = 0;
    bool loaderStarted = false;
    juce::int64 fillPos = 0;
    bool failed = false;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE(CReadAheadSource)
};
