#include "app/CFocusReturn.h"

CFocusReturn::CFocusReturn() : CFocusReturn(juce::Component::getCurrentlyFocusedComponent()) {}

CFocusReturn::CFocusReturn(juce::Component* component) : focused(component) {}

void CFocusReturn::giveBack() const
{
    auto* component = focused.get();
    if (component == nullptr || !component->isShowing() || component->isCurrentlyBlockedByAnotherModalComponent())
        return;
    auto* peer = component->getPeer();
    if (peer == nullptr)
        return;
    if (!peer->isFocused())
        peer->grabFocus();
    component->grabKeyboardFocus();
    if (!component->hasKeyboardFocus(true))
        return;
    // JUCE hears only later that its window has the focus again (whether it asked for it here or a
    // window manager gave it back), and then focuses what the window last lost, else the window
    // itself: the closed window took the focus from the component, not from this window, so that
    // is not the component. It is recorded as what the window lost, and keeps the focus meanwhile
    // (should that report never come, it still has it).
    peer->handleFocusLoss();
    component->grabKeyboardFocus();
}

void CFocusReturn::giveBackWhenDismissed(juce::Component& window) const
{
    // The manager calls a modal window's callbacks last attached first: attached after the
    // window's own, this one runs before them, so what they do with the focus stands.
    juce::ModalComponentManager::getInstance()->attachCallback(
        &window, juce::ModalCallbackFunction::create([focus = *this](int) { focus.giveBack(); }));
}
