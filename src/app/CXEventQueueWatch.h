#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands X events that wait in Xlib's own queue to JUCE's event handling.

    JUCE reads X events only when the server's socket has data. Any call that waits for a reply from
    the server (the tooltip's pointer query, a focus or property query) reads the events that arrive
    meanwhile into Xlib's queue; the socket is then empty and those events wait until the next byte
    comes. On a busy machine a whole key press and release can be caught so, and on a quiet console
    nothing else comes: the key is never seen. The watch looks at that queue on every display frame
    of the window it is attached to (no extra wake-up, no server traffic) and, when events wait
    there, sends JUCE's hidden window an event, which wakes the reader; the reader then takes every
    queued event. Message thread. */
class CXEventQueueWatch
{
public:
    explicit CXEventQueueWatch(juce::Component& window);

    /** How often events were found waiting. */
    int getWakeCount() const { return wakeCount; }

private:
    void check();

    juce::VBlankAttachment frames;
    int wakeCount = 0;

    JUCE_DECLARE_NON_COPYABLE(CXEventQueueWatch)
};
