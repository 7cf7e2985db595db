#pragma once

#include <juce_events/juce_events.h>

/** Hands X events that wait in Xlib's own queue to JUCE's event handling.

    JUCE reads X events only when the server's socket has data. Any call that waits for a reply from
    the server (the tooltip's pointer query, a focus or property query) reads the events that arrive
    meanwhile into Xlib's queue; the socket is then empty and those events wait until the next byte
    comes. On a busy machine a whole key press and release can be caught so, and on a quiet console
    nothing else comes: the key is never seen. The watch looks at that queue a few times a second
    (no server traffic) and, when events wait there, sends the console's window an event of its own,
    which wakes JUCE's reader; the reader then takes every queued event. Message thread. */
class CXEventQueueWatch : private juce::Timer
{
public:
    static constexpr int kIntervalMs = 50;

    CXEventQueueWatch();
    ~CXEventQueueWatch() override;

    /** How often events were found waiting. */
    int getWakeCount() const { return wakeCount; }

private:
    void timerCallback() override;

    int wakeCount = 0;

    JUCE_DECLARE_NON_COPYABLE(CXEventQueueWatch)
};
