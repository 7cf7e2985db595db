#pragma once

#include "support/ui/UIEvents.h"

#include <gtest/gtest.h>

/** A view the operator types in, in a window of its own as the console's is, for the checks that
    the keyboard focus comes back to it once a window of the console's has gone. They need the X
    server's input focus, which a window of any test running beside them can take: their suites
    are named *FocusTest and run alone. Message thread. */
class FocusProbe
{
public:
    FocusProbe();

    /** Gives the view the focus and its window the server's, and waits until the server's focus
        changes have been handled. */
    ::testing::AssertionResult takeFocus();
    /** Once the server's focus changes (the window going among them) have been handled: whether
        the view's window has the server's focus and the view has the window's, so that the next
        key goes to the view. */
    ::testing::AssertionResult hasFocusBack();

    juce::Component& getView() { return view; }
    juce::Component& getWindow() { return window; }

private:
    struct View : juce::Component
    {
        View() { setWantsKeyboardFocus(true); }
    } view;
    CTestWindow window { 400, 300 };
};
