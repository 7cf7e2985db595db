#pragma once

#include <mutex>

#include "core/CIdentifiedObject.h"
#include "output/CMidiSystem.h"
#include "playback/CAudioEngine.h"
#include "playback/CExecuter.h"
#include "playback/CTimeCodeDecoder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <utility>

/** One executer action on a sequence's timeline: a button press or release, or a fader move
    with the course it took while it was recorded. */
class CSequenceEvent
{
public:
    CSequenceEvent() = default;
    virtual ~CSequenceEvent() { masterReference.clear(); }

    /** Seconds on the sequence's clock. */
    double time = 0.0;
    /** Vertical place on the timeline, 0..1. */
    float y = 0.5f;
    /** None for a fader event. */
    eExecuterButtonMode buttonMode = eExecuterButtonMode_None;
    /** None for a button event. */
    eExecuterFaderMode faderMode = eExecuterFaderMode_None;
    int executerID = 0;
    /** Button event: 0 is a press, above 0 a release. Fader event: the final fader value. */
    float argument = 0.0f;
    /** The course of a recorded fader move in recording order: seconds after `time` and the
        value then, starting with (0, first value). Empty for button events. */
    juce::Array<std::pair<double, float>> timedValues;
    /** Playback cursor into timedValues; touched only under the sequence's active-list lock. */
    int lastTimedValueIndex = -1;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CSequenceEvent)
    JUCE_DECLARE_NON_COPYABLE(CSequenceEvent)
};

/** Orders events by ascending time. */
struct CSequenceEventComparator
{
    // The sign of the difference, not the difference itself: as an int, a difference below one
    // second would read as "equal" and leave events of the same second out of order.
    static int compareElements(const CSequenceEvent* a, const CSequenceEvent* b) noexcept
    {
        const double difference = a->time - b->time;
        return difference < 0.0 ? -1 : (difference > 0.0 ? 1 : 0);
    }
};

/** A timeline of executer actions played against a clock: the audio file it plays through the
    audio services, or MIDI time code from a named MIDI input, which also starts and pauses it by
    MIDI machine control. While the engine's recordingSequence names it, every executer action
    that does not come from a sequence is recorded into it, stamped with its position.

    Threads: transport control, recording switch and editing on the message thread (stop() also
    from the project worker, when a show is cleared). update() runs on the message thread under the
    audio clock (the timer) and on the MIDI input thread under time code; executers record from
    both. events, recordedEvents and activeFaderEvents each have their own lock; the lock order is
    events, active list, an executer's lock, recorded events. recordingFaderEvents is guarded by
    the recorded-events lock. update() drives executers with fromSequence true, so it never
    records. */
class CSndFileReader;
class CReadAheadSource;

