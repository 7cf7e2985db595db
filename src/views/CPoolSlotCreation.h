#pragma once

#include "core/CEngine.h"

/** How a pool slot's new object joins the show: registered (a taken ID deletes the newcomer),
    the project marked modified and the type announced, so every pool of the type rebuilds.
    Returns the registered object, or null when the ID was taken. Message thread. */
template <class T>
juce::WeakReference<T> registerPoolObject(COwnedMap<T>& registry, T* object, const juce::String& type)
{
    const int id = object->getID();
    auto* engine = CEngine::sharedInstance();
    if (!registry.add(object))
        return {};
    engine->projectModified = true;
    engine->sendChangeMessage(type);
    return registry.get(id);
}
