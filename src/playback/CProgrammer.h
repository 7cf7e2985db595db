#pragma once

#include "core/CChangeBroadcaster.h"
#include "playback/CChangeData.h"
#include "playback/CEffectUnit.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

class CCue;
class CCueList;
class CEngine;
class CFixture;
class CParameterValue;

/** The operator's working state: which fixtures are selected (and in which order), which carry
    programmer values, whether the selection is highlighted, stepping through the selection one
    fixture at a time, and how a value is spread across the selection (fan). It turns encoder,
    colour-picker, command and script input into programmer changes on the selected fixtures' value
    stacks. The engine holds exactly one.

    It also connects the programmer with cues: it loads a cue's changes as programmer values and
    inserts, updates and deletes cues of the main executer's cue list, each confirmed by the
    operator through the dialog service.

    Announces "selection", "subselection", "highlight", "fan" and "modified".

    Threads: the message thread (views, commands), MIDI input threads (controllers) and scripts.
    `selection`, `modified` and `storedSelection` each have their own lock, taken for every read or
    update; the other state is guarded by the programmer lock, which every operation holds. Lock
    order: the programmer lock, then the fixture registry, a fixture's values, a value. */
class CProgrammer : public CChangeBroadcaster, public juce::ChangeListener
{
public:
    CProgrammer() = default;
    ~CProgrammer() override = default;

    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    // Selection, highlight, stepping and fan ------------------------------------------------------
    /** Selects an existing fixture (IDs below 1, unknown and already selected IDs do nothing).
        Ends fan mode; highlights the fixture in highlight mode. Callers that select many at once
        pass notify = false and send one "selection" themselves. */
    void addSelection(int fixtureID, bool notify = true, CChangeListener* except = nullptr);
    /** Deselects a fixture (unhighlighting it); ends fan mode. */
    void removeSelection(int fixtureID, bool notify = true, CChangeListener* except = nullptr);
    /** Deselects every fixture; stepping state and programmer values stay. */
    void clearSelection(CChangeListener* except = nullptr);
    bool containSelection(int fixtureID) const;

    /** One entry per selected ID in selection order; null where the fixture no longer exists. */
    juce::Array<juce::WeakReference<CFixture>> getSelectedFixtures() const;
    /** The same for the fixtures that carry programmer values. */
    juce::Array<juce::WeakReference<CFixture>> getModifiedFixtures() const;

    /** Ends fan mode ("fan"); nothing when it is off. */
    void clearFanMode();
    /** Fan mode off, 1 to 4, off again; the next fanned value captures new bases. */
    void cycleFanMode();
    /** Highlight mode on or off for the selection. */
    void toggleHighlight();
    /** Steps through the selection one fixture at a time (from two selected fixtures on). */
    void selectNextInSelection();
    void selectPreviousInSelection();

    /** The three-level clear: back to the full selection after stepping, else deselect all, else
        release the programmer values. False when there was nothing to clear. */
    bool clear();

    // Values, colours and effects ----------------------------------------------------------------
    /** Sets a parameter type on the selection, spread across it while a fan mode is on; a value
        for another type than the one being fanned ends the fan. */
    void setValue(float value, juce::String type);
    /** Moves a parameter type up or down by a step on every selected fixture, within 0 to 1. */
    void incrementValue(bool up, juce::String type, float step);
    /** Sets a colour from hue and saturation (0 to 1 each) through whatever colour mixing each
        selected fixture has: hue/saturation, RGB(W) or CMY. */
    void setColor(float hue, float saturation);
    /** Runs an effect unit on the selection (a copy targeted at it, unless the unit already
        targets exactly the selection) or, with nothing selected, on the unit's own targets. */
    void setEffect(juce::ReferenceCountedObjectPtr<CEffectUnit> unit);

    // Cues ---------------------------------------------------------------------------------------
    // Message thread. Each asks the operator through CDialogService with no lock held, then takes
    // the programmer lock (and a cue list's playback lock) for the work after the answer. A cue or
    // cue list that went away while the question was open makes the operation return false.

