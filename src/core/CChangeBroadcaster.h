#pragma once

#include "core/CChangeListener.h"

#include <juce_events/juce_events.h>

#include <memory>

/** The console's change notification: every message carries a reason, each listener gets a message
    of its own, and a sender may leave one listener out.

    Any thread may send; delivery is always on the message thread, later, in the order posted. A
    message whose broadcaster has been deleted, or whose listener has been removed, is dropped
    without a callback. */
struct CChangeDeliveryState;

class CChangeBroadcaster
{
public:
    CChangeBroadcaster();
    virtual ~CChangeBroadcaster();

    void addChangeListener(CChangeListener* listener);
    void removeChangeListener(CChangeListener* listener);
    bool isChangeListener(CChangeListener* listener) const;

    /** Ends delivery: waits for a callback of this broadcaster in progress on the message thread,
        and drops every later one. A derived class that may be deleted off the message thread calls
        it first thing in its destructor, while its own members still stand. */
    void stopDelivering();

    /** Posts one message per registered listener. */
    void sendChangeMessage(const juce::String& reason);
    /** The same, leaving out `except` (which need not be registered). */
    void sendChangeMessage(const juce::String& reason, CChangeListener* except);

    /** One posted message; delivered only while its broadcaster and its listener registration last. */
    class VChangeMessage : public juce::MessageManager::MessageBase
    {
    public:
        VChangeMessage(CChangeBroadcaster* source, const juce::String& reason, CChangeListener* target);
        void messageCallback() override;

    private:
        juce::WeakReference<CChangeBroadcaster> broadcaster;
        std::shared_ptr<CChangeDeliveryState> delivery;
        juce::String reason;
        CChangeListener* target;
    };

private:
    /** Shared with the posted messages: a callback runs under `lock` only while `alive`. */
    std::shared_ptr<CChangeDeliveryState> delivery;

    juce::SortedSet<CChangeListener*> listeners;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CChangeBroadcaster)
    JUCE_DECLARE_NON_COPYABLE(CChangeBroadcaster)
};
