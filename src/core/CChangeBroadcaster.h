#pragma once

#include "core/CChangeListener.h"

#include <juce_events/juce_events.h>

#include <set>
#include <utility>

/** The console's change notification: every message carries a reason, each listener gets a message
    of its own, and a sender may leave one listener out.

    Any thread may send; delivery is always on the message thread, later, in the order posted. A
    message says only that something changed: listeners read the current state when it arrives. So
    while a message of one reason waits for a listener, sending that reason again posts nothing (the
    waiting one, in its first place in the queue, will show the latest state); once it is taken off
    the queue, the next send posts again. A fader box or a script moving a master thousands of times
    then costs the message thread one delivery, not thousands (JUCE's Linux queue drains a long
    queue in quadratic time, and a sender on another thread waits for it). A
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

    /** Posts one message per registered listener, except to a listener that has a message of the
        same reason from this broadcaster waiting already. An empty reason only says "look again". */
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
    using PendingKey = std::pair<CChangeListener*, juce::String>;

    /** The waiting message of a listener and reason has been taken off the queue. */
    void messageTaken(CChangeListener* listener, const juce::String& reason);

    juce::SortedSet<CChangeListener*> listeners;
    /** The listeners and reasons with a message waiting. */
    std::set<PendingKey> pending;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CChangeBroadcaster)
    JUCE_DECLARE_NON_COPYABLE(CChangeBroadcaster)
};
