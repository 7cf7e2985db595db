#pragma once

#include "core/CChangeBroadcaster.h"
#include "core/CIdentifiedObject.h"

#include <atomic>

/** An ordered set of cues played back as a tracking stack.
    (Being built up: so far only what the render tick reads.) */
class CCueList : public CIdentifiedObject, public CChangeBroadcaster
{
public:
    explicit CCueList(int id);
    ~CCueList() override;

    void off(bool immediately, bool darkFirst);

    /** Intensity factor of the list's cue changes, 0 to 1. */
    std::atomic<float> dimmer { 1.0f };
    /** Priority of every change the list pushes. */
    std::atomic<int> priority { 50 };
    /** Highest-takes-precedence merge of the list's intensity values. */
    std::atomic<bool> htp { true };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CCueList)
    JUCE_DECLARE_NON_COPYABLE(CCueList)
};
