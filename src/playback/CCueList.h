#pragma once

#include "core/CChangeBroadcaster.h"
#include "core/CIdentifiedObject.h"
#include "core/COwnedMap.h"
#include "playback/CCue.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class CRecordWriter;

/** An ordered set of cues played back as a tracking stack: every cue from the first up to the
    current one keeps its changes on the value stacks, Go pushes the next cue on top, Back releases
    the current one and Off releases them all. When the current cue's longest fade completes, the
    list snaps in the move-in-black copies placed in that cue, runs the cue's script and goes on by
    itself to a Follow cue.

    Threads: the playback operations (go, back, off, flash, setDimmer, goToCue, addCue, deleteCue,
    changeID, updateMIB, load) come from the message thread, MIDI threads and the project worker
    and are serialised by the re-entrant playback lock. Take it after the programmer's or an
    executer's lock and before any fixture's values lock. `currentCueIndex`, `dimmer`, `priority`
    and `htp` are read by the render thread without it. `reportTimingProgress` comes from the render
    thread and never takes the playback lock. Change messages are delivered on the message thread. */
class CCueList : public CIdentifiedObject, public CChangeBroadcaster
{
public:
    /** An intensity factor any thread may read. Every store clamps it to 0..1 and refuses NaN, so
        neither a script, a file nor a fader can make a list play beyond full or dark by accident. */
    class Level
    {
    public:
        explicit Level(float initial) : value(initial) {}
        float load() const noexcept { return value.load(); }
        operator float() const noexcept { return value.load(); }
        /** False (and nothing stored) for NaN. */
        bool store(float v) noexcept;

    private:
        std::atomic<float> value;
        JUCE_DECLARE_NON_COPYABLE(Level)
    };

    using Ptr = juce::ReferenceCountedObjectPtr<CCueList>;

    explicit CCueList(int id);
    ~CCueList() override;

    /** Reads the cue-list record and restores the stored current cue (its cues up to it applied
        at once); always true. */
    bool load(juce::var data) override;
    /** The cue-list record, keys in their fixed order, cues in ID order. */
    juce::var save() override;
    /** The same record through a writer: copied (record()), then written with no lock held, so
        Go, Back and the fader act while a save writes a large list. */
    void write(CRecordWriter& out);

    /** What write() writes of the list. */
    struct Record
    {
        juce::String name;
        bool autoStart, autoOff, htp, loop;
        float offTime, dimmer;
        int priority, currentCueIndex;
        std::vector<std::pair<int, CCue::Record>> cues; // by ID, in ID order

        /** The cue-list record, as CCueList::write writes it. Any thread. */
        void write(CRecordWriter& out) const;
    };
    /** Copies the list's record, one pass over the stored changes. The copy is made under the
        playback lock a cue at a time, so that Go, Back and the fader never wait for more than one
        cue's copy. The record holds the cues the list held together at the end of the copy (with
        their current cue and settings of that moment), each cue as it stood at one moment of the
        copy: when cues are added, removed or renumbered meanwhile, the copy starts again, the last
        time under one hold of the lock. */
    Record record();
    /** The same into a record that may hold an earlier copy (of this or another list), reusing its
        storage. */
    void record(Record& into);
    /** The same, copying into `scratch` (see record(Record&)): a save that writes list after list
        through one record allocates little once the first lists have been copied. */
    void write(CRecordWriter& out, Record& scratch);
    /** Tests only: runs in record() after each cue's copy, with no lock held. */
    std::function<void(int cuesCopied)> afterCueCopied;

    /** The part of load() after the cues are read: the record's other members, the move-in-black
        copies and the stored current cue. For readers that add the cues themselves. */
    void loadSettingsAndRestore(const juce::var& record);
    void update() override {}
    void apply() override {}
    void setName(juce::String newName) override;

