#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands X events that wait in Xlib's own queue to JUCE's event handling.

    JUCE reads X events only when the server's socket has data. Any call that waits for a reply from
    the server (the tooltip's pointer query, a focus or property query) reads the events that arrive
    meanwhile into Xlib's queue; the socket is then empty and those events wait until the next byte
    comes. On a busy machine a whole key press and release can be caught so, and on a quiet console
    nothing else comes: the key is never seen. The watch looks at that queue each time the message
    thread has handled everything that was ready and is about to wait (the message loop's idle
    callback, which our JUCE build adds): no wake-up of its own and no server traffic. When events
    wait there, it sends JUCE's hidden window an event, which wakes the reader; the reader then
    takes every queued event. One watch at a time. Message thread. */
class CXEventQueueWatch
{
public:
    CXEventQueueWatch();
    ~CXEventQueueWatch();

    /** How often events were found waiting. */
    int getWakeCount() const { return wakeCount; }

private:
    void check();

    int wakeCount = 0;

    JUCE_DECLARE_NON_COPYABLE(CXEventQueueWatch)
};
