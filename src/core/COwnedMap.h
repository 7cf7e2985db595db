#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

/** The registry of one show-object type: owns every object, keeps them sorted by ID for iteration
    and indexes them by ID for lookup.

    Threads: any. A lookup holds only the index lock, an iteration only the list lock; changes take
    the index lock, then the list lock inside it, so no reader sees an ID in the index whose object
    is not in the list. Both locks are short: nobody calls into a show object while holding them
    (the render's walk of the fixtures under their list lock is the one exception, and it calls
    only into the fixtures), and a removed object is deleted after they are released, by whoever
    drops the last reference to it.

    `get` hands out weak references, for the message thread and for comparisons. A thread that uses
    an object which another thread may remove from the registry holds it strongly: `find`, `at` and
    `snapshot` hand out references that keep it alive (not registered) until they are dropped, or
    the user holds `objects.getLock()` around the use.

    T derives from CIdentifiedObject and is weak-referenceable as T. */
template <class T>
class COwnedMap
{
public:
    using Index = juce::HashMap<int, juce::WeakReference<T>, juce::DefaultHashFunctions, juce::CriticalSection>;
    using Ptr = juce::ReferenceCountedObjectPtr<T>;
    using List = juce::ReferenceCountedArray<T, juce::CriticalSection>;

    COwnedMap() : index(101) {}
    ~COwnedMap() { clear(); }