    /** Asks "Load Cue?"; on OK pushes copies of the set's own changes onto the fixtures' values as
        programmer changes (the cue's times, curves and effects kept), marks those fixtures
        modified and sends "modified". False on Cancel, with nothing changed. The set is read
        before the question only, so it may go away while the question is open. */
    bool loadChange(CChangeData& set);
    /** Rebuilds `data` as links to the programmer changes that are live on top of their stacks
        and returns it. */
    CChangeData& getChangeData();
    /** Inserts a cue recorded from the programmer after the current cue of the main executer's
        list; with an empty programmer only after "Add new empty cue?" is confirmed. False when
        there is no such list, on Cancel, or when the new cue's ID is taken. */
    bool record();
    /** With programmer content, asks "Update cue?" and records the programmer into the current cue
        of the main executer's list, which then shows the result at once while it is still the
        list's current cue. False when the programmer was released while the question was open. */
    bool update();
    /** Asks "Delete cue?" and deletes the current cue of the main executer's list. */
    bool remove();

    /** The programmer lock, held by every operation; taken before a cue list's playback lock. */
    const juce::CriticalSection& getLock() const { return lock; }
    /** Appends to `modified`, in their order, those of the IDs not in it yet (one pass). */
    void addModified(const juce::Array<int>& ids);

    // Fields --------------------------------------------------------------------------------------
    /** Fade in and out of the changes the programmer pushes, seconds (set by the settings page and a
        load while other threads push changes). */
    std::atomic<float> programmerTime { 0.0f };
    /** Fade time a newly recorded cue receives, seconds. */
    std::atomic<float> cueTime { 1.0f };
    /** Selected fixture IDs in selection order, no duplicates. */
    juce::Array<int, juce::CriticalSection> selection;
    /** Fixtures that received programmer changes since the values were last released. */
    juce::Array<int, juce::CriticalSection> modified;
    /** The programmer's change set (links to its running changes), rebuilt on demand. */
    CChangeData data;
    bool highlight = false;
    /** The full selection while stepping through it; empty when not stepping. */
    juce::Array<int, juce::CriticalSection> storedSelection;
    /** Position in storedSelection last stepped to; kept across steppings. */
    int subSelectionIndex = -1;
    /** 0 off; 1 mirrored about the middle, 2 rising, 3 falling, 4 peak in the middle. */
    int fanMode = 0;
    /** The parameter type being fanned. */
    juce::String fanType;
    /** Base value per selected fixture, captured by the first fanned value. */
    juce::Array<float> fanBases;

private:
    /** The fanned value at position j of n with base b for the target value, within 0..1. */
    static float fanValue(int mode, int j, int n, float base, float value);
    /** Calls f for each ID in order with its fixture (null when missing), holding a strong
        reference to that fixture for the call, so no fixture goes while it is used; the fixture
        list's lock is not held across the calls. */
    void withFixtures(const juce::Array<int>& ids, const std::function<void(int, CFixture*)>& f) const;
    /** Marks (on) the eligible unmarked values, or unmarks (off) every value, of a fixture. */
    static void setHighlighted(CFixture& fixture, bool on);
    /** A programmer change: that end value, priority 99, the programmer fade time. */
    CParameterValueChange* newChange(float endValue) const;
    /** Adds the IDs whose flag in `touched` is set (same positions as `ids`) to `modified`. */
    void addModified(const juce::Array<int>& ids, const std::vector<char>& touched);

    /** The cue list of the main executer, or null when the executer, its list binding or the
        list is missing. */
    static juce::ReferenceCountedObjectPtr<CCueList> mainCueList();
    /** The list is still registered in the show (a held list may have been deleted from it). */
    static bool isInShow(const juce::ReferenceCountedObjectPtr<CCueList>& list);
    /** The cue at the list's current index, or null when the list is off or the index is stale. */
    static juce::WeakReference<CCue> currentCueOf(CCueList& list);
    /** Finds the main executer's list and its current cue and asks "Are you sure to <verb> <cue> in
        <list>?" under that title; true only when both exist and the operator agreed. */
    static bool confirmOnCurrentCue(const juce::String& title, const juce::String& verb,
                                    juce::ReferenceCountedObjectPtr<CCueList>& list, juce::WeakReference<CCue>& cue);

    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE(CProgrammer)
};
