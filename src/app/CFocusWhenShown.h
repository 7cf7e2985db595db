#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Puts the keyboard focus into a field of a window that has just opened, so that typing goes
    there without a click. A window manager shows (and focuses) a new window some time after the
    program mapped it, and a focus asked for before that is lost, so this asks again until the
    field has it, for at most kTimeoutMs. Lives as long as the window it serves, or less.
    Message thread only. */
class CFocusWhenShown : private juce::Timer
{
public:
    /** Asks for the focus now and keeps asking. */
    explicit CFocusWhenShown(juce::Component& field);

    /** How long the focus is asked for after the window opened. */
    static constexpr int kTimeoutMs = 3000;

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> field;
    int elapsedMs = 0;

    JUCE_DECLARE_NON_COPYABLE(CFocusWhenShown)
};