    /** The next cue with its own times; past the last cue: wraps with `loop`, else fades the list
        out over `offTime`. */
    void go();
    /** Releases the current cue; on the first cue (or off) goes to the last with `loop`, else
        switches off intensity first. */
    void back();
    /** Releases every active cue, at once or over `offTime`; with darkFirst intensity goes first. */
    void off(bool immediately, bool darkFirst);
    /** Pressed: full dimmer, the first cue snapped in on an off list. Released: the old dimmer
        back, and an off list off again. Overlapping presses count: the list returns to what it
        was before the first once the last is released. A press on a list without cues changes
        nothing. */
    void flash(bool down);
    /** Clamped to 0..1, NaN ignored. A rise from 0 starts an off list (`autoStart`); a fall to 0
        switches a running list off (`autoOff`). */
    void setDimmer(float value);
    /** Jumps to a cue: forwards applies every cue up to it with that fade, backwards releases every
        cue above it. Negative fade: each change's own times. Unknown IDs are ignored. */
    void goToCue(int cueID, float fade);
    /** The cue after the current one; with `loop` the first after the last (wrapped true). */
    juce::WeakReference<CCue> getNextCue(bool& wrapped);
    /** Records the programmer into a new cue after the current (or last) one; false when its ID
        is taken. The new cue is not played. */
    bool addCue();
    void deleteCue(int cueID);
    /** Renumbers a cue (exchanging IDs when newID is taken). On a running list the current cue
        stays current: the stacks are brought at once to every cue up to it in the new order. */
    void changeID(int oldID, int newID);
    /** Render thread: stores a cue's progress and, when the current cue reaches 1, its completion
        step, both for the message thread (deliverProgress); the engine posts them after the
        render. Takes only the short locks of `cues`; never allocates. */
    void reportTimingProgress(int cueID, float progress);
    /** Message thread: sends "progress" when a report came in since the last call, and runs the
        completion step of a cue that completed meanwhile. */
    void deliverProgress();
    /** Rebuilds every cue's move-in-black copies and targets. */
    void updateMIB();

    /** A cue's trigger, move-in-black flag, note and script as the cue table edits them, written
        under the playback lock: the render reads the trigger and the script under it, a save
        copies all four under it. The cue is one of this list's. Any thread; no announcement, and
        setCueMIB leaves the move-in-black copies to updateMIB. */
    void setCueTrigger(CCue& cue, int trigger);
    void setCueMIB(CCue& cue, int mib);
    void setCueNote(CCue& cue, juce::String note);
    void setCueScript(CCue& cue, juce::String script);

    /** Serialises the playback operations; the programmer holds it while it updates a cue. */
    const juce::CriticalSection& getPlaybackLock() const { return playbackLock; }

    /** Owns the cues, sorted by ID. Never hold its locks while calling into a cue. */
    COwnedMap<CCue> cues;
    /** Index of the current cue in `cues`; -1: the list is off. */
    std::atomic<int> currentCueIndex { -1 };
    /** Intensity factor of the list's cue changes. */
    Level dimmer { 1.0f };
    std::atomic<bool> autoStart { true };
    std::atomic<bool> autoOff { true };
    /** Fade-out time of an Off that is not immediate, seconds. */
    std::atomic<float> offTime { 1.0f };
    std::atomic<bool> loop { false };
    /** Priority of every change the list pushes. */
    std::atomic<int> priority { 50 };
    /** Highest-takes-precedence merge of the list's intensity values. */
    std::atomic<bool> htp { true };
    /** The dimmer as it was when Flash was pressed. */
    float flashDimmer = 0.0f;
    /** The list had a current cue when Flash was pressed. */
    bool flashWasActive = false;

protected:
    /** Its change messages hold the list: it may be deleted on any thread. */
    juce::ReferenceCountedObject* getLifetimeAnchor() override { return this; }

private:
    /** Index of the cue with that ID in `cues`, -1 when absent. */
    int indexOfCue(int cueID) const;
    /** The cue at `currentCueIndex`, or null. */
    juce::WeakReference<CCue> currentCue() const;
    /** Message thread: move-in-black copies, script and Follow of a completed cue. */
    void completeCue(const juce::WeakReference<CCue>& reported);
    void setCurrentCueIndex(int index);

    /** A progress report, or a completed cue, waits for deliverProgress. The completed cue is
        written and read under the cues' list lock. */
    std::atomic<bool> progressChanged { false }, completionWaiting { false };
    juce::WeakReference<CCue> completedCue;

    juce::CriticalSection playbackLock;
    /** Flash presses that took effect and wait for their release. */
    int flashPresses = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CCueList)
    // Made while nothing else can see the list; posted work copies it.
    juce::WeakReference<CCueList> selfRef { this };

    JUCE_DECLARE_NON_COPYABLE(CCueList)
};
