#include "app/CProjectSession.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CLoadMessages.h"
#include "core/CProjectPaths.h"
#include "core/CProjectStore.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "platform/SettingsFolder.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/stat.h>

namespace
{
/** What an exception from a load or a save says, for the operator. */
juce::String reasonOf(std::exception_ptr failure, const juce::String& doing)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const std::bad_alloc&)
    {
        return "There was not enough memory to " + doing + " it";
    }
    catch (const std::exception& e)
    {
        // what() is any bytes: JUCE's strings must never hold broken UTF-8.
        return juce::String("Failed to ") + doing + " it: " + CUtil::textFromBytes(e.what(), std::strlen(e.what()));
    }
    catch (...)
    {
    }
    return "Failed to " + doing + " it (an error of an unknown kind)";
}
} // namespace

/** What a load puts back when it fails once it has begun to replace the show: the show as a save
    writes it, its file and its unsaved mark; or, for a show that is just what its file holds,
    only the file. */
struct CProjectSession::EarlierShow
{
    juce::MemoryBlock text;
    juce::File file;
    /** For a copy of a backup (which has no file): the backup it came from. */
    juce::File openedBackup;
    bool modified = false;
    bool inItsFile = false;
    /** The file as the show was in it: read again only while it is still so. */
    FileStamp stamp;
};

