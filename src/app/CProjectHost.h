#pragma once

#include "app/CProjectFile.h"

/** What the project lifecycle needs of the window that shows the project: the UI part of a save
    and of a load, the HUD and the window title. The main component is the host; tests put a small
    one in its place so the lifecycle runs without a display. */
class CProjectHost
{
public:
    virtual ~CProjectHost() = default;

    /** Message thread: the window, audio and workspace state for a save. */
    virtual CProjectFile::UIState collectUIState() = 0;
    /** Message thread: rebuilds the workspaces, settings view, audio and window from a loaded
        project, then clears projectModified and announces "projectLoaded". */
    virtual void loadUI(const juce::var& project) = 0;
    /** Any thread: shows a text in the HUD (posted). */
    virtual void showHUD(const juce::String& text) = 0;
    /** Any thread: fades the HUD out (posted). */
    virtual void hideHUD() = 0;
    /** Message thread: the window now belongs to this file (title, represented file); an empty
        file is a new project. */
    virtual void projectFileChanged(const juce::File& file) = 0;
};
