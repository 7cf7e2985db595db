#pragma once

#include "core/CChangeListener.h"

#include <juce_events/juce_events.h>

/** The console's change notification: every message carries a reason, each listener gets a message
    of its own, and a sender may leave one listener out.

    Any thread may send; delivery is always on the message thread, later, in the order posted. A
    message whose broadcaster has been deleted, or whose listener has been removed, is dropped
    without a callback. A broadcaster that is reference-counted and may be deleted on another thread
    names itself as its lifetime anchor: each posted message then holds it, so it cannot go while
    its message is delivered (its last reference may then be dropped on the message thread). */
class CChangeBroadcaster
{
public:
    CChangeBroadcaster() = default;
    virtual ~CChangeBroadcaster();

    void addChangeListener(CChangeListener* listener);
    void removeChangeListener(CChangeListener* listener);
    bool isChangeListener(CChangeListener* listener) const;

    /** Posts one message per registered listener. An empty reason only says "look again": while
        such a message to a listener waits, another is not posted (a controller firing Go after Go
        must not flood the message thread with refreshes it delivers one by one). */
    void sendChangeMessage(const juce::String& reason);
    /** The same, leaving out `except` (which need not be registered). */
    void sendChangeMessage(const juce::String& reason, CChangeListener* except);

protected:
    /** The reference-counted object this broadcaster is part of, which each posted message holds;
        null (the default): messages hold nothing. */
    virtual juce::ReferenceCountedObject* getLifetimeAnchor() { return nullptr; }

public:
    /** One posted message; delivered only while its broadcaster and its listener registration last. */
    class VChangeMessage : public juce::MessageManager::MessageBase
    {
    public:
        VChangeMessage(CChangeBroadcaster* source, juce::ReferenceCountedObject* anchor, const juce::String& reason,
                       CChangeListener* target);
        void messageCallback() override;

    private:
        juce::WeakReference<CChangeBroadcaster> broadcaster;
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> anchor;
        juce::String reason;
        CChangeListener* target;
    };

private:
    /** The pending empty-reason message of a listener has been taken off the queue. */
    void refreshDelivered(CChangeListener* listener);

    juce::SortedSet<CChangeListener*> listeners;
    /** Listeners with an empty-reason message waiting. */
    juce::SortedSet<CChangeListener*> pendingRefresh;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CChangeBroadcaster)
    JUCE_DECLARE_NON_COPYABLE(CChangeBroadcaster)
};
