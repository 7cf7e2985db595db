#pragma once

#include "core/COwnedMap.h"

/** How a view, or anything that keeps a show object beyond one use, refers to it: by its registry
    and its ID, never by a pointer. Each use (a paint, a cell, a click, an edit) starts with get(),
    a strong reference, and keeps that reference to the end of the use:

        if (auto fixture = row.get())
            paintName(g, *fixture);

    An open on the project worker may empty the show at any moment. A weak reference that is checked
    and then used again can point at an object the worker deleted in between (and reading it races
    with the deletion); the strong reference keeps the object alive until the use ends, and the
    registry hands it out under its index lock, while the registry still holds it. get() is null
    once the registry has no object with the ID; the holder rebuilds on the registry's announcement.
    Cheap to copy; any thread. The registry must outlive the reference (the engine's registries do;
    for a cue, keep its list's reference and the cue's ID). */
template <class T>
class CObjectRef
{
public:
    using Ptr = typename COwnedMap<T>::Ptr;

    CObjectRef() = default;
    CObjectRef(const COwnedMap<T>& objectRegistry, int objectID) : registry(&objectRegistry), id(objectID) {}
    /** Refers to `object` as registered now in `objectRegistry` (null: refers to nothing). */
    CObjectRef(const COwnedMap<T>& objectRegistry, const T* object)
        : registry(object != nullptr ? &objectRegistry : nullptr), id(object != nullptr ? object->getID() : 0)
    {
    }

    /** A strong reference to the registered object with the ID, or null. */
    Ptr get() const { return registry != nullptr ? registry->find(id) : Ptr(); }
    int getID() const { return id; }
    /** Refers to nothing (not: the object is gone). */
    bool isNull() const { return registry == nullptr; }

    bool operator==(const CObjectRef& other) const { return registry == other.registry && id == other.id; }
    bool operator!=(const CObjectRef& other) const { return !operator==(other); }

private:
    const COwnedMap<T>* registry = nullptr;
    int id = 0;
};

/** Strong references to the registered objects with these IDs, in that order, absent IDs skipped:
    for a use that walks several objects (a selection), held for the length of the walk. */
template <class T, class Lock>
juce::ReferenceCountedArray<T> holdObjects(const COwnedMap<T>& registry, const juce::Array<int, Lock>& ids)
{
    juce::Array<int> copy;
    {
        const typename Lock::ScopedLockType sl(ids.getLock());
        copy.addArray(ids);
    }
    juce::ReferenceCountedArray<T> held;
    held.ensureStorageAllocated(copy.size());
    for (int id : copy)
        if (auto object = registry.find(id))
            held.add(object);
    return held;
}
