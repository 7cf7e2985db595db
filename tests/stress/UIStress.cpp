// The console's main window under what an operator mixes on a show of thousands of fixtures and
// cues, for a bounded time: the window shows a fixture table, a cue table and a layout, repainted
// all the time, with the patch table in a window of its own; the message thread opens shows (by the
// Open command and by a second launch's posted open), starts new ones, saves, auto-saves, patches
// and deletes batches of fixtures and drags layout positions, while other threads press Go, Back
// and faders and change the programmer, and post more opens and New Projects so that they land
// while an open still loads. The render timer runs at its rate.
//
// Fails (exit status 1) when the show's share of an interval between two ticks (less the time the
// machine withheld the processor, see Monitor) exceeds the limit (3 periods by default), or (exit status 2) when a thread stops making progress for the watchdog's time-out. A
// crash fails by itself; built with a sanitizer, so does any report of it.
//
// Usage: ui_stress [seconds]   (default: $STRESS_SECONDS, else 25); needs a display (Xvfb).
// Environment: STRESS_MAX_TICK_GAP_PERIODS (default 3), STRESS_WATCHDOG_SECONDS (default 30),
// STRESS_UI_FIXTURES (default 2048), STRESS_UI_CUE_LISTS (default 10), STRESS_UI_CUES (per list,
// default 200), STRESS_REALTIME_RENDER and KELVADMX_STRESS_INJECT_HOLD_MS (see engine_stress).

#include "app/CApplication.h"
#include "app/CCommandTable.h"
#include "app/CLookAndFeel.h"
#include "app/CMainComponent.h"
#include "app/CProjectFile.h"
#include "app/CTabbedView.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "settings/CFixtureSettings.h"
#include "stress/StressSupport.h"
#include "support/ui/XErrorTolerance.h"
#include "views/CPatchDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace stress;

std::atomic<bool> stopping { false };

constexpr int kFootprint = 4;
constexpr int kChannelsPerUniverse = 512;
constexpr int kFixturesPerUniverse = kChannelsPerUniverse / kFootprint;

/** Answers every question as an operator in a hurry would: "No" to saving at a prompt, OK to
    every confirmation (closing, deleting), the file it was told to open, a file of its own to save
    an untitled show to, and alternately Yes and No to restoring an auto-saved project. Message
    thread. */
class HurriedOperator : public CUIDialogService
{
public:
    juce::File toOpen, saveAs;
    int messagesShown = 0;

    bool confirm(const juce::String&, const juce::String&) override { return true; }
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kNo; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool save) override
    {
        return save ? saveAs : toOpen;
    }
    int showMenu(const juce::PopupMenu&) override { return 0; }
    void showMenuAsync(const juce::PopupMenu&, std::function<void(int)> onResult) override
    {
        juce::MessageManager::callAsync([onResult] { onResult(0); });
    }
    void askTextAsync(const juce::String&, const juce::String&, const juce::String&,
                      std::function<void(bool, const juce::String&)> onResult) override
    {
        juce::MessageManager::callAsync([onResult] { onResult(false, {}); });
    }
    void askYesNoAsync(const juce::String&, const juce::String&, std::function<void(bool)> onResult) override
    {
        const bool yes = (++yesNoAsked % 2) == 0;
        juce::MessageManager::callAsync([onResult, yes] { onResult(yes); });
    }
    void showMessage(const juce::String& title, const juce::String& message) override
    {
        // Refusals (a patch into a show without profiles, an ID taken) are expected; a few are shown.
        if (++messagesShown <= 5)
            std::fprintf(stderr, "stress: message \"%s: %s\"\n", title.toRawUTF8(), message.toRawUTF8());
    }

private:
    int yesNoAsked = 0;
};

/** The workspace every show file carries: the fixture table, the first cue list's table and the
    first layout side by side. */
juce::var stressWorkspace()
{
    return juce::JSON::parse(R"({"name": "Stress", "panel": [
        {"type": "fixture", "option": -1, "bounds": "0, 0, 560, 600"},
        {"type": "cuelistcontent", "option": 1, "bounds": "560, 0, 700, 300"},
        {"type": "layout", "option": 0, "bounds": "560, 300, 700, 300"}]})");
}

/** Builds a show in the engine (which is empty) and writes it as a project file carrying the
    stress workspace: `fixtureCount` four-channel fixtures, `listCount` cue lists of `cueCount` cues
    each changing 16 fixtures, an executer per list and a layout placing every fixture. */