CProjectSession::FileStamp CProjectSession::FileStamp::of(const juce::File& file)
{
    FileStamp stamp;
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;
    stamp.valid = true;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    stamp.size = (juce::int64) info.st_size;
    stamp.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

bool CProjectSession::FileStamp::operator==(const FileStamp& other) const
{
    return valid && other.valid && device == other.device && inode == other.inode && size == other.size
           && modifiedNs == other.modifiedNs;
}

class CProjectSession::OpenJob : public juce::ThreadPoolJob
{
public:
    OpenJob(CProjectSession& s, const juce::File& f, const CProjectFile::UIState& state)
        : juce::ThreadPoolJob("open"), session(s), file(f), ui(state)
    {
    }

    JobStatus runJob() override
    {
        // JUCE's pool swallows what a job throws: whatever happens, the open reports back, or
        // every later operation (Save and Quit included) would wait for it for ever.
        try
        {
            session.host.showHUD("Loading project " + file.getFileName());
            session.openOnWorker(file, ui);
        }
        catch (...)
        {
            // openOnWorker reports its own failures; this is the HUD's.
        }
        session.host.hideHUD();
        // Posted after the UI part of the load, so the next operation finds the show whole.
        juce::MessageManager::callAsync([weak = session.self] {
            if (weak != nullptr)
                weak->openFinished();
        });
        return jobHasFinished;
    }

private:
    CProjectSession& session;
    juce::File file;
    CProjectFile::UIState ui;
};

class CProjectSession::SaveJob : public juce::ThreadPoolJob
{
public:
    SaveJob(CProjectSession& s, const juce::File& f, bool exportFlag, const juce::String& hud,
            const CProjectFile::UIState& state, eSaveKind k, const juce::String& id, const juce::File& pathsOf)
        : juce::ThreadPoolJob("save"), session(s), target(f), exportOnly(exportFlag), hudText(hud), ui(state),
          kind(k), uniqueID(id), pathsOfProject(pathsOf)
    {
    }

    JobStatus runJob() override
    {
        try
        {
            session.runSave(target, ui, exportOnly, hudText, kind, uniqueID, pathsOfProject);
        }
        catch (...)
        {
            // runSave reports its own failures; JUCE's pool would swallow anything else.
            session.lastSaveOK = false;
        }
        return jobHasFinished;
    }

private:
    CProjectSession& session;
    juce::File target;
    bool exportOnly;
    juce::String hudText;
    CProjectFile::UIState ui;
    eSaveKind kind;
    juce::String uniqueID;
    juce::File pathsOfProject;
};

CProjectSession::CProjectSession(CProjectHost& h)
    : host(h), worker(1) // its thread is named "Pool"
{
    self = this;
}

CProjectSession::~CProjectSession()
{
    stopTimer();
    queuedOperations.clear();
    // An open that has not started is dropped; a save is never dropped, or a show the operator
    // saved just before quitting would be lost.
    struct QueuedOpens : juce::ThreadPool::JobSelector
    {
        bool isJobSuitable(juce::ThreadPoolJob* job) override
        {
            return dynamic_cast<OpenJob*>(job) != nullptr && !job->isRunning();
        }
    } opens;
    worker.removeAllJobs(false, 0, &opens);
    waitForWorker();
    masterReference.clear();
}

// One operation at a time -----------------------------------------------------------------------

void CProjectSession::runOperation(std::function<void()> operation)
{
    queuedOperations.push_back(std::move(operation));
    runQueuedOperations();
}

void CProjectSession::runQueuedOperations()
{
    // An operation that waits for the operator runs a modal loop, in which another one may be
    // asked for: that one is queued here and runs when the first has returned.
    while (!operationRunning && opensPending == 0 && !queuedOperations.empty())
    {
        auto operation = std::move(queuedOperations.front());
        queuedOperations.pop_front();
        const juce::ScopedValueSetter<bool> running(operationRunning, true);
        operation();
    }

    // An auto-save that fell while the show was being replaced is made up now, for the show it
    // was meant for: waiting for the next period could leave a modified show twice as long
    // without a backup. A show loaded since has its own period, started by its load.
    if (!isReplacingShow() && autoSaveSkippedFor >= 0)
    {
        const bool sameShow = autoSaveSkippedFor == showGeneration.load();
        autoSaveSkippedFor = -1;
        if (sameShow)
            autoSave();
    }
}

void CProjectSession::openFinished()
{
    jassert(opensPending > 0);
    opensPending = juce::jmax(0, opensPending - 1);
    runQueuedOperations();
}

bool CProjectSession::isReplacingShow() const
{
    return opensPending > 0 || operationRunning || !queuedOperations.empty();
}

// The start project ----------------------------------------------------------------------------

void CProjectSession::loadStartProject(const juce::File& commandLineFile)
{
    runOperation([this, commandLineFile] { startProjectNow(commandLineFile); });
}

juce::File CProjectSession::fileFromCommandLine(const juce::String& argument, const juce::File& workingDirectory)
{
    if (argument.isEmpty())
        return {};
    if (juce::File::isAbsolutePath(argument)) // "/..." or "~..."
        return juce::File(argument);
    return workingDirectory.getChildFile(argument);
}

juce::String CProjectSession::loadFailureText(const juce::File& file, const juce::String& reason)
{
    auto text = "Unable to load the project " + file.getFullPathName().quoted() + ".\n" + reason;
    if (!text.endsWithChar('.'))
        text << ".";
    return text;
}

void CProjectSession::startProjectNow(const juce::File& commandLineFile)
{
    auto* settings = CSettings::sharedInstance();
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");

    // Tried in this order; one that cannot be loaded is left as it is on disk and reported, and
    // the next is tried, so the console is usable at once.
    juce::Array<juce::File> candidates;
    if (commandLineFile.getFullPathName().isNotEmpty())
        candidates.add(commandLineFile);
    juce::File fromSetting;
    const auto setting = settings->getValue("project");
    if (setting.isNotEmpty() && juce::File::isAbsolutePath(setting))
    {
        fromSetting = juce::File(setting);
        candidates.addIfNotAlreadyThere(fromSetting);
    }
    candidates.addIfNotAlreadyThere(defaultFile);

    // Nothing is being written yet: what an interrupted save left beside the backups (a kill, a
    // power cut) can go, and beside each project tried.
    CUtil::removeStaleTemporaryFiles(settings->projectBackUpFolder(), ".dmx");

    juce::StringArray failures;
    bool settingFailed = false;
    for (const auto& candidate : candidates)
    {
        if (candidate == defaultFile)
            writeDefaultProjectIfMissing(defaultFile);
        CUtil::removeStaleTemporaryFiles(candidate.getParentDirectory(), ".dmx");
        const auto loaded = loadProjectFile(candidate, nullptr);
        if (loaded.wasOk())
        {
            // The setting "project" follows what the operator chose, not a stand-in: a show that
            // failed (on a drive not mounted yet) is tried again at the next start. A copy of a
            // backup has no file to start with.
            if (failures.isEmpty())
            {
                if (!liesInBackupFolder(candidate))
                    settings->setValue("project", candidate.getFullPathName());
            }
            else
                report(failures.joinIntoString("\n\n") + "\n\nThe project " + candidate.getFullPathName().quoted()
                       + " opened instead."
                       + (settingFailed ? " The next start tries " + fromSetting.getFullPathName().quoted() + " again."
                                        : juce::String()));
            return;
        }
        failures.add(loadFailureText(candidate, loaded.getErrorMessage()));
        settingFailed = settingFailed || candidate == fromSetting;
    }

    // Not even the default project loads: the template, with no file, so a save asks where to
    // write it and nothing is written over a file that failed. The setting "project" is left as
    // it was: the next start reports the damaged file again rather than forget it.
    load(CProjectFile::parseTemplate(), {});
    setProjectFile({});
    host.projectFileChanged({});
    report(failures.joinIntoString("\n\n") + "\n\nA new project without a file opened instead.");
}

void CProjectSession::writeDefaultProjectIfMissing(const juce::File& defaultFile)
{
    if (defaultFile.existsAsFile())
        return;
    const auto written = CUtil::replaceFileAtomically(defaultFile, CProjectFile::getTemplateText());
    if (written.failed())
        CDialogService::get().showMessage("KelvaDMX", written.getErrorMessage());
}

// Opening ---------------------------------------------------------------------------------------

void CProjectSession::openProject(const juce::File& file)
{
    runOperation([this, file] { openNow(file); });
}

void CProjectSession::openNow(const juce::File& file)
{
    // A file handed over (a second launch) that cannot be opened is reported before the save
    // prompt asks about a show that is going to stay.
    const bool given = file.getFullPathName().isNotEmpty();
    if (given)
    {
        const auto openable = CProjectFile::whyNotOpenable(file);
        if (openable.failed())
        {
            report(loadFailureText(file, openable.getErrorMessage()) + "\nThe show that was open stays open.");
            return;
        }
    }

    if (!askToSave())
        return;

    auto toOpen = file;
    if (!given)
    {
        toOpen = chooseFile(TRANS("Open Project..."), false);
        if (toOpen.getFullPathName().isEmpty())
            return;
        // The save chooser of a copy of a backup starts where the operator's own shows are.
        if (!liesInBackupFolder(toOpen))
            CSettings::sharedInstance()->setValue("projectFolder", toOpen.getParentDirectory().getFullPathName());
    }
    ++opensPending;
    worker.addJob(new OpenJob(*this, toOpen, host.collectUIState()), true);
}

void CProjectSession::openOnWorker(const juce::File& file, const CProjectFile::UIState& ui)
{
    bool showStays = true;
    const auto loaded = loadProjectFile(file, &ui, &showStays);
    if (loaded.wasOk())
    {
        // A copy of a backup has no file the next start could open: the last show that has stays.
        if (!liesInBackupFolder(file))
            CSettings::sharedInstance()->setValue("project", file.getFullPathName());
    }
    else
        report(loadFailureText(file, loaded.getErrorMessage()) + (showStays ? "\nThe show that was open stays open." : ""));
}

void CProjectSession::report(const juce::String& text)
{
    auto weak = self;
    juce::MessageManager::callAsync([weak, text] {
        if (weak != nullptr)
            CDialogService::get().showMessage("KelvaDMX", text);
    });
}

juce::File CProjectSession::chooseFile(const juce::String& title, bool forSaving)
{
    auto* settings = CSettings::sharedInstance();
    juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto stored = settings->getValue("projectFolder");
    if (stored.isNotEmpty() && juce::File::isAbsolutePath(stored))
        folder = juce::File(stored);

    for (;;)
    {
        const auto chosen = CDialogService::get().chooseFile(title, folder, "*.dmx", forSaving);
        if (chosen.getFullPathName().isEmpty())
            return {};
        const auto completed = chosen.getFileExtension().isNotEmpty() ? chosen : chosen.withFileExtension(".dmx");
        if (forSaving && liesInBackupFolder(completed))
        {
            // Every file there is written over by the auto-save of the show it belongs to.
            CDialogService::get().showWarning(title, "The folder " + completed.getParentDirectory().getFullPathName().quoted()
                                                         + " holds the console's auto-saved backups, which it writes "
                                                           "over.\nChoose a file in another folder.");
            continue;
        }
        if (completed == chosen)
            return chosen;
        // The chooser asked about replacing the name as typed, if at all: the file written is the
        // completed one, which is never replaced without a question of its own.
        if (!forSaving || !completed.exists())
            return completed;
        if (CDialogService::get().confirm(title, "A file named " + completed.getFileName().quoted()
                                                     + " already exists in "
                                                     + completed.getParentDirectory().getFullPathName().quoted()
                                                     + ".\nDo you want to replace it?"))
            return completed;
        folder = completed.getParentDirectory(); // another name, in the folder the operator was in
    }
}

juce::Result CProjectSession::loadProjectFile(const juce::File& file, const CProjectFile::UIState* keepUI,
                                              bool* showStays)
{
    // A backup opened directly is a copy: saved into the backup folder, the operator's work would
    // be written over by the next auto-save of the show the backup belongs to.
    const bool asCopy = liesInBackupFolder(file);
    const auto loaded = loadFile(file, asCopy ? juce::File() : file, keepUI, showStays, asCopy);

    offerBackupIfNewer();

    auto weak = self;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        restartAutoSaveTimer();
    else
        juce::MessageManager::callAsync([weak] {
            if (weak != nullptr)
                weak->restartAutoSaveTimer();
        });
    return loaded;
}

juce::Result CProjectSession::loadFile(const juce::File& from, const juce::File& file, const CProjectFile::UIState* keepUI,
                                       bool* showStays, bool asCopy)
{
    std::unique_ptr<EarlierShow> earlier;
    bool showTouched = false;
    const int generationBefore = showGeneration.load();
    std::exception_ptr failure;
    try
    {
        // The store reads the file once and builds the show straight from it; its bytes are gone
        // once the show is built.
        // Taken before the read: a file that changes while it is read no longer matches.
        const auto stamp = from == file ? FileStamp::of(from) : FileStamp();
        CProjectStore store;
        const auto opened = CProjectFile::open(store, from);
        if (opened.failed())
            return opened;
        // Kept only now that the file has been read: a file refused by its reading costs nothing.
        if (keepUI != nullptr)
        {
            earlier = keepEarlierShow(*keepUI);
            if (earlier == nullptr)
                return juce::Result::fail("There was not enough memory to keep the open show while loading it");
        }

        showTouched = true;
        ++showGeneration;
        CLoadMessages messages; // shown after the show they speak of is whole; dropped if the load fails
        // A backup is read as the project it belongs to.
        const CProjectPaths paths(file, from == file ? CProjectPaths::eStoredPaths_Relative
                                                     : CProjectPaths::eStoredPaths_Absolute);
        auto* engine = CEngine::sharedInstance();
        engine->clearAll();
        engine->load(store);
        // A copy's own identity: its backups are its own, never the file it came from.
        if (asCopy)
            engine->renewProjectUniqueID();
        if (afterEngineLoadForTests)
            afterEngineLoadForTests(from);
        applyLoaded(store.getOtherMembers(), file, asCopy ? from : juce::File());
        setFileStamp(file, stamp);
        if (asCopy)
            markUnsavedAfterUI(); // the copy is in no file of the operator's yet
        messages.post();
        return juce::Result::ok();
    }
    catch (...)
    {
        // What the load had built is freed by now (the store, and the objects not yet handed to
        // the engine): memory that ran out is there again for the show that was open.
        failure = std::current_exception();
    }

    auto reason = reasonOf(failure, "load");
    if (showTouched)
    {
        showGeneration = generationBefore;
        const bool back = putBack(earlier.get(), reason);
        if (showStays != nullptr)
            *showStays = back;
    }
    return juce::Result::fail(reason);
}

std::unique_ptr<CProjectSession::EarlierShow> CProjectSession::keepEarlierShow(const CProjectFile::UIState& ui)
{
    try
    {
        auto earlier = std::make_unique<EarlierShow>();
        earlier->file = getProjectFile();
        earlier->openedBackup = getOpenedBackup();
        earlier->modified = CEngine::sharedInstance()->projectModified.load();
        // A show that is what its file holds is read from there again: a copy of a large show
        // costs as much time as a save and as much memory as its file.
        if (!earlier->modified && isInItsFile(earlier->file))
        {
            earlier->inItsFile = true;
            const juce::ScopedLock sl(fileLock);
            earlier->stamp = fileStamp;
            return earlier;
        }
        {
            // Written and read back (putBack) as the show's own file would be.
            const CProjectPaths paths(earlier->file);
            juce::MemoryOutputStream out(earlier->text, false);
            if (!CProjectStore::write(out, *CEngine::sharedInstance(), false, CProjectFile::leadingMembers(ui),
                                      CProjectFile::trailingMembers(ui)))
                return {};
        }
        return earlier;
    }
    catch (...)
    {
        return {};
    }
}

bool CProjectSession::putBack(const EarlierShow* earlier, juce::String& reason)
{
    auto* engine = CEngine::sharedInstance();
    const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    auto weak = self;
    bool fileChanged = false;
    try
    {
        engine->clearAll();
        setProjectFile(earlier != nullptr ? earlier->file : juce::File(),
                       earlier != nullptr ? earlier->openedBackup : juce::File());
        if (earlier == nullptr)
            return true; // the start project: the caller goes on with the next one

        const auto stamp = earlier->inItsFile ? FileStamp::of(earlier->file) : FileStamp();
        // Changed since the open began (written by another program): it no longer holds the show.
        if (earlier->inItsFile && !(stamp == earlier->stamp))
        {
            fileChanged = true;
            throw std::runtime_error("the show's file has changed");
        }
        // What the show that was open could not take was said when it was first loaded.
        const CLoadMessages alreadyTold;
        const CProjectPaths paths(earlier->file);
        CProjectStore store;
        const auto opened = earlier->inItsFile ? CProjectFile::open(store, earlier->file)
                                               : store.open(earlier->text.getData(), earlier->text.getSize());
        if (opened.failed())
            throw std::runtime_error("the show cannot be read again");
        engine->load(store);
        if (afterEngineLoadForTests)
            afterEngineLoadForTests({});
        applyLoaded(store.getOtherMembers(), earlier->file, earlier->openedBackup);
        setFileStamp(earlier->file, stamp);
        // After the UI part, which marks a loaded show saved: unsaved edits stay unsaved.
        if (onMessageThread)
            engine->projectModified = earlier->modified;
        else if (earlier->modified)
            juce::MessageManager::callAsync([weak] {
                if (weak != nullptr)
                    CEngine::sharedInstance()->projectModified = true;
            });
        return true;
    }
    catch (...)
    {
    }

    // The show that was open cannot be put back either: a new project without a file, so that
    // nothing is ever written over that show's file from what is left.
    reason << ". The show that was open could not be put back"
           << (fileChanged ? " (its file " + earlier->file.getFullPathName().quoted() + " has changed since)" : juce::String())
           << "; a new project without a file was opened instead";
    try
    {
        engine->clearAll();
        load(CProjectFile::parseTemplate(), {});
        setProjectFile({});
        // After the UI part, which marks a loaded show saved: this one is in no file.
        if (onMessageThread)
        {
            host.projectFileChanged({});
            engine->projectModified = true;
        }
        else
            juce::MessageManager::callAsync([weak] {
                if (weak == nullptr)
                    return;
                weak->host.projectFileChanged({});
                CEngine::sharedInstance()->projectModified = true;
            });
    }
    catch (...)
    {
        engine->clearAll();
        engine->projectLoading = false; // the load that threw left it raised: the empty show may go out
    }
    return false;
}

bool CProjectSession::load(const juce::var& project, const juce::File& file)
{
    if (!CProjectFile::isAcceptable(project))
        return false;

    ++showGeneration;
    const CProjectPaths paths(file);
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->load(project);
    applyLoaded(project, file);
    setFileStamp({}, {});
    return true;
}

void CProjectSession::applyLoaded(const juce::var& project, const juce::File& file, const juce::File& openedFrom)
{
    {
        const juce::ScopedLock sl(fileLock);
        windowState = project["window"].toString();
        // Before the UI part, which titles the window after them.
        if (file.getFullPathName().isNotEmpty() || openedFrom.getFullPathName().isNotEmpty())
        {
            projectFile = file;
            openedBackup = openedFrom;
        }
    }

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        host.loadUI(project);
    else
    {
        auto weak = self;
        juce::MessageManager::callAsync([weak, project] {
            if (weak != nullptr)
                weak->host.loadUI(project);
        });
    }
}

void CProjectSession::markUnsavedAfterUI()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        CEngine::sharedInstance()->projectModified = true;
        return;
    }
    auto weak = self;
    juce::MessageManager::callAsync([weak] {
        if (weak != nullptr)
            CEngine::sharedInstance()->projectModified = true;
    });
}

