#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Operator input for component tests: mouse and keys delivered through the component's window
    (its peer), so they travel the framework's own path: hit testing, bringing to front, dragging,
    drag and drop, focus and key listeners. The component must be showing on the desktop (see
    `CTestWindow`). Positions are in the given component's own coordinates. Each call returns after
    the event was handled; pump the message loop for what it posts. */
namespace uievents
{
juce::ModifierKeys leftButton();
juce::ModifierKeys rightButton();

void mouseMove(juce::Component& c, juce::Point<int> at);
void mouseDown(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons = leftButton());
/** Moves with `buttons` held. */
void mouseDrag(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons = leftButton());
/** Releases every button at `at`. */
void mouseUp(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons = leftButton());

/** Press and release at `at` (the component's centre when omitted). */
void click(juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons = leftButton());
void click(juce::Component& c);
/** Two left clicks at `at`, close enough together to count as a double click. */
void doubleClick(juce::Component& c, juce::Point<int> at);
void rightClick(juce::Component& c, juce::Point<int> at);
void rightClick(juce::Component& c);

/** Press on `from` at `fromAt`, move in `steps` steps onto `to` at `toAt`, release there. */
void drag(juce::Component& from, juce::Point<int> fromAt, juce::Component& to, juce::Point<int> toAt,
          juce::ModifierKeys buttons = leftButton(), int steps = 8);

/** A wheel turn over `at` (positive deltaY scrolls up). */
void wheel(juce::Component& c, juce::Point<int> at, float deltaY);

/** The first button below `root` (depth first) showing `text`, or null. */
juce::Button* findButton(juce::Component& root, const juce::String& text);

/** The first component of type T below `root` (depth first) whose name is `name` (any name when
    empty), or null. */
template <typename T>
T* findChild(juce::Component& root, const juce::String& name = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* match = dynamic_cast<T*>(child))
            if (name.isEmpty() || child->getName() == name)
                return match;
        if (auto* deeper = findChild<T>(*child, name))
            return deeper;
    }
    return nullptr;
}

/** Gives `target` the keyboard focus and presses the key there: key listeners and keyPressed from
    the focused component up through its parents. True when some component used the key. */
bool pressKey(juce::Component& target, const juce::KeyPress& key);
}

/** A bare window on the desktop for component tests: the component under test is added as its
    child, so it has a peer and real input. Deleted (and off the desktop) at scope end. */
class CTestWindow : public juce::Component
{
public:
    CTestWindow(int width, int height);
    ~CTestWindow() override;

    /** Adds `child` at `bounds` and waits until the window shows it. */
    void show(juce::Component& child, juce::Rectangle<int> bounds);
    /** Adds `child` filling the window. */
    void show(juce::Component& child);

    void paint(juce::Graphics& g) override;
};
