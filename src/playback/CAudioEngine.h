#pragma once

#include "core/CSingletonHolder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace juce
{
class AudioThumbnailCache;
}

/** The program's one set of audio services: the playback gain of sequence audio, the audio
    device, the read-ahead thread for audio files and the waveform cache.
    It holds no show data.

    Made on first use from any thread (the message thread or the project worker) and deleted at
    shut-down with the other DeletedAtShutdown singletons, in reverse order of creation: made
    after the engine, the settings and the script engine, it goes before them. Nothing here
    needs them. The program runs without any audio device: then
    deviceManager has no current device, files still open and report their length, and
    players registered as callbacks are simply never called. */
class CAudioEngine : public juce::DeletedAtShutdown
{
public:
    static constexpr int kInputChannels = 0;
    static constexpr int kOutputChannels = 2;
    static constexpr int kThumbnailCacheSize = 2;
    /** At or below this gain sequence audio is silent. */
    static constexpr float kSilentGainDecibels = -100.0f;

    /** The singleton, built on first use; creation is serialised. */
    static CAudioEngine* sharedInstance();
    /** The singleton if it exists, else null; never builds one (for what goes at shut-down). */
    static CAudioEngine* getInstanceWithoutCreating();
    /** Deletes the singleton if it exists (tests; shut-down uses DeletedAtShutdown). */
    static void deleteInstance();

    ~CAudioEngine() override;

    /** Something that plays through these services (a sequence's transport reads ahead on
        loading threads, its player is a callback of deviceManager). The services go before the
        engine at shut-down, so before they do they tell every client to let go of them. */
    class Client
    {
    public:
        virtual ~Client() = default;
        /** Called once, from the services' destructor while they are still whole: detach every
            source and callback that uses them. */
        virtual void audioServicesClosing(CAudioEngine& services) = 0;
    };

    /** Registers a client (no ownership; adding twice keeps one entry). Any thread. A client
        removes itself before it is destroyed; removal waits for a closing call in progress. */
    static void addClient(Client* client);
    static void removeClient(Client* client);

    /** The factor a player's output is multiplied by for a gain in decibels: 10^(dB / 20), and 0
        at or below kSilentGainDecibels. */
    static float gainFactor(float decibels) noexcept;
    /** gainFactor of the current gain; sequences take it each time they start playing. */
    float getGainFactor() const noexcept { return gainFactor(gain.load()); }

    /** The waveform cache every timeline shares, made on first use.

        Its class belongs to JUCE's audio-utils module, which is drawing code and stays out of
        the engine library; so the cache is made here only where that module is included (the
        user interface), by instantiating this template. Message thread. */
    template <typename Cache = juce::AudioThumbnailCache>
    Cache& getThumbnailCache()
    {
        const std::lock_guard<std::mutex> guard(thumbnailMutex);
        if (thumbnailCache == nullptr)
            thumbnailCache = std::make_shared<Cache>(kThumbnailCacheSize);
        return *static_cast<Cache*>(thumbnailCache.get());
    }

    /** Playback gain of sequence audio in decibels (0 by default). Written on the message
        thread; read when a sequence starts and when a project is saved. A change reaches a
        playing sequence only at its next start. */
    std::atomic<float> gain { 0.0f };

    /** The audio device. Each sequence with an audio file registers its player here as an audio
        callback. Without a sound card it opens no device. */
    juce::AudioDeviceManager deviceManager;

    /** Whether an audio output is open: a device open with at least one output channel. Without
        one nothing pulls a sequence's audio, so a sequence on its audio file would stand still.
        There is none on a machine without a sound card, or once the operator chose none (Settings >
        General > Output). Message thread, where the device is chosen. */
    bool isOutputOpen() const;

    /** Read sequence audio ahead of playback (CReadAheadSource), with more weight than the
        program's other threads where the system allows it: a second of read-ahead for every
        sequence playing must not run dry because the machine is busy. Two, so that many sequences
        started at once are each read and heard sooner. */
    struct LoadingThread : juce::TimeSliceThread
    {
        LoadingThread() : juce::TimeSliceThread("loading thread") {}
        void run() override;
    };
    static constexpr int kLoadingThreads = 2;
    LoadingThread loadingThreads[kLoadingThreads];
    /** The loading thread a file taken now reads ahead on: each in turn. Any thread. */
    juce::TimeSliceThread& nextLoadingThread();

    /** Finds the length of compressed audio files (CSndFileReader::findLength): a claim confirmed
        by decoding its last second, or a count within a budget, never on the message thread. */
    juce::ThreadPool lengthFinder { 2 };

    /** Holds no format: audio files come from anywhere and are read only by CSndFileReader
        (CSequence::openAudioFile), never by JUCE's own readers. The waveform's thumbnail needs a
        manager to be made, and finds nothing here to open a file with. */
    juce::AudioFormatManager formatManager;

private:
    friend class CSingletonHolder<CAudioEngine>;
    CAudioEngine();

    std::mutex thumbnailMutex;
    // A shared_ptr so that it can be destroyed here, where the cache's class is not complete.
    std::shared_ptr<juce::AudioThumbnailCache> thumbnailCache;

    JUCE_DECLARE_NON_COPYABLE(CAudioEngine)
};