void CProjectSession::offerBackupIfNewer()
{
    const auto backup = getBackupFile();
    if (!backup.existsAsFile())
        return;

    const auto current = getProjectFile();
    const auto backupTime = backup.getLastModificationTime().toMilliseconds();
    bool newer;
    if (current.getFullPathName().isEmpty() || !current.existsAsFile())
        newer = backupTime > 0;
    else
        newer = current.getLastModificationTime().toMilliseconds() < backupTime;
    if (!newer)
        return;

    // The answer may come after another show was loaded: the backup then belongs to a show that
    // is gone, and is not restored over the one now open.
    const int generation = showGeneration.load();
    auto weak = self;
    juce::MessageManager::callAsync([weak, backup, current, generation] {
        if (weak == nullptr)
            return;
        const auto when = backup.getLastModificationTime().toString(true, true, true, false);
        CUIDialogService::get().askYesNoAsync(
            "Auto Saved Project Found", "Last modified " + when + ".\nDo you want to load that instead?",
            [weak, backup, current, generation](bool useBackup) {
                if (weak == nullptr)
                    return;
                if (!useBackup)
                {
                    if (current.existsAsFile())
                        current.setLastModificationTime(juce::Time::getCurrentTime());
                    return;
                }
                weak->runOperation([weak, backup, current, generation] {
                    if (weak != nullptr && weak->showGeneration.load() == generation)
                        weak->restoreNow(backup, current);
                });
            });
    });
}

