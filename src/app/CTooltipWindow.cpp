/*
 * Decides from mouse events and one timer when a tip appears, changes and goes. Pointer events
 * arrive at pointerAt, pointerLeft and dismiss, which record the component, its tip and the time
 * of the last change. The timer has two uses: while the tip is hidden it ends the wait, and while
 * the tip shows it polls for new text.
 */
#include "app/CTooltipWindow.h"

namespace
{
// How far the pointer may drift and still count as resting, as juce::TooltipWindow has it.
constexpr int kRestDistance = 12;
// How long after a tip went the next one still follows at once.
constexpr juce::uint32 kFollowMs = 500;
// How often a shown tip looks for a change of its text.
constexpr int kRefreshMs = 123;
}

CTooltipWindow::CTooltipWindow(juce::Component& w, int delay) : window(&w), delayMs(delay)
{
    setAlwaysOnTop(true);
    setOpaque(true);
    // The tip lets mouse events through, so appearing under the pointer doesn't take it from the
    // component below.
    setInterceptsMouseClicks(false, false);
    w.addChildComponent(this);
    // The true includes nested children. The window then holds a pointer to this object's member,
    // hence the removal in the destructor, unless the window went first.
    w.addMouseListener(&pointer, true);
}

CTooltipWindow::~CTooltipWindow()
{
    if (window != nullptr)
        window->removeMouseListener(&pointer);
}

void CTooltipWindow::paint(juce::Graphics& g)
{
    getLookAndFeel().drawTooltip(g, tipShowing, getWidth(), getHeight());
}

juce::String CTooltipWindow::tipFor(juce::Component* c, bool buttonDown)
{
    if (c == nullptr || buttonDown || c->isCurrentlyBlockedByAnotherModalComponent())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*>(c))
        return client->getTooltip();
    return {};
}

void CTooltipWindow::pointerAt(const juce::MouseEvent& e, bool buttonDown)
{
    auto* component = e.eventComponent;
    const auto tip = tipFor(component, buttonDown);
    const auto position = e.getScreenPosition();
    const auto now = juce::Time::getApproximateMillisecondCounter();
    const bool changed = component != lastComponent.getComponent() || tip != lastTip;
    // Distance is measured from where the rest began, not from the last event, so slow drift adds
    // up and restarts the wait.
    if (changed || position.getDistanceFrom(restPosition) > kRestDistance)
    {
        lastChangeTime = now;
        restPosition = position;
    }
    lastComponent = component;
    lastTip = tip;
    lastPosition = position;

    if (isVisible())
    {
        if (tip.isEmpty())
            hideTip();
        else if (changed)
            showTip(tip);
        return;
    }
    // A tip hidden at 5000 lets a changed one appear at once until 5500; an unchanged one waits
    // the full delay.
    if (tip.isNotEmpty() && changed && now < lastHideTime + kFollowMs)
    {
        showTip(tip);
        return;
    }
    // Each event restarts the timer with just the time left. With a change at 10000 and a delay of
    // 700, an event at 10300 sets 400 ms; at 10800 the difference is -100, raised to 1.
    if (tip.isEmpty())
        stopTimer();
    else
        startTimer(juce::jmax(1, (int) (lastChangeTime + (juce::uint32) delayMs - now)));
}

void CTooltipWindow::pointerLeft(const juce::MouseEvent& e)
{
    // The pointer moved on; the component it entered, if any, reports itself next.
    if (e.eventComponent != lastComponent.getComponent())
        return;
    lastComponent = nullptr;
    lastTip = {};
    hideTip();
    stopTimer();
}

void CTooltipWindow::dismiss()
{
    hideTip();
    // The wait counts from the press or wheel move, not from the earlier rest.
    lastChangeTime = juce::Time::getApproximateMillisecondCounter();
    stopTimer(); // the button's release or the next move starts the wait again
}

void CTooltipWindow::timerCallback()
{
    // Asked afresh, since the component may have been deleted, which gives an empty tip, or its
    // text may have changed.
    const auto tip = tipFor(lastComponent.getComponent(), juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    if (isVisible())
    {
        if (tip.isEmpty())
            hideTip();
        else if (tip != tipShowing)
            showTip(tip);
        return;
    }
    // The timer repeats by itself, so the wait is ended here; showTip starts it again at the
    // refresh rate.
    stopTimer();
    lastTip = tip;
    if (tip.isNotEmpty())
        showTip(tip);
}

void CTooltipWindow::showTip(const juce::String& tip)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    tipShowing = tip;
    setBounds(getLookAndFeel().getTooltipBounds(tip, parent->getLocalPoint(nullptr, lastPosition.roundToInt()),
                                                parent->getLocalBounds()));
    setVisible(true);
    toFront(false);
    repaint();
    startTimer(kRefreshMs);
}

void CTooltipWindow::hideTip()
{
    // Without this test, hiding nothing would set lastHideTime and let the next tip skip its wait.
    // A pending wait is left running, so callers that want it ended stop the timer themselves.
    if (!isVisible())
        return;
    tipShowing = {};
    setVisible(false);
    lastHideTime = juce::Time::getApproximateMillisecondCounter();
    stopTimer();
}

std::unique_ptr<juce::AccessibilityHandler> CTooltipWindow::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}
