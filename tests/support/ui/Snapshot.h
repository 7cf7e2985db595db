#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The component painted into an image of its own size, as the screen would show it. */
juce::Image paintToImage(juce::Component& c);

/** With KELVADMX_SNAPSHOT_DIR set, writes `<dir>/<name>.png` of the component, so people can look
    at every view without starting the console. Does nothing otherwise; never part of pass/fail. */
void writeSnapshot(juce::Component& c, const juce::String& name);