void CProjectSession::restoreNow(const juce::File& backup, const juce::File& file)
{
    waitForWorker(); // a save still queued writes the show it was asked for
    const auto ui = host.collectUIState();
    bool showStays = true;
    const auto loaded = loadFile(backup, file, &ui, &showStays);
    if (loaded.wasOk())
        CEngine::sharedInstance()->projectModified = true; // the restored show is not in its file yet
    else
        CDialogService::get().showMessage("KelvaDMX", loadFailureText(backup, loaded.getErrorMessage())
                                                          + (showStays ? "\nThe show that was open stays open." : ""));
}

// Saving ----------------------------------------------------------------------------------------

bool CProjectSession::saveProject(bool exportOnly, const juce::String& hudText)
{
    return saveOrQueue(exportOnly, hudText, false);
}

bool CProjectSession::exportProject(bool fixturesAndSettingsOnly)
{
    if (fixturesAndSettingsOnly)
        return saveNowOrQueue([this] { return exportFixturesAndSettingsNow(); });
    return saveOrQueue(false, {}, true);
}

bool CProjectSession::saveOrQueue(bool exportOnly, const juce::String& hudText, bool askForFile)
{
    return saveNowOrQueue([this, exportOnly, hudText, askForFile] { return saveNow(exportOnly, hudText, askForFile); });
}

