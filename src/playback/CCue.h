#pragma once

#include "core/CIdentifiedObject.h"
#include "playback/CChangeData.h"

#include <juce_core/juce_core.h>

#include <atomic>

class CRecordWriter;

/** One step of a cue list: a change set to fade to, plus a trigger, a move-in-black flag, a note and
    a script that runs when the cue completes. Applying the cue pushes copies of its changes onto
    the fixtures' value stacks as "cue" changes owned by (cue-list ID, cue ID) with the list's
    priority; removing it releases or deletes exactly those.

    The ID is major << 16 | minor (cue 3.5 is (3 << 16) + 5).

    Threads: operated by its cue list under the list's playback lock; whoever else edits or applies a
    cue of a list holds that lock too. `progress` is written by the render thread. */
class CCue : public CIdentifiedObject
{
public:
    /** Values of `trigger`: started by a Go, or by itself when the cue before it completes. Other
        values act as Go. */
    static constexpr int kTriggerGo = 0;
    static constexpr int kTriggerFollow = 1;

    CCue(int id, int cueListID);
    ~CCue() override;

    /** Reads the cue record; always true. */
    bool load(juce::var data) override;
    /** The cue record, keys in their fixed order. */
    juce::var save() override;
    /** The same record through a writer. */
    void write(CRecordWriter& out) const;

    /** What write() writes of a cue, copied: writing it needs no lock. */
    struct Record
    {
        juce::String name, note, script;
        int trigger, mib;
        CChangeData::Record data;

        /** The cue record, as CCue::write writes it. Any thread. */
        void write(CRecordWriter& out) const;
    };
    /** The cue as write() would write it now; the caller holds its list's playback lock. */
    Record record() const;
    /** The same into a record that already holds one, reusing its storage. */
    void record(Record& into) const;
    /** Reads the record's members other than "data" (load()'s rules); `data` is left as it is. */
    void loadSettings(const juce::var& record);
    /** Merges the programmer's own values (the top of their stacks) into `data`. New changes take
        the fade time and curve the cue already uses for their category. */
    void update() override;

    using CIdentifiedObject::apply;
    /** Takes the cue's changes off the stacks at once, then pushes `data` with that fade. */
    void apply(float fade);
    /** Pushes a set (`data` or `mibData`) onto the value stacks. fade >= 0 replaces every change's
        fade times (0 also its delays); negative keeps each change's own times. Unless quiet, the
        first change with the greatest fade plus delay reports the cue's progress to its list. */
    void applyInternal(CChangeData& set, float fade, bool quiet);
    /** Takes this cue's changes off the stacks (those of `data` and `mibData`, and any pushed
        from an earlier state of them): released over `fade` (negative: each change's own
        fade-out), deleted at once when fade is 0. With darkFirst only intensity fades at once;
        everything else holds for fade + 0.5 s and then changes over 0.5 s. */
    void remove(float fade, bool darkFirst);

    /** "3" for cue 3, "3.5" for 3.5, "3.10" for minor 10. */
    juce::String getIDString() const;
    static juce::String cueIDString(int id);
    /** The stored name, or "Cue " and the ID text. */
    juce::String getName() const override;

    /** A weak reference made when the cue was built, safe to copy from any thread. */
    const juce::WeakReference<CCue>& getWeakReference() const { return selfRef; }

    int trigger = kTriggerGo;
    /** Non-zero: position, colour, focus and gobo values are moved in black into the cue before. */
    int mib = 0;
    juce::String note;
    juce::String script;
    /** Last timing progress reported, 0 to 1. */
    std::atomic<float> progress { 1.0f };
    /** For a mib cue: the ID text of the cue that carries its copies; empty when none. */
    juce::String mibTarget;
    CChangeData data;
    /** Move-in-black copies placed into this cue by the mib cue after it; rebuilt, never saved. */
    CChangeData mibData;
    int cueListID;

private:
    /** Fixtures this cue pushed changes onto since it was last removed (playback lock). */
    juce::SortedSet<int> pushedFixtures;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CCue)
    // Made while nothing else can see the cue, so copying it later needs no care about threads.
    juce::WeakReference<CCue> selfRef { this };

    JUCE_DECLARE_NON_COPYABLE(CCue)
};