    /** Takes ownership. When the ID is already registered the newcomer is deleted at once and
        false is returned: the caller must not use its pointer afterwards. When memory runs out
        the registry is left as it was, the newcomer is deleted (unless the caller holds it) and
        std::bad_alloc is thrown. */
    bool add(T* object)
    {
        if (object == nullptr)
            return false;
        const Ptr held(object); // deleted here when refused, or when the registry cannot take it
        const int id = object->getID();
        const juce::ScopedLock il(index.getLock());
        if (index.contains(id))
            return false;
        // Indexed first: nobody reads the index before its lock is released, and an entry whose
        // object could not go into the list is taken out again.
        index.set(id, juce::WeakReference<T>(object));
        try
        {
            const juce::ScopedLock ll(objects.getLock());
            int lo = 0, hi = objects.size();
            while (lo < hi)
            {
                const int mid = (lo + hi) / 2;
                if (objects.getObjectPointerUnchecked(mid)->getID() <= id)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            objects.insert(lo, object);
        }
        catch (...)
        {
            index.remove(id);
            throw;
        }
        return true;
    }

    /** Takes ownership of a batch and publishes it at once: the merged list is built beside the
        live one, and the list lock is held only to exchange the two, so an iteration (the render)
        never waits for the batch to be sorted in. Objects whose ID is registered, or repeated in
        the batch, are deleted at once (unless the caller holds them). Returns how many were added. */
    int addAll(const juce::Array<T*>& batch)
    {
        List incoming; // holds each newcomer: those refused go when it goes
        incoming.ensureStorageAllocated(batch.size());
        for (auto* object : batch)
            if (object != nullptr)
                incoming.add(object);
        std::stable_sort(incoming.begin(), incoming.end(),
                         [](const T* a, const T* b) { return a->getID() < b->getID(); });

        List merged;
        int added = 0;
        {
            // Changes take the index lock first, so the list cannot change while it is held:
            // reading it here needs no list lock.
            const juce::ScopedLock il(index.getLock());
            merged.ensureStorageAllocated(objects.size() + incoming.size());
            int i = 0;
            int lastID = 0;
            bool any = false;
            try
            {
                for (auto* object : incoming)
                {
                    const int id = object->getID();
                    if (index.contains(id) || (any && id == lastID))
                        continue;
                    while (i < objects.size() && objects.getObjectPointerUnchecked(i)->getID() <= id)
                        merged.add(objects.getObjectPointerUnchecked(i++));
                    merged.add(object);
                    index.set(id, juce::WeakReference<T>(object));
                    lastID = id;
                    any = true;
                    ++added;
                }
            }
            catch (...)
            {
                // Out of memory: the batch is dropped whole, and so are the IDs it indexed.
                for (auto* object : incoming)
                    if (index.contains(object->getID()) && index[object->getID()].get() == object)
                        index.remove(object->getID());
                throw;
            }
            if (added == 0)
                return 0;
            while (i < objects.size())
                merged.add(objects.getObjectPointerUnchecked(i++));
            const juce::ScopedLock ll(objects.getLock());
            objects.swapWith(merged);
        }
        return added; // the old list's references (in `merged`) go after the locks
    }

    /** Drops every object whose ID is in `ids` from the registry and returns them (deleted when
        the caller lets go, after the registry's locks are released). As addAll, the list lock is
        held only to exchange the old list for the new. Absent IDs are ignored. */
    List takeAll(const juce::Array<int>& ids)
    {
        List kept, taken;
        const juce::ScopedLock il(index.getLock());
        std::unordered_set<int> wanted;
        wanted.reserve((size_t) ids.size());
        for (int id : ids)
            if (index.contains(id))
                wanted.insert(id);
        if (wanted.empty())
            return taken;
        kept.ensureStorageAllocated(objects.size());
        taken.ensureStorageAllocated((int) wanted.size());
        for (auto* object : objects)
            (wanted.count(object->getID()) != 0 ? taken : kept).add(object);
        {
            const juce::ScopedLock ll(objects.getLock());
            objects.swapWith(kept);
        }
        for (auto* object : taken)
            index.remove(object->getID());
        kept.clear(); // the old list's references, under the index lock only
        return taken;
    }

    /** The object with that ID, or null, for a caller that already holds `objects.getLock()`: the
        index lock, which changes take before the list lock, must not be taken under it. */
    T* findInLockedList(int id) const
    {
        int lo = 0, hi = objects.size();
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            auto* object = objects.getObjectPointerUnchecked(mid);
            if (object->getID() == id)
                return object;
            if (object->getID() < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }

    /** The object with that ID, or null. */
    juce::WeakReference<T> get(int id) const
    {
        const juce::ScopedLock il(index.getLock());
        return index.contains(id) ? index[id] : juce::WeakReference<T>();
    }

    /** A strong reference to the object with that ID, or null. The object stays alive while it is
        held, even if the registry drops it meanwhile. */
    Ptr find(int id) const
    {
        const juce::ScopedLock il(index.getLock());
        // Under the index lock the object is still in the list, which holds a reference.
        return index.contains(id) ? Ptr(index[id].get()) : Ptr();
    }

    /** A strong reference to the object at that list position, or null out of range. */
    Ptr at(int i) const
    {
        const juce::ScopedLock ll(objects.getLock());
        return objects[i];
    }

    /** Strong references to every object, in ID order, taken under the list lock: walk them
        without it (saving, clearing, anything that calls into the objects). */
    List snapshot() const
    {
        // The copy's storage is allocated before the list lock (the render walks the fixtures
        // under it); only a list that grew meanwhile needs a second try.
        List copy;
        for (;;)
        {
            const int reserved = size();
            copy.ensureStorageAllocated(reserved);
            const juce::ScopedLock ll(objects.getLock());
            if (objects.size() > reserved)
                continue;
            for (auto* o : objects)
                copy.add(o);
            return copy;
        }
    }

    /** Strong references to the objects with these IDs, in the same order, null for an ID that is
        not registered: for a walk that calls into the objects without holding the registry's
        locks. Takes the index lock once, for the look-ups only. */
    std::vector<Ptr> findEach(const juce::Array<int>& ids) const
    {
        std::vector<Ptr> found((size_t) ids.size());
        const juce::ScopedLock il(index.getLock());
        for (int i = 0; i < ids.size(); ++i)
            if (ids.getUnchecked(i) >= 1 && index.contains(ids.getUnchecked(i)))
                found[(size_t) i] = index[ids.getUnchecked(i)].get();
        return found;
    }

    bool contains(int id) const
    {
        const juce::ScopedLock il(index.getLock());
        return index.contains(id);
    }

    /** Drops the object with that ID and deletes it unless another thread still holds it (then
        that thread's last reference does); an absent ID does nothing. The deletion happens after
        the registry's locks are released, so a large object never holds up their users. */
    void remove(int id) { take(id); }

    /** Drops the object with that ID from the registry and returns it; null when absent. */
    Ptr take(int id)
    {
        Ptr taken;
        const juce::ScopedLock il(index.getLock());
        if (!index.contains(id))
            return taken;
        {
            const juce::ScopedLock ll(objects.getLock());
            for (int i = 0; i < objects.size(); ++i)
                if (objects.getObjectPointerUnchecked(i)->getID() == id)
                {
                    taken = objects.removeAndReturn(i);
                    break;
                }
        }
        index.remove(id);
        return taken;
    }

    /** Puts `object` in the place of the registered object with its ID, so that readers see the
        old object or the new one, never a gap, and returns the old one (deleted when its last
        reference goes, after the registry's locks are released). When no object has that ID,
        nothing changes, the newcomer is deleted and null is returned. */
    Ptr replace(T* object)
    {
        Ptr old;
        const Ptr incoming(object); // deleted at return unless it was put in
        if (object == nullptr)
            return old;
        const int id = object->getID();
        const juce::ScopedLock il(index.getLock());
        if (!index.contains(id))
            return old;
        {
            const juce::ScopedLock ll(objects.getLock());
            for (int i = 0; i < objects.size(); ++i)
                if (objects.getObjectPointerUnchecked(i)->getID() == id)
                {
                    old = objects.getObjectPointerUnchecked(i);
                    objects.set(i, object);
                    break;
                }
        }
        index.set(id, juce::WeakReference<T>(object));
        return old;
    }

    /** Empties the registry; the objects are deleted from the last to the first once its locks
        are released (each unless another thread still holds it). */
    void clear()
    {
        auto taken = takeAll();
        for (int i = taken.size(); --i >= 0;)
            taken.remove(i);
    }

    /** Empties the registry and returns what it held, in ID order. */
    List takeAll()
    {
        List taken;
        const juce::ScopedLock il(index.getLock());
        index.clear();
        const juce::ScopedLock ll(objects.getLock());
        taken.swapWith(objects);
        return taken;
    }

    int size() const
    {
        const juce::ScopedLock ll(objects.getLock());
        return objects.size();
    }

    /** A weak reference to the object at that list position, or null out of range. */
    juce::WeakReference<T> getObjectAtIndex(int i) const
    {
        const juce::ScopedLock ll(objects.getLock());
        return juce::isPositiveAndBelow(i, objects.size()) ? juce::WeakReference<T>(objects.getObjectPointerUnchecked(i))
                                                           : juce::WeakReference<T>();
    }

    /** Calls f for every object in ID order, holding the list lock. */
    void forEach(const std::function<void(T&)>& f) const
    {
        const juce::ScopedLock ll(objects.getLock());
        for (auto* o : objects)
            f(*o);
    }

    /** IDs in ascending order. */
    juce::Array<int> getIDs() const
    {
        juce::Array<int> ids;
        const juce::ScopedLock ll(objects.getLock());
        for (auto* o : objects)
            ids.add(o->getID());
        return ids;
    }

    /** Moves the object with ID a to ID b; when b is taken the two exchange IDs. No object with
        ID a: nothing happens. The registry sends nothing and sets no flag. */
    void swap(int a, int b)
    {
        const juce::ScopedLock il(index.getLock());
        if (a == b || !index.contains(a))
            return;
        T* objectA = index[a].get();
        T* objectB = index.contains(b) ? index[b].get() : nullptr;
        if (objectA == nullptr)
            return;
        const juce::ScopedLock ll(objects.getLock());
        if (objectB != nullptr)
        {
            index.set(a, juce::WeakReference<T>(objectB));
            index.set(b, juce::WeakReference<T>(objectA));
            objectB->setID(a);
            objectA->setID(b);
        }
        else
        {
            objectA->setID(b);
            index.set(b, juce::WeakReference<T>(objectA));
            index.remove(a);
        }
        CIdentifiedObjectComparator comparator;
        objects.sort(comparator, true);
    }

    /** Holds one reference to each object. */
    juce::ReferenceCountedArray<T, juce::CriticalSection> objects;
    Index index;

    JUCE_DECLARE_NON_COPYABLE(COwnedMap)
};
