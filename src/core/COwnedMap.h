#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_core/juce_core.h>

#include <functional>

/** The registry of one show-object type: owns every object, keeps them sorted by ID for iteration
    and indexes them by ID for lookup.

    Threads: any. A lookup holds only the index lock, an iteration only the list lock; changes take
    the index lock, then the list lock inside it, so no reader sees an ID in the index whose object
    is not in the list. Lookups hand out weak references: the object may vanish once the lock is
    released, so a use that must not see it vanish holds `objects.getLock()`.

    T derives from CIdentifiedObject and is weak-referenceable as T. */
template <class T>
class COwnedMap
{
public:
    using Index = juce::HashMap<int, juce::WeakReference<T>, juce::DefaultHashFunctions, juce::CriticalSection>;

    COwnedMap() : index(101) {}
    ~COwnedMap() { clear(); }

    /** Takes ownership. When the ID is already registered the newcomer is deleted at once and
        false is returned: the caller must not use its pointer afterwards. */
    bool add(T* object)
    {
        if (object == nullptr)
            return false;
        const int id = object->getID();
        const juce::ScopedLock il(index.getLock());
        if (index.contains(id))
        {
            delete object;
            return false;
        }
        {
            const juce::ScopedLock ll(objects.getLock());
            int lo = 0, hi = objects.size();
            while (lo < hi)
            {
                const int mid = (lo + hi) / 2;
                if (objects.getUnchecked(mid)->getID() <= id)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            objects.insert(lo, object);
        }
        index.set(id, juce::WeakReference<T>(object));
        return true;
    }

    /** The object with that ID, or null, for a caller that already holds `objects.getLock()`: the
        index lock, which changes take before the list lock, must not be taken under it. */
    T* findInLockedList(int id) const
    {
        int lo = 0, hi = objects.size();
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            auto* object = objects.getUnchecked(mid);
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

    bool contains(int id) const
    {
        const juce::ScopedLock il(index.getLock());
        return index.contains(id);
    }

    /** Deletes the object with that ID; an absent ID does nothing. */
    void remove(int id)
    {
        const juce::ScopedLock il(index.getLock());
        if (!index.contains(id))
            return;
        {
            const juce::ScopedLock ll(objects.getLock());
            for (int i = 0; i < objects.size(); ++i)
                if (objects.getUnchecked(i)->getID() == id)
                {
                    objects.remove(i, true);
                    break;
                }
        }
        index.remove(id);
    }

    /** Empties the index, then deletes the objects from the last to the first. */
    void clear()
    {
        const juce::ScopedLock il(index.getLock());
        index.clear();
        const juce::ScopedLock ll(objects.getLock());
        for (int i = objects.size(); --i >= 0;)
            objects.remove(i, true);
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
        return juce::isPositiveAndBelow(i, objects.size()) ? juce::WeakReference<T>(objects.getUnchecked(i))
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

    juce::OwnedArray<T, juce::CriticalSection> objects;
    Index index;

    JUCE_DECLARE_NON_COPYABLE(COwnedMap)
};
