#pragma once

/** Test programs share one X server, and a window of another program can vanish between the moment
    JUCE lists the server's windows and the moment it asks about one (drag and drop walks them all).
    The console itself, as a JUCE application, gets JUCE's error handler, which ignores such errors;
    a test program is no JUCE application, so Xlib's default handler would end it. This installs the
    same forgiving handler (once per process; nothing without libX11). */
void tolerateXErrors();
