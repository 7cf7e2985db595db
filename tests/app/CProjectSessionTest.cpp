#include "app/CProjectSession.h"

#include "ScriptedDialogs.h"
#include "core/CEngine.h"
#include "core/CLoadMessages.h"
#include "core/CProjectPaths.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "platform/SettingsFolder.h"
#include "playback/CSequence.h"
#include "support/FifoWatch.h"
#include "support/AddressSpaceLimit.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <sys/resource.h>

namespace
{
/** The window side of a session, without a window: it records what the session asks of it. */
class RecordingHost : public CProjectHost
{
public:
    CProjectFile::UIState collectUIState() override
    {
        CProjectFile::UIState ui;
        ui.window = "1 2 1160 810";
        auto* ws = new juce::DynamicObject();
        ws->setProperty("name", workspaceName);
        ui.workspaces.add(juce::var(ws));
        return ui;
    }
    void loadUI(const juce::var& project) override
    {
        EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
        loaded.add(project["workspace"][0]["name"].toString());
        CEngine::sharedInstance()->projectModified = false;
    }
    void showHUD(const juce::String& text) override
    {
        const juce::ScopedLock sl(lock);
        huds.add(text);
    }
    void hideHUD() override {}
    void projectFileChanged(const juce::File& file) override { titles.add(file.getFileName()); }

    juce::StringArray hudTexts()
    {
        const juce::ScopedLock sl(lock);
        return huds;
    }

    juce::String workspaceName = "saved";
    juce::StringArray loaded, titles;
    /** Held by a test, it stops an open job at its first step (the HUD text), before the show is
        touched: the open is then under way for as long as the test wants. */
    juce::CriticalSection lock;

private:
    juce::StringArray huds;
};

/** Yes/No boxes that wait until the test answers them, as an operator takes his time. */
class HeldAnswers : public AppScriptedDialogs
{
public:
    void askYesNoAsync(const juce::String& title, const juce::String& message, std::function<void(bool)> onResult) override
    {
        asked.add(title + " | " + message);
        held.push_back(std::move(onResult));
    }
    std::vector<std::function<void(bool)>> held;
};

/** Holds a lock from another thread until released or for at most the given time. */
class LockHolder
{
public:
    LockHolder(const juce::CriticalSection& lockToHold, int maxMs)
        : thread([this, &lockToHold, maxMs] {
              const juce::ScopedLock sl(lockToHold);
              taken.signal();
              release.wait(maxMs);
          })
    {
        taken.wait();
    }
    ~LockHolder()
    {
        release.signal();
        thread.join();
    }

private:
    juce::WaitableEvent taken, release;
    std::thread thread;
};

/** While it lives, no file of this process can grow beyond a few bytes, so every save fails the
    way a full disk makes it fail (the write is refused, the process goes on). Works for root too. */
class ScopedWritesFail
{
public:
    ScopedWritesFail()
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedWritesFail()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

/** The start of a 16-bit mono WAV at 44.1 kHz: the RIFF header claiming `riffSize` bytes, and the
    format chunk. */
void writeWavStart(juce::MemoryOutputStream& wav, int riffSize)
{
    wav.write("RIFF", 4);
    wav.writeInt(riffSize);
    wav.write("WAVEfmt ", 8);
    wav.writeInt(16);
    wav.writeShort(1);
    wav.writeShort(1);
    wav.writeInt(44100);
    wav.writeInt(88200);
    wav.writeShort(2);
    wav.writeShort(16);
}

/** The message of a project that could not be loaded, as the operator reads it (without its title). */
juce::String loadFailure(const juce::File& file, const juce::String& reason,
                         const juce::String& after = "The show that was open stays open.")
{
    return "KelvaDMX | Unable to load the project " + file.getFullPathName().quoted() + ".\n" + reason + "."
           + (after.isEmpty() ? juce::String() : "\n" + after);
}

/** The part of a start message about one file that could not be loaded. */
juce::String startFailure(const juce::File& file, const juce::String& reason)
{
    return "Unable to load the project " + file.getFullPathName().quoted() + ".\n" + reason + ".";
}

juce::String projectText(const juce::String& workspace, const juce::String& uniqueID = {}, int version = 198145)
{
    juce::String id = uniqueID.isEmpty() ? juce::String() : ", \"projectUniqueID\": \"" + uniqueID + "\"";
    return "{\"cookie\": \"kelvadmx\", \"version\": " + juce::String(version) + ", \"master\": 0.5" + id
           + ", \"workspace\": [{\"name\": \"" + workspace + "\"}]}";
}
}

class CProjectSessionTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("session");
        folder.createDirectory();
        auto* settings = CSettings::sharedInstance();
        for (auto key : { "project", "projectFolder", "autoSave" })
            settings->removeValue(key);
        SettingsFolder::get().getChildFile("default.dmx").deleteFile();
        CSettings::sharedInstance()->projectBackUpFolder().deleteRecursively();
        engine->clearAll();
        engine->projectModified = false;
        session = std::make_unique<CProjectSession>(host);
    }

    void TearDown() override
    {
        session.reset();
        pump(); // posted work of this test finds its session gone
        folder.deleteRecursively();
    }

    juce::File write(const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile(name);
        f.replaceWithText(text);
        return f;
    }

    /** Opens a file through the worker and waits for its UI part. */
    void open(const juce::File& f)
    {
        const int before = host.loaded.size();
        session->openProject(f);
        ASSERT_TRUE(session->waitForWorker(5000));
        pumpUntil([&] { return host.loaded.size() > before; });
        pump();
    }

    CEngine* engine = CEngine::sharedInstance();
    RecordingHost host;
    AppScriptedDialogs dialogs;
    juce::File folder;
    std::unique_ptr<CProjectSession> session;
};

TEST_F(CProjectSessionTest, FirstStartWritesTheDefaultProjectFromTheTemplateAndLoadsIt)
{
    session->loadStartProject({});
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    ASSERT_TRUE(defaultFile.existsAsFile());
    EXPECT_EQ(defaultFile.loadFileAsString(), CProjectFile::getTemplateText());
    // Strict JSON, so that other tools read it too (juce::JSON would take a trailing comma).
    simdjson::dom::parser strict;
    EXPECT_EQ(strict.parse(simdjson::padded_string(defaultFile.loadFileAsString().toStdString())).error(), simdjson::SUCCESS);
    EXPECT_EQ(host.loaded, juce::StringArray("workspace")); // applied at once, on the message thread
    EXPECT_EQ(session->getProjectFile(), defaultFile);
    EXPECT_EQ(session->getWindowState(), "140 45 1160 850");
    EXPECT_NE(engine->profiles.get(1).get(), nullptr);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), defaultFile.getFullPathName());
}

TEST_F(CProjectSessionTest, StartProjectIsTheCommandLineFileElseTheSettingElseTheDefault)
{
    auto* settings = CSettings::sharedInstance();
    const auto fromSetting = write("setting.dmx", projectText("from setting"));
    const auto fromCommandLine = write("cmd.dmx", projectText("from command line"));
    settings->setValue("project", fromSetting.getFullPathName());

    session->loadStartProject(fromCommandLine);
    EXPECT_EQ(settings->getValue("project"), fromCommandLine.getFullPathName());
    settings->setValue("project", fromSetting.getFullPathName());
    session->loadStartProject({});
    EXPECT_EQ(host.loaded, juce::StringArray({ "from command line", "from setting" }));
    pump();
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A command-line file that cannot be opened is named with the reason; the last show opens.
    const auto loop = folder.getChildFile("loop.dmx");
    ASSERT_TRUE(loop.createSymbolicLink(folder.getChildFile("loop2.dmx"), true));
    ASSERT_TRUE(folder.getChildFile("loop2.dmx").createSymbolicLink(loop, true));
    struct Case { juce::File file; const char* reason; };
    const Case cases[] = {
        { folder.getChildFile("missing.dmx"), "There is no such file" },
        { folder, "It is a folder, not a project file" },
        { loop, "Its symbolic links form a loop" },
        { fromCommandLine.getChildFile("show.dmx"), "A part of its path is not a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        dialogs.messages.clear();
        host.loaded.clear();
        session->loadStartProject(c.file);
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
        EXPECT_EQ(dialogs.messages, juce::StringArray("KelvaDMX | " + startFailure(c.file, c.reason) + "\n\nThe project "
                                                      + fromSetting.getFullPathName().quoted() + " opened instead."));
        EXPECT_EQ(host.loaded, juce::StringArray("from setting"));
        EXPECT_EQ(settings->getValue("project"), fromSetting.getFullPathName());
    }
}

TEST_F(CProjectSessionTest, AStartProjectOnADriveNotYetMountedStaysTheSettingUntilAnotherIsOpenedOrSaved)
{
    auto* settings = CSettings::sharedInstance();
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    const auto show = folder.getChildFile("drive").getChildFile("show.dmx");
    settings->setValue("project", show.getFullPathName());

    // Every start without the drive reports the show and opens the default project in its place.
    for (int start = 0; start < 2; ++start)
    {
        dialogs.messages.clear();
        session->loadStartProject({});
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
        EXPECT_EQ(dialogs.messages,
                  juce::StringArray("KelvaDMX | " + startFailure(show, "There is no such file") + "\n\nThe project "
                                    + defaultFile.getFullPathName().quoted() + " opened instead. The next start tries "
                                    + show.getFullPathName().quoted() + " again."));
        EXPECT_EQ(session->getProjectFile(), defaultFile);
        EXPECT_EQ(settings->getValue("project"), show.getFullPathName());
    }

    // The drive is there: the show opens again.
    ASSERT_TRUE(show.getParentDirectory().createDirectory());
    ASSERT_TRUE(show.replaceWithText(projectText("show")));
    host.loaded.clear();
    session->loadStartProject({});
    EXPECT_EQ(host.loaded, juce::StringArray("show"));

    // Opening another show, or saving the stand-in, makes that the start project.
    const auto other = write("other.dmx", projectText("other"));
    ASSERT_TRUE(show.deleteFile());
    for (bool byOpening : { true, false })
    {
        SCOPED_TRACE(byOpening ? "opened" : "saved");
        settings->setValue("project", show.getFullPathName());
        session->loadStartProject({});
        if (byOpening)
            open(other);
        else
        {
            engine->setMasterDimmer(0.25f, nullptr);
            ASSERT_TRUE(session->saveProject(false, {}));
            ASSERT_TRUE(session->waitForWorker(5000));
        }
        EXPECT_EQ(settings->getValue("project"), (byOpening ? other : defaultFile).getFullPathName());
    }
}

TEST_F(CProjectSessionTest, ACommandLinePathIsTakenFromTheWorkingDirectory)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    struct Case { const char* argument; juce::File expected; };
    const Case cases[] = {
        { "show.dmx", folder.getChildFile("show.dmx") },
        { "shows/show.dmx", folder.getChildFile("shows").getChildFile("show.dmx") },
        { "../show.dmx", folder.getParentDirectory().getChildFile("show.dmx") },
        { "./show.dmx", folder.getChildFile("show.dmx") },
        { "/srv/shows/show.dmx", juce::File("/srv/shows/show.dmx") },
        { "~/show.dmx", home.getChildFile("show.dmx") },
        { "", juce::File() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProjectSession::fileFromCommandLine(c.argument, folder), c.expected) << c.argument;
}

TEST_F(CProjectSessionTest, AStartProjectThatCannotBeLoadedIsReportedLeftAsItIsAndTheConsoleStartsAsOnAFirstStart)
{
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    const juce::String damagedText = "{\"cookie\": \"kelvadmx\", \"version\": 198145, \"fixtures\": {\"1\": ";
    const auto damaged = write("show.dmx", damagedText);
    const auto unreadable = [&] { return damaged.loadFileAsString() == damagedText; };

    // Named by the setting, or handed over on the command line.
    for (bool fromCommandLine : { false, true })
    {
        SCOPED_TRACE(fromCommandLine ? "command line" : "setting");
        dialogs.messages.clear();
        host.loaded.clear();
        defaultFile.deleteFile();
        CSettings::sharedInstance()->setValue("project", fromCommandLine ? juce::String() : damaged.getFullPathName());
        session->loadStartProject(fromCommandLine ? damaged : juce::File());
        pumpUntil([&] { return dialogs.messages.size() > 0; });
        EXPECT_EQ(dialogs.messages,
                  juce::StringArray("KelvaDMX | " + startFailure(damaged, "The file is not a JSON object")
                                    + "\n\nThe project " + defaultFile.getFullPathName().quoted() + " opened instead."
                                    + (fromCommandLine ? juce::String()
                                                       : " The next start tries " + damaged.getFullPathName().quoted()
                                                             + " again.")));

        // As a first start: the default project, written from the template, is the project; the
        // setting keeps naming the damaged show until another is saved.
        EXPECT_EQ(host.loaded, juce::StringArray("workspace"));
        ASSERT_EQ(defaultFile.loadFileAsString(), CProjectFile::getTemplateText());
        EXPECT_EQ(session->getProjectFile(), defaultFile);
        EXPECT_EQ(CSettings::sharedInstance()->getValue("project"),
                  fromCommandLine ? juce::String() : damaged.getFullPathName());
        EXPECT_NE(engine->profiles.get(1).get(), nullptr);

        // Saves and backups of that show go elsewhere: the damaged file stays as it was.
        engine->setMasterDimmer(0.25f, nullptr);
        session->autoSave();
        ASSERT_TRUE(session->waitForWorker(5000));
        EXPECT_TRUE(session->getBackupFile().existsAsFile());
        ASSERT_TRUE(session->saveProject(false, {}));
        ASSERT_TRUE(session->waitForWorker(5000));
        EXPECT_EQ((double) juce::JSON::parse(defaultFile)["master"], 0.25);
        EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), defaultFile.getFullPathName());
        EXPECT_TRUE(unreadable());
    }

    // The default project itself cannot be loaded: the template, with no file, so a save asks
    // where to go and never writes over it.
    CSettings::sharedInstance()->removeValue("project");
    defaultFile.replaceWithText(damagedText);
    dialogs.messages.clear();
    host.loaded.clear();
    host.titles.clear();
    session->loadStartProject({});
    pumpUntil([&] { return dialogs.messages.size() > 0; });
    EXPECT_EQ(dialogs.messages,
              juce::StringArray("KelvaDMX | " + startFailure(defaultFile, "The file is not a JSON object")
                                + "\n\nA new project without a file opened instead."));
    EXPECT_EQ(host.loaded, juce::StringArray("workspace"));
    EXPECT_EQ(session->getProjectFile(), juce::File());
    EXPECT_EQ(host.titles, juce::StringArray(""));
    engine->setMasterDimmer(0.5f, nullptr);
    session->autoSave();
    const auto saved = folder.getChildFile("saved.dmx");
    dialogs.files = { saved };
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_TRUE(dialogs.asked.contains("Save Project... | *.dmx | save"));
    EXPECT_EQ((double) juce::JSON::parse(saved)["master"], 0.5);
    EXPECT_EQ(defaultFile.loadFileAsString(), damagedText);
    EXPECT_TRUE(unreadable());
}

