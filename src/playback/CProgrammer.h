#pragma once

#include "core/CChangeBroadcaster.h"

#include <juce_events/juce_events.h>

/** The operator's working state: selection, programmer values, highlight and fan.
    (Being built up: so far only the two fade times the engine saves and loads.) */
class CProgrammer : public CChangeBroadcaster, public juce::ChangeListener
{
public:
    CProgrammer() = default;
    ~CProgrammer() override = default;

    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    /** Fade time of programmer changes, seconds. */
    float programmerTime = 0.0f;
    /** Fade time a newly recorded cue receives, seconds. */
    float cueTime = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE(CProgrammer)
};
