#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The tooltips of one window, driven by the window's own mouse events.

    juce::TooltipWindow asks the X server where the pointer is eight times a second and, as a global
    mouse listener, makes the desktop ask ten times more: an idle console would wake for that alone,
    even with the pointer elsewhere. This one listens to the mouse events of every component in the
    window instead and runs a timer only while a tip waits to appear or shows. As there: a tip
    appears once the pointer has rested on a component with a tooltip for a moment; while a tip
    shows (or has just gone) the next component's tip follows at once; a click or a wheel move takes
    it away, and a shown tip follows changes of its text (the DMX monitor's levels). The look and feel
    draws it. Message thread. */
class CTooltipWindow : public juce::Component, private juce::Timer
{
public:
    static constexpr int kDefaultDelayMs = 700;

    /** Shows the tips of `window`'s components inside `window`, after the pointer rested `delayMs`. */
    explicit CTooltipWindow(juce::Component& window, int delayMs = kDefaultDelayMs);
    ~CTooltipWindow() override;

    /** The tip shown, empty while none shows. */
    const juce::String& getTipShowing() const { return tipShowing; }
    /** Whether a timer runs: only while a tip waits to appear or shows. */
    bool isWatching() const { return isTimerRunning(); }

    void paint(juce::Graphics& g) override;

private:
    /** Receives the mouse events of every component in the window. */
    struct Pointer : public juce::MouseListener
    {
        explicit Pointer(CTooltipWindow& w) : owner(w) {}
        void mouseEnter(const juce::MouseEvent& e) override { owner.pointerAt(e, e.mods.isAnyMouseButtonDown()); }
        void mouseMove(const juce::MouseEvent& e) override { owner.pointerAt(e, false); }
        void mouseDrag(const juce::MouseEvent& e) override { owner.pointerAt(e, true); }
        void mouseUp(const juce::MouseEvent& e) override { owner.pointerAt(e, false); }
        void mouseExit(const juce::MouseEvent& e) override { owner.pointerLeft(e); }
        void mouseDown(const juce::MouseEvent&) override { owner.dismiss(); }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { owner.dismiss(); }
        CTooltipWindow& owner;
    };

    void pointerAt(const juce::MouseEvent& e, bool buttonDown);
    void pointerLeft(const juce::MouseEvent& e);
    void dismiss();
    void timerCallback() override;
    void showTip(const juce::String& tip);
    void hideTip();
    static juce::String tipFor(juce::Component* c, bool buttonDown);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Component::SafePointer<juce::Component> window, lastComponent;
    Pointer pointer { *this };
    const int delayMs;
    juce::String tipShowing, lastTip;
    juce::Point<int> lastPosition, restPosition; // screen positions
    juce::uint32 lastChangeTime = 0, lastHideTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CTooltipWindow)
};