TEST_F(CProjectSessionTest, ARefusedFileChangesNothingAndIsReported)
{
    open(write("a.dmx", projectText("a")));
    EXPECT_EQ(engine->masterDimmer.load(), 0.5f);

    const auto newer = write("newer.dmx", projectText("newer", {}, 198146));
    session->openProject(newer);
    ASSERT_TRUE(session->waitForWorker(5000));
    pumpUntil([&] { return dialogs.messages.size() > 0; });
    EXPECT_EQ(dialogs.messages,
              juce::StringArray(loadFailure(newer, "Not a project of this console, or one of a newer version")));
    EXPECT_EQ(host.loaded, juce::StringArray("a"));
    EXPECT_EQ(session->getProjectFile().getFileName(), "a.dmx");
    EXPECT_TRUE(host.hudTexts().contains("Loading project newer.dmx"));
}

TEST_F(CProjectSessionTest, AudioFilesAProjectNamesThatCannotBePlayedAreReportedOnceAfterTheLoad)
{
    // A WAV whose 'bext' chunk claims 0xFFFFFFFF bytes before its samples (refused), a file that
    // is not there, and a WAV that plays. Two sequences name the refused WAV: one message for it.
    juce::MemoryOutputStream wav;
    writeWavStart(wav, 4 + 24 + 8 + 64 + 8 + 4);
    wav.write("bext", 4);
    wav.writeInt(-1);
    wav.writeRepeatedByte(0, 64);
    wav.write("data", 4);
    wav.writeInt(4);
    wav.writeInt(0);
    const auto refused = folder.getChildFile("bext.wav");
    ASSERT_TRUE(refused.replaceWithData(wav.getData(), wav.getDataSize()));
    juce::MemoryOutputStream good;
    good.write(wav.getData(), 36);
    good.write("data", 4);
    good.writeInt(4);
    good.writeInt(0);
    ASSERT_TRUE(folder.getChildFile("good.wav").replaceWithData(good.getData(), good.getDataSize()));

    CSettings::sharedInstance()->setValue("projectFolder", folder.getFullPathName());
    const auto text = projectText("with audio").dropLastCharacters(1)
                      + ", \"sequences\": {\"1\": {\"name\": \"A\", \"audioFile\": \"bext.wav\"},"
                        " \"2\": {\"name\": \"B\", \"audioFile\": \"gone.wav\"},"
                        " \"3\": {\"name\": \"C\", \"audioFile\": \"bext.wav\"},"
                        " \"4\": {\"name\": \"D\", \"audioFile\": \"good.wav\"}}}";
    open(write("audio.dmx", text));
    ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() >= 1; }));
    pump();

    // The rest of the show loaded, each file keeps its place in the project, and the operator
    // reads which files were refused and why.
    EXPECT_EQ(host.loaded, juce::StringArray("with audio"));
    ASSERT_EQ(engine->getSequences().size(), 4);
    EXPECT_EQ(engine->sequences.get(4)->getAudioFile(), folder.getChildFile("good.wav"));
    for (int id : { 1, 2, 3 })
        EXPECT_EQ(engine->sequences.get(id)->getAudioFile(), juce::File()) << id;
    const CProjectPaths savedAsTheProject(session->getProjectFile());
    EXPECT_EQ(engine->sequences.get(1)->save()["audioFile"].toString(), "bext.wav");
    EXPECT_EQ(engine->sequences.get(2)->save()["audioFile"].toString(), "gone.wav");
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.joinIntoString("\n");
    const auto lines = juce::StringArray::fromLines(dialogs.messages[0]);
    ASSERT_EQ(lines.size(), 5) << dialogs.messages[0];
    EXPECT_EQ(lines[0], "KelvaDMX | 2 audio files of this project cannot be played:");
    EXPECT_TRUE(lines[1].startsWith("The audio file \"" + refused.getFullPathName() + "\" cannot be played: ")) << lines[1];
    EXPECT_EQ(lines[2], "The audio file \"" + folder.getChildFile("gone.wav").getFullPathName()
                            + "\" cannot be played: it does not exist.");
    EXPECT_TRUE(lines[4].startsWith("Their paths stay in the project")) << lines[4];
    CSettings::sharedInstance()->removeValue("projectFolder");
}

TEST_F(CProjectSessionTest, APipeAsTheProjectIsRefusedAndTheQueueGoesOn)
{
    open(write("a.dmx", projectText("a")));
    FifoWatch pipe(folder.getChildFile("pipe.dmx"));
    ASSERT_TRUE(pipe.wasMade());

    // Handed over by a second launch: refused on the worker, and the save queued behind it runs.
    session->openProject(pipe.file());
    engine->setMasterDimmer(0.25f, nullptr);
    ASSERT_TRUE(session->saveProject(false, "Project Saved"));
    // (Patient enough for the watch to release an open that waits, which then fails below.)
    ASSERT_TRUE(session->waitForWorker(2 * kPatientWaitMs));
    EXPECT_FALSE(pipe.hadToRelease());
    pumpUntil([&] { return dialogs.messages.size() > 0; });
    EXPECT_EQ(dialogs.messages, juce::StringArray(loadFailure(pipe.file(), "It is not a regular file")));
    EXPECT_EQ(session->getProjectFile().getFileName(), "a.dmx");
    EXPECT_TRUE(pumpUntil([&] { return !engine->projectModified.load(); }));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ((double) juce::JSON::parse(folder.getChildFile("a.dmx"))["master"], 0.25);

    // As the start project, named on the command line.
    session->loadStartProject(pipe.file());
    ASSERT_TRUE(session->waitForWorker(2 * kPatientWaitMs));
    EXPECT_FALSE(pipe.hadToRelease());
}

TEST_F(CProjectSessionTest, AFileNestedTooDeeplyIsRefusedAndTheOpenShowStays)
{
    // What a second launch hands over, or File > Open picks: the reader would recurse once per
    // level on the worker's stack.
    open(write("a.dmx", projectText("a")));
    const int levels = 100000;
    const auto deep = juce::String::repeatedString("[", levels) + juce::String::repeatedString("]", levels);
    const juce::File files[] = {
        write("deep.dmx", "{\"cookie\": \"kelvadmx\", \"version\": 198145, \"other\": " + deep + "}"),
        write("deep-lenient.dmx", "{\"cookie\": \"kelvadmx\", \"version\": 198145, \"other\": " + deep + ",}"),
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        dialogs.messages.clear();
        session->openProject(file);
        ASSERT_TRUE(session->waitForWorker(10000));
        pumpUntil([&] { return dialogs.messages.size() > 0; });
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].startsWith(loadFailure(file, "").upToFirstOccurrenceOf("\n", true, false)));
        EXPECT_TRUE(dialogs.messages[0].endsWith(".\nThe show that was open stays open."));
        EXPECT_EQ(host.loaded, juce::StringArray("a"));
        EXPECT_EQ(session->getProjectFile().getFileName(), "a.dmx");
        EXPECT_EQ(engine->masterDimmer.load(), 0.5f);
    }
}

