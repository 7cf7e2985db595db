#pragma once

#include "core/CChangeBroadcaster.h"
#include "core/CModifiedFlag.h"
#include "core/CNoticePoster.h"
#include "core/COwnedMap.h"
#include "core/CRenderTimer.h"
#include "core/CSingletonHolder.h"
#include "fixtures/CFixture.h"
#include "fixtures/CProfile.h"
#include "output/CDMXInterface.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "playback/CProgrammer.h"
#include "core/CGroup.h"
#include "core/CLayout.h"
#include "core/CPreset.h"
#include "playback/CEffect.h"
#include "playback/CSequence.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>

class CArtNetInterface;
class CSACNInterface;
class CBluetoothInterface;
class CSerialDMXInterface;
class CShowLinks;
class CProjectSource;
class CRecordWriter;

/** The root of the show, one per process: the programmer, one registry per show-object type, the
    201 executers, the four DMX outputs, the masters and the 16 universe buffers. Its high-resolution
    timer runs the render tick, which merges every parameter's value stack into the universes and
    hands changed universes to the outputs.

    Threads: the message thread, MIDI input threads, the project worker and the render timer's
    thread all use it. Flags and masters are atomics.

    Lifetime: show objects are reference-counted. A thread that uses an object another thread may
    delete holds a strong reference for the length of the use (COwnedMap::find/at/snapshot, an
    executer's getCueList), or the registry's list lock; a weak reference is only for comparing, or
    for the message thread. A registry drops objects under its locks and deletes them after, so
    whoever holds the last reference deletes. Sequences dropped off the message thread are deleted
    on it (their clock timer calls them there).

    Lock order: a thread holding a lock of this list takes only locks further down it.
      1. the programmer's lock
      2. a sequence's events lock, then its active-fader-events lock (time code firing executers)
      3. an executer's lock
      4. the engine's recording lock (the armed sequence), then that sequence's recorded-events lock
      5. a cue list's playback lock
      6. a preset's data lock
      7. the occupancy pass lock (updateAddressOccupancy)
      8. a registry's index lock, then its list lock. Registries are independent of one another,
         except that the fixtures' locks (8) come before 9 and the index locks of the cue-list,
         preset and effect registries may be taken under 9 (see 10).
      9. a fixture's values lock: the one lock of the fixture's values, their stacks and the
         changes on them. No thread holds two fixtures' values locks at once.
     10. leaves, under which nothing is taken: the cue-list, preset and effect registries' index
         locks as taken under a fixture's values lock (the render's cue-list mix and timing
         reports, a change's source name), a cue list's cues locks, an effect unit's locks, the
         occupancy map's lock, the last-sent frames' lock, the project strings' lock, a layout's
         lock (its positions, zoom and offset), a show object's name lock, change broadcasters'
         listener and delivery locks, the outputs' own locks.
    Nothing holds a registry's locks while it calls into another object (saving, loading, deleting
    and clearing walk snapshots), except the render's walk of the fixtures; the render tick waits
    only for the short holders of 8 to 10, never for a save, a load or a deletion. Closing a
    time-code input (which waits for the MIDI callback in progress) happens with none of these held. */
class CEngine : public juce::DeletedAtShutdown, public CChangeBroadcaster
{
public:
    static constexpr int kUniverseCount = 16;
    static constexpr int kUniverseSize = 512;
    static constexpr int kRenderBlockSize = kUniverseCount * kUniverseSize;

    /** The singleton, built on first use; creation is serialised so exactly one is ever built. */
    static CEngine* sharedInstance();
    /** The singleton if it exists, else null; never builds one. */
    static CEngine* getInstanceWithoutCreating();
    /** Deletes the singleton if it exists (shut-down, tests). */
    static void deleteInstance();

    ~CEngine() override;

    /** The render tick, on the timer's thread. */
    void timerTick();

    /** One render-and-send step at the given clock time (ms). The timer calls it with CClock::now();
        tests call it by hand. Ticks never overlap. */
    void renderTick(int64_t nowMs);

    /** The render, after a cue list's progress moved (the list keeps its own flag): the message
        thread announces it once the render has posted its notices. See requestRenderNotices. */
    void noteCueListProgress();

