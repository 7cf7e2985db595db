#pragma once

#include <juce_core/juce_core.h>

class CProjectStore;

/** The top level of a project file (".dmx"): the identifying keys, the window, audio and workspace
    state around the engine's part, the checks a file must pass before anything is cleared, the
    built-in new-project template, and where a project's backup copy lives. Reentrant. */
class CProjectFile
{
public:
    CProjectFile() = delete;

    static constexpr const char* kCookie = "kelvadmx";
    /** 3.6.1 packed as major << 16 | minor << 8 | patch. */
    static constexpr int kVersion = 198145;
    static constexpr const char* kApplicationVersion = "3.6.1";

    /** The UI part of a save, collected on the message thread when the save is asked for, so the
        project worker never reads a component. */
    struct UIState
    {
        juce::String window;
        bool fullscreen = false;
        /** The audio device setup as XML text; empty when none was chosen explicitly. */
        juce::String audio;
        float audioGain = 0.0f;
        /** One record per workspace tab: "name" and "panel". */
        juce::Array<juce::var> workspaces;
        int currentWorkspace = 0;
    };

    /** The members written before the engine's part: the identifying keys, the window and audio
        state. */
    static juce::var leadingMembers(const UIState& ui);
    /** The members written after the engine's part: the workspaces. */
    static juce::var trailingMembers(const UIState& ui);

    /** Writes the whole project in writing order (the engine's part holds fixtures and settings
        only with exportOnly), multi-line with at most 5 decimal places, streamed into a temporary
        file that then replaces the target. Reads the engine under its registries' locks; any
        thread. A failed write leaves the target as it was. With `replaced` given, a target that
        already holds exactly these bytes is not rewritten, and `*replaced` tells which it was. A
        non-empty `uniqueID` is written in place of the project's own (a copy of the project). */
    static juce::Result save(const juce::File& target, const UIState& ui, bool exportOnly, bool* replaced = nullptr,
                             const juce::String& uniqueID = {});

    /** Reads a file into the store and checks its top level (isAcceptable); the show is not
        touched. */
    static juce::Result open(CProjectStore& store, const juce::File& file);

    /** Why a path names nothing that open() could read (nothing there, a folder, a loop of links,
        a pipe or a device), else ok. Only the file system is asked; nothing is read. */
    static juce::Result whyNotOpenable(const juce::File& file);

    /** Whether a parsed value may be loaded: a JSON object whose "cookie" is exactly "kelvadmx"
        and whose "version" (a missing one counts as 0) is at most 198145. */
    static bool isAcceptable(const juce::var& project);

    /** The built-in new-project template (CR LF line ends) and its parsed value. */
    static const juce::String& getTemplateText();
    static juce::var parseTemplate();

    /** Whether a text may name a backup file: exactly 32 hexadecimal digits. */
    static bool isValidUniqueID(const juce::String& id);
    /** The backup file of a project unique ID inside a backup folder; an empty File for an ID
        that is no valid one, so nothing from a file can steer a backup elsewhere. */
    static juce::File backupFileFor(const juce::File& backupFolder, const juce::String& uniqueID);
};
