#pragma once

#include "app/CProjectFile.h"
#include "app/CProjectHost.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

/** The current project of the console: which file it belongs to, and starting, opening, saving,
    exporting and auto-saving it, the save prompt and the backup prompt. Opening and saving run on
    the project worker (one thread, jobs in order); the UI part of a load, every question and every
    window change run on the message thread. Files are replaced atomically: a failed write leaves
    the old file whole, keeps the show marked unsaved and is reported.

    The show is replaced in one place: the start project, Open (menu or a second launch), New, a
    restored backup and quit are operations that run one at a time. One that is asked for while an
    open is queued or running on the worker, or while another operation waits for the operator,
    is queued and runs once that one has finished, with its own prompts then. Saves asked for
    meanwhile wait the same way, and an auto-save that falls in that time is put off until the
    operation has finished, so nothing is written from a show that is half loaded or under another
    project's name.

    A load that fails half way (an exception of any kind, memory running out included) puts the
    show that was open back as it was, unsaved edits and all, and is reported like a file that
    could not be read; no job on the worker ends without reporting back.

    Questions go through CDialogService. Everything here is called on the message thread except
    what the worker runs; the project file is guarded by a lock of its own. */
class CProjectSession : private juce::Timer
{
public:
    static constexpr int kAutoSavePeriodMs = 900000;

    explicit CProjectSession(CProjectHost& host);
    /** Waits for the project worker: a save still queued is written, a queued open and the
        operations waiting for it are dropped. */
    ~CProjectSession() override;

    /** Chooses and loads the start project: the command-line file, else the setting "project",
        else "default.dmx" in the settings folder (written from the template when missing). First
        removes what interrupted writes left in the start project's folder and the backup folder.
        A start project that cannot be loaded (missing, a folder, damaged...) is left untouched and
        the next one in that order is tried, down to the template with no file; one message names
        each file that failed, why, and what opened instead. The setting "project" keeps naming a
        show that failed, so the next start tries it again; it changes when the operator opens or
        saves another. */
    void loadStartProject(const juce::File& commandLineFile);

    /** A path given on the command line, as a file: a relative one is taken from the working
        directory, "~" is the home folder; empty for an empty argument. Nothing is checked. */
    static juce::File fileFromCommandLine(const juce::String& argument, const juce::File& workingDirectory);

    /** The save prompt, then the given file or, with none given, the open dialog, then the open
        job. A given file that cannot be opened (missing, a folder...) is reported by its name
        before anything is asked, and the show stays. */
    void openProject(const juce::File& file);
    /** Saves to the project's file, or asks for one first. False when the dialog was cancelled
        (nothing is saved); true when the save was queued (or will be, once the open in progress
        has finished). */
    bool saveProject(bool exportOnly, const juce::String& hudText);
    /** "Export Project..." (full) and "Export only fixtures and settings...": always asks for a
        file, and the copy gets a unique ID of its own. The full copy becomes the current project;
        the copy of fixtures and settings is only written: the project keeps its file, the
        setting "project", its unique ID and its unsaved mark. A cancelled dialog changes
        nothing. */
    bool exportProject(bool fixturesAndSettingsOnly);
    /** Collects the UI state and queues the save job. The job clears projectModified for what it
        wrote once the file is written; a backup save leaves it as it is, so quitting still asks
        about the real file. */
    void save(const juce::File& target, bool exportOnly, const juce::String& hudText, bool isBackup = false);
    /** The save prompt, after the saves already queued have been written. True when the caller may
        go on: nothing unsaved, "No", or the project was written. False on "Cancel", a cancelled
        save dialog or a failed write. Runs inside an operation (or where nothing else can run). */
    bool askToSave();
    /** Starts a new project from the template (after the save prompt). */
    void newProject();
    /** Quitting: once no other operation runs, the save prompt, then `quitApplication` unless the
        operator cancelled or the save failed. */
    void quit(std::function<void()> quitApplication);
    /** Writes the backup file when the setting "autoSave" is on and the project has unsaved
        changes; a backup identical to the one last written is not written again. Skipped while the
        show is being replaced, and made up once that has finished when the same show is still
        open. */
    void autoSave();

    /** Runs `operation` now when no show-replacing operation is queued or running, else queues it
        behind them. Message thread. */
    void runOperation(std::function<void()> operation);
    /** Whether an open is queued or running, or an operation is in progress or queued. */
    bool isReplacingShow() const;

