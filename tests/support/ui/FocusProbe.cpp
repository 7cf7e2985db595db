/*
 * Establishes and checks keyboard focus at two levels: the window's peer must hold the X server's
 * focus, and the view must be JUCE's focused component. Both checks first handle the pending
 * server events, because focus changes arrive that way and the state read before them could be
 * stale.
 */
#include "support/ui/FocusProbe.h"

#include "support/ui/XEvents.h"

FocusProbe::FocusProbe()
{
    window.show(view, { 10, 10, 200, 100 });
}

::testing::AssertionResult FocusProbe::takeFocus()
{
    view.grabKeyboardFocus();
    if (!handleXEventsSoFar())
        return ::testing::AssertionFailure() << "the server's events were not handled";
    // False asks about the view itself, not its children.
    if (!view.hasKeyboardFocus(false) || window.getPeer() == nullptr || !window.getPeer()->isFocused())
        return ::testing::AssertionFailure() << "the view did not get the focus";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FocusProbe::hasFocusBack()
{
    if (!handleXEventsSoFar())
        return ::testing::AssertionFailure() << "the server's events were not handled";
    if (window.getPeer() == nullptr || !window.getPeer()->isFocused())
        return ::testing::AssertionFailure() << "the view's window does not have the server's focus";
    if (juce::Component::getCurrentlyFocusedComponent() != &view)
        return ::testing::AssertionFailure() << "the focus is not in the view";
    return ::testing::AssertionSuccess();
}