    // Show operations ----------------------------------------------------------------------------
    /** Registers a profile; false (and the profile deleted) when its ID was taken. Null: nothing. */
    bool addProfile(CProfile* profile);
    /** The ID for a new profile: one above both the highest registered profile ID and the highest
        profile ID a fixture refers to, so a fixture left pointing at a removed profile never finds
        a newcomer there; 1 in an empty show. */
    int nextProfileID() const;
    /** Fixtures (main parts and cells) whose profile ID is `profileID`, in ID order. */
    juce::Array<juce::WeakReference<CFixture>> getFixturesOfProfile(int profileID) const;
    /** Registers a fixture and recomputes the address occupancy; false (and the fixture deleted)
        when its ID was taken. Null: nothing. */
    bool addFixture(CFixture* fixture);
    /** Registers a batch of fixtures at once and recomputes the address occupancy once: the render
        sees the show before the batch or after it, and waits only for the new list to be put in
        place. Fixtures whose ID is taken (or repeated in the batch) are deleted. Returns how many
        were added. */
    int addFixtures(const juce::Array<CFixture*>& batch);
    /** Removes the fixtures with these IDs in one step (absent IDs are ignored), recomputes the
        address occupancy once and announces "fixture" once. Returns how many were removed. */
    int removeFixtures(const juce::Array<int>& ids);
    /** Registers a cue list; false (and the list deleted) when its ID was taken. Null: nothing. */
    bool addCueList(CCueList* cueList);

    /** The executer with ID (page << 16) + index; null when that ID is 0 or below or absent. */
    juce::WeakReference<CExecuter> getExecuter(int page, int index) const;
    juce::WeakReference<CExecuter> getMainExecuter() const;
    /** Switches off, through their executers, the cue lists of priority below 60. */
    void turnOffAllExecuters();

    /** Fixtures whose layer equals `layer` (every fixture when empty), in ID order. */
    juce::Array<juce::WeakReference<CFixture>> getFixtures(juce::String layer) const;
    /** One entry per requested ID in request order; null for IDs below 1 or absent. */
    juce::Array<juce::WeakReference<CFixture>> getFixtures(juce::Array<int, juce::CriticalSection> ids) const;
    juce::Array<juce::WeakReference<CProfile>> getProfiles() const;
    juce::Array<juce::WeakReference<CCueList>> getCueLists() const;
    juce::Array<juce::WeakReference<CSequence>> getSequences() const;
    juce::Array<juce::WeakReference<CLayout>> getLayouts() const;

    /** Writes the engine part of a project into `project`, in its fixed key order. With
        fixturesAndSettingsOnly, the groups, presets, effects, sequences, cue lists, executers and
        layouts are left out. Walks each registry under its list lock. */
    void save(juce::DynamicObject* project, bool fixturesAndSettingsOnly);
    /** The same members through a writer (a project file is streamed through one), each record
        written as it is reached. A non-empty `uniqueID` is written in place of the project's own
        (a copy of the project that must not share its backup file). */
    void save(CRecordWriter& out, bool fixturesAndSettingsOnly, const juce::String& uniqueID = {});

    /** Reads the engine part of a project into a show the caller has cleared with clearAll().
        Skips what it cannot use; never fails. Holds the render tick off while it runs. When
        memory runs out it throws std::bad_alloc and leaves the tick held off, so that the half
        built show never goes out: the caller empties the show and loads another (or lowers
        projectLoading itself). */
    void load(juce::var project);
    /** The same from any project source (a file parsed while it is read). */
    void load(CProjectSource& project);

    /** Gives the object of a type ("preset", "group", "cuelist", "fixture", "effect", "sequence",
        "layout") with fromID the ID toID, exchanging IDs with the object that bears toID. A cue list
        takes its references along: executers bound to it and its running changes follow it, so it
        can still be released. Any other type does nothing; a matched type is always announced.
        Message thread. */
    void moveObject(juce::String type, int fromID, int toID, bool updateReferences);

    /** Deletes a layout; an unknown ID does nothing. */
    void removeLayout(int id);

    /** Empties the show; keeps masters, rate, project strings, flags, programmer and executers. */
    void clearAll();

    void setMasterDimmer(float value, CChangeListener* except);
    void toggleBlackOut();
    void setMasterSpeed(float value, CChangeListener* except);

    /** The project's own identity: 32 lower-case hex digits, made on first request. */
    juce::String getProjectUniqueID();
    /** Gives the project a new unique ID (a copy saved under another name must not share the
        original's backup file). */
    void renewProjectUniqueID();
    juce::String getProjectID() const;
    void setProjectID(const juce::String& id);
    juce::String getProjectName() const;
    void setProjectName(const juce::String& name);

    /** Renders per second, 1 to 40; other values are ignored. Restarts the timer. */
    void setRefreshRate(int rate);
    int getRefreshRate() const { return refreshRate.load(); }
    /** The timer period for a rate: 1000 / rate in integer division. */
    static int periodForRate(int rate) { return 1000 / rate; }

