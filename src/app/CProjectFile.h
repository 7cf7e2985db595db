#pragma once

#include <juce_core/juce_core.h>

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

    /** The whole project object in writing order: the identifying keys, the window and audio
        state, the engine's part (fixtures and settings only with exportOnly), the workspaces.
        Reads the engine under its registries' locks; any thread. */
    static juce::var build(const UIState& ui, bool exportOnly);

    /** The text a project is written as: multi-line JSON, at most 5 decimal places. */
    static juce::String toText(const juce::var& project);

    /** Whether a parsed value may be loaded: a JSON object whose "cookie" is exactly "kelvadmx"
        and whose "version" (a missing one counts as 0) is at most 198145. */
    static bool isAcceptable(const juce::var& project);

    /** The parsed text of a file (a zero byte at its end ignored); void when it cannot be read or
        parsed. */
    static juce::var parse(const juce::File& file);

    /** The built-in new-project template (CR LF line ends) and its parsed value. */
    static const juce::String& getTemplateText();
    static juce::var parseTemplate();

    /** Whether a text may name a backup file: exactly 32 hexadecimal digits. */
    static bool isValidUniqueID(const juce::String& id);
    /** The backup file of a project unique ID inside a backup folder; an empty File for an ID
        that is no valid one, so nothing from a file can steer a backup elsewhere. */
    static juce::File backupFileFor(const juce::File& backupFolder, const juce::String& uniqueID);
};
