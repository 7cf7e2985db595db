#include "app/CFocusWhenShown.h"

namespace
{
constexpr int kIntervalMs = 50;
}

CFocusWhenShown::CFocusWhenShown(juce::Component& f) : field(&f)
{
    if (f.isShowing())
        f.grabKeyboardFocus();
    startTimer(kIntervalMs);
}

void CFocusWhenShown::timerCallback()
{
    elapsedMs += kIntervalMs;
    if (field == nullptr || field->hasKeyboardFocus(false) || elapsedMs > kTimeoutMs)
    {
        stopTimer();
        return;
    }
    // Only a window the server shows can take the focus: before that the request is dropped.
    auto* peer = field->getPeer();
    if (field->isShowing() && peer != nullptr && !peer->isMinimised())
        field->grabKeyboardFocus();
}
