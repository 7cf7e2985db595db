#pragma once

/** Waits until JUCE has handled every X event the server has produced for the requests made so
    far (focus changes, mapping, window removal): a round trip to the server brings them all to
    this program, then the message loop runs until none of them is left unread. True when they
    were all handled within the patient wait; true at once without an X display. Message thread. */
bool handleXEventsSoFar();
