#pragma once

#include <juce_core/juce_core.h>

/** Where the per-machine files live: $XDG_CONFIG_HOME/KelvaDMX (default ~/.config/KelvaDMX).
    "settings.xml", "default.dmx", "profile/" and "backup/" are kept there. */
class SettingsFolder
{
public:
    /** The folder; it is not created here. */
    static juce::File get();
};