TEST_F(CProjectSessionTest, SaveWritesAtomicallyAndAFailedSaveKeepsTheOldFileAndTheUnsavedMark)
{
    const auto file = write("show.dmx", projectText("show"));
    open(file);
    engine->setMasterDimmer(0.25f, nullptr);
    ASSERT_TRUE(session->saveProject(false, "Project Saved"));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_FALSE(engine->projectModified.load());
    EXPECT_TRUE(host.hudTexts().contains("Project Saved"));
    const auto saved = juce::JSON::parse(file);
    EXPECT_EQ((double) saved["master"], 0.25);
    EXPECT_EQ(saved["workspace"][0]["name"].toString(), "saved");
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 1); // no temporary left

    // What was saved opens to the same show: saving it again gives the same bytes.
    const auto firstSave = file.loadFileAsString();
    open(file);
    EXPECT_EQ(engine->masterDimmer.load(), 0.25f);
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(file.loadFileAsString(), firstSave);

    // A write that fails: the old file stays whole, the show stays unsaved, no HUD.
    const auto before = file.loadFileAsString();
    engine->setMasterDimmer(0.75f, nullptr);
    {
        ScopedWritesFail full;
        ASSERT_TRUE(session->saveProject(false, "Project Saved again"));
        ASSERT_TRUE(session->waitForWorker(5000));
    }
    EXPECT_EQ(file.loadFileAsString(), before);
    EXPECT_TRUE(engine->projectModified.load());
    EXPECT_FALSE(session->lastSaveSucceeded());
    EXPECT_FALSE(host.hudTexts().contains("Project Saved again"));
    pumpUntil([&] { return dialogs.messages.size() > 0; });
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("KelvaDMX | Unable to save the project"));
}

TEST_F(CProjectSessionTest, TheSavePromptGoesOnOnlyWhenNothingIsLost)
{
    // No file yet: "Yes" asks for one.
    session->newProject();
    ASSERT_TRUE(engine->projectModified.load());

    struct Case { int answer; juce::File chosen; bool writable; bool goesOn; };
    const auto target = folder.getChildFile("prompted");
    const Case cases[] = {
        { CDialogService::kCancel, {}, true, false },
        { CDialogService::kNo, {}, true, true },
        { CDialogService::kYes, {}, true, false },      // save dialog cancelled
        { CDialogService::kYes, target, false, false }, // the write fails
        { CDialogService::kYes, target, true, true },
    };
    for (const auto& c : cases)
    {
        engine->projectModified = false;
        session->newProject(); // no file, so "Yes" asks for one
        dialogs.files.clear();
        dialogs.yesNoCancelAnswers = { c.answer };
        if (c.chosen != juce::File())
            dialogs.files = { c.chosen };
        engine->projectModified = true;
        std::unique_ptr<ScopedWritesFail> full;
        if (!c.writable)
            full = std::make_unique<ScopedWritesFail>();
        EXPECT_EQ(session->askToSave(), c.goesOn) << c.answer << " " << c.chosen.getFullPathName();
    }
    EXPECT_TRUE(dialogs.asked.contains("Kelva DMX | Do you want to save the project?"));
    EXPECT_TRUE(folder.getChildFile("prompted.dmx").existsAsFile()); // ".dmx" added
    EXPECT_FALSE(engine->projectModified.load());

    // Nothing unsaved: no question.
    dialogs.asked.clear();
    EXPECT_TRUE(session->askToSave());
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(CProjectSessionTest, ExportAlwaysAsksAndTheFullCopyBecomesTheProjectUnderItsOwnIdentity)
{
    const juce::String id = "0123456789abcdef0123456789abcdef";
    const auto original = write("original.dmx", projectText("orig", id));
    open(original);
    ASSERT_EQ(engine->getProjectUniqueID(), id);

    const auto copy = folder.getChildFile("copy.dmx");
    dialogs.files = { copy };
    ASSERT_TRUE(session->exportProject(false));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_TRUE(dialogs.asked.contains("Save Project... | *.dmx | save"));

    const auto written = juce::JSON::parse(copy);
    EXPECT_NE(written["projectUniqueID"].toString(), id);
    EXPECT_EQ(written["projectUniqueID"].toString(), engine->getProjectUniqueID());
    EXPECT_TRUE(written.hasProperty("cuelists"));
    EXPECT_TRUE(written.hasProperty("fixtures"));
    EXPECT_EQ(session->getProjectFile(), copy);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), copy.getFullPathName());
    EXPECT_FALSE(engine->projectModified.load());
    EXPECT_EQ(juce::JSON::parse(original)["projectUniqueID"].toString(), id);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("projectFolder"), folder.getFullPathName());
    EXPECT_EQ(host.titles.joinIntoString(","), "copy.dmx");

    // Cancelled: nothing is written and the project keeps its file, so Save writes there.
    for (bool part : { false, true })
    {
        dialogs.files.clear();
        const auto copyText = copy.loadFileAsString();
        EXPECT_FALSE(session->exportProject(part));
        ASSERT_TRUE(session->waitForWorker(5000));
        EXPECT_EQ(session->getProjectFile(), copy);
        EXPECT_EQ(copy.loadFileAsString(), copyText);
        EXPECT_EQ(host.titles.joinIntoString(","), "copy.dmx");
    }
    engine->setMasterDimmer(0.125f, nullptr);
    const int asked = dialogs.asked.size();
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(dialogs.asked.size(), asked);
    EXPECT_EQ((double) juce::JSON::parse(copy)["master"], 0.125);
}

TEST_F(CProjectSessionTest, ExportingOnlyFixturesAndSettingsWritesThePartAndLeavesTheProjectAsItWas)
{
    const juce::String id = "0123456789abcdef0123456789abcdef";
    const auto original = write("original.dmx", projectText("orig", id));
    open(original);
    ASSERT_EQ(CSettings::sharedInstance()->getValue("project"), original.getFullPathName());
    engine->setMasterDimmer(0.25f, nullptr); // an edit not saved yet
    ASSERT_TRUE(engine->projectModified.load());
    const auto originalText = original.loadFileAsString();

    const auto part = folder.getChildFile("sub").getChildFile("part.dmx");
    part.getParentDirectory().createDirectory();
    dialogs.files = { part };
    ASSERT_TRUE(session->exportProject(true));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_TRUE(dialogs.asked.contains("Save Project... | *.dmx | save"));

    // The part: fixtures and settings, under an identity of its own (it must not share the
    // show's backup).
    ASSERT_TRUE(session->lastSaveSucceeded());
    const auto written = juce::JSON::parse(part);
    EXPECT_TRUE(written.hasProperty("fixtures"));
    EXPECT_FALSE(written.hasProperty("cuelists"));
    EXPECT_TRUE(CProjectFile::isValidUniqueID(written["projectUniqueID"].toString()));
    EXPECT_NE(written["projectUniqueID"].toString(), id);

    // The project: its file, setting, identity, window title and unsaved mark as they were, so
    // quitting still asks, and Save writes the whole show to its own file.
    EXPECT_EQ(session->getProjectFile(), original);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), original.getFullPathName());
    EXPECT_EQ(engine->getProjectUniqueID(), id);
    EXPECT_TRUE(engine->projectModified.load());
    EXPECT_TRUE(host.titles.isEmpty());
    EXPECT_EQ(original.loadFileAsString(), originalText);
    EXPECT_EQ(session->getBackupFile().getFileName(), id + ".dmx");

    dialogs.yesNoCancelAnswers = { CDialogService::kYes };
    const int asked = dialogs.asked.size();
    EXPECT_TRUE(session->askToSave());
    EXPECT_EQ(dialogs.asked.size(), asked + 1) << "the save prompt, and no file dialog";
    EXPECT_EQ((double) juce::JSON::parse(original)["master"], 0.25);
    EXPECT_EQ(juce::JSON::parse(original)["projectUniqueID"].toString(), id);
    EXPECT_FALSE(engine->projectModified.load());

    // The part written over the project's own file: that file no longer holds the show.
    dialogs.files = { original };
    ASSERT_TRUE(session->exportProject(true));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_FALSE(juce::JSON::parse(original).hasProperty("cuelists"));
    EXPECT_TRUE(engine->projectModified.load());
}

TEST_F(CProjectSessionTest, AutoSaveWritesTheBackupButTheShowStaysUnsaved)
{
    const juce::String id = "00112233445566778899aabbccddeeff";
    const auto file = write("auto.dmx", projectText("auto", id));
    open(file);
    const auto backup = session->getBackupFile();
    EXPECT_EQ(backup, CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx"));

    session->autoSave(); // nothing unsaved
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_FALSE(backup.exists());

    engine->setMasterDimmer(0.1f, nullptr);
    CSettings::sharedInstance()->setValue("autoSave", false);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_FALSE(backup.exists());

    CSettings::sharedInstance()->setValue("autoSave", true);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.1);
    EXPECT_TRUE(engine->projectModified.load()); // quitting still asks about the real file
    EXPECT_TRUE(host.hudTexts().contains("Project Auto Saved"));
    EXPECT_EQ((double) juce::JSON::parse(file)["master"], 0.5);
}

TEST_F(CProjectSessionTest, ANewerBackupIsOfferedAndYesRestoresItAsUnsaved)
{
    const juce::String id = "ffeeddccbbaa99887766554433221100";
    const auto file = write("b.dmx", projectText("project", id));
    file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    const auto backup = CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx");
    backup.replaceWithText(projectText("backup", id));

    dialogs.yesNoAnswers = { false };
    open(file);
    pumpUntil([&] { return dialogs.asked.size() > 0; });
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_TRUE(dialogs.asked[0].startsWith("Auto Saved Project Found | Last modified "));
    EXPECT_TRUE(dialogs.asked[0].endsWith(".\nDo you want to load that instead?"));
    // "No" makes the project newer than its backup: reopening asks nothing.
    EXPECT_GE(file.getLastModificationTime(), backup.getLastModificationTime());
    open(file);
    pump(100);
    EXPECT_EQ(dialogs.asked.size(), 1);

    backup.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1));
    dialogs.yesNoAnswers = { true };
    open(file);
    pumpUntil([&] { return host.loaded.contains("backup"); });
    EXPECT_EQ(host.loaded.joinIntoString(","), "project,project,project,backup");
    EXPECT_TRUE(engine->projectModified.load());
    EXPECT_EQ(session->getProjectFile(), file); // the next save writes the restored show to its own file
}