bool CProjectSession::saveNowOrQueue(std::function<bool()> saveOperation)
{
    if (isReplacingShow())
    {
        // Saved once the show being loaded is whole, to the file it then belongs to.
        runOperation([saveOperation] { saveOperation(); });
        return true;
    }
    bool queued;
    {
        const juce::ScopedValueSetter<bool> running(operationRunning, true); // the save dialog is modal
        queued = saveOperation();
    }
    runQueuedOperations();
    return queued;
}

bool CProjectSession::exportFixturesAndSettingsNow()
{
    // Only a part of the show goes into this file: the show stays with its own file, setting,
    // unique ID and unsaved mark, or the next save (or the start after a quit that asked
    // nothing) would keep only the part.
    const auto file = chooseFile(TRANS("Save Project..."), true);
    if (file.getFullPathName().isEmpty())
        return false;
    CSettings::sharedInstance()->setValue("projectFolder", file.getParentDirectory().getFullPathName());
    // The project's own file no longer holds the show once the part replaces it.
    if (file == getProjectFile())
        CEngine::sharedInstance()->projectModified = true;
    // An identity of its own, or the part and the show would share a backup.
    queueSave(file, true, {}, eSaveKind_Copy, juce::Uuid().toString());
    return true;
}

bool CProjectSession::saveNow(bool exportOnly, const juce::String& hudText, bool askForFile)
{
    auto file = getProjectFile();
    if (askForFile || file.getFullPathName().isEmpty() || !file.existsAsFile())
    {
        // A cancelled dialog leaves the project with the file it had.
        file = chooseFile(TRANS("Save Project..."), true);
        if (file.getFullPathName().isEmpty())
            return false;

        // A copy under a new name gets an identity of its own, or two files would share a backup.
        CEngine::sharedInstance()->renewProjectUniqueID();
        setProjectFile(file);
        CSettings::sharedInstance()->setValue("projectFolder", file.getParentDirectory().getFullPathName());
        host.projectFileChanged(file);
    }
    // The show the operator saves is the one to start with, also when it is the stand-in for a
    // start project that could not be loaded.
    CSettings::sharedInstance()->setValue("project", file.getFullPathName());
    save(file, exportOnly, hudText);
    return true;
}