    /** Loads a parsed project: refuses a value that is no project, else clears and loads the show
        and applies the UI part (at once on the message thread, else posted there). `file`
        becomes the project file when the value is accepted. */
    bool load(const juce::var& project, const juce::File& file = {});

    juce::File getProjectFile() const;
    /** The backup the show was opened from, when a file in the backup folder was opened directly
        (File > Open, the command line, a second launch): such a show is a copy with no file of its
        own and a unique ID of its own, so that Save asks for a file and no auto-save writes over
        what the operator saves. File() for any other show, and once the copy is saved. */
    juce::File getOpenedBackup() const;
    /** What the window calls the show: its file's name without the extension; for a copy of a
        backup the backup's name followed by " (backup)"; empty for a show without a file. */
    juce::String getShowName() const;
    /** Whether `file` lies in the backup folder (through symbolic links too), where every file is
        written over by the auto-save of the show it belongs to. */
    static bool liesInBackupFolder(const juce::File& file);
    juce::String getWindowState() const;
    /** The backup file of the current project (its unique ID + ".dmx" in the backup folder). */
    juce::File getBackupFile() const;

    /** Blocks until the worker has no job left or the time passes; true when it is idle. */
    bool waitForWorker(int timeoutMs = -1);
    /** Whether the last save job wrote its file. */
    bool lastSaveSucceeded() const { return lastSaveOK.load(); }
    /** Restarts the auto-save timer with its period (after each load). */
    void restartAutoSaveTimer();

    /** The message for a project that could not be loaded: its path and why. */
    static juce::String loadFailureText(const juce::File& file, const juce::String& reason);

    /** For tests only: when set, called on the loading thread once the engine holds a loaded file's
        show and before its UI part is applied, so a test can make a load fail half way (throw);
        with File() for the show put back after a load failed. */
    static inline std::function<void(const juce::File&)> afterEngineLoadForTests;
    /** For tests only: when set, called on the worker before a save job writes its target. */
    static inline std::function<void(const juce::File&)> beforeWriteForTests;

private:
    class OpenJob;
    class SaveJob;
    /** The show that was open when a load began, to be put back when the load fails half way. */
    struct EarlierShow;
    /** What tells a file's content has not changed without reading it: device, inode, size and
        modification time. */
    struct FileStamp
    {
        static FileStamp of(const juce::File& file);
        bool operator==(const FileStamp& other) const; // false when either is not valid
        bool valid = false;
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0;
    };

    /** What a save job writes: the project's own file (which then holds the show), its backup, or
        a copy under another identity. */
    enum eSaveKind
    {
        eSaveKind_Project,
        eSaveKind_Backup,
        eSaveKind_Copy
    };