TEST_F(CProjectSessionTest, ABackupOpenedDirectlyIsACopyThatNoAutoSaveWritesOver)
{
    const juce::String id = "8a8b8c8d8e8f90919293949596979899";
    const auto gig = write("gig.dmx", projectText("gig", id));
    open(gig);
    engine->setMasterDimmer(0.2f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    const auto backup = session->getBackupFile();
    ASSERT_TRUE(backup.existsAsFile());
    const auto link = folder.getChildFile("link.dmx");
    ASSERT_TRUE(backup.createSymbolicLink(link, true));
    dialogs.yesNoCancelAnswers = { CDialogService::kNo, CDialogService::kNo }; // gig's edit is in its backup

    struct Way { const char* name; juce::File file; std::function<void()> opens; };
    const Way ways[] = {
        { "File > Open", backup, [&] { dialogs.files = { backup }; open(juce::File()); } },
        { "a second launch", backup, [&] { open(backup); } },
        { "the command line", backup, [&] { session->loadStartProject(backup); pump(); } },
        { "a link to it", link, [&] { open(link); } },
    };
    juce::Array<juce::File> savedFiles;
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        const auto backupText = backup.loadFileAsString();
        CSettings::sharedInstance()->setValue("project", gig.getFullPathName());
        dialogs.messages.clear();
        way.opens();
        ASSERT_EQ(engine->masterDimmer.load(), 0.2f);
        pump();
        EXPECT_EQ(dialogs.messages, juce::StringArray()) << dialogs.messages.joinIntoString("\n");

        // A show without a file of its own: a copy, titled as a backup, under an identity of its own
        // and unsaved; the next start still opens the operator's last show.
        EXPECT_EQ(session->getProjectFile(), juce::File());
        EXPECT_EQ(session->getShowName(), way.file.getFileNameWithoutExtension() + " (backup)");
        EXPECT_NE(engine->getProjectUniqueID(), id);
        EXPECT_TRUE(engine->projectModified.load());
        EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), gig.getFullPathName());

        // Edited: its auto-save goes to a backup of its own; Save asks where, refuses the backup
        // folder, and writes what the operator chose.
        engine->setMasterDimmer(0.7f, nullptr);
        session->autoSave();
        ASSERT_TRUE(session->waitForWorker(5000));
        EXPECT_NE(session->getBackupFile(), backup);
        EXPECT_TRUE(session->getBackupFile().existsAsFile());
        const auto saved = folder.getChildFile("saved" + juce::String(savedFiles.size()) + ".dmx");
        const auto intoBackups = backup.getSiblingFile("mine");
        dialogs.asked.clear();
        dialogs.chooserFolders.clear();
        dialogs.files = { intoBackups, saved };
        ASSERT_TRUE(session->saveProject(false, {}));
        ASSERT_TRUE(session->waitForWorker(5000));
        EXPECT_EQ(dialogs.asked, juce::StringArray({ "Save Project... | *.dmx | save", "Save Project... | *.dmx | save" }));
        EXPECT_NE(dialogs.chooserFolders[0], backup.getParentDirectory());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].contains("holds the console's auto-saved backups")) << dialogs.messages[0];
        EXPECT_FALSE(intoBackups.withFileExtension(".dmx").exists());
        EXPECT_EQ(backup.loadFileAsString(), backupText);
        EXPECT_EQ(session->getProjectFile(), saved);
        EXPECT_EQ(session->getShowName(), saved.getFileNameWithoutExtension());
        EXPECT_EQ((double) juce::JSON::parse(saved)["master"], 0.7);
        savedFiles.add(saved);
    }

    // The show the backup belongs to, opened and edited again: its auto-save writes its backup,
    // and every show the operator saved stays as it was saved.
    dialogs.yesNoAnswers = { false };
    open(gig);
    engine->setMasterDimmer(0.3f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.3);
    for (const auto& saved : savedFiles)
        EXPECT_EQ((double) juce::JSON::parse(saved)["master"], 0.7) << saved.getFullPathName();
}

TEST_F(CProjectSessionTest, NewProjectAsksFirstAndStartsUnsavedWithoutAFile)
{
    open(write("keep.dmx", projectText("keep")));
    engine->projectModified = true;
    dialogs.yesNoCancelAnswers = { CDialogService::kCancel };
    session->newProject();
    EXPECT_EQ(host.loaded, juce::StringArray("keep"));

    dialogs.yesNoCancelAnswers = { CDialogService::kNo };
    session->newProject();
    EXPECT_EQ(host.loaded, juce::StringArray({ "keep", "workspace" }));
    EXPECT_EQ(session->getProjectFile(), juce::File());
    EXPECT_TRUE(host.titles.contains(""));
    EXPECT_TRUE(engine->projectModified.load());
}

TEST_F(CProjectSessionTest, OpenThroughTheDialogRemembersTheFolderAndAddsTheExtension)
{
    write("chosen.dmx", projectText("chosen"));
    CSettings::sharedInstance()->setValue("projectFolder", folder.getFullPathName());
    dialogs.files = { folder.getChildFile("chosen") };
    open({});
    EXPECT_EQ(host.loaded, juce::StringArray("chosen"));
    EXPECT_EQ(dialogs.chooserFolders[0], folder);
    EXPECT_TRUE(dialogs.asked.contains("Open Project... | *.dmx | open"));

    // A file that does not exist: it is named, and the show stays.
    dialogs.files = { folder.getChildFile("absent") };
    session->openProject({});
    ASSERT_TRUE(session->waitForWorker(5000));
    ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
    EXPECT_EQ(dialogs.messages, juce::StringArray(loadFailure(folder.getChildFile("absent.dmx"), "There is no such file")));
    EXPECT_EQ(host.loaded.size(), 1);
    EXPECT_EQ(session->getProjectFile(), folder.getChildFile("chosen.dmx"));
}

TEST_F(CProjectSessionTest, WhatIsAskedForWhileAnOpenLoadsRunsAfterItInOrder)
{
    open(write("a.dmx", projectText("a")));
    const auto b = write("b.dmx", projectText("b"));
    const auto c = write("c.dmx", projectText("c"));
    dialogs.yesNoCancelAnswers = { CDialogService::kNo }; // c's open asks about the new project
    bool quitAsked = false;
    {
        const juce::ScopedLock stall(host.lock); // b's open job waits before it touches the show
        session->openProject(b);
        session->newProject();
        session->openProject(c); // as a second launch hands it over
        session->quit([&] { quitAsked = true; });
        session->autoSave();
        pump(100);
        EXPECT_EQ(host.loaded, juce::StringArray("a")); // nothing replaced the show under the open
        EXPECT_FALSE(quitAsked);
        EXPECT_TRUE(session->isReplacingShow());
    }
    ASSERT_TRUE(pumpUntil([&] { return quitAsked; }));
    EXPECT_EQ(host.loaded, juce::StringArray({ "a", "b", "workspace", "c" }));
    EXPECT_EQ(session->getProjectFile(), c);
    EXPECT_EQ(dialogs.asked, juce::StringArray("Kelva DMX | Do you want to save the project?"));
    EXPECT_FALSE(session->isReplacingShow());
}

TEST_F(CProjectSessionTest, OpensMixedWithNewAndRestoresOfAShowOfManyCueListsEndInTheLastOneAskedFor)
{
    // Show-sized: while the worker fills the cue lists, New and a restored backup are asked for
    // on the message thread. Under AddressSanitizer a list freed under the worker is a report.
    const juce::String id = "a1a2a3a4a5a6a7a8a9a0b1b2b3b4b5b6";
    juce::String lists;
    for (int l = 1; l <= 40; ++l)
    {
        juce::String cues;
        for (int q = 1; q <= 100; ++q)
            cues << (q > 1 ? "," : "") << "\"" << q << "\": {\"name\": \"cue " << q << "\", \"data\": {}}";
        lists << (l > 1 ? "," : "") << "\"" << l << "\": {\"name\": \"list " << l << "\", \"cues\": {" << cues << "}}";
    }
    auto show = [&](const juce::String& workspace) {
        return "{\"cookie\": \"kelvadmx\", \"version\": 198145, \"projectUniqueID\": \"" + id
               + "\", \"cuelists\": {" + lists + "}, \"workspace\": [{\"name\": \"" + workspace + "\"}]}";
    };
    const auto big = write("big.dmx", show("big"));
    big.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx").replaceWithText(show("backup"));

    HeldAnswers held;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        held.held.clear();
        held.yesNoCancelAnswers = { CDialogService::kNo, CDialogService::kNo };
        const int before = host.loaded.size();
        session->openProject(big);
        ASSERT_TRUE(pumpUntil([&] { return !held.held.empty(); })); // loaded, the backup offered
        session->openProject(big);   // a second open starts on the worker...
        held.held[0](true);          // ...the backup prompt is answered Yes (dropped: another show loads)...
        if (round % 2 == 0)
            session->newProject();   // ...and New is asked for while it runs
        ASSERT_TRUE(pumpUntil([&] { return !session->isReplacingShow() && held.held.size() == 2; }));
        // The newest backup prompt: restored over the second open, dropped after a New.
        held.held[1](true);
        ASSERT_TRUE(pumpUntil([&] { return !session->isReplacingShow(); }));
        pump();
        const bool withNew = round % 2 == 0;
        const auto expected = withNew ? juce::StringArray({ "big", "big", "workspace" })
                                      : juce::StringArray({ "big", "big", "backup" });
        juce::StringArray got;
        for (int i = before; i < host.loaded.size(); ++i)
            got.add(host.loaded[i]);
        EXPECT_EQ(got, expected);
        if (!withNew)
        {
            EXPECT_EQ(engine->cueLists.size(), 40);
            EXPECT_EQ(session->getProjectFile(), big);
        }
        EXPECT_TRUE(engine->projectModified.load());
    }
    CDialogService::install(&dialogs);
}

TEST_F(CProjectSessionTest, ABackupAnsweredAfterAnotherOpenBeganIsNotRestoredOverIt)
{
    const juce::String id = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const auto a = write("a.dmx", projectText("a", id));
    a.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx").replaceWithText(projectText("backup", id));
    const auto b = write("b.dmx", projectText("b"));

    HeldAnswers held;
    open(a);
    ASSERT_TRUE(pumpUntil([&] { return held.held.size() == 1; }));
    {
        const juce::ScopedLock stall(host.lock);
        session->openProject(b);
        held.held[0](true); // the operator answers the old show's question while b loads
        pump(100);
    }
    ASSERT_TRUE(pumpUntil([&] { return host.loaded.contains("b"); }));
    ASSERT_TRUE(session->waitForWorker(5000));
    pump(100);
    EXPECT_EQ(host.loaded, juce::StringArray({ "a", "b" }));
    EXPECT_EQ(session->getProjectFile(), b);
    CDialogService::install(&dialogs);
}

