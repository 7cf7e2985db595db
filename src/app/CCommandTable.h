#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's commands: IDs, names, menus (categories) and default keys, shared by the two
    command targets (the application and the main component) and the menu bar. Command is Ctrl on
    Linux, so "Pan +" and "Pan -", whose keys would then be those of "Dimmer +" and "Dimmer -", take
    Ctrl+Alt. "Exit" (Ctrl+Q) is offered, as Linux has no application menu to quit from; "Remove
    current cue" is defined but not offered. Reentrant. */
class CCommandTable
{
public:
    CCommandTable() = delete;

    enum eCommandID
    {
        kNewProject = 1,
        kOpenProject = 2,
        kSaveProject = 3,
        kExportProject = 4,
        kExportFixturesAndSettings = 5,
        kExit = 6,
        kCopy = 7,
        kPaste = 8,
        kClear = 9,
        kHighlight = 10,
        kNextInSelection = 11,
        kPreviousInSelection = 12,
        kFanMode = 13,
        kSelectFixtures = 14,
        kSelectGroups = 15,
        kLoadCurrentCue = 16,
        kDimmerFull = 17,
        kDimmerZero = 18,
        kDimmerUp = 19,
        kDimmerDown = 20,
        kZoomUp = 21,
        kZoomDown = 22,
        kTiltUp = 23,
        kTiltDown = 24,
        kPanUp = 25,
        kPanDown = 26,
        kGo = 27,
        kBack = 28,
        kOff = 29,
        kAllOff = 30,
        kPageUp = 31,
        kPageDown = 32,
        kBlackOut = 33,
        kInsertCue = 34,
        kRemoveCue = 35,
        kUpdateCue = 36,
        kWorkspace1 = 37, // to 44
        kSettings = 45,
        kControlView1 = 46, // to 53
        kWebsite = 54,
        kAbout = 55
    };

    /** The commands the application lists ahead of the main component's, in menu order (with
        "Exit" after the exports). */
    static juce::Array<juce::CommandID> getApplicationCommands();
    /** The main component's commands, in menu order: 14 to 34, 36, 37 to 53. */
    static juce::Array<juce::CommandID> getMainComponentCommands();
    /** "Website..." and "About...", listed last. */
    static juce::Array<juce::CommandID> getHelpCommands();

    /** Fills a command's name, menu, flags and default keys; false for an unknown ID. "Copy" and
        "Paste" are disabled here (the cue table serves them), "Black Out" is ticked while the
        engine's blackout is on. */
    static bool getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info);

    /** The vendor's web site, opened by "Website...". */
    static constexpr const char* kWebsiteAddress = "https://kelvadmx.org";
};
