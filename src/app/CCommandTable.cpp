/*
 * Describes the program's commands to JUCE's command system: three functions list the IDs that are
 * offered, and getCommandInfo supplies the name, menu and default keys for one ID. The lists and
 * the descriptions are separate, so a new command needs an entry in both. The numeric order of the
 * IDs matters, because the main component's list and the Workspace and Control View entries are
 * worked out from ID ranges. Nothing is stored here; the one piece of live state consulted is the
 * engine's blackout flag.
 */
#include "app/CCommandTable.h"

#include "core/CEngine.h"

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

constexpr int kCommand = ModifierKeys::commandModifier;
constexpr int kAlt = ModifierKeys::altModifier;
constexpr int kShift = ModifierKeys::shiftModifier;
constexpr int kCtrl = ModifierKeys::ctrlModifier;

void set(juce::ApplicationCommandInfo& info, const char* name, const char* menu)
{
    // setInfo overwrites the flags with the 0 passed here, so ticking or disabling a command has
    // to come after this call. Default keys are kept apart from the flags and are added one by
    // one.
    info.setInfo(name, {}, menu, 0);
}

/** A "+"/"-" pair of keys: the keypad key and the main-keyboard key, with the same modifiers. */
void addPlusMinus(juce::ApplicationCommandInfo& info, bool plus, int modifiers)
{
    info.addDefaultKeypress(plus ? KeyPress::numberPadAdd : KeyPress::numberPadSubtract, ModifierKeys(modifiers));
    // The main keyboard is matched by its '=' key, which carries the plus sign on many layouts, so
    // no Shift is needed for it and Shift stays free to act as a modifier.
    info.addDefaultKeypress(plus ? '=' : '-', ModifierKeys(modifiers));
}
}

juce::Array<juce::CommandID> CCommandTable::getApplicationCommands()
{
    // The order is written out because it differs from the numeric one: kPreviousInSelection (12)
    // comes before kNextInSelection (11).
    return { kNewProject, kOpenProject, kSaveProject, kExportProject, kExportFixturesAndSettings, kExit, kCopy, kPaste,
             kClear, kHighlight, kPreviousInSelection, kNextInSelection, kFanMode };
}

juce::Array<juce::CommandID> CCommandTable::getMainComponentCommands()
{
    juce::Array<juce::CommandID> ids;
    // Runs through IDs 14 to 34 by number, so an ID inserted in that range is offered without any
    // change here. The loop stops short of kRemoveCue (35), and kUpdateCue (36) is added by hand
    // after it.
    for (int id = kSelectFixtures; id <= kInsertCue; ++id)
        ids.add(id);
    ids.add(kUpdateCue);
    // Covers 37 to 53 in one run: the eight workspaces, then kSettings (45), then the eight
    // control views. Moving kSettings out of the gap between the two blocks would change what is
    // listed.
    for (int id = kWorkspace1; id <= kControlView1 + 7; ++id)
        ids.add(id);
    return ids;
}

juce::Array<juce::CommandID> CCommandTable::getHelpCommands()
{
    return { kWebsite, kAbout };
}