    void timerCallback() override;
    /** The file the show belongs to; for a copy of a backup, no file and the backup it came from. */
    void setProjectFile(const juce::File& file, const juce::File& openedFrom = {});
    /** The file the show was last loaded from or saved to, as it was then (nothing for a show from
        a backup or the template). */
    void setFileStamp(const juce::File& file, const FileStamp& stamp);
    /** Whether `file` is still as the show was last loaded from or saved to it. */
    bool isInItsFile(const juce::File& file) const;
    /** The open or save chooser in the last project folder; ".dmx" is added to a name without an
        extension, and a save to a completed name that exists asks before replacing it (else the
        chooser comes again). File() when cancelled. */
    juce::File chooseFile(const juce::String& title, bool forSaving);
    void offerBackupIfNewer();
    /** Collects the UI state and queues a save job; a non-empty `uniqueID` is written in place of
        the project's own. */
    void queueSave(const juce::File& target, bool exportOnly, const juce::String& hudText, eSaveKind kind,
                   const juce::String& uniqueID);
    /** Writes on the worker; stored paths (audio files) are written for the project `pathsOf`
        (the target itself, or for a backup the project it belongs to, with absolute paths; see
        CProjectPaths). */
    void runSave(const juce::File& target, const CProjectFile::UIState& ui, bool exportOnly,
                 const juce::String& hudText, eSaveKind kind, const juce::String& uniqueID, const juce::File& pathsOf);
    /** Loads the project file `from` (a backup, or the file itself) as the project `file`; with
        `asCopy`, `from` is a backup opened directly, loaded as a show without a file under a
        unique ID of its own, and unsaved. Catches
        every exception: a load that fails once the show was touched puts the show back as it was
        (kept with `keepUI` as its UI part once the file has been read; without it, as at start, the
        show is left empty). The reason on failure; `showStays` then tells whether the show that was
        open is there again. */
    juce::Result loadFile(const juce::File& from, const juce::File& file, const CProjectFile::UIState* keepUI,
                          bool* showStays = nullptr, bool asCopy = false);
    /** loadFile of a project's own file (of a copy, for a file in the backup folder), then the
        backup offer and the auto-save timer. Any
        thread; callers serialise it with every other replacement of the show (runOperation). */
    juce::Result loadProjectFile(const juce::File& file, const CProjectFile::UIState* keepUI, bool* showStays = nullptr);
    /** The show as a save of it would write it, with the given UI part, or only its file when it
        has no unsaved edits and the file is as it was loaded or saved; null when there is not
        enough memory for the copy. Any thread. */
    std::unique_ptr<EarlierShow> keepEarlierShow(const CProjectFile::UIState& ui);
    /** Empties the show and loads `earlier` back into it, its file and unsaved mark included, its
        stored paths read as its own file's; a show kept as its file is read from there only while
        that file is as it was when kept. When that fails too, a new project without a file, and
        `reason` says so, and false is returned. With no `earlier` (a start project) the show is
        left empty, without a file. */
    bool putBack(const EarlierShow* earlier, juce::String& reason);
    /** The open job's work: keeps the show, loads the file, reports a failure. */
    void openOnWorker(const juce::File& file, const CProjectFile::UIState& ui);
    /** Marks the show unsaved once the UI part of its load, which marks a loaded show saved, has
        been applied (at once on the message thread, else posted behind it). */
    void markUnsavedAfterUI();
    /** The window state, the project file (or the backup a copy came from) and the UI part of a
        loaded project. */
    void applyLoaded(const juce::var& project, const juce::File& file, const juce::File& openedFrom = {});

    // The operations themselves, run by runOperation.
    void startProjectNow(const juce::File& commandLineFile);
    /** Writes "default.dmx" from the template when it does not exist (a first start). */
    void writeDefaultProjectIfMissing(const juce::File& defaultFile);
    void openNow(const juce::File& file);
    /** Shows a message from the message loop (always posted, from any thread) while the session
        exists. */
    void report(const juce::String& text);
    /** Saves now, or once the show being replaced is whole; see saveProject. */
    bool saveOrQueue(bool exportOnly, const juce::String& hudText, bool askForFile);
    /** Runs a save operation now, or queues it behind the show being replaced (then true). */
    bool saveNowOrQueue(std::function<bool()> saveOperation);
    /** Asks for a file and writes the fixtures and settings there, leaving the project as it is. */
    bool exportFixturesAndSettingsNow();
    /** Saves to the project's file; asks for a file first when it has none or `askForFile`. */
    bool saveNow(bool exportOnly, const juce::String& hudText, bool askForFile);
    void newNow();
    void restoreNow(const juce::File& backup, const juce::File& file);
    /** Runs the queued operations while nothing else replaces the show. */
    void runQueuedOperations();
    /** An open job's UI part has been applied (posted by the job after it). */
    void openFinished();

    CProjectHost& host;
    juce::ThreadPool worker;
    mutable juce::CriticalSection fileLock;
    juce::File projectFile;
    /** The backup a copy was opened from (see getOpenedBackup). */
    juce::File openedBackup;
    juce::String windowState;
    juce::File stampedFile;
    FileStamp fileStamp;
    std::atomic<bool> lastSaveOK { true };
    /** Counts the loads of a show; a backup prompt answered after a later load is dropped. */
    std::atomic<int> showGeneration { 0 };

    // Message thread only.
    std::deque<std::function<void()>> queuedOperations;
    int opensPending = 0;
    bool operationRunning = false;
    /** The show (its showGeneration) whose auto-save was skipped while it was being replaced;
        -1 when none was. */
    int autoSaveSkippedFor = -1;

    /** Posted UI parts, prompts and reports run only while the session exists; made once here so
        the worker copies it without creating it. */
    juce::WeakReference<CProjectSession> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CProjectSession)
    JUCE_DECLARE_NON_COPYABLE(CProjectSession)
};