void writeShow(CEngine& engine, const juce::File& file, int fixtureCount, int listCount, int cueCount)
{
    auto* profile = new CProfile();
    profile->load(juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "Stress", "model": "DimRGB",
        "footprint": 4, "parameters": [{"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2},
        {"type": "color.green", "channel": 3}, {"type": "color.blue", "channel": 4}]})"));
    profile->setID(1);
    engine.addProfile(profile);
    for (int f = 1; f <= fixtureCount; ++f)
    {
        const int index = (f - 1) % (CEngine::kUniverseCount * kFixturesPerUniverse);
        auto* fixture = new CFixture(f, 1, (uint8_t) (1 + index / kFixturesPerUniverse),
                                     (uint16_t) (1 + (index % kFixturesPerUniverse) * kFootprint), -1);
        fixture->setName("Stress " + juce::String(f));
        engine.fixtures.add(fixture);
    }
    engine.updateAddressOccupancy();

    for (int l = 1; l <= listCount; ++l)
    {
        auto* list = new CCueList(l);
        list->setName("List " + juce::String(l));
        engine.cueLists.add(list);
        auto held = engine.cueLists.find(l);
        for (int c = 1; c <= cueCount; ++c)
        {
            auto* cue = new CCue(c << 16, l);
            for (int k = 0; k < 16; ++k)
            {
                const int f = 1 + (c * 16 + k + l * 7) % fixtureCount;
                for (const auto* type : { "dimmer.dimmer", "color.red" })
                {
                    CParameterValueChange change;
                    change.sourceType = "cue";
                    change.endValue = (float) ((c * 37 + f * 11) % 100) / 100.0f;
                    change.fadeInTime = change.fadeOutTime = (float) (c % 3) * 0.2f;
                    cue->data.addChange(f, type, change);
                }
            }
            held->cues.add(cue);
        }
        if (auto executer = engine.getExecuter(1, l))
            executer->setCueListID(l);
    }

    auto* layout = new CLayout(1);
    layout->setName("Stage");
    for (int f = 1; f <= fixtureCount; ++f)
        layout->setPosition(f, { 20 + (f % 64) * 30, 20 + (f / 64) * 30 });
    engine.layouts.add(layout);

    engine.renewProjectUniqueID();
    CProjectFile::UIState ui;
    ui.window = "0 0 1280 780";
    ui.workspaces.add(stressWorkspace());
    if (const auto result = CProjectFile::save(file, ui, false); result.failed())
    {
        std::fprintf(stderr, "stress: the show could not be written: %s\n", result.getErrorMessage().toRawUTF8());
        std::exit(3);
    }
    engine.clearAll();
}

/** The message thread's part: one operation every 100 to 400 ms, chosen at random, and the whole
    window repainted at 25 Hz. */
class Operator : private juce::MultiTimer
{
public:
    Operator(CMainComponent& main, HurriedOperator& dialogs, CFixtureSettings& patchTable, Heartbeat& beat,
             juce::Array<juce::File> shows)
        : main(main), dialogs(dialogs), patchTable(patchTable), beat(beat), shows(std::move(shows))
    {
        startTimer(kRepaint, 40);
        startTimer(kOperate, 100);
    }
    ~Operator() override
    {
        stopTimer(kRepaint);
        stopTimer(kOperate);
    }

    int64_t operations = 0;

private:
    enum { kRepaint, kOperate };

    void timerCallback(int id) override
    {
        if (id == kRepaint)
        {
            if (auto* top = main.getTopLevelComponent())
                top->repaint();
            patchTable.repaint();
            return;
        }
        if (stopping.load())
            return;
        operate();
        ++operations;
        startTimer(kOperate, 100 + (int) (random() % 300));
    }

    void invoke(int commandID)
    {
        main.perform(juce::ApplicationCommandTarget::InvocationInfo(commandID));
    }

    void operate()
    {
        auto& engine = *CEngine::sharedInstance();
        switch (random() % 10)
        {
            case 0:
                beat.at("Open (command)");
                dialogs.toOpen = shows[(int) (random() % (unsigned) shows.size())];
                invoke(CCommandTable::kOpenProject);
                break;
            case 1: beat.at("New Project"); invoke(CCommandTable::kNewProject); break;
            case 2: beat.at("Save"); invoke(CCommandTable::kSaveProject); break;
            case 3:
                beat.at("auto-save");
                engine.projectModified = true;
                main.getSession().autoSave();
                break;
            case 4:
            case 5: patch(engine); break;
            case 6:
            case 7: deleteRows(); break;
            case 8: dragLayout(engine); break;
            default:
                beat.at("select workspace and list");
                main.getWorkspaceTabs().setCurrentTabIndex(0);
                break;
        }
    }

