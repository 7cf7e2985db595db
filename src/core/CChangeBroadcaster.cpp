#include "core/CChangeBroadcaster.h"

struct CChangeDeliveryState
{
    juce::CriticalSection lock;
    bool alive = true;
};

CChangeBroadcaster::CChangeBroadcaster() : delivery(std::make_shared<CChangeDeliveryState>())
{
}

CChangeBroadcaster::~CChangeBroadcaster()
{
    stopDelivering();
    masterReference.clear();
}

void CChangeBroadcaster::stopDelivering()
{
    const juce::ScopedLock dl(delivery->lock);
    delivery->alive = false;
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

    const juce::ScopedLock sl(lock);
    // The weak-reference anchor is created here, under the lock, on the first send.
    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked(i);
        if (listener == except)
            continue;
        // post() frees a message that cannot be queued.
        (new VChangeMessage(this, reason, listener))->post();
    }
}

CChangeBroadcaster::VChangeMessage::VChangeMessage(CChangeBroadcaster* source, const juce::String& r,
                                                   CChangeListener* t)
    : broadcaster(source), delivery(source->delivery), reason(r), target(t)
{
}

void CChangeBroadcaster::VChangeMessage::messageCallback()
{
    // The broadcaster may be deleted on another thread: the delivery lock, which its destructor
    // takes before anything of it goes, keeps it standing for the length of the callback.
    const juce::ScopedLock dl(delivery->lock);
    if (!delivery->alive)
        return;
    auto* source = broadcaster.get();
    if (source == nullptr || !source->isChangeListener(target))
        return;
    target->changeListenerCallback(source, reason);
}