class CSequence : public CIdentifiedObject,
                  public juce::MidiInputCallback,
                  public juce::ChangeBroadcaster,
                  public juce::Timer
{
public:
    /** Period of update() under the audio clock. */
    static constexpr int kUpdateIntervalMs = 33;
    /** A fader move joins the event being recorded for its executer unless that event starts
        more than this many seconds after the position (the transport was rewound). */
    static constexpr double kFaderGestureReach = 2.0;
    /** Under time code the timeline reaches this far past its last event, or is this long when
        it has none. */
    static constexpr double kTimeCodeTail = 10.0;
    static constexpr double kTimeCodeEmptyDuration = 60.0;
    /** Times and offsets read from a file are bounded by this (100 hours). */
    static constexpr double kMaxTime = 360000.0;
    /** Audio files claiming a sample rate outside kMinSampleRate .. kMaxSampleRate are refused: no
        device plays below the one (a header's rate of 0 would play 2 048 samples for half an
        hour), and the read-ahead buffer holds one second of samples of the other. */
    static constexpr double kMinSampleRate = 4000.0;
    static constexpr double kMaxSampleRate = 768000.0;

    explicit CSequence(int id, const juce::String& name = {});
    ~CSequence() override;

    /** Reads the sequence record; events are appended and sorted once at the end. Always true. */
    bool load(juce::var data) override;
    /** The sequence record, keys in their fixed order; recorded events not yet merged are left out. */
    juce::var save() override;
    /** Fires what is due at the current position and advances the fader courses. */
    void update() override;
    /** Arms the sequence (the pool does this when the sequence is chosen). */
    void apply() override { arm(); }

    /** Time code and machine control from the open time-code input; anything else is ignored. */
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Under the audio clock, while playing: update(), or a pause once the audio output has gone. */
    void timerCallback() override;

    /** Starts the clock. Under time code it always starts. On the audio clock it needs an audio
        file and an open audio output (CAudioEngine::isOutputOpen), without which the position would
        stand still and no event fire: then nothing starts and the result says why, for the
        operator. The file's decoder is opened and sought on the audio services' loading thread,
        and the position waits until its first frames are read; played to its end, the file plays
        again from the start. Message thread on the audio clock. */
    juce::Result play();
    /** Halts the clock; the position is kept, the file's decoder and read-ahead are let go. */
    void pause();
    /** Halts, closes the time-code input, rewinds to 0, ends recording and merges what was recorded. */
    void stop();
    /** stop(), then opens the MIDI input named midiInput (ignoring case) for time code when one
        exists; otherwise the sequence stays on the audio clock. */
    void arm();

    /** Loads an audio file to play. Nothing happens for an empty or relative path or the current
        file (ignoring case). A file that cannot be played is refused and the sequence keeps what
        it had: the result then names the file and says why, for the operator. A file taken that
        holds less than its header claims plays what it holds, and the result fails with a notice
        that says so (getAudioFile() tells whether the file was taken).
        A compressed file (FLAC, Ogg, MP3) is opened and its length found (CSndFileReader::
        findLength) off the calling thread, and taken a moment later: until then the sequence plays
        what it had, getAudioFile() names the new file, and a change message tells when it is
        attached; a refusal or notice then goes, on the message thread, into the message of the
        load that set the file (CLoadMessages::later), or into a box of its own outside a load. Any
        thread that loads. */
    juce::Result setAudioFile(juce::String path);
    /** The file the sequence plays, or the one whose length is being found. */
    juce::File getAudioFile() const;
    /** Whether a file's length is being found (setAudioFile). */
    bool isAudioFilePending() const;
    /** Lets go of a pending file: its job stops and its outcome is dropped (a sequence taken out
        of its show, whose last reference goes later). Any thread. */
    void dropPendingAudio();
    /** A reader for an audio file, as setAudioFile() takes it (CSndFileReader): null for anything
        but a regular file (opened without waiting) of a kind the console plays, at a playable rate,
        whose length is known (PCM, or a compressed file a sequence already took); `reason` then
        says why. Never decodes to find a length; a compressed file's decoder can still take a
        tenth of a second to open. */
    static std::unique_ptr<juce::AudioFormatReader> openAudioFile(const juce::File& file, juce::String* reason = nullptr);

    /** Records a button press (argument 0) or release (argument above 0) of an executer. Virtual
        so that a test can stand in for the armed sequence. */
    virtual void addEvent(eExecuterButtonMode mode, int executerID, float argument);
    /** Records a fader move of an executer: one continuous gesture becomes one event with its
        course. */
    virtual void addFaderEvent(eExecuterFaderMode mode, int executerID, float value);

    /** Deletes an event of the timeline or of the current recording pass. */
    void removeEvent(CSequenceEvent* event);

    /** Seconds: the audio file's length, or under time code the last event + 10 (60 without events). */
    double getDuration() const;
    /** Seconds on the clock in use: time code, or the transport's read position (0 without a
        file). Seeking and recording stamps work without an audio device; only playing needs one. */
    double getPosition() const;
    /** Seeks. The firing cursor is not moved: a forward seek fires what it passed at the next update. */
    void setPosition(double seconds);

    /** The timeline editor's record switch. */
    void setRecording(bool on);
    bool isRecording() const { return recording.load(); }

    /** Whether the clock runs: time code running, or the transport playing. */
    bool isRunning() const;
    /** Whether the sequence runs on MIDI time code (its time-code input is open). */
    bool isOnTimeCode() const { return timeCodePort.load() != nullptr; }
    /** Frames per second of the last time code received. */
    float getFrameRate() const { return frameRate.load(); }

    // Fields --------------------------------------------------------------------------------------
    /** Zoom of the timeline editor, stored with the sequence. */
    std::atomic<float> zoomFactor { 50.0f };
    /** Name of the MIDI input that carries time code. The editor writes it and calls stop() when a
        time-code input is open, so that the next arm() opens the new input. Message thread. */
    juce::String midiInput;
    /** Events of the current recording pass, sorted by time; played only after stop() merges them. */
    juce::OwnedArray<CSequenceEvent, juce::CriticalSection> recordedEvents;
    /** The timeline, sorted by time; played and saved. Changing an event's time in place (dragging
        it) does not sort it again. */
    juce::OwnedArray<CSequenceEvent, juce::CriticalSection> events;
    /** Plays the transport; a callback of the audio services' device manager once a file is loaded.
        Without a sound card nothing calls it, and a test may stand in for the device. */
    juce::AudioSourcePlayer player;

private:
    /** Lets go of the audio services when they close before the sequence goes. */
    struct AudioClient : CAudioEngine::Client
    {
        explicit AudioClient(CSequence& s) : sequence(s) {}
        void audioServicesClosing(CAudioEngine& services) override { sequence.releaseAudio(&services); }
        CSequence& sequence;
    };

    /** Fires what is due at the current position and advances the fader courses (update() while
        the clock runs; once more when the file has played to its end). */
    void fire();
    /** The sequence for the operator: its number and quoted name (1 "Intro"). */
    juce::String describe() const;
    /** Ends this sequence's recording pass without merging. */
    void leaveRecording();
    /** Stops the clock that drives playback (time code, or transport and timer) and tells the views. */
    void haltClock();
    /** Stops the transport. Needs audioLock. */
    void stopTransport();
    /** Detaches the file from the transport and the player from the device (the file name stays:
        it is show data). Needs nothing held. */
    void releaseAudio(CAudioEngine* closingServices);
    /** A file whose length is being found on the audio services' lengthFinder. The job and the
        sequence share it; `sequence` is cleared (under `mutex`) when the sequence no longer waits
        for it, and the outcome is handed over under the same mutex. */
    struct PendingAudio;
    class LengthJob;
    /** On the message thread: the outcome of a length job. */
    static void lengthFound(const std::shared_ptr<PendingAudio>& pending, std::unique_ptr<CSndFileReader> reader,
                            bool found, const juce::String& reason);

    /** Plays `reader` (whose length is known) from now on. Needs nothing held. */
    void attachAudio(std::unique_ptr<CSndFileReader> reader, const juce::File& file);
    /** A reader for setAudioFile: openAudioFile without the known length. */
    static std::unique_ptr<CSndFileReader> openReader(const juce::File& file, juce::String& reason);
    /** What the operator is told about a file that holds less than its header claims; empty when
        it holds what it claims. */
    static juce::String shortfallNotice(const juce::File& file, const CSndFileReader& reader);

    /** The folder of the last project chooser (the setting "projectFolder"), which audio-file
        paths were relative to before they followed the project's own file; the root when unset. */
    static juce::File projectFolder();
    /** The folder a stored path read in a project of `projectBase` is relative to: that one, or
        projectFolder() for a project without a file. */
    static juce::File readBaseOf(const juce::File& projectBase);
    /** The audio file a stored path names in a project of `projectBase` (CProjectPaths): absolute
        as it stands, else beside the project's file, else from projectFolder() (files written by
        the earlier rule); the path beside the project when neither exists. */
    static juce::File findStoredAudioFile(const juce::String& stored, const juce::File& projectBase);
    static float yFor(int executerID) { return (float) (executerID % 10) / 10.0f; }

    /** For each executer the fader event being recorded in this pass (points into recordedEvents). */
    juce::HashMap<int, CSequenceEvent*> recordingFaderEvents { 101 };
    /** Fader events of `events` whose course is being played. */
    juce::Array<CSequenceEvent*, juce::CriticalSection> activeFaderEvents;

    /** Guards audioFile, readerSource, audioServices and the transport's configuration. */
    mutable juce::CriticalSection audioLock;
    juce::File audioFile;
    /** The project's audio path, as written, while its file could not be loaded, and the folder of
        the project it was read from (File() for none): saved back as is beside that project.
        Anywhere else it names the file it was looked for as (unloadedAudioNamed): the one found,
        else the one beside the project; or, for a relative path found at neither place,
        unloadedAudioFromChooser (from projectFolder(), when that is another file) once the
        folder beside the project is not there. */
    juce::String unloadedAudioFile;
    juce::File unloadedAudioBase;
    juce::File unloadedAudioNamed;
    juce::File unloadedAudioFromChooser;
    juce::AudioTransportSource transport;
    /** The file as the transport plays it: read ahead on the audio services' loading thread while
        the sequence plays, holding no decoder or buffer while it does not. */
    std::unique_ptr<CReadAheadSource> readerSource;
    /** The file being readied, while its length is found; under audioLock. */
    std::shared_ptr<PendingAudio> pendingAudio;
    /** The services the player is registered with and the transport reads ahead on. */
    CAudioEngine* audioServices = nullptr;
    AudioClient audioClient { *this };

    /** Open while the sequence runs on time code; taken in and out under timeCodeInputLock (a worker
        clearing the show stops sequences too). */
    std::unique_ptr<CMidiSystem::InputPort> timeCodeInput;
    std::mutex timeCodeInputLock;
    /** The same port for the MIDI thread; cleared before the port is closed. */
    std::atomic<CMidiSystem::InputPort*> timeCodePort { nullptr };
    /** Quarter-frame assembly; used only by the thread that delivers the time code. */
    CTimeCodeDecoder timeCode;

    std::atomic<bool> recording { false };
    std::atomic<bool> timeCodeRunning { false };
    /** Index in `events` of the last event fired; advanced under the events lock. */
    std::atomic<int> lastEventIndex { -1 };
    std::atomic<float> frameRate { 30.0f };
    std::atomic<double> timeCodePosition { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE(CSequence)
    JUCE_DECLARE_NON_COPYABLE(CSequence)
};