TEST_F(CProjectSessionTest, AnAutoSaveWhileAnOpenIsUnderWayWritesNoBackupUnderTheOldName)
{
    const juce::String idA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", idB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    open(write("a.dmx", projectText("a", idA)));
    const auto b = write("b.dmx", projectText("b", idB));
    engine->setMasterDimmer(0.3f, nullptr);
    dialogs.yesNoCancelAnswers = { CDialogService::kNo };
    {
        const juce::ScopedLock stall(host.lock);
        session->openProject(b);
        session->autoSave(); // the timer fires while b is still to be loaded
    }
    ASSERT_TRUE(pumpUntil([&] { return host.loaded.contains("b"); }));
    ASSERT_TRUE(session->waitForWorker(5000));
    pump();
    const auto backups = CSettings::sharedInstance()->projectBackUpFolder();
    EXPECT_FALSE(backups.getChildFile(idA + ".dmx").exists());

    // Once b is open, its own backup is written under its own name.
    engine->setMasterDimmer(0.2f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(juce::JSON::parse(backups.getChildFile(idB + ".dmx"))["projectUniqueID"].toString(), idB);
}

TEST_F(CProjectSessionTest, AQueuedSaveThatFailsKeepsTheShowUnsavedAndQuittingAsksAgain)
{
    const auto file = write("show.dmx", projectText("show"));
    open(file);
    engine->setMasterDimmer(0.25f, nullptr);
    {
        ScopedWritesFail full;
        // The save job waits for the profiles while the prompt is asked for, as a long write would.
        LockHolder busy(engine->profiles.objects.getLock(), 300);
        ASSERT_TRUE(session->saveProject(false, "Project Saved"));
        EXPECT_TRUE(engine->projectModified.load()); // queued is not written
        dialogs.yesNoCancelAnswers = { CDialogService::kCancel };
        EXPECT_FALSE(session->askToSave()); // waits for the write, which fails, and asks
        EXPECT_EQ(dialogs.asked, juce::StringArray("Kelva DMX | Do you want to save the project?"));
    }
    EXPECT_TRUE(engine->projectModified.load());
    ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() == 1; }));
    EXPECT_TRUE(dialogs.messages[0].startsWith("KelvaDMX | Unable to save the project"));

    // The disk has room again: quitting asks, saves and goes.
    bool quitAsked = false;
    dialogs.yesNoCancelAnswers = { CDialogService::kYes };
    session->quit([&] { quitAsked = true; });
    EXPECT_TRUE(quitAsked);
    EXPECT_EQ(dialogs.asked.size(), 2);
    EXPECT_FALSE(engine->projectModified.load());
    EXPECT_EQ((double) juce::JSON::parse(file)["master"], 0.25);
}

TEST_F(CProjectSessionTest, AutoSaveWritesABackupWheneverTheShowDiffersFromTheLastBackup)
{
    const juce::String id = "00112233445566778899aabbccddeeff";
    const auto file = write("auto.dmx", projectText("auto", id));
    open(file);
    const auto backup = session->getBackupFile();
    auto autoSaves = [&] { return host.hudTexts().joinIntoString("|").replace("Project Auto Saved", "#").retainCharacters("#").length(); };

    engine->setMasterDimmer(0.1f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->saveProject(false, {})); // the file now holds what the backup holds
    ASSERT_TRUE(session->waitForWorker(5000));
    ASSERT_TRUE(file.hasIdenticalContentTo(backup));

    engine->setMasterDimmer(0.3f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.3);
    EXPECT_EQ(autoSaves(), 2);

    // Unsaved still, but nothing changed since that backup: it is not written again.
    const auto written = backup.getLastModificationTime() - juce::RelativeTime::hours(1);
    ASSERT_TRUE(backup.setLastModificationTime(written));
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(backup.getLastModificationTime(), written);
    EXPECT_EQ(autoSaves(), 2);
}

TEST_F(CProjectSessionTest, StartUpRemovesOnlyTheTemporaryFilesOfTheProjectsAndBackupsThere)
{
    const auto project = write("show.dmx", projectText("show"));
    write("other.dmx", projectText("other"));
    CSettings::sharedInstance()->setValue("project", project.getFullPathName());
    const auto backups = CSettings::sharedInstance()->projectBackUpFolder();
    ASSERT_TRUE(backups.createDirectory());
    const auto backup = backups.getChildFile("00112233445566778899aabbccddeeff.dmx");
    ASSERT_TRUE(backup.replaceWithText(projectText("backup")));
    struct Case { juce::File file; bool removed; };
    const Case cases[] = {
        { CUtil::temporaryFileFor(project), true },
        { CUtil::temporaryFileFor(folder.getChildFile("other.dmx")), true },
        { CUtil::temporaryFileFor(backup), true },
        // Hidden files that only look like ours stay: the operator's, or another program's.
        { folder.getChildFile(".show_temp5f3a09c1.dmx"), false },
        { CUtil::temporaryFileFor(folder.getChildFile("gone.dmx")), false }, // no such project
        { folder.getChildFile(".show_temp.dmx"), false },
        { folder.getChildFile(".show_notes.dmx"), false },
        { backups.getChildFile(".00112233445566778899aabbccddeeff_temp9e.dmx"), false },
        { CUtil::temporaryFileFor(backups.getChildFile("ffeeddccbbaa99887766554433221100.dmx")), false },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(c.file.replaceWithText("partial"));
    session->loadStartProject({});
    for (const auto& c : cases)
        EXPECT_EQ(c.file.exists(), !c.removed) << c.file.getFullPathName();
    EXPECT_TRUE(project.existsAsFile());
    EXPECT_TRUE(backup.existsAsFile());
    EXPECT_EQ(host.loaded, juce::StringArray("show"));
}

TEST_F(CProjectSessionTest, AnEditMadeWhileTheSaveWritesLeavesTheShowUnsaved)
{
    const auto file = write("show.dmx", projectText("show"));
    open(file);
    engine->setMasterDimmer(0.25f, nullptr);
    const auto temp = CUtil::temporaryFileFor(file);
    ASSERT_FALSE(temp.exists());
    {
        // The write has begun once its temporary file is there, and stops at the profiles, which
        // another thread holds, until the operator has moved the master once more.
        LockHolder busy(engine->profiles.objects.getLock(), 20000);
        ASSERT_TRUE(session->saveProject(false, {}));
        ASSERT_TRUE(pumpUntil([&] { return temp.existsAsFile(); }));
        engine->setMasterDimmer(0.75f, nullptr);
    }
    ASSERT_TRUE(session->waitForWorker(10000));
    EXPECT_TRUE(session->lastSaveSucceeded());
    EXPECT_EQ((double) juce::JSON::parse(file)["master"], 0.25); // the file holds the show before the edit
    EXPECT_TRUE(engine->projectModified.load());

    dialogs.yesNoCancelAnswers = { CDialogService::kYes };
    EXPECT_TRUE(session->askToSave()); // the edit is still asked about, and saved
    EXPECT_EQ(dialogs.asked, juce::StringArray("Kelva DMX | Do you want to save the project?"));
    EXPECT_EQ((double) juce::JSON::parse(file)["master"], 0.75);
    EXPECT_FALSE(engine->projectModified.load());
}

TEST_F(CProjectSessionTest, AnAutoSaveSkippedWhileTheShowWasBeingReplacedIsMadeUpRightAfter)
{
    const juce::String id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    open(write("show.dmx", projectText("show", id)));
    const auto backup = session->getBackupFile();
    const auto refused = write("newer.dmx", projectText("newer", {}, 198146));

    // The timer fires while an open of a file that is then refused is under way.
    engine->setMasterDimmer(0.3f, nullptr);
    dialogs.yesNoCancelAnswers = { CDialogService::kNo };
    {
        const juce::ScopedLock stall(host.lock);
        session->openProject(refused);
        session->autoSave();
    }
    ASSERT_TRUE(pumpUntil([&] { return !session->isReplacingShow(); }));
    ASSERT_TRUE(session->waitForWorker(5000));
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.3);
    EXPECT_EQ(dialogs.messages,
              juce::StringArray(loadFailure(refused, "Not a project of this console, or one of a newer version")));

    // The timer fires while the operator is asked about the unsaved show before a New, and the
    // operator cancels.
    struct PromptWhileTheTimerFires : AppScriptedDialogs
    {
        int askYesNoCancel(const juce::String& title, const juce::String& message) override
        {
            if (whileAsked)
                whileAsked();
            return AppScriptedDialogs::askYesNoCancel(title, message);
        }
        std::function<void()> whileAsked;
    } prompt;
    prompt.whileAsked = [this] { session->autoSave(); };
    prompt.yesNoCancelAnswers = { CDialogService::kCancel };
    engine->setMasterDimmer(0.4f, nullptr);
    session->newProject();
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(prompt.asked, juce::StringArray("Kelva DMX | Do you want to save the project?"));
    EXPECT_EQ(host.loaded, juce::StringArray("show"));
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.4);
    EXPECT_TRUE(engine->projectModified.load());
    CDialogService::install(&dialogs);
}

TEST_F(CProjectSessionTest, ABackupThatCannotBeReadIsReportedAndTheShowStays)
{
    const juce::String id = "7766554433221100ffeeddccbbaa9988";
    const auto file = write("b.dmx", projectText("project", id));
    const auto backup = CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx");
    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "not a project", "{\"cookie\": \"kelvadmx\", \"master\": 0." },
        { "a newer version's project", projectText("backup", id, 198146) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        engine->projectModified = false; // reopened without a question
        file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
        ASSERT_TRUE(backup.replaceWithText(c.text));
        dialogs.yesNoAnswers = { true };
        open(file);
        engine->setMasterDimmer(0.6f, nullptr); // unsaved work of the open show
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
        pump();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].startsWith(loadFailure(backup, "").upToFirstOccurrenceOf("\n", true, false)));
        EXPECT_TRUE(dialogs.messages[0].endsWith(".\nThe show that was open stays open."));
        EXPECT_EQ(host.loaded.joinIntoString(","), "project");
        host.loaded.clear();
        EXPECT_EQ(session->getProjectFile(), file);
        EXPECT_EQ(engine->masterDimmer.load(), 0.6f);
        EXPECT_TRUE(engine->projectModified.load());
    }
}

namespace
{
/** A show of one dimmer (two with `second`): the fixtures tell one show from another. */
juce::String fixtureShowText(const juce::String& workspace, float master, bool second = false)
{
    return R"({"cookie": "kelvadmx", "version": 198145, "master": )" + juce::String(master) + R"(,
  "projectUniqueID": "00112233445566778899aabbccddeeff",
  "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "brand": "Test", "model": "Dimmer", "footprint": 1,
                     "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
  "fixtures": {"1": {"name": "Dim", "profile": 1, "universe": 1, "address": 1})"
           + (second ? R"(, "2": {"name": "Dim 2", "profile": 1, "universe": 1, "address": 2})" : "") + R"(},
  "workspace": [{"name": ")" + workspace + R"("}]})";
}

/** Installs a test hook of the session for the scope. */
struct ScopedHook
{
    ScopedHook(std::function<void(const juce::File&)>& hookToSet, std::function<void(const juce::File&)> fn)
        : hook(hookToSet)
    {
        hook = std::move(fn);
    }
    ~ScopedHook() { hook = nullptr; }
    std::function<void(const juce::File&)>& hook;
};

/** Throws the kind of exception the case names: what a load can meet. */
[[noreturn]] void throwKind(int kind)
{
    if (kind == 0)
        throw std::bad_alloc();
    if (kind == 1)
        throw std::runtime_error("chunk of 4294967295 bytes");
    throw 42;
}

const char* const kThrownReasons[] = { "There was not enough memory to load it", "Failed to load it: chunk of 4294967295 bytes",
                                       "Failed to load it (an error of an unknown kind)" };
}

