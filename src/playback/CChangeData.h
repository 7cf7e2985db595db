#pragma once

#include "core/CRecordTexts.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterValueChange.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <algorithm>

class CFixture;
class CRecordWriter;

/** Parameter types as change sets store them: one shared string per distinct type, so that a show
    with hundreds of thousands of changes keeps a handful of type texts rather than one per change.
    Any thread. */
struct CParameterTypePool
{
    /** The pooled string equal to `type` (the same text, sharing one allocation). */
    static juce::String intern(const juce::String& type);
    /** The pooled string whose UTF-8 bytes are these; made and pooled on first use. */
    static juce::String intern(const char* utf8, size_t numBytes);
};

/** A small map from parameter type to T, kept as an array sorted by type (juce::String order).
    A fixture holds a few changes: a search through a short array beats a hash map, costs a
    fraction of its memory, and iterates in type order. */
template <class T>
class CTypeSortedArray
{
public:
    using Entry = std::pair<juce::String, T>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void clear() { entries.clear(); }
    iterator erase(iterator i) { return entries.erase(i); }
    void reserve(size_t n) { entries.reserve(n); }

    iterator find(const juce::String& type)
    {
        auto i = lowerBound(type);
        return i != entries.end() && same(i->first, type) ? i : entries.end();
    }
    const_iterator find(const juce::String& type) const
    {
        return const_cast<CTypeSortedArray*>(this)->find(type);
    }
    /** The entry of the type, made (empty, type pooled) when absent. */
    T& operator[](const juce::String& type)
    {
        auto i = lowerBound(type);
        if (i != entries.end() && same(i->first, type))
            return i->second;
        return entries.insert(i, Entry(CParameterTypePool::intern(type), T()))->second;
    }

private:
    static bool same(const juce::String& a, const juce::String& b)
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
    }
    iterator lowerBound(const juce::String& type)
    {
        // Entries are appended in type order when a file is read: try the end first.
        if (entries.empty() || entries.back().first < type)
            return entries.end();
        return std::lower_bound(entries.begin(), entries.end(), type,
                                [](const Entry& e, const juce::String& t) { return e.first < t; });
    }

    std::vector<Entry> entries;
};

/** The changes of one fixture in a change set: at most one per parameter type, either an owned copy
    (cues, presets) or a link to a change that runs on the fixture's value stack and is owned there
    (the programmer's set). */
struct CChangeDataItem
{
    int fixtureID = 0;
    CTypeSortedArray<std::unique_ptr<CParameterValueChange>> changes;
    CTypeSortedArray<juce::WeakReference<CParameterValueChange>> links;

    /** The item's change of that type: its owned copy, else its link (which may be gone). False
        when it holds neither, and the fixture's next item is asked. */
    bool findChange(const juce::String& type, juce::WeakReference<CParameterValueChange>& found) const
    {
        const auto owned = changes.find(type);
        if (owned != changes.end() && owned->second != nullptr)
        {
            found = owned->second.get();
            return true;
        }
        const auto link = links.find(type);
        if (link == links.end())
            return false;
        found = link->second;
        return true;
    }

    JUCE_LEAK_DETECTOR(CChangeDataItem)
};

/** A change set: the stored content of a cue, a preset or the programmer, per fixture ID and
    parameter type one change. Answers lookups by fixture and by profile, finds the change to apply
    to a fixture that was not recorded, and reports and sets fade time, delay time and curve per
    parameter category (cached until the set next changes).

    Threads: the item list has no lock; the owner (programmer, cue, preset) serialises the calls
    that read or change it. The per-category caches have their own locks. Linked changes run on the
    render thread and may vanish there at any time, so this class reads and edits them only under
    their stack's lock (their fixture's values lock). Every change of the set is announced through the juce::ChangeBroadcaster
    base, delivered later on the message thread. */
class CChangeData : public juce::ChangeBroadcaster
{
public:
    CChangeData() = default;
    ~CChangeData() override = default;

    /** Stores a copy of the change under the type for that fixture, replacing one stored before.
        A fixture ID of 0 that has no item yet stores nothing and announces nothing. */
    void addChange(int fixtureID, const juce::String& type, const CParameterValueChange& change);
    /** The same for a link to a change running on a value stack. */
    void addLink(int fixtureID, const juce::String& type, juce::WeakReference<CParameterValueChange> link);
    /** Deletes the first item of that fixture with all its changes and links; nothing when absent. */
    void removeChange(int fixtureID);
    /** Deletes the type's change and link from the first item of that fixture, and the whole item
        once it owns no change any more; nothing when the item is absent. */
    void removeChange(int fixtureID, const juce::String& type);
    /** Deletes every item; announces also when the set was empty. */
    void clear();

