#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CDMXInterface;

/** Builds the settings page of a row of the settings view, from the current state, every time the
    row is selected. Every settings page of the console is created here and nowhere else; a page
    that is not built yet is an empty component. Message thread. */
class CSettingsPageFactory
{
public:
    CSettingsPageFactory() = delete;

    /** Row 0 "General", 1 "Fixtures", 2 "Profiles", 3 "Playback Controller", 4 "MIDI Controllers",
        5 "Mobile", 6 "sACN", 7 "Artnet", 8 "Serial", 9 "Bluetooth"; null outside 0 to 9. */
    static std::unique_ptr<juce::Component> createPage(int row);

    /** The status line of an output page: "Status: " and the output's error, else "Running" while
        it is ready, else "Stopped". */
    static juce::String statusLine(const CDMXInterface& output);
};