TEST_F(CProjectSessionTest, ALoadThatThrowsHalfWayPutsTheOpenShowBackAndSaveAndQuitStillWork)
{
    const auto show = write("show.dmx", fixtureShowText("show", 0.5f));
    const auto crafted = write("crafted.dmx", fixtureShowText("crafted", 0.9f, true));
    open(show);
    const auto uniqueID = engine->getProjectUniqueID();

    enum State { unsavedEdit, saved, fileChangedSince };
    struct Case { State state; int kind; };
    const Case cases[] = { { unsavedEdit, 0 }, { unsavedEdit, 1 }, { unsavedEdit, 2 }, { saved, 0 }, { fileChangedSince, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(kThrownReasons[c.kind]) + ", state " + juce::String((int) c.state));
        host.workspaceName = "saved";
        engine->setMasterDimmer(0.25f, nullptr); // work of the open show
        if (c.state != unsavedEdit)
        {
            ASSERT_TRUE(session->saveProject(false, {}));
            ASSERT_TRUE(session->waitForWorker(5000));
            ASSERT_FALSE(engine->projectModified.load());
        }
        if (c.state == fileChangedSince) // written by another console, say, once this one had saved
        {
            ASSERT_TRUE(show.replaceWithText(fixtureShowText("written elsewhere", 0.75f, true)));
        }
        dialogs.yesNoCancelAnswers = { CDialogService::kNo }; // opened without saving it
        dialogs.messages.clear();
        host.loaded.clear();
        host.workspaceName = "as the open began"; // the UI part a copy of the open show takes
        bool thrownHalfWay = false;
        {
            // Thrown once the engine holds the crafted show and before its UI part, as a reader
            // running out of memory in the middle of a load does.
            ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
                if (f != crafted)
                    return;
                thrownHalfWay = engine->fixtures.size() == 2;
                throwKind(c.kind);
            });
            session->openProject(crafted);
            ASSERT_TRUE(session->waitForWorker(5000));
            ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0 && !session->isReplacingShow(); }));
            pump();
        }
        EXPECT_TRUE(thrownHalfWay);

        // The open ends with its message, and the show is the one that was open, unsaved edit
        // included: a saved show is read from its file again, one whose file changed is copied.
        EXPECT_EQ(dialogs.messages, juce::StringArray(loadFailure(crafted, kThrownReasons[c.kind])));
        EXPECT_EQ(engine->fixtures.size(), 1);
        EXPECT_EQ(engine->masterDimmer.load(), 0.25f);
        EXPECT_EQ(engine->getProjectUniqueID(), uniqueID);
        EXPECT_EQ(session->getProjectFile(), show);
        EXPECT_EQ(engine->projectModified.load(), c.state == unsavedEdit);
        EXPECT_EQ(host.loaded, juce::StringArray(c.state == saved ? "saved" : "as the open began"));
        EXPECT_EQ(CSettings::sharedInstance()->getValue("project"), show.getFullPathName());
    }

    // Save and Quit work as ever.
    engine->setMasterDimmer(0.3f, nullptr);
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_TRUE(session->lastSaveSucceeded());
    const auto written = juce::JSON::parse(show);
    EXPECT_EQ((double) written["master"], 0.3);
    EXPECT_EQ(written["fixtures"].getDynamicObject()->getProperties().size(), 1);
    bool quitted = false;
    session->quit([&] { quitted = true; });
    EXPECT_TRUE(quitted);
}

TEST_F(CProjectSessionTest, AShowThatCannotBePutBackEitherBecomesANewProjectThatWritesOverNoFile)
{
    const auto show = write("show.dmx", fixtureShowText("show", 0.5f));
    const auto crafted = write("crafted.dmx", fixtureShowText("crafted", 0.9f, true));
    open(show);
    const auto before = show.loadFileAsString();
    host.loaded.clear();
    host.titles.clear();
    {
        ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
            if (f == crafted || f == juce::File())
                throw std::bad_alloc();
        });
        session->openProject(crafted);
        ASSERT_TRUE(session->waitForWorker(5000));
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0 && !session->isReplacingShow(); }));
        pump();
    }
    EXPECT_EQ(dialogs.messages,
              juce::StringArray(loadFailure(crafted, "There was not enough memory to load it. The show that was open could "
                                                     "not be put back; a new project without a file was opened instead",
                                            {})));
    EXPECT_EQ(host.loaded, juce::StringArray("workspace"));
    EXPECT_EQ(host.titles, juce::StringArray(""));
    EXPECT_EQ(session->getProjectFile(), juce::File());
    EXPECT_EQ(engine->fixtures.size(), 0);
    EXPECT_TRUE(engine->projectModified.load());

    // Saving asks where to: the show's file is never written from what is left.
    const auto elsewhere = folder.getChildFile("elsewhere.dmx");
    dialogs.files = { elsewhere };
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_TRUE(elsewhere.existsAsFile());
    EXPECT_EQ(show.loadFileAsString(), before);
}

TEST_F(CProjectSessionTest, AStartProjectWhoseLoadThrowsStartsAsAFirstStart)
{
    const auto crafted = write("crafted.dmx", fixtureShowText("crafted", 0.9f, true));
    const auto defaultFile = SettingsFolder::get().getChildFile("default.dmx");
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kThrownReasons[kind]);
        dialogs.messages.clear();
        host.loaded.clear();
        ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
            if (f == crafted)
                throwKind(kind);
        });
        session->loadStartProject(crafted);
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
        EXPECT_EQ(dialogs.messages, juce::StringArray("KelvaDMX | " + startFailure(crafted, kThrownReasons[kind])
                                                      + "\n\nThe project " + defaultFile.getFullPathName().quoted()
                                                      + " opened instead."));
        EXPECT_EQ(host.loaded, juce::StringArray("workspace"));
        EXPECT_EQ(session->getProjectFile(), defaultFile);
        EXPECT_EQ(engine->fixtures.size(), 0);
        EXPECT_EQ(engine->masterDimmer.load(), 1.0f);
    }
}

namespace
{
/** A show of one dimmer and one cue list of `cues` cues, each setting the dimmer: little to read,
    much to build (every cue holds a change set of its own). */
juce::String showOfManyCuesText(int cues)
{
    juce::String text;
    text.preallocateBytes((size_t) cues * 120 + 1024);
    text << R"({"cookie": "kelvadmx", "version": 198145,
  "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 1, "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
  "fixtures": {"1": {"profile": 1, "universe": 1, "address": 1}, "2": {"profile": 1, "universe": 1, "address": 2}},
  "cuelists": {"1": {"name": "Timeline", "cues": {)";
    for (int i = 0; i < cues; ++i)
        text << (i == 0 ? "\n" : ",\n") << "\"" << (((1 + i / 1000) << 16) | (i % 1000)) << "\": {\"name\": \"Cue " << i
             << "\", \"data\": {\"1\": {\"dimmer.dimmer\": {\"endValue\": 0.5, \"sourceType\": \"cue\"}}}}";
    text << "}}},\n  \"workspace\": [{\"name\": \"many cues\"}]}";
    return text;
}
}

TEST_F(CProjectSessionTest, AnOpenThatRunsOutOfMemoryPartWayPutsTheEarlierShowBackAtAnyLimit)
{
#if !KELVADMX_ADDRESS_SPACE_LIMITS_WORK
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space";
#else
    // Each limit is tried in a child of its own: the test binary run again for this test alone, so
    // that the session's worker thread is there as in the console. The child's address space may
    // grow only so far once the open show is loaded and edited; then a show of many cues is opened,
    // and memory runs out while its file is read (the smallest limit) or while its cues are built.
    // JUCE's containers gave null pointers there, which killed the console half way.
    const std::string previousStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kCues = 20000; // about 2.5 MB to read, near 200 MB to build
    struct Limit { size_t headroomMB; bool failsWhileBuilding; };
    const Limit limits[] = { { 2, false }, { 24, true }, { 64, true } };
    // Runs in the child, which it ends: exit code 0 when all is as it should be, else 1 with what was
    // not on standard error.
    auto openUnderLimit = [&](const Limit& limit) {
        juce::StringArray problems;
        auto expect = [&problems](bool holds, const juce::String& what) {
            if (!holds)
                problems.add(what);
        };
        const auto show = write("show.dmx", fixtureShowText("show", 0.5f));
        const auto large = write("large.dmx", showOfManyCuesText(kCues));
        session->openProject(show);
        expect(session->waitForWorker(60000) && pumpUntil([&] { return host.loaded.size() == 1; }), "the show opened");
        engine->setMasterDimmer(0.25f, nullptr); // the operator's unsaved edit
        bool putBack = false;
        ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
            putBack = putBack || f == juce::File();
        });
        dialogs.yesNoCancelAnswers = { CDialogService::kNo }; // opened without saving the edit
        host.loaded.clear();
        host.workspaceName = "as the open began";

        expect(limitAddressSpaceGrowth(limit.headroomMB << 20), "the address space was limited");
        session->openProject(large);
        expect(session->waitForWorker(120000), "the open ended");
        expect(pumpUntil([&] { return dialogs.messages.size() > 0 && !session->isReplacingShow(); }, 60000),
               "the open was reported");
        pump();

        expect(dialogs.messages == juce::StringArray(loadFailure(large, "There was not enough memory to load it")),
               "the message: " + dialogs.messages.joinIntoString("/"));
        expect(putBack == limit.failsWhileBuilding, putBack ? "the show was put back" : "the show was not touched");
        expect(engine->fixtures.size() == 1 && engine->cueLists.size() == 0, "the earlier show's objects");
        expect(engine->masterDimmer.load() == 0.25f, "the earlier show's edit");
        expect(engine->projectModified.load(), "the edit still unsaved");
        expect(session->getProjectFile() == show, "the earlier show's file");
        expect(host.loaded == (limit.failsWhileBuilding ? juce::StringArray("as the open began") : juce::StringArray()),
               "the earlier show's windows: " + host.loaded.joinIntoString("/"));

        // Save and Quit work as ever.
        expect(session->saveProject(false, {}) && session->waitForWorker(60000) && session->lastSaveSucceeded(),
               "the save");
        expect((double) juce::JSON::parse(show)["master"] == 0.25, "what the save wrote");
        bool quitted = false;
        session->quit([&] { quitted = true; });
        expect(quitted, "the quit");

        for (auto& p : problems)
            std::fprintf(stderr, "not as expected: %s\n", p.toRawUTF8());
        // The child's own folders: it ends without the fixture's tear-down and the test main's.
        folder.deleteRecursively();
        const auto config = SettingsFolder::get().getParentDirectory();
        if (config.getFileName().startsWith("kelvadmx-test-config"))
            config.deleteRecursively();
        std::fflush(stderr);
        _exit(problems.isEmpty() ? 0 : 1);
    };
    for (const auto& limit : limits)
    {
        SCOPED_TRACE(juce::String((int) limit.headroomMB) + " MB of headroom");
        EXPECT_EXIT(openUnderLimit(limit), ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, previousStyle);
#endif
}

TEST_F(CProjectSessionTest, ASaveThatThrowsIsReportedAndKeepsTheFileAndTheUnsavedMark)
{
    const auto show = write("show.dmx", fixtureShowText("show", 0.5f));
    open(show);
    const auto before = show.loadFileAsString();
    for (int kind = 0; kind < 3; ++kind)
    {
        const char* const reasons[] = { "There was not enough memory to write it", "Failed to write it: chunk of 4294967295 bytes",
                                        "Failed to write it (an error of an unknown kind)" };
        SCOPED_TRACE(reasons[kind]);
        dialogs.messages.clear();
        engine->setMasterDimmer(0.25f, nullptr);
        {
            ScopedHook hook(CProjectSession::beforeWriteForTests, [&](const juce::File&) { throwKind(kind); });
            ASSERT_TRUE(session->saveProject(false, "Project Saved"));
            ASSERT_TRUE(session->waitForWorker(5000));
        }
        EXPECT_FALSE(session->lastSaveSucceeded());
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
        EXPECT_EQ(dialogs.messages, juce::StringArray(juce::String("KelvaDMX | Unable to save the project: ") + reasons[kind]));
        EXPECT_EQ(show.loadFileAsString(), before);
        EXPECT_TRUE(engine->projectModified.load());
    }
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 1); // no temporary left

