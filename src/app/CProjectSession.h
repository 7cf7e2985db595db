#pragma once

#include "app/CProjectFile.h"
#include "app/CProjectHost.h"

#include <juce_events/juce_events.h>

#include <atomic>

/** The current project of the console: which file it belongs to, and starting, opening, saving,
    exporting and auto-saving it, the save prompt and the backup prompt. Opening and saving run on
    the project worker (one thread, jobs in order); the UI part of a load, every question and every
    window change run on the message thread. Files are replaced atomically: a failed write leaves
    the old file whole, keeps the show marked unsaved and is reported.

    Questions go through CDialogService. Everything here is called on the message thread except
    what the worker runs; the project file is guarded by a lock of its own. */
class CProjectSession : private juce::Timer
{
public:
    static constexpr int kAutoSavePeriodMs = 900000;

    explicit CProjectSession(CProjectHost& host);
    /** Waits for the project worker: a save still queued is written, a queued open is dropped. */
    ~CProjectSession() override;

    /** Chooses and loads the start project: the command-line file, else the setting "project",
        else "default.dmx" in the settings folder (written from the template when missing). */
    void loadStartProject(const juce::File& commandLineFile);

    /** The save prompt, then the given file (when it exists) or the open dialog, then the open job. */
    void openProject(const juce::File& file);
    /** Saves to the project's file, or asks for one first. False when the dialog was cancelled
        (nothing is saved); true when the save was queued. */
    bool saveProject(bool exportOnly, const juce::String& hudText);
    /** "Export Project..." (full) and "Export only fixtures and settings...": always asks for a
        file; the copy gets a unique ID of its own and becomes the current project. */
    bool exportProject(bool fixturesAndSettingsOnly);
    /** Collects the UI state and queues the save job. A backup save leaves projectModified as it
        is, so quitting still asks about the real file. */
    void save(const juce::File& target, bool exportOnly, const juce::String& hudText, bool isBackup = false);
    /** The save prompt. True when the caller may go on: nothing unsaved, "No", or the project was
        written. False on "Cancel", a cancelled save dialog or a failed write. */
    bool askToSave();
    /** Starts a new project from the template (after the save prompt). */
    void newProject();
    /** Writes the backup file when the setting "autoSave" is on and the project has unsaved
        changes that its file does not hold. */
    void autoSave();

    /** Parses, checks and loads a file, then offers a newer backup and restarts the auto-save
        timer. Any thread (the open job runs it on the worker). True when the file was loaded. */
    bool load(const juce::File& file);
    /** Loads a parsed project: refuses a value that is no project, else clears and loads the show
        and applies the UI part (at once on the message thread, else posted there). `file`
        becomes the project file when the value is accepted. */
    bool load(const juce::var& project, const juce::File& file = {});

    juce::File getProjectFile() const;
    juce::String getWindowState() const;
    /** The backup file of the current project (its unique ID + ".dmx" in the backup folder). */
    juce::File getBackupFile() const;

    /** Blocks until the worker has no job left or the time passes; true when it is idle. */
    bool waitForWorker(int timeoutMs = -1);
    /** Whether the last save job wrote its file. */
    bool lastSaveSucceeded() const { return lastSaveOK.load(); }
    /** Restarts the auto-save timer with its period (after each load). */
    void restartAutoSaveTimer();

private:
    class OpenJob;
    class SaveJob;

    void timerCallback() override;
    void setProjectFile(const juce::File& file);
    juce::File chooseFile(const juce::String& title, bool forSaving);
    void offerBackupIfNewer();
    void runSave(const juce::File& target, const CProjectFile::UIState& ui, bool exportOnly,
                 const juce::String& hudText, bool isBackup);
    /** Loads the project file `from` (a backup, or the file itself) as the project `file`. */
    bool loadFile(const juce::File& from, const juce::File& file);
    /** The window state, the project file and the UI part of a loaded project. */
    void applyLoaded(const juce::var& project, const juce::File& file);

    CProjectHost& host;
    juce::ThreadPool worker;
    mutable juce::CriticalSection fileLock;
    juce::File projectFile;
    juce::String windowState;
    std::atomic<bool> lastSaveOK { true };
    /** Posted UI parts, prompts and reports run only while the session exists; made once here so
        the worker copies it without creating it. */
    juce::WeakReference<CProjectSession> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CProjectSession)
    JUCE_DECLARE_NON_COPYABLE(CProjectSession)
};