bool CCommandTable::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // Single commands have their own case, while the numbered Workspace and Control View commands
    // are worked out under default. Each key and modifier combination should belong to one command
    // only, so check the whole switch before giving out a new one.
    switch (id)
    {
        case kNewProject: set(info, "New Project", "File"); info.addDefaultKeypress('n', kCommand); break;
        case kOpenProject: set(info, "Open Project...", "File"); info.addDefaultKeypress('o', kCommand); break;
        case kSaveProject: set(info, "Save Project", "File"); info.addDefaultKeypress('s', kCommand); break;
        case kExportProject: set(info, "Export Project...", "File"); info.addDefaultKeypress('s', kCommand | kAlt); break;
        case kExportFixturesAndSettings:
            set(info, "Export only fixtures and settings...", "File");
            info.addDefaultKeypress('s', kCommand | kShift);
            break;
        case kExit:
            // Linux has no application menu with a Quit item: "Exit" takes its place, on the usual key
            // (Alt+F4 belongs to "Control View 4" and to the window manager).
            set(info, "Exit", "File");
            info.addDefaultKeypress('q', kCommand);
            break;
        case kCopy:
            set(info, "Copy", "Edit");
            info.addDefaultKeypress('c', kCommand);
            // Has to follow set, which clears the flags. While a command is marked disabled, the
            // command manager does not invoke it from its key.
            info.setActive(false);
            break;
        case kPaste:
            set(info, "Paste", "Edit");
            info.addDefaultKeypress('v', kCommand);
            info.setActive(false);
            break;
        case kClear: set(info, "Clear", "Programmer"); info.addDefaultKeypress(KeyPress::escapeKey, 0); break;
        case kHighlight: set(info, "Highlight", "Programmer"); info.addDefaultKeypress('l', kCommand); break;
        case kNextInSelection: set(info, "Next in selection", "Programmer"); info.addDefaultKeypress(KeyPress::rightKey, 0); break;
        case kPreviousInSelection:
            set(info, "Previous in selection", "Programmer");
            info.addDefaultKeypress(KeyPress::leftKey, 0);
            break;
        case kFanMode: set(info, "Fan mode", "Programmer"); info.addDefaultKeypress('a', kCommand); break;
        case kSelectFixtures: set(info, "Select fixtures...", "Programmer"); info.addDefaultKeypress('f', kCommand); break;
        case kSelectGroups: set(info, "Select groups...", "Programmer"); info.addDefaultKeypress('g', kCommand); break;
        case kLoadCurrentCue:
            set(info, "Load current cue into programmer", "Programmer");
            info.addDefaultKeypress('i', kCommand);
            break;
        // The plus and minus keys serve ten commands told apart by modifiers alone: none for Full
        // and Zero, Command for the dimmer steps, Alt for zoom, Shift for tilt and Ctrl+Alt for
        // pan.
        case kDimmerFull: set(info, "Dimmer Full", "Programmer"); addPlusMinus(info, true, 0); break;
        case kDimmerZero: set(info, "Dimmer Zero", "Programmer"); addPlusMinus(info, false, 0); break;
        case kDimmerUp: set(info, "Dimmer +", "Programmer"); addPlusMinus(info, true, kCommand); break;
        case kDimmerDown: set(info, "Dimmer -", "Programmer"); addPlusMinus(info, false, kCommand); break;
        case kZoomUp: set(info, "Zoom +", "Programmer"); addPlusMinus(info, true, kAlt); break;
        case kZoomDown: set(info, "Zoom -", "Programmer"); addPlusMinus(info, false, kAlt); break;
        case kTiltUp: set(info, "Tilt +", "Programmer"); addPlusMinus(info, true, kShift); break;
        case kTiltDown: set(info, "Tilt -", "Programmer"); addPlusMinus(info, false, kShift); break;
        // Command is Ctrl here: Ctrl alone would take the keys of "Dimmer +" and "Dimmer -".
        case kPanUp: set(info, "Pan +", "Programmer"); addPlusMinus(info, true, kCtrl | kAlt); break;
        case kPanDown: set(info, "Pan -", "Programmer"); addPlusMinus(info, false, kCtrl | kAlt); break;
        case kGo: set(info, "Go", "Executer"); info.addDefaultKeypress(KeyPress::spaceKey, 0); break;
        case kBack: set(info, "Back", "Executer"); info.addDefaultKeypress(KeyPress::spaceKey, kShift); break;
        case kOff: set(info, "Off", "Executer"); info.addDefaultKeypress(KeyPress::spaceKey, kAlt); break;
        case kAllOff: set(info, "All Off", "Executer"); info.addDefaultKeypress('k', kCommand); break;
        case kPageUp: set(info, "Page up", "Executer"); info.addDefaultKeypress(KeyPress::pageUpKey, 0); break;
        case kPageDown: set(info, "Page down", "Executer"); info.addDefaultKeypress(KeyPress::pageDownKey, 0); break;
        case kBlackOut:
        {
            set(info, "Black Out", "Executer");
            info.addDefaultKeypress('b', kCommand);
            // Asking for a command's description must not start the engine as a side effect, so
            // without an engine the item is simply unticked. The tick is read at the time of the
            // call, so a menu shows a change only when it asks again.
            auto* engine = CEngine::getInstanceWithoutCreating();
            info.setTicked(engine != nullptr && engine->blackOut.load());
            break;
        }
        case kInsertCue: set(info, "Insert new cue", "Cue"); info.addDefaultKeypress('r', kCommand); break;
        // Still described for ID 35, although none of the lists above returns it.
        case kRemoveCue: set(info, "Remove current cue", "Cue"); info.addDefaultKeypress(KeyPress::deleteKey, kCommand); break;
        case kUpdateCue: set(info, "Update current cue", "Cue"); info.addDefaultKeypress('u', kCommand); break;
        case kSettings: set(info, "Settings", "View"); info.addDefaultKeypress(KeyPress::F12Key, 0); break;
        case kWebsite: set(info, "Website...", "Help"); break;
        case kAbout: set(info, "About...", "Help"); break;
        default:
        {
            static const int fKeys[] = { KeyPress::F1Key, KeyPress::F2Key, KeyPress::F3Key, KeyPress::F4Key,
                                         KeyPress::F5Key, KeyPress::F6Key, KeyPress::F7Key, KeyPress::F8Key };
            // The range check keeps the index into fKeys between 0 and 7. ID 39, for example,
            // gives index 2: "Workspace 3" on F3.
            if (id >= kWorkspace1 && id < kWorkspace1 + 8)
            {
                info.setInfo("Workspace " + juce::String(id - kWorkspace1 + 1), {}, "View", 0);
                info.addDefaultKeypress(fKeys[id - kWorkspace1], 0);
                break;
            }
            // Uses the same eight keys with Alt added: ID 49 gives index 3, "Control View 4" on
            // Alt+F4.
            if (id >= kControlView1 && id < kControlView1 + 8)
            {
                info.setInfo("Control View " + juce::String(id - kControlView1 + 1), {}, "View", 0);
                info.addDefaultKeypress(fKeys[id - kControlView1], kAlt);
                break;
            }
            // Reached for an ID in neither block, with info left as the caller passed it.
            return false;
        }
    }
    return true;
}