void CProjectSession::save(const juce::File& target, bool exportOnly, const juce::String& hudText, bool isBackup)
{
    queueSave(target, exportOnly, hudText, isBackup ? eSaveKind_Backup : eSaveKind_Project, {});
}

void CProjectSession::queueSave(const juce::File& target, bool exportOnly, const juce::String& hudText, eSaveKind kind,
                                const juce::String& uniqueID)
{
    auto ui = host.collectUIState();
    // A backup is read back as the project it belongs to (restored, or put back after a failed
    // load): its paths are the project's, written absolute so that it also opens on its own. Any
    // other file is read as itself.
    const auto pathsOf = kind == eSaveKind_Backup ? getProjectFile() : target;
    worker.addJob(new SaveJob(*this, target, exportOnly, hudText, ui, kind, uniqueID, pathsOf), true);
}

void CProjectSession::runSave(const juce::File& target, const CProjectFile::UIState& ui, bool exportOnly,
                              const juce::String& hudText, eSaveKind kind, const juce::String& uniqueID,
                              const juce::File& pathsOf)
{
    auto& modified = CEngine::sharedInstance()->projectModified;
    // Counted before the show is read: an edit made while the file is written stays unsaved.
    const auto editsWritten = modified.editCount();
    bool replaced = true;
    auto written = juce::Result::ok();
    try
    {
        if (beforeWriteForTests)
            beforeWriteForTests(target);
        const CProjectPaths paths(pathsOf, kind == eSaveKind_Backup ? CProjectPaths::eStoredPaths_Absolute
                                                                    : CProjectPaths::eStoredPaths_Relative);
        // A backup identical to the last one written is not written again.
        written = CProjectFile::save(target, ui, exportOnly, kind == eSaveKind_Backup ? &replaced : nullptr, uniqueID);
    }
    catch (...)
    {
        // The temporary file is gone with the writer; the target is as it was.
        written = juce::Result::fail(reasonOf(std::current_exception(), "write"));
    }
    lastSaveOK = written.wasOk();
    if (written.wasOk())
    {
        // Only the project's own file holds the show: a backup or a copy leaves it unsaved.
        if (kind == eSaveKind_Project)
        {
            modified.markSavedUpTo(editsWritten);
            setFileStamp(target, FileStamp::of(target));
        }
        if (replaced && hudText.isNotEmpty())
            host.showHUD(hudText);
        return;
    }

    auto weak = self;
    const auto message = "Unable to save the project: " + written.getErrorMessage();
    juce::MessageManager::callAsync([weak, message] {
        if (weak != nullptr)
            CDialogService::get().showMessage("KelvaDMX", message);
    });
}