    // Quitting asks, and "Yes" saves for good.
    dialogs.yesNoCancelAnswers = { CDialogService::kYes };
    bool quitted = false;
    session->quit([&] { quitted = true; });
    EXPECT_TRUE(quitted);
    EXPECT_EQ((double) juce::JSON::parse(show)["master"], 0.25);
}

TEST_F(CProjectSessionTest, TheSaveChooserAsksBeforeItsCompletedNameReplacesAFile)
{
    const auto existing = write("show.dmx", projectText("kept"));
    const auto kept = existing.loadFileAsString();
    CSettings::sharedInstance()->setValue("projectFolder", folder.getFullPathName());
    const auto question = "Save Project... | A file named \"show.dmx\" already exists in " + folder.getFullPathName().quoted()
                          + ".\nDo you want to replace it?";
    const auto chooser = juce::String("Save Project... | *.dmx | save");

    struct Case
    {
        const char* name;
        std::deque<juce::File> typed;
        std::deque<bool> replace;
        juce::StringArray asked;
        juce::File written; // none: nothing saved
    };
    const Case cases[] = {
        // "show" typed: the chooser asked about "show", if at all; "show.dmx" is asked about here.
        { "Cancel, then the chooser is cancelled", { folder.getChildFile("show") }, { false }, { question, chooser }, {} },
        { "Cancel, then another name", { folder.getChildFile("show"), folder.getChildFile("other") }, { false },
          { question, chooser }, folder.getChildFile("other.dmx") },
        { "OK replaces it", { folder.getChildFile("show") }, { true }, { question }, existing },
        // The name as typed is the file: the chooser asked about it itself.
        { "typed with its extension", { existing }, {}, {}, existing },
        { "a name of its own extension", { folder.getChildFile("show.v2") }, {}, {}, folder.getChildFile("show.v2") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        existing.replaceWithText(kept);
        engine->projectModified = false;
        session->newProject(); // no file yet: Save asks for one
        pump();
        engine->setMasterDimmer(0.25f, nullptr);
        dialogs.asked.clear();
        dialogs.chooserFolders.clear();
        dialogs.files = c.typed;
        dialogs.confirmAnswers = c.replace;
        EXPECT_EQ(session->saveProject(false, {}), c.written != juce::File());
        ASSERT_TRUE(session->waitForWorker(5000));
        juce::StringArray expected { chooser };
        expected.addArray(c.asked);
        EXPECT_EQ(dialogs.asked, expected) << dialogs.asked.joinIntoString("\n");
        for (const auto& f : dialogs.chooserFolders)
            EXPECT_EQ(f, folder);
        if (c.written != existing)
        {
            EXPECT_EQ(existing.loadFileAsString(), kept);
        }
        if (c.written != juce::File())
        {
            EXPECT_EQ((double) juce::JSON::parse(c.written)["master"], 0.25);
            EXPECT_EQ(session->getProjectFile(), c.written);
        }
        EXPECT_FALSE(folder.getChildFile("show").exists());
    }
}

// Audio files of a show ---------------------------------------------------------------------------
namespace
{
/** A short WAV of silence, which sequences play. */
void writeTone(const juce::File& file)
{
    constexpr int kBytes = 4410 * 2;
    juce::MemoryOutputStream wav;
    writeWavStart(wav, 36 + kBytes);
    wav.write("data", 4);
    wav.writeInt(kBytes);
    wav.writeRepeatedByte(0, kBytes);
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(wav.getData(), wav.getDataSize()));
}

/** A project whose sequences 1 to `count` each name an audio file, as stored: `stored`, with
    "#" replaced by the sequence's ID. */
juce::String showWithAudio(const juce::String& workspace, const juce::String& stored, int count = 1,
                           const juce::String& uniqueID = {})
{
    juce::StringArray records;
    for (int id = 1; id <= count; ++id)
        records.add("\"" + juce::String(id) + "\": {\"name\": \"Song\", \"audioFile\": "
                    + juce::JSON::toString(stored.replace("#", juce::String(id))) + "}");
    return projectText(workspace, uniqueID).dropLastCharacters(1) + ", \"sequences\": {" + records.joinIntoString(", ") + "}}";
}

/** What a saved project stores as the audio file of sequence 1. */
juce::String storedAudio(const juce::File& project)
{
    return juce::JSON::parse(project)["sequences"]["1"]["audioFile"].toString();
}

juce::String cannotBePlayed(const juce::File& audio, const juce::String& reason = "it does not exist")
{
    return "The audio file \"" + audio.getFullPathName() + "\" cannot be played: " + reason + ".";
}
}

TEST_F(CProjectSessionTest, AudioFilesThatCannotBePlayedAreToldInOneBoxWithACount)
{
    const auto show = folder.getChildFile("show.dmx");
    const juce::String notice = "The audio file \"" + folder.getChildFile("short.wav").getFullPathName()
                                + "\" holds 0.0 s of the 4.0 s its header claims.";
    // Sequences 1 to `missing` name files that are not there, the next `empty` files that are
    // there but empty.
    struct Case { const char* name; int missing, empty; bool withNotice; juce::String box; };
    const auto audio = [&](int id) { return folder.getChildFile("audio/" + juce::String(id) + ".wav"); };
    juce::StringArray first;
    for (int id = 1; id <= 5; ++id)
        first.add(cannotBePlayed(audio(id)));
    const juce::String putBack = "Their paths stay in the project: with the files back where they are named (or their "
                                 "drive attached), opening the project again plays them.";
    const juce::String replaced = "Their paths stay in the project: with each replaced by a file that can be played, "
                                  "opening the project again plays them.";
    const juce::String both = "Their paths stay in the project: with the missing files back where they are named (or "
                              "their drive attached) and the others replaced by files that can be played, opening the "
                              "project again plays them.";
    const Case cases[] = {
        { "a notice alone", 0, 0, true, "KelvaDMX | " + notice },
        { "one: as it always read", 1, 0, false, "KelvaDMX | " + first[0] },
        { "two hundred, and a notice of another kind", 200, 0, true,
          "KelvaDMX | 200 audio files of this project cannot be played:\n" + first.joinIntoString("\n")
              + "\nand 195 more.\n\n" + putBack + "\n\n" + notice },
        { "three there but empty: nothing to put back", 0, 3, false,
          "KelvaDMX | 3 audio files of this project cannot be played:\n" + cannotBePlayed(audio(1), "it is empty") + "\n"
              + cannotBePlayed(audio(2), "it is empty") + "\n" + cannotBePlayed(audio(3), "it is empty") + "\n\n"
              + replaced },
        { "two missing and one empty", 2, 1, false,
          "KelvaDMX | 3 audio files of this project cannot be played:\n" + first[0] + "\n" + first[1] + "\n"
              + cannotBePlayed(audio(3), "it is empty") + "\n\n" + both },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        folder.getChildFile("audio").deleteRecursively();
        for (int id = c.missing + 1; id <= c.missing + c.empty; ++id)
            ASSERT_TRUE(audio(id).create());
        ASSERT_TRUE(show.replaceWithText(showWithAudio("show", folder.getFullPathName() + "/audio/#.wav", c.missing + c.empty)));
        {
            // Told during the load by other code that reads audio, on the loading thread.
            ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
                if (f == show && c.withNotice)
                    CLoadMessages::add("KelvaDMX", notice);
            });
            open(show);
            ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0; }));
            pump(200);
        }
        EXPECT_EQ(dialogs.messages, juce::StringArray(c.box));
        EXPECT_EQ(engine->getSequences().size(), c.missing + c.empty);
    }
    // Their paths stay in the project.
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(storedAudio(show), audio(1).getFullPathName());
}

TEST_F(CProjectSessionTest, AShowFindsItsAudioBesideItsFileWhereverTheChooserWasAndWhereverItsFolderWent)
{
    const auto gig = folder.getChildFile("home/op/shows/gig/gig.dmx");
    writeTone(gig.getParentDirectory().getChildFile("music/tone.wav"));
    const auto other = folder.getChildFile("usb/other.dmx");
    ASSERT_TRUE(other.getParentDirectory().createDirectory());
    ASSERT_TRUE(other.replaceWithText(projectText("other")));

    // A new show given its music and saved through the chooser.
    session->newProject();
    ASSERT_TRUE(engine->sequences.add(new CSequence(1, "Song")));
    ASSERT_TRUE(engine->sequences.get(1)->setAudioFile(gig.getSiblingFile("music/tone.wav").getFullPathName()).wasOk());
    dialogs.files = { gig };
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(storedAudio(gig), "music/tone.wav");

    auto openAndCheck = [&](const juce::File& show, bool throughChooser) {
        if (throughChooser)
            dialogs.files = { show };
        open(throughChooser ? juce::File() : show);
        ASSERT_EQ(session->getProjectFile(), show);
        if (show == other)
            return;
        ASSERT_NE(engine->sequences.get(1).get(), nullptr);
        EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), show.getSiblingFile("music/tone.wav"));
    };
    // Another folder used by the chooser, then the show opened again by a second launch.
    openAndCheck(other, true);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("projectFolder"), other.getParentDirectory().getFullPathName());
    openAndCheck(gig, false);
    // The show's folder moved to another drive's folder, another user's home.
    const auto moved = folder.getChildFile("home/guest/archive/gig/gig.dmx");
    ASSERT_TRUE(moved.getParentDirectory().getParentDirectory().createDirectory());
    ASSERT_TRUE(gig.getParentDirectory().moveFileTo(moved.getParentDirectory()));
    openAndCheck(other, true);
    openAndCheck(moved, true);
    EXPECT_EQ(dialogs.messages, juce::StringArray());
}

TEST_F(CProjectSessionTest, AShowWrittenWhenPathsFollowedTheChooserStillFindsItsAudio)
{
    // Paths were once written from the chooser's folder ("shows"), whatever folder the show was in.
    const auto tone = folder.getChildFile("music/tone.wav");
    writeTone(tone);
    CSettings::sharedInstance()->setValue("projectFolder", folder.getChildFile("shows").getFullPathName());
    const auto old = folder.getChildFile("archive/2024/old.dmx");
    ASSERT_TRUE(old.getParentDirectory().createDirectory());
    ASSERT_TRUE(old.replaceWithText(showWithAudio("old", "../music/tone.wav")));

    open(old);
    EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
    EXPECT_EQ(dialogs.messages, juce::StringArray());

    // Saved, it names the file from its own folder, and no longer needs the chooser's.
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(storedAudio(old), "../../music/tone.wav");
    CSettings::sharedInstance()->setValue("projectFolder", folder.getChildFile("elsewhere").getFullPathName());
    open(old);
    EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
    EXPECT_EQ(dialogs.messages, juce::StringArray());
}

