#pragma once

/** JUCE's X11 windows set the window-manager protocol properties through atoms it only looks up,
    expecting a window manager to have made them; a bare Xvfb has none, so the first window would
    fail with BadAtom. Makes those atoms on the display named by DISPLAY (once per process).
    False when the X library or the display cannot be opened. */
bool ensureWindowManagerAtoms();
