/*
 * Plays an operator's mouse and keys to components through the peer of their window, with
 * positions converted to that window's coordinates. Presses, moves and releases go through send(),
 * which sets JUCE's global modifier state and stamps the event from one rising clock. A press must
 * be followed by a release, which clears the modifiers for whatever comes next. Mouse and wheel
 * input to a component without a peer fails the test. CTestWindow provides the peer, and has to be
 * alive and showing while events are sent.
 */
#include "support/ui/UIEvents.h"
#include "support/ui/XErrorTolerance.h"

#include "support/MessageLoopTest.h"
#include "support/ui/WindowManagerAtoms.h"

namespace
{
/** Event times move on by themselves, and far apart between clicks, so that two clicks of a test
    never count as a double click unless a test wants one. */
juce::int64 nextEventTime(juce::int64 step = 10)
{
    // Read from the system once, then moved only by `step`, so event times do not depend on how
    // fast a test runs.
    static juce::int64 t = juce::Time::currentTimeMillis();
    t += step;
    return t;
}

void send(juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "component \"" << c.getName() << "\" is not on the desktop";
        return;
    }
    const auto inPeer = peer->getComponent().getLocalPoint(&c, at).toFloat();
    // Set before delivery, so handlers that ask for the current modifiers see the same buttons as
    // the event carries.
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           nextEventTime());
}
}

namespace uievents
{
juce::ModifierKeys leftButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
}

juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
}

void mouseMove(juce::Component& c, juce::Point<int> at)
{
    send(c, at, juce::ModifierKeys());
}

void mouseDown(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons)
{
    juce::Component::SafePointer<juce::Component> safe(&c);
    send(c, at, juce::ModifierKeys()); // the pointer arrives first, as a real one would
    // Handling the arrival may delete the component; the press is then dropped.
    if (safe != nullptr)
        send(c, at, buttons);
}

void mouseDrag(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons)
{
    send(c, at, buttons);
}

void mouseUp(juce::Component& c, juce::Point<int> at, juce::ModifierKeys)
{
    // A release is an event with no buttons held, whichever were down before.
    send(c, at, juce::ModifierKeys());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // Called only to advance the clock: the next event comes 1010 ms after this release, too late
    // to join it as a double click.
    nextEventTime(1000);
}

void click(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons)
{
    juce::Component::SafePointer<juce::Component> safe(&c);
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "component \"" << c.getName() << "\" is not on the desktop";
        return;
    }
    // Released through the peer even when the press deleted the component.
    auto& top = peer->getComponent();
    // Worked out before the press, since `c` may not exist after it.
    const auto inTop = top.getLocalPoint(&c, at);
    mouseDown(top, inTop, buttons);
    mouseUp(top, inTop, buttons);
}

void doubleClick(juce::Component& c, juce::Point<int> at)
{
    // Two presses close together in time, as a real double click.
    juce::Component::SafePointer<juce::Component> safe(&c);
    send(c, at, juce::ModifierKeys());
    // Each event moves the clock by 10 ms, so the two presses are 20 ms apart. The loop ends early
    // when a handler deletes the component.
    for (int i = 0; i < 2 && safe != nullptr; ++i)
    {
        send(c, at, leftButton());
        if (safe != nullptr)
            send(c, at, juce::ModifierKeys());
    }
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    nextEventTime(1000);
}

void click(juce::Component& c)
{
    click(c, c.getLocalBounds().getCentre());
}

void rightClick(juce::Component& c, juce::Point<int> at)
{
    click(c, at, rightButton());
}

void rightClick(juce::Component& c)
{
    rightClick(c, c.getLocalBounds().getCentre());
}

void drag(juce::Component& from, juce::Point<int> fromAt, juce::Component& to, juce::Point<int> toAt,
          juce::ModifierKeys buttons, int steps)
{
    // One peer for both ends means that a single coordinate space covers the whole path.
    auto* peer = from.getPeer();
    if (peer == nullptr || to.getPeer() != peer)
    {
        ADD_FAILURE() << "drag between components that are not in one desktop window";
        return;
    }
    auto& top = peer->getComponent();
    // Both ends are fixed before the press, so the path stays the same if a handler moves or
    // deletes either component.
    const auto start = top.getLocalPoint(&from, fromAt);
    const auto end = top.getLocalPoint(&to, toAt);
    mouseDown(top, start, buttons);
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing makes the last step land on the end exactly. Over 100 pixels
        // in 8 steps the moves are at 12, 25, 37 and so on to 100, where dividing first would stop
        // at 96.
        const auto p = start + (end - start) * i / steps;
        mouseDrag(top, p, buttons);
    }
    mouseUp(top, end, buttons);
}

void wheel(juce::Component& c, juce::Point<int> at, float deltaY)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "component \"" << c.getName() << "\" is not on the desktop";
        return;
    }
    juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                           peer->getComponent().getLocalPoint(&c, at).toFloat(), nextEventTime(), details);
}

juce::Button* findButton(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        // A child is tested before its own children, so an outer button wins over one nested in
        // it.
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if (button->getButtonText() == text)
                return button;
        if (auto* deeper = findButton(*child, text))
            return deeper;
    }
    return nullptr;
}

bool pressKey(juce::Component& target, const juce::KeyPress& key)
{
    target.grabKeyboardFocus();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // The peer sends keys to whatever has the focus, so it is used only when that is the target or
    // something inside it.
    if (auto* peer = target.getPeer())
        if (focused == &target || target.isParentOf(focused))
            return peer->handleKeyPress(key);

    // The window did not get the focus (no window manager): deliver as the peer would.
    juce::WeakReference<juce::Component> safe(&target);
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
    {
        if (c->keyPressed(key))
            return true;
        // When a handler deletes the target without using the key, the walk up the parents stops.
        if (safe == nullptr)
            return false;
    }
    return false;
}
}

CTestWindow::CTestWindow(int width, int height)
{
    // Both calls come before addToDesktop(), which creates the native window.
    tolerateXErrors();
    internWindowManagerAtoms();
    setOpaque(true);
    setBounds(0, 0, width, height);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
    pumpMessagesUntil([this] { return isShowing(); });
}

CTestWindow::~CTestWindow()
{
    // Children belong to the test: this detaches them without deleting them.
    removeAllChildren();
    removeFromDesktop();
}

void CTestWindow::show(juce::Component& child, juce::Rectangle<int> bounds)
{
    child.setBounds(bounds);
    addAndMakeVisible(child);
    pumpMessages(20);
}

void CTestWindow::show(juce::Component& child)
{
    show(child, getLocalBounds());
}

void CTestWindow::paint(juce::Graphics& g)
{
    // An opaque component must fill its whole area. The colour is the one writeSnapshot() paints
    // behind its pictures.
    g.fillAll(juce::Colour(0xff1c252c));
}