TEST_F(CProjectSessionTest, BackupsAndExportedCopiesNameTheAudioFromWhereTheyAreRead)
{
    const juce::String id = "5a5b5c5d5e5f60616263646566676869";
    const auto gig = folder.getChildFile("shows/gig/gig.dmx");
    const auto tone = gig.getSiblingFile("music/tone.wav");
    writeTone(tone);
    ASSERT_TRUE(gig.replaceWithText(showWithAudio("gig", "music/tone.wav", 1, id)));
    open(gig);
    ASSERT_EQ(engine->sequences.get(1)->getAudioFile(), tone);

    // The backup lies in the settings folder, and is read back as the project it belongs to.
    engine->setMasterDimmer(0.2f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    const auto backup = session->getBackupFile();
    EXPECT_EQ(storedAudio(backup), tone.getFullPathName());
    engine->projectModified = false;
    gig.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    dialogs.yesNoAnswers = { true };
    dialogs.chooserFolders.clear();
    const auto unrelated = folder.getChildFile("usb/unrelated.dmx");
    ASSERT_TRUE(unrelated.getParentDirectory().createDirectory());
    ASSERT_TRUE(unrelated.replaceWithText(projectText("unrelated")));
    dialogs.files = { unrelated }; // the chooser moves to another folder
    open(juce::File());
    open(gig);
    ASSERT_TRUE(pumpUntil([&] { return engine->masterDimmer.load() == 0.2f; }));
    pump();
    EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);

    // A full copy exported into another folder names the same file from there.
    const auto copy = folder.getChildFile("exports/copy.dmx");
    ASSERT_TRUE(copy.getParentDirectory().createDirectory());
    dialogs.files = { copy };
    ASSERT_TRUE(session->exportProject(false));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(storedAudio(copy), "../shows/gig/music/tone.wav");
    dialogs.yesNoCancelAnswers = { CDialogService::kNo };
    open(copy);
    EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
    EXPECT_EQ(dialogs.messages, juce::StringArray());
}

TEST_F(CProjectSessionTest, ABackupOpensOnItsOwnAndAShowRecoveredFromItNamesTheAudioFromItsFolder)
{
    const juce::String id = "6a6b6c6d6e6f70717273747576777879";
    const auto gig = folder.getChildFile("shows/gig/gig.dmx");
    const auto tone = gig.getSiblingFile("music/tone.wav");
    writeTone(tone);
    ASSERT_TRUE(gig.replaceWithText(showWithAudio("gig", "music/tone.wav", 1, id)));
    open(gig);
    engine->setMasterDimmer(0.2f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    const auto backup = session->getBackupFile();

    // Opened through File > Open where it lies, or copied elsewhere first, then exported into the
    // show's folder.
    const auto copied = folder.getChildFile("usb/copied.dmx");
    ASSERT_TRUE(copied.getParentDirectory().createDirectory());
    ASSERT_TRUE(backup.copyFileTo(copied));
    const auto recovered = gig.getSiblingFile("recovered.dmx");
    auto openAndExport = [&](const juce::File& file) {
        engine->projectModified = false;
        open(file);
        ASSERT_TRUE(recovered.deleteFile());
        dialogs.files = { recovered };
        ASSERT_TRUE(session->exportProject(false));
        ASSERT_TRUE(session->waitForWorker(5000));
    };
    for (const auto& file : { backup, copied })
    {
        SCOPED_TRACE(file.getFullPathName());
        openAndExport(file);
        EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
        EXPECT_EQ(storedAudio(recovered), "music/tone.wav");
    }
    EXPECT_EQ(dialogs.messages, juce::StringArray()) << dialogs.messages.joinIntoString("\n");

    // A backup written from the show's folder, before backups held absolute paths, opened while
    // the music is away; the chooser was last in the show's folder.
    ASSERT_TRUE(backup.replaceWithText(showWithAudio("old backup", "music/tone.wav", 1, id)));
    const auto away = folder.getChildFile("away");
    ASSERT_TRUE(tone.getParentDirectory().moveFileTo(away));
    CSettings::sharedInstance()->setValue("projectFolder", gig.getParentDirectory().getFullPathName());
    openAndExport(backup);
    EXPECT_EQ(storedAudio(recovered), "music/tone.wav");
    ASSERT_TRUE(away.moveFileTo(tone.getParentDirectory()));
    open(recovered);
    EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
}

TEST_F(CProjectSessionTest, AShowRestoredFromItsBackupWhileItsAudioIsAwayIsSavedWithThePathFromItsFolder)
{
    const juce::String id = "7a7b7c7d7e7f80818283848586878889";
    const auto gig = folder.getChildFile("shows/gig/gig.dmx");
    const auto tone = gig.getSiblingFile("music/tone.wav");
    writeTone(tone);
    ASSERT_TRUE(gig.replaceWithText(showWithAudio("gig", "music/tone.wav", 1, id)));
    open(gig);
    engine->setMasterDimmer(0.2f, nullptr);
    session->autoSave();
    ASSERT_TRUE(session->waitForWorker(5000));
    ASSERT_EQ(storedAudio(session->getBackupFile()), tone.getFullPathName());

    ASSERT_TRUE(tone.deleteFile());
    engine->projectModified = false;
    gig.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    dialogs.yesNoAnswers = { true };
    open(gig);
    ASSERT_TRUE(pumpUntil([&] { return engine->masterDimmer.load() == 0.2f; }));
    pump();
    ASSERT_TRUE(session->saveProject(false, {}));
    ASSERT_TRUE(session->waitForWorker(5000));
    EXPECT_EQ(storedAudio(gig), "music/tone.wav");
}

TEST_F(CProjectSessionTest, ALoadThatFailsHalfWayPutsTheShowBackWithItsAudio)
{
    const auto gig = folder.getChildFile("shows/gig/gig.dmx");
    const auto tone = gig.getSiblingFile("music/tone.wav");
    writeTone(tone);
    const auto crafted = folder.getChildFile("usb/crafted.dmx");
    ASSERT_TRUE(crafted.getParentDirectory().createDirectory());
    ASSERT_TRUE(crafted.replaceWithText(fixtureShowText("crafted", 0.9f, true)));

    enum State { unsavedEdit, saved, fileChangedWhileLoading };
    for (const auto state : { unsavedEdit, saved, fileChangedWhileLoading })
    {
        SCOPED_TRACE((int) state);
        ASSERT_TRUE(gig.replaceWithText(showWithAudio("gig", "music/tone.wav")));
        engine->projectModified = false;
        open(gig);
        ASSERT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
        if (state == unsavedEdit)
            engine->setMasterDimmer(0.25f, nullptr);
        dialogs.yesNoCancelAnswers = { CDialogService::kNo };
        dialogs.messages.clear();
        dialogs.files = { crafted }; // the chooser moves the folder paths were once taken from
        {
            ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
                if (f != crafted)
                    return;
                if (state == fileChangedWhileLoading) // written by another console meanwhile
                    gig.replaceWithText(showWithAudio("written elsewhere", "music/gone.wav"));
                throw std::bad_alloc();
            });
            session->openProject({});
            ASSERT_TRUE(session->waitForWorker(5000));
            ASSERT_TRUE(pumpUntil([&] { return dialogs.messages.size() > 0 && !session->isReplacingShow(); }));
            pump();
        }
        if (state == fileChangedWhileLoading)
        {
            // What the file holds now is not the show that was open: nothing is read from it.
            EXPECT_EQ(dialogs.messages,
                      juce::StringArray(loadFailure(crafted, "There was not enough memory to load it. The show that was open "
                                                             "could not be put back (its file " + gig.getFullPathName().quoted()
                                                             + " has changed since); a new project without a file was "
                                                               "opened instead",
                                                  {})));
            EXPECT_EQ(session->getProjectFile(), juce::File());
            EXPECT_EQ(engine->getSequences().size(), 0);
            continue;
        }
        EXPECT_EQ(dialogs.messages, juce::StringArray(loadFailure(crafted, "There was not enough memory to load it")));
        EXPECT_EQ(session->getProjectFile(), gig);
        ASSERT_NE(engine->sequences.get(1).get(), nullptr);
        EXPECT_EQ(engine->sequences.get(1)->getAudioFile(), tone);
        EXPECT_EQ(engine->projectModified.load(), state == unsavedEdit);
    }
}

TEST_F(CProjectSessionTest, AFailedLoadLeavesTheBackupQuestionAndAPutOffAutoSaveToTheShowThatIsBack)
{
    const auto crafted = write("crafted.dmx", fixtureShowText("crafted", 0.9f, true));
    ScopedHook hook(CProjectSession::afterEngineLoadForTests, [&](const juce::File& f) {
        if (f == crafted)
            throw std::bad_alloc();
    });
    auto openCraftedAndFail = [&](AppScriptedDialogs& told, bool autoSaveMeanwhile) {
        {
            const juce::ScopedLock stall(host.lock);
            session->openProject(crafted);
            if (autoSaveMeanwhile)
                session->autoSave(); // put off until the show is whole
        }
        ASSERT_TRUE(session->waitForWorker(5000));
        ASSERT_TRUE(pumpUntil([&] { return told.messages.size() > 0 && !session->isReplacingShow(); }));
        ASSERT_TRUE(session->waitForWorker(5000));
        pump();
    };

    // The operator answers the backup question of the show that is open again after the failure.
    const juce::String id = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    const auto a = write("a.dmx", projectText("a", id));
    a.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    CSettings::sharedInstance()->projectBackUpFolder().getChildFile(id + ".dmx").replaceWithText(projectText("backup", id));
    {
        HeldAnswers held;
        open(a);
        ASSERT_TRUE(pumpUntil([&] { return held.held.size() == 1; }));
        openCraftedAndFail(held, false);
        ASSERT_EQ(session->getProjectFile(), a);
        held.held[0](true);
        EXPECT_TRUE(pumpUntil([&] { return host.loaded.contains("backup"); }));
        EXPECT_EQ(session->getProjectFile(), a);
    }
    CDialogService::install(&dialogs);

    // An auto-save put off while the open was under way is made up for the show that is back.
    const auto b = write("b.dmx", projectText("b", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"));
    engine->projectModified = false; // the restored backup is not asked about
    open(b);
    engine->setMasterDimmer(0.3f, nullptr);
    dialogs.yesNoCancelAnswers = { CDialogService::kNo };
    dialogs.messages.clear();
    openCraftedAndFail(dialogs, true);
    ASSERT_EQ(session->getProjectFile(), b);
    const auto backup = session->getBackupFile();
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ((double) juce::JSON::parse(backup)["master"], 0.3);
}