    /** Recomputes which channels of which universe the patched fixtures claim and flags fixtures
        whose channels overlap an earlier claim. */
    void updateAddressOccupancy();
    /** Whether a channel (1-based, may run past 512 into the next universe) of a universe (1..16)
        is claimed. */
    bool isAddressOccupied(int universe, int channel) const;
    /** Universes (bit u for index u) that hold a patched channel. */
    uint32_t getPatchedUniverses() const { return patchedUniverses.load(); }

    /** A copy of the frame last handed to the outputs for universe index u (0..15). */
    juce::MemoryBlock getLastSentUniverse(int u) const;
    /** Read access to the render block (8192 bytes); written only by the render tick. */
    const uint8_t* getRenderBlock() const { return static_cast<const uint8_t*>(renderBlock.getData()); }

    /** Whether a new engine starts its render timer (true unless a test program drives the tick
        by hand). */
    static void setRenderTimerStartsOnCreation(bool shouldStart);

    /** How the render timer has kept time since it started (or since the last reset). */
    struct TickStatistics
    {
        /** Timer ticks counted. */
        int64_t ticks = 0;
        /** Start of the first and of the last counted tick, ms on the high-resolution counter. */
        double firstStartMs = 0.0, lastStartMs = 0.0;
        /** The longest time between the starts of two consecutive ticks, ms. */
        double longestIntervalMs = 0.0;
        /** The longest time one tick took from its start to its end, ms: with the interval above it
            tells a tick that waited (a long tick) from one that began late (the thread was not run). */
        double longestTickMs = 0.0;
        /** How long after its deadline a tick began at worst, ms (the timer thread's wake-up). */
        double longestLatenessMs = 0.0;
    };
    TickStatistics getTickStatistics() const;
    /** Starts counting afresh at the next tick; any thread. */
    void resetTickStatistics() { tickStatisticsReset = true; }

    /** Sees every timer tick from the render thread, for a record of the render's own timing that
        a test keeps beside the show (when each tick was due, when the timer's wait returned, when
        the tick began and ended). Called inside the tick: it must neither block nor allocate, and
        must outlive the render timer. */
    class TickObserver
    {
    public:
        virtual ~TickObserver() = default;
        /** The timer's wait returned and the tick is about to begin: called before its start is
            taken, so that a test can put work where the tick's own record must charge it to the
            show, not to a late wake-up. */
        virtual void timerWoke() {}
        /** The tick was due at dueMs, the timer's wait returned at wokeMs and the tick began at
            startMs (the high-resolution counter, ms); firstOfRun: the first tick since the timer
            (re)started, so no interval ends here. */
        virtual void tickStarted(double dueMs, double wokeMs, double startMs, bool firstOfRun) = 0;
        virtual void tickEnded(double endMs) = 0;
    };
    /** Any thread; nullptr removes the observer (a tick under way may still call the old one). */
    void setTickObserver(TickObserver* observer) { tickObserver = observer; }
    /** The render timer's deadline (of the tick under way, or while it waits, of the next one) and
        when its latest wait returned, ms on the high-resolution counter; any thread. With the
        observer's record they account for an interval still open (see CRenderTimer). */
    double getRenderTimerDueMs() const { return renderTimer.getDueMs(); }
    double getRenderTimerWokeMs() const { return renderTimer.getWokeMs(); }

    /** Stops or restarts the render timer (tests drive the tick by hand). */
    void stopRenderTimer() { renderTimer.stop(); }
    void startRenderTimer();
    bool isTimerRunning() const { return renderTimer.isRunning(); }
    /** The render timer's period in ms; 0 while it is stopped. */
    int getTimerInterval() const { return renderTimer.getPeriod(); }

    // Fields --------------------------------------------------------------------------------------
    CProgrammer programmer;

    /** A project is being read: the render tick neither renders nor sends. */
    std::atomic<bool> projectLoading { false };
    /** The next render tick must recompute the outputs. */
    std::atomic<bool> dmxDirty { true };
    /** The show has unsaved changes; a save clears it for the edits it wrote. */
    CModifiedFlag projectModified;
    /** Master intensity, 0 to 1. */
    std::atomic<float> masterDimmer { 1.0f };
    std::atomic<bool> blackOut { false };
    /** Tempo for effects and speed masters, beats per minute (0 to 300). */
    std::atomic<float> masterSpeed { 60.0f };

    // The registries, in this order; each owns its objects.
    COwnedMap<CFixture> fixtures;
    COwnedMap<CProfile> profiles;
    COwnedMap<CPreset> presets;
    COwnedMap<CExecuter> executers;
    COwnedMap<CCueList> cueLists;
    COwnedMap<CGroup> groups;
    COwnedMap<CEffect> effects;
    COwnedMap<CSequence> sequences;
    COwnedMap<CLayout> layouts;