    /** A batch through the patch form, after the show's highest fixture ID. */
    void patch(CEngine& engine)
    {
        beat.at("patch a batch");
        CPatchDialog form;
        int highest = 0;
        for (const auto& fixture : engine.getFixtures(juce::String()))
            if (auto* f = fixture.get())
                highest = juce::jmax(highest, f->getID());
        form.getIDEditor().setText(juce::String(highest + 1), false);
        form.getNameEditor().setText("Patched", false);
        form.getQuantityEditor().setText(juce::String(32 + (int) (random() % 97)), false);
        form.getUniverseEditor().setText(juce::String(1 + (int) (random() % CEngine::kUniverseCount)), false);
        form.getAddressEditor().setText("1", false);
        form.patch();
    }

    /** Selects a run of rows in the patch table and presses Delete. */
    void deleteRows()
    {
        beat.at("delete a selection");
        auto& table = patchTable.getTable();
        const int rows = patchTable.getNumRows();
        if (rows == 0)
            return;
        const int first = (int) (random() % (unsigned) rows);
        const int count = 16 + (int) (random() % 240);
        table.selectRangeOfRows(first, juce::jmin(rows - 1, first + count - 1));
        patchTable.deleteKeyPressed(first);
    }

    /** Moves a hundred fixtures in the first layout, as a drag of a selection does. */
    void dragLayout(CEngine& engine)
    {
        beat.at("drag layout positions");
        const auto layouts = engine.getLayouts();
        auto* layout = layouts.isEmpty() ? nullptr : layouts.getFirst().get();
        if (layout == nullptr)
            return;
        const int dx = (int) (random() % 21) - 10;
        for (int f = 1; f <= 100; ++f)
            layout->setPosition(f, layout->getPosition(f) + juce::Point<int>(dx, -dx));
    }

    CMainComponent& main;
    HurriedOperator& dialogs;
    CFixtureSettings& patchTable;
    Heartbeat& beat;
    juce::Array<juce::File> shows;
    std::mt19937 random { 7 };
};

