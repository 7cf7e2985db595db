#pragma once

/** Without a window manager (a bare Xvfb) the X server has never heard of the window-manager
    atoms, and JUCE then sets a window property named by atom 0, which kills the test program with
    BadAtom. This interns them once, through a connection kept open for the whole run so the server
    keeps them. It runs before main in every program that links it (test windows call it, which
    links it); calling it again does nothing. Without $DISPLAY it does nothing. */
void internWindowManagerAtoms();
