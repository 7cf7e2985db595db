#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gives the keyboard focus back, once a window the console opened itself has closed, to the
    component that had it when the window opened (if it still exists, shows and is not behind
    another modal window), so that the operator's next key acts there.

    A window of its own takes the focus; when it goes, the X server hands the focus to its parent,
    the root window when no window manager runs, and nothing gives it back to the console's window:
    the view the operator was typing in (the patch table after the Patch dialog, a table after a
    confirmation box) would ignore every key until it is clicked. Every top-level window the console
    opens returns the focus through this: the dialog service's boxes, prompts and choosers, the
    Patch dialog, the change, effect and cue list option dialogs, the timing dialog and the GDTF
    mode chooser. (Menus and tooltips never take the focus.)

    Made before the window shows. Message thread only. */
class CFocusReturn
{
public:
    /** Remembers the component that has the keyboard focus now. */
    CFocusReturn();
    /** Remembers `component` instead: where the next key belongs once the window has gone. */
    explicit CFocusReturn(juce::Component* component);

    /** Gives the focus back now: to the component's window at the X server, and to the
        component in it. Does nothing when the component has gone, is hidden or is blocked. */
    void giveBack() const;

    /** Gives the focus back once `window`, which is in its modal state, leaves it: before the
        window's own callbacks run, while the window still exists. */
    void giveBackWhenDismissed(juce::Component& window) const;

private:
    juce::WeakReference<juce::Component> focused;
};
