#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <utility>

/** Base of every numbered show object (fixture, profile, group, preset, layout, cue, cue list,
    effect, executer, sequence): an ID, a name and the common protocol through which registries,
    the project file and the pools treat all show objects alike.

    IDs that carry two numbers hold the first in the high 16 bits and the second in the low 16
    (executers page << 16 | index, cues major << 16 | minor, presets category << 16 | slot).

    Reference-counted: a registry holds one reference, and a thread that uses an object it found in
    a registry holds another for as long as it uses it (see COwnedMap::find), so a registry may drop
    the object meanwhile without deleting it under that thread. The last holder deletes it. */
class CIdentifiedObject : public juce::ReferenceCountedObject
{
public:
    explicit CIdentifiedObject(int id = 0) : ID(id) {}
    virtual ~CIdentifiedObject();

    /** Reads the object's JSON record. */
    virtual bool load(juce::var data);
    /** Writes the object's JSON record. */
    virtual juce::var save();
    /** Captures the object's content from the console's current state. */
    virtual void update() {}
    /** Uses the object. */
    virtual void apply() {}

    virtual int getID() const { return ID.load(); }
    /** Any thread: a copy of the name, taken under the name's own lock. */
    virtual juce::String getName() const { return getStoredName(); }
    /** Any thread. Subclasses add their announcements; a load stores through storeName. */
    virtual void setName(juce::String newName) { storeName(std::move(newName)); }

    /** High half as a signed number, a full stop, low half as an unsigned number: 1 is "0.1". */
    juce::String getIDString() const;
    static juce::String idString(int id);

    /** Registries renumber objects when they are moved; nothing else changes an ID. */
    void setID(int newID) { ID = newID; }

protected:
    /** The name as stored (getName may dress it up), copied under the name's lock. */
    juce::String getStoredName() const;
    /** Replaces the name under its lock, with no announcement. */
    void storeName(juce::String newName);

    /** Atomic: a registry renumbers under its locks while any thread reads it without them. */
    std::atomic<int> ID;

private:
    /** Renamed on the message thread while a save, a view or a script reads it on another: read
        and written only under nameLock, a leaf held for a String copy (a reference count, no
        allocation). The text a rename replaces is released after the lock.
        Never take it on the render thread: a spin lock has no priority inheritance, so the render
        would spin for as long as a holder of lower priority waits for the processor, and a copy
        that outlives a rename would free the old text there. The render needs no name; a text it
        ever needs is copied on the message thread before the tick reads it. */
    juce::String name;
    mutable juce::SpinLock nameLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CIdentifiedObject)
    JUCE_DECLARE_NON_COPYABLE(CIdentifiedObject)
};

/** Orders show objects by ID, for re-sorting a registry after IDs change. */
struct CIdentifiedObjectComparator
{
    static int compareElements(const CIdentifiedObject* a, const CIdentifiedObject* b)
    {
        const int ia = a->getID(), ib = b->getID();
        return ia < ib ? -1 : (ia > ib ? 1 : 0);
    }
};
