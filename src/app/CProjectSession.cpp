#include "app/CProjectSession.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CLoadMessages.h"
#include "core/CProjectStore.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "platform/SettingsFolder.h"

class CProjectSession::OpenJob : public juce::ThreadPoolJob
{
public:
    OpenJob(CProjectSession& s, const juce::File& f) : juce::ThreadPoolJob("open"), session(s), file(f) {}

    JobStatus runJob() override
    {
        session.host.showHUD("Loading project " + file.getFileName());
        session.load(file);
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
};

class CProjectSession::SaveJob : public juce::ThreadPoolJob
{
public:
    SaveJob(CProjectSession& s, const juce::File& f, bool exportFlag, const juce::String& hud,
            const CProjectFile::UIState& state, eSaveKind k, const juce::String& id)
        : juce::ThreadPoolJob("save"), session(s), target(f), exportOnly(exportFlag), hudText(hud), ui(state),
          kind(k), uniqueID(id)
    {
    }

    JobStatus runJob() override
    {
        session.runSave(target, ui, exportOnly, hudText, kind, uniqueID);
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

void CProjectSession::startProjectNow(const juce::File& commandLineFile)
{
    juce::File start;
    if (commandLineFile.getFullPathName().isNotEmpty() && commandLineFile.existsAsFile())
        start = commandLineFile;
    else
    {
        const auto setting = CSettings::sharedInstance()->getValue("project");
        if (setting.isNotEmpty() && juce::File::isAbsolutePath(setting))
            start = juce::File(setting);
    }

    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    if (!start.existsAsFile())
    {
        start = defaultFile;
        writeDefaultProjectIfMissing(defaultFile);
    }

    // Nothing is being written yet: what an interrupted save left beside the project or its
    // backups (a kill, a power cut) can go.
    CUtil::removeStaleTemporaryFiles(start.getParentDirectory(), ".dmx");
    CUtil::removeStaleTemporaryFiles(CSettings::sharedInstance()->projectBackUpFolder(), ".dmx");

    if (load(start))
        return;

    // A start project that cannot be loaded (the message says so) is left as it is on disk, and
    // the console starts as on a first start, with the default project, so it is usable at once.
    // Nothing of that show is ever written over the damaged file: the default project is a file
    // of its own, and the setting "project" follows it.
    if (start != defaultFile)
    {
        writeDefaultProjectIfMissing(defaultFile);
        if (load(defaultFile))
            return;
    }

    // The default project itself is the damaged one: the template, with no file, so a save asks
    // where to write it. The setting "project" is left as it was: the next start reports the
    // damaged file again rather than forget it.
    load(CProjectFile::parseTemplate(), {});
    setProjectFile({});
    host.projectFileChanged({});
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
    if (!askToSave())
        return;

    juce::File toOpen;
    bool dialogShown = false;
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        toOpen = file;
    else
    {
        toOpen = chooseFile(TRANS("Open Project..."), false);
        if (toOpen.getFullPathName().isEmpty())
            return;
        dialogShown = true;
    }

    if (!toOpen.existsAsFile())
        return;
    if (dialogShown)
        CSettings::sharedInstance()->setValue("projectFolder", toOpen.getParentDirectory().getFullPathName());
    ++opensPending;
    worker.addJob(new OpenJob(*this, toOpen), true);
}

juce::File CProjectSession::chooseFile(const juce::String& title, bool forSaving)
{
    auto* settings = CSettings::sharedInstance();
    juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto stored = settings->getValue("projectFolder");
    if (stored.isNotEmpty() && juce::File::isAbsolutePath(stored))
        folder = juce::File(stored);

    auto chosen = CDialogService::get().chooseFile(title, folder, "*.dmx", forSaving);
    if (chosen.getFullPathName().isEmpty())
        return {};
    if (!chosen.hasFileExtension(".dmx") && chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(".dmx");
    return chosen;
}

bool CProjectSession::load(const juce::File& file)
{
    const bool accepted = loadFile(file, file);
    if (accepted)
        CSettings::sharedInstance()->setValue("project", file.getFullPathName());
    else
    {
        auto weak = self;
        juce::MessageManager::callAsync([weak] {
            if (weak != nullptr)
                CDialogService::get().showMessage("KelvaDMX", "Unable to load this project.");
        });
    }

    offerBackupIfNewer();

    auto weak = self;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        restartAutoSaveTimer();
    else
        juce::MessageManager::callAsync([weak] {
            if (weak != nullptr)
                weak->restartAutoSaveTimer();
        });
    return accepted;
}

bool CProjectSession::loadFile(const juce::File& from, const juce::File& file)
{
    // The store reads the file once and builds the show straight from it; its bytes are gone
    // once the show is built.
    CProjectStore store;
    if (CProjectFile::open(store, from).failed())
        return false;
    ++showGeneration;
    CLoadMessages messages; // shown after the show they speak of is whole
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->load(store);
    applyLoaded(store.getOtherMembers(), file);
    messages.post();
    return true;
}

bool CProjectSession::load(const juce::var& project, const juce::File& file)
{
    if (!CProjectFile::isAcceptable(project))
        return false;

    ++showGeneration;
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->load(project);
    applyLoaded(project, file);
    return true;
}

void CProjectSession::applyLoaded(const juce::var& project, const juce::File& file)
{
    {
        const juce::ScopedLock sl(fileLock);
        windowState = project["window"].toString();
        if (file.getFullPathName().isNotEmpty())
            projectFile = file;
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
    if (loadFile(backup, file))
        CEngine::sharedInstance()->projectModified = true; // the restored show is not in its file yet
    else
        CDialogService::get().showMessage("KelvaDMX", "Unable to load this project.");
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
        auto* settings = CSettings::sharedInstance();
        settings->setValue("project", file.getFullPathName());
        settings->setValue("projectFolder", file.getParentDirectory().getFullPathName());
        host.projectFileChanged(file);
    }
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
    worker.addJob(new SaveJob(*this, target, exportOnly, hudText, ui, kind, uniqueID), true);
}

void CProjectSession::runSave(const juce::File& target, const CProjectFile::UIState& ui, bool exportOnly,
                              const juce::String& hudText, eSaveKind kind, const juce::String& uniqueID)
{
    auto& modified = CEngine::sharedInstance()->projectModified;
    // Counted before the show is read: an edit made while the file is written stays unsaved.
    const auto editsWritten = modified.editCount();
    bool replaced = true;
    // A backup identical to the last one written is not written again.
    const auto written = CProjectFile::save(target, ui, exportOnly, kind == eSaveKind_Backup ? &replaced : nullptr,
                                            uniqueID);
    lastSaveOK = written.wasOk();
    if (written.wasOk())
    {
        // Only the project's own file holds the show: a backup or a copy leaves it unsaved.
        if (kind == eSaveKind_Project)
            modified.markSavedUpTo(editsWritten);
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

void CProjectSession::setProjectFile(const juce::File& file)
{
    const juce::ScopedLock sl(fileLock);
    projectFile = file;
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