    /** The items' fixture IDs, in item order. */
    juce::Array<int> getFixtureIDs() const;
    /** One entry per item, in item order: the engine's fixture with the item's ID, or null. */
    juce::Array<juce::WeakReference<CFixture>> getFixtures() const;

    /** The first item of that fixture that holds the type gives its owned change, else its link.
        Null when none. */
    juce::WeakReference<CParameterValueChange> getChange(int fixtureID, const juce::String& type) const;
    /** The lookup by fixture for the first item whose fixture exists and, when profileID is above
        0, uses that profile; later items are not consulted. Null when no item qualifies. */
    juce::WeakReference<CParameterValueChange> getChange(const juce::String& type, int profileID) const;
    /** The change to apply to a fixture for a type: the fixture's own, else that of the first
        existing fixture of the same profile, else that of the first existing fixture. */
    juce::WeakReference<CParameterValueChange> getBestMatchedChange(int fixtureID, int profileID, const juce::String& type) const;

    /** Sets fade-in and fade-out of the category's changes (linked ones included); times outside
        0 to 600 seconds are ignored. */
    void setFadeTime(eParameterCategory category, float seconds);
    /** Sets delay-in and delay-out of the category's changes (linked ones included); times outside
        0 to 600 seconds are ignored. */
    void setDelayTime(eParameterCategory category, float seconds);
    /** Sets the curve of the category's changes (linked ones included); announces even when the
        category has none. */
    void setCurve(eParameterCategory category, int curve);
    /** The longest fade (in or out) of the category's changes; -1 when it has none. */
    float getFadeTime(eParameterCategory category);
    /** The longest delay (in or out) of the category's changes; -1 when it has none. */
    float getDelayTime(eParameterCategory category);
    /** The curve of the category's first change; linear when it has none. */
    eParameterValueChangeCurve getCurve(eParameterCategory category);

    /** The change-set record: per item an object keyed by the fixture ID holding its owned changes
        by type. Links are not written. */
    juce::var save() const;
    /** The same record through a writer: per fixture an object, each change on one line. */
    void write(CRecordWriter& out) const;

    /** What write() writes of a set, copied: writing it needs no lock, so an owner copies the set
        under its own lock (one pass over the stored changes) and lets go before the long part,
        the writing. */
    class Record
    {
    public:
        Record() = default;
        /** Copies the set's owned changes. The caller holds whatever serialises the set's owner. */
        explicit Record(const CChangeData& set);
        /** The same into this record, reusing its storage: a save that copies set after set into
            the same records allocates only while a set outgrows what the record held before, and
            copies each change as plain numbers (its texts by index). */
        void assign(const CChangeData& set);
        /** Writes the set as CChangeData::write writes it; linear in its changes. Any thread. */
        void write(CRecordWriter& out) const;

    private:
        struct Item
        {
            int fixtureID;
            uint32_t changesEnd; // the item's changes end here in `changes`
        };
        struct Change
        {
            uint32_t type; // among the texts
            CParameterValueChange::Record change;
        };
        void writeChanges(uint32_t item, CRecordWriter& out) const;

        std::vector<Item> items;
        std::vector<Change> changes;
        CRecordTexts texts;
    };

    /** Replaces the content by a record's; bad members are skipped. */
    void load(const juce::var& record);

    /** In insertion order. Read directly by cues, presets and the programmer. */
    juce::OwnedArray<CChangeDataItem> items;

private:
    /** Calls f for every live change the category scan finds, linked ones under their stack's lock. */
    void forEachChangeInCategory(eParameterCategory category, const std::function<void(CParameterValueChange&)>& f) const;
    /** Empties the caches and announces the change. */
    void changed();

    juce::HashMap<int, float> fadeTimeCache;
    juce::CriticalSection fadeTimeCacheLock;
    juce::HashMap<int, float> delayTimeCache;
    juce::CriticalSection delayTimeCacheLock;
    juce::HashMap<int, int> curveCache;
    juce::CriticalSection curveCacheLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CChangeData)
};