/** Go, Back, Flash and faders on the executers, as MIDI input would press them. */
void runExecuters(Heartbeat& beat, int listCount)
{
    beat.attachToThisThread("executers");
    std::mt19937 random(1);
    auto& engine = *CEngine::sharedInstance();
    while (!stopping.load())
    {
        if (auto executer = engine.getExecuter(1, 1 + (int) (random() % (unsigned) listCount)))
            switch (random() % 4)
            {
                case 0: beat.at("Go"); executer->buttonDown(eExecuterButtonMode_Go, false); break;
                case 1: beat.at("Back"); executer->buttonDown(eExecuterButtonMode_Back, false); break;
                case 2: beat.at("fader"); executer->setFaderValue((float) (random() % 101) / 100.0f, eExecuterFaderMode_Dimmer, false, false); break;
                default:
                    beat.at("Flash");
                    executer->buttonDown(eExecuterButtonMode_Flash, false);
                    executer->buttonUp(eExecuterButtonMode_Flash, false);
                    break;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/** Selections and values of the programmer, as an encoder wing would change them. */
void runProgrammer(Heartbeat& beat, int fixtureCount)
{
    beat.attachToThisThread("programmer");
    std::mt19937 random(2);
    auto& programmer = CEngine::sharedInstance()->programmer;
    while (!stopping.load())
    {
        switch (random() % 3)
        {
            case 0:
                beat.at("select fixtures");
                for (int i = 0; i < 64; ++i)
                    programmer.addSelection(1 + (int) (random() % (unsigned) fixtureCount), false);
                break;
            case 1: beat.at("set a value"); programmer.setValue((float) (random() % 101) / 100.0f, "dimmer.dimmer"); break;
            default:
                beat.at("clear the programmer");
                programmer.clear();
                programmer.clearSelection();
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/** Posted opens (a second launch hands its file over so) and New Projects, at random moments, so
    that they land while an open or a save is under way. */
void runSecondLaunches(Heartbeat& beat, juce::Component::SafePointer<CMainComponent> main, juce::Array<juce::File> shows)
{
    beat.attachToThisThread("second launch");
    std::mt19937 random(3);
    while (!stopping.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + (int) (random() % 1300)));
        if (stopping.load())
            break;
        if (random() % 3 == 0)
        {
            beat.at("post New Project");
            juce::MessageManager::callAsync([main] {
                if (main != nullptr && !stopping.load())
                    main->perform(juce::ApplicationCommandTarget::InvocationInfo(CCommandTable::kNewProject));
            });
        }
        else
        {
            beat.at("post an open");
            const auto file = shows[(int) (random() % (unsigned) shows.size())];
            juce::MessageManager::callAsync([main, file] {
                if (main != nullptr && !stopping.load())
                    main->openProject(file);
            });
        }
    }
}
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : envNumber("STRESS_SECONDS", 25.0);
    const double maxGapPeriods = envNumber("STRESS_MAX_TICK_GAP_PERIODS", 3.0);
    const double watchdogSeconds = envNumber("STRESS_WATCHDOG_SECONDS", 30.0);
    const int fixtureCount = juce::jmax(64, (int) envNumber("STRESS_UI_FIXTURES", 2048));
    const int listCount = juce::jlimit(1, 100, (int) envNumber("STRESS_UI_CUE_LISTS", 10));
    const int cueCount = juce::jmax(1, (int) envNumber("STRESS_UI_CUES", 200));
    const bool realTimeRender = realTimeRenderWanted();
    if (!realTimeRender)
        runAtRenderWeight();

    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::fprintf(stderr, "stress: ui_stress needs a display (run it under Xvfb)\n");
        return 3;
    }
    tolerateXErrors();

    auto home = juce::File::createTempFile("kelvadmx-ui-stress");
    home.createDirectory();
    setenv("XDG_CONFIG_HOME", home.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    const juce::Array<juce::File> shows { home.getChildFile("large.dmx"), home.getChildFile("half.dmx") };

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        CLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        HurriedOperator dialogs;
        dialogs.saveAs = home.getChildFile("saved.dmx");
        CDialogService::install(&dialogs);

        auto& engine = *CEngine::sharedInstance();
        writeShow(engine, shows[0], fixtureCount, listCount, cueCount);
        writeShow(engine, shows[1], fixtureCount / 2, juce::jmax(1, listCount / 2), cueCount);
        engine.setRefreshRate(40);
        const double period = CEngine::periodForRate(engine.getRefreshRate());
        if (!engine.isTimerRunning())
            engine.startRenderTimer();
        if (!realTimeRender)
            runRenderAtNormalPriority();

        std::vector<Heartbeat> beats(5);
        const char* names[] = { "executers", "programmer", "second launch", "operator", "message thread" };
        for (size_t i = 0; i < beats.size(); ++i)
            beats[i].name = names[i];
        beats.back().attachToThisThread("message thread");
        beats[3].threadID = beats.back().threadID.load(); // the operator works on the message thread

        // The console's window as the application builds it, with the large show as the start project.
        auto window = std::make_unique<CApplication::CMainWindow>("KelvaDMX");
        auto* main = new CMainComponent(shows[0]);
        window->setContentOwned(main, true);
        window->mainComponent = main;
        main->restoreWindow(window.get());
        window->setBounds(0, 0, 1280, 780);
        window->setVisible(true);

        // Owned here so that it goes before the engine it listens to.
        auto patchTableOwner = std::make_unique<CFixtureSettings>();
        auto& patchTable = *patchTableOwner;
        juce::DocumentWindow patchWindow("Fixtures", juce::Colours::black, 0);
        patchWindow.setContentNonOwned(&patchTable, false);
        patchWindow.setBounds(100, 100, 900, 600);
        patchWindow.setVisible(true);

        main->getSession().waitForWorker(120000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        engine.resetTickStatistics();
        Monitor monitor(engine, beats, stopping, until, period, maxGapPeriods, watchdogSeconds);
        std::vector<std::thread> threads;
        threads.emplace_back(runExecuters, std::ref(beats[0]), listCount);
        threads.emplace_back(runProgrammer, std::ref(beats[1]), fixtureCount);
        threads.emplace_back(runSecondLaunches, std::ref(beats[2]), juce::Component::SafePointer<CMainComponent>(main), shows);
        {
            Operator op(*main, dialogs, patchTable, beats[3], shows);
            while (juce::Time::getMillisecondCounterHiRes() < until && !stopping.load())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            stopping = true;
            beats.back().at("joining the workers");
            for (auto& t : threads)
                t.join();
            beats.back().at("waiting for the project worker");
            main->getSession().waitForWorker(120000);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
            const auto statistics = engine.getTickStatistics();
            monitor.runEnded();
            printTickSummary(statistics, seconds, monitor, realTimeRender);
            std::printf("  %-20s %lld operations\n", "message thread", (long long) op.operations);
            for (size_t i = 0; i + 2 < beats.size(); ++i)
                std::printf("  %-20s %lld operations\n", beats[i].name, (long long) beats[i].beats.load());
            if (monitor.renderStalled(statistics))
                status = 1;
        }

        beats.back().at("closing the windows");
        patchWindow.setVisible(false);
        patchWindow.clearContentComponent();
        patchTableOwner.reset();
        window.reset();
        engine.stopRenderTimer();
        monitor.stop();
        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        CDialogService::install(nullptr);
        CEngine::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    home.deleteRecursively();
    return status;
}