bool CProjectSession::askToSave()
{
    // A save still queued decides whether anything is unsaved: it may yet fail.
    waitForWorker();
    if (!CEngine::sharedInstance()->projectModified.load())
        return true;

    const int answer = CDialogService::get().askYesNoCancel(TRANS("Kelva DMX"), TRANS("Do you want to save the project?"));
    if (answer == CDialogService::kNo)
        return true;
    if (answer != CDialogService::kYes)
        return false;

    // Going on after a cancelled dialog or a failed write would lose the show.
    if (!saveNow(false, {}, false))
        return false;
    waitForWorker();
    return lastSaveOK.load();
}

void CProjectSession::newProject()
{
    runOperation([this] { newNow(); });
}

void CProjectSession::newNow()
{
    if (!askToSave())
        return;
    load(CProjectFile::parseTemplate(), {});
    setProjectFile({});
    host.projectFileChanged({});
    CEngine::sharedInstance()->projectModified = true;
}

void CProjectSession::quit(std::function<void()> quitApplication)
{
    runOperation([this, quitApplication] {
        if (askToSave())
        {
            // The operator has decided about the unsaved changes: no backup is written behind
            // that decision.
            autoSaveSkippedFor = -1;
            stopTimer();
            quitApplication();
        }
    });
}

// Auto-save -------------------------------------------------------------------------------------

