#include "core/CChangeBroadcaster.h"

CChangeBroadcaster::~CChangeBroadcaster()
{
    masterReference.clear();
}

void CChangeBroadcaster::addChangeListener(CChangeListener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock sl(lock);
    listeners.add(listener);
}

void CChangeBroadcaster::removeChangeListener(CChangeListener* listener)
{
    const juce::ScopedLock sl(lock);
    listeners.removeValue(listener);
}

bool CChangeBroadcaster::isChangeListener(CChangeListener* listener) const
{
    const juce::ScopedLock sl(lock);
    return listeners.contains(listener);
}

void CChangeBroadcaster::sendChangeMessage(const juce::String& reason)
{
    sendChangeMessage(reason, nullptr);
}

void CChangeBroadcaster::sendChangeMessage(const juce::String& reason, CChangeListener* except)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    // The sender holds the object (or it is not shared yet, and then there is nothing to hold).
    auto* anchor = getLifetimeAnchor();
    if (anchor != nullptr && anchor->getReferenceCount() <= 0)
        anchor = nullptr;

    const juce::ScopedLock sl(lock);
    // The weak-reference anchor is created here, under the lock, on the first send.
    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked(i);
        if (listener == except)
            continue;
        const auto key = std::make_pair(listener, reason);
        if (!pending.insert(key).second)
            continue; // the waiting message will show this change too
        // post() frees a message that cannot be queued.
        if (!(new VChangeMessage(this, anchor, reason, listener))->post())
            pending.erase(key);
    }
}

void CChangeBroadcaster::messageTaken(CChangeListener* listener, const juce::String& reason)
{
    const juce::ScopedLock sl(lock);
    pending.erase(std::make_pair(listener, reason));
}

CChangeBroadcaster::VChangeMessage::VChangeMessage(CChangeBroadcaster* source, juce::ReferenceCountedObject* a,
                                                   const juce::String& r, CChangeListener* t)
    : broadcaster(source), anchor(a), reason(r), target(t)
{
}

void CChangeBroadcaster::VChangeMessage::messageCallback()
{
    auto* source = broadcaster.get();
    if (source == nullptr)
        return;
    // Cleared before the callback, so a change made from here on is announced again.
    source->messageTaken(target, reason);
    if (!source->isChangeListener(target))
        return;
    target->changeListenerCallback(source, reason);
}