    /** Arms a sequence for recording executer actions (null: none). */
    void setRecordingSequence(CSequence* sequence);
    /** Disarms recording when `sequence` is the armed one; waits for a recording in progress. */
    void stopRecordingInto(const CSequence* sequence);
    /** The armed sequence, for comparison only: it may be gone once this returns. */
    CSequence* getRecordingSequence() const;
    /** Calls f with the armed sequence, if any, holding the recording lock, so that the sequence
        cannot go (its destructor disarms it under that lock) while f records into it. Returns
        whether a sequence was armed. */
    template <class Fn>
    bool recordIntoSequence(Fn&& f)
    {
        const juce::ScopedLock rl(recordingLock);
        auto* sequence = recordingSequence.get();
        if (sequence == nullptr)
            return false;
        f(*sequence);
        return true;
    }

    /** The outputs in sending, saving and loading order: Art-Net, sACN, Bluetooth, serial. */
    juce::OwnedArray<CDMXInterface> interfaces;
    CSACNInterface* sACNInterface = nullptr;
    CArtNetInterface* artNetInterface = nullptr;
    CBluetoothInterface* bluetoothInterface = nullptr;
    CSerialDMXInterface* serialInterface = nullptr;

private:
    friend class CSingletonHolder<CEngine>;
    CEngine();
    void render(int64_t nowMs);
    void renderFixture(CFixture& fixture, int64_t nowMs);
    void send(int64_t nowMs);
    /** What the render changed is announced on the message thread ("dmxOutput" from the engine,
        "progress" from the cue lists whose progress moved), never from the tick itself: a change
        message allocates, and so does building its reason. The tick raises flags and, at its end
        with no fixture's lock held, asks for one message made once, and only when that message is
        not already waiting. The render timer's tick never posts it itself: JUCE's queue allocates
        (whenever it grows, from empty too) and takes locks that a preempted allocation can hold,
        so the notice poster's thread posts it; a tick driven by hand posts it before returning.
        The message thread sends the change messages. */
    void requestRenderNotices();
    /** Queues the render's message (the notice poster's thread, or a tick driven by hand). */
    void postRenderNotice();
    /** Message thread: sends the change messages the render asked for. */
    void deliverRenderNotices();
    class RenderNoticeMessage;
    juce::var saveScripts();
    void renumberCueListReferences(int fromID, int toID, bool exchanged);
    void loadScripts(const juce::var& scripts);

    std::atomic<int> refreshRate { 40 };
    mutable juce::CriticalSection stringsLock;
    juce::String projectID, projectUniqueID, projectName;

    juce::MemoryBlock renderBlock;
    juce::OwnedArray<juce::MemoryBlock> lastSent;
    mutable juce::CriticalSection lastSentLock;
    juce::HashMap<int, juce::BigInteger, juce::DefaultHashFunctions, juce::CriticalSection> addressOccupancy;
    std::atomic<uint32_t> patchedUniverses { 0 };
    // Render tick only: the universes handed out and the outputs (bit per interface index) that
    // were enabled and ready at the last send.
    uint32_t sentUniverses = 0;
    uint32_t liveOutputs = 0;

    juce::CriticalSection tickLock;
    // Written by the timer thread only; read by any.
    std::atomic<int64_t> tickCount { 0 };
    std::atomic<TickObserver*> tickObserver { nullptr };
    std::atomic<double> firstTickStartMs { 0.0 }, lastTickStartMs { 0.0 }, longestTickIntervalMs { 0.0 },
        longestTickMs { 0.0 };
    std::atomic<bool> tickStatisticsReset { false };
    /** Serialises the occupancy passes; taken before the fixture list's lock. */
    juce::CriticalSection occupancyPassLock;
    /** Guards recordingSequence; taken after an executer's lock, before a sequence's recorded-events lock. */
    juce::CriticalSection recordingLock;
    juce::WeakReference<CSequence> recordingSequence;
    std::unique_ptr<CShowLinks> links;
    juce::MessageManager::MessageBase::Ptr renderNotice;
    std::atomic<bool> renderNoticeWaiting { false }, outputChanged { false }, cueListProgressChanged { false };
    /** Posts the render's message for the render timer's tick; after renderNotice, so that it
        stops first. */
    CNoticePoster noticePoster { [this] { postRenderNotice(); } };
    /** Last member: stopped (and its thread joined) before anything it ticks on goes. */
    CRenderTimer renderTimer { [this] { timerTick(); } };

    JUCE_DECLARE_NON_COPYABLE(CEngine)
};