void CProjectSession::autoSave()
{
    // While a show is being replaced the engine may hold half of the next one, and its unique ID
    // may already be the next project's: the backup waits until the operation has finished.
    if (isReplacingShow())
    {
        autoSaveSkippedFor = showGeneration.load();
        return;
    }
    if (!CSettings::sharedInstance()->getBoolValue("autoSave", true))
        return;
    const auto backup = getBackupFile();
    if (backup.getFullPathName().isEmpty())
        return;
    const auto current = getProjectFile();
    if (backup.getFullPathName().equalsIgnoreCase(current.getFullPathName()))
        return;
    if (!CEngine::sharedInstance()->projectModified.load())
        return;
    save(backup, false, "Project Auto Saved", true);
}

void CProjectSession::timerCallback()
{
    autoSave();
}

void CProjectSession::restartAutoSaveTimer()
{
    stopTimer();
    startTimer(kAutoSavePeriodMs);
}

// State -----------------------------------------------------------------------------------------

juce::File CProjectSession::getProjectFile() const
{
    const juce::ScopedLock sl(fileLock);
    return projectFile;
}

void CProjectSession::setFileStamp(const juce::File& file, const FileStamp& stamp)
{
    const juce::ScopedLock sl(fileLock);
    stampedFile = file;
    fileStamp = stamp;
}

bool CProjectSession::isInItsFile(const juce::File& file) const
{
    if (file.getFullPathName().isEmpty())
        return false;
    const auto now = FileStamp::of(file);
    const juce::ScopedLock sl(fileLock);
    return stampedFile == file && now == fileStamp;
}

void CProjectSession::setProjectFile(const juce::File& file, const juce::File& openedFrom)
{
    const juce::ScopedLock sl(fileLock);
    projectFile = file;
    openedBackup = openedFrom;
}

juce::File CProjectSession::getOpenedBackup() const
{
    const juce::ScopedLock sl(fileLock);
    return openedBackup;
}

juce::String CProjectSession::getShowName() const
{
    const juce::ScopedLock sl(fileLock);
    if (projectFile.getFullPathName().isNotEmpty())
        return projectFile.getFileNameWithoutExtension();
    if (openedBackup.getFullPathName().isNotEmpty())
        return openedBackup.getFileNameWithoutExtension() + " (backup)";
    return {};
}

bool CProjectSession::liesInBackupFolder(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;
    // The file itself, through every link: a link elsewhere that names a backup, or a settings
    // folder reached by another path, still leads into the backup folder.
    auto real = file;
    if (auto* resolved = ::realpath(file.getFullPathName().toRawUTF8(), nullptr))
    {
        real = juce::File(juce::String::fromUTF8(resolved));
        std::free(resolved);
    }
    struct stat folder {}, backups {};
    return ::stat(real.getParentDirectory().getFullPathName().toRawUTF8(), &folder) == 0
           && ::stat(CSettings::sharedInstance()->projectBackUpFolder().getFullPathName().toRawUTF8(), &backups) == 0
           && folder.st_dev == backups.st_dev && folder.st_ino == backups.st_ino;
}

juce::String CProjectSession::getWindowState() const
{
    const juce::ScopedLock sl(fileLock);
    return windowState;
}

juce::File CProjectSession::getBackupFile() const
{
    return CProjectFile::backupFileFor(CSettings::sharedInstance()->projectBackUpFolder(),
                                       CEngine::sharedInstance()->getProjectUniqueID());
}

bool CProjectSession::waitForWorker(int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (worker.getNumJobs() > 0)
    {
        if (timeoutMs >= 0 && (int) (juce::Time::getMillisecondCounter() - start) >= timeoutMs)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}
