// The engine under every thread that touches the show at once, for a bounded time: the real render
// timer at its rate; MIDI-style Go, Back and Flash through executers, the playback controller and
// cue scripts; recording and renumbering cues; rebuilding a fixture's values; renaming show objects
// and editing cue settings and a layout as the pools, the cue table and the layout view do; saving,
// clearing and loading the project; a sequence armed on time code and stopped again, with time code arriving on
// its own thread.
//
// Fails (exit status 1) when the show's share of an interval between two ticks (less the time the
// machine withheld the processor, see Monitor) exceeds the limit (3 periods by default), or (exit status 2) when a thread stops making progress for the watchdog's time-out: a
// deadlock; the stuck threads are named with what they were doing, and every thread's stack is
// printed (by gdb, attached for the moment; left out when gdb is missing). A crash fails by itself;
// built with a sanitizer, so does any report of it. A tick overdue by more than the limit is
// reported with what the render thread did meanwhile (its CPU time, its waits, from /proc).
//
// Usage: engine_stress [seconds]   (default: $STRESS_SECONDS, else 25)
// Environment: STRESS_MAX_TICK_GAP_PERIODS (default 3), STRESS_WATCHDOG_SECONDS (default 20),
// STRESS_OPERATION_PAUSE_US (the pause between two operations of a worker; default 1000, 0: none),
// STRESS_REALTIME_RENDER (1: the render thread keeps the real-time scheduling it asks for, the
// default except under a sanitizer; see runRenderAtNormalPriority), KELVADMX_STRESS_INJECT_HOLD_MS
// (holds a lock the render needs that long once; see Monitor).

#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "output/CMidiSystem.h"
#include "output/CNativeController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"
#include "stress/StressSupport.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace stress;

constexpr int kListCount = 8;
constexpr int kCuesPerList = 12;
constexpr int kFixtureCount = 96;
constexpr int kLayoutID = 1;
constexpr int kMaxSequenceEvents = 500;
const juce::String kTimeCodeInput { "Stress Time Code" };

std::atomic<bool> stopping { false };

/** The pause between two operations of a worker: 1 ms by default, which keeps each worker faster
    than a saturated MIDI cable (about 1000 messages a second); 0 runs them flat out, faster than
    the message thread can deliver their change messages. */
std::chrono::microseconds operationPause { 1000 };

void pauseBetweenOperations()
{
    if (operationPause.count() > 0)
        std::this_thread::sleep_for(operationPause);
    else
        std::this_thread::yield();
}

int cueID(int n)
{
    return n << 16;
}

void buildShow(CEngine& engine)
{
    auto* profile = new CProfile();
    juce::var record;
    juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "Stress", "model": "RGBW",
        "footprint": 6, "parameters": [
        {"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
        {"name": "Red", "type": "color.red", "channel": 2},
        {"name": "Green", "type": "color.green", "channel": 3},
        {"name": "Blue", "type": "color.blue", "channel": 4},
        {"name": "White", "type": "color.white", "channel": 5},
        {"name": "Pan", "type": "pos.pan", "channel": 6}]})", record);
    if (profile->loadWithResult(record).failed())
    {
        std::fprintf(stderr, "stress: the profile did not load\n");
        std::exit(3);
    }
    profile->setID(1);
    engine.addProfile(profile);
    for (int f = 1; f <= kFixtureCount; ++f)
        engine.addFixture(new CFixture(f, 1, (uint8_t) (1 + (f - 1) / 80), (uint16_t) (1 + ((f - 1) % 80) * 6), -1));

    static const char* const types[] = { "dimmer.dimmer", "color.red", "color.green", "color.blue", "pos.pan" };
    for (int l = 1; l <= kListCount; ++l)
    {
        auto* list = new CCueList(l);
        list->priority = l == kListCount ? 100 : 50;
        list->htp = l % 2 == 0;
        engine.addCueList(list);
        auto held = engine.cueLists.find(l);
        for (int c = 1; c <= kCuesPerList; ++c)
        {
            auto* cue = new CCue(cueID(c), l);
            for (int f = 1 + (l - 1) * 10; f <= kFixtureCount && f <= (l - 1) * 10 + 24; ++f)
                for (auto* type : types)
                {
                    CParameterValueChange change;
                    change.sourceType = "cue";
                    change.endValue = (float) ((c * 37 + f * 11) % 100) / 100.0f;
                    change.fadeInTime = change.fadeOutTime = (float) (c % 3) * 0.2f;
                    cue->data.addChange(f, type, change);
                }
            if (c % 4 == 0)
                cue->trigger = CCue::kTriggerFollow;
            held->cues.add(cue);
        }
        if (auto executer = engine.getExecuter(1, l))
            executer->setCueListID(l);
    }

    auto* layout = new CLayout(kLayoutID);
    layout->setName("Stage");
    for (int f = 1; f <= kFixtureCount; f += 2)
        layout->addFixture(f, { (f % 12) * 60, (f / 12) * 60 });
    engine.layouts.add(layout);

    auto* sequence = new CSequence(1, "Time code");
    sequence->midiInput = kTimeCodeInput;
    engine.sequences.add(sequence);
}

/** Full-frame time code at a position (25 fps). */
juce::MidiMessage timeCodeAt(int frames)
{
    return juce::MidiMessage::fullFrame(frames / 90000 % 24, frames / 1500 % 60, frames / 25 % 60, frames % 25,
                                        juce::MidiMessage::fps25);
}

void runExecuters(CEngine& engine, Heartbeat& beat, unsigned seed)
{
    beat.attachToThisThread(seed == 1 ? "executers A" : "executers B");
    std::mt19937 random(seed);
    while (!stopping.load())
    {
        auto executer = engine.getExecuter(1, 1 + (int) (random() % kListCount));
        switch (random() % 6)
        {
            case 0: beat.at("Go"); executer->buttonDown(eExecuterButtonMode_Go, false); break;
            case 1: beat.at("Back"); executer->buttonDown(eExecuterButtonMode_Back, false); break;
            case 2:
                beat.at("Flash");
                executer->buttonDown(eExecuterButtonMode_Flash, false);
                executer->buttonUp(eExecuterButtonMode_Flash, false);
                break;
            case 3: beat.at("fader"); executer->setFaderValue((float) (random() % 101) / 100.0f, eExecuterFaderMode_Dimmer, false, false); break;
            case 4: beat.at("Toggle"); executer->buttonDown(eExecuterButtonMode_Toggle, false); break;
            default: beat.at("Off"); executer->buttonDown(eExecuterButtonMode_Off, false); break;
        }
        pauseBetweenOperations();
    }
}

void runController(CEngine& engine, Heartbeat& beat, unsigned seed)
{
    beat.attachToThisThread("controller");
    std::mt19937 random(seed);
    auto& scripts = *CScriptEngine::sharedInstance();
    auto& wing = scripts.getPlaybackController();
    while (!stopping.load())
    {
        const int list = 1 + (int) (random() % kListCount);
        switch (random() % 5)
        {
            case 0:
                beat.at("playback controller Go");
                wing.performAction(eControllerAction_Executer + eExecuterButtonMode_Go, (1 << 16) + list, true);
                wing.performAction(eControllerAction_Executer + eExecuterButtonMode_Go, (1 << 16) + list, false);
                break;
            case 1:
                beat.at("playback controller Flash");
                wing.performAction(eControllerAction_Executer + eExecuterButtonMode_Flash, (1 << 16) + list, true);
                wing.performAction(eControllerAction_Executer + eExecuterButtonMode_Flash, (1 << 16) + list, false);
                break;
            case 2:
                beat.at("script goToCue");
                scripts.execute("dmx.goToCue(" + juce::String(list) + ", " + juce::String(1 + (int) (random() % kCuesPerList)) + ");");
                break;
            default:
                beat.at("script pressExecButton");
                scripts.execute("dmx.pressExecButton(1, " + juce::String(list) + ", 1, true);");
                break;
        }
        (void) engine;
        pauseBetweenOperations();
    }
}

void runRecording(CEngine& engine, Heartbeat& beat, unsigned seed)
{
    beat.attachToThisThread("recording");
    std::mt19937 random(seed);
    auto& programmer = engine.programmer;
    while (!stopping.load())
    {
        const int id = 1 + (int) (random() % kListCount);
        auto list = engine.cueLists.find(id);
        if (list == nullptr)
        {
            beat.at("waiting for the show");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        switch (random() % 4)
        {
            case 0:
            {
                beat.at("programmer values");
                const int fixture = 1 + (int) (random() % kFixtureCount);
                programmer.addSelection(fixture, false);
                programmer.setValue((float) (random() % 101) / 100.0f, "dimmer.dimmer");
                break;
            }
            case 1: beat.at("record a cue"); list->addCue(); break;
            case 3:
            {
                // Re-profiles a fixture (same profile: its values and the storage of their changes
                // are rebuilt) while the render reads it and the cue lists push to it and match
                // presets by its profile.
                beat.at("rebuild a fixture's values");
                if (auto fixture = engine.fixtures.find(1 + (int) (random() % kFixtureCount)))
                    fixture->setProfile(fixture->profileID.load(), fixture->cellIndex.load());
                break;
            }
            case 2:
            {
                beat.at("renumber a cue");
                const int from = cueID(1 + (int) (random() % (kCuesPerList + 4)));
                list->changeID(from, from + 1 + (int) (random() % 3));
                break;
            }
            default:
                beat.at("clear the programmer");
                programmer.clear();
                programmer.clearSelection();
                break;
        }
        pauseBetweenOperations();
    }
}

/** Renames, cue settings and layout edits, as an operator makes them in the pools, the cue table,
    the patch and the layout view while the project worker saves. Each burst holds its objects, as a view does,
    and edits them a few times in a row, so that the edits fall inside a save. */
void runEditor(CEngine& engine, Heartbeat& beat, unsigned seed)
{
    beat.attachToThisThread("editor");
    std::mt19937 random(seed);
    int renames = 0;
    auto newName = [&renames](const char* what) { return juce::String(what) + " " + juce::String(++renames); };
    while (!stopping.load())
    {
        const int listID = 1 + (int) (random() % kListCount);
        switch (random() % 6)
        {
            case 0:
                beat.at("rename a cue list");
                if (auto list = engine.cueLists.find(listID))
                    for (int i = 0; i < 8 && !stopping.load(); ++i, pauseBetweenOperations())
                        list->setName(newName("List"));
                break;
            case 1:
                beat.at("rename a cue");
                if (auto list = engine.cueLists.find(listID))
                    if (auto cue = list->cues.at((int) (random() % kCuesPerList)))
                        for (int i = 0; i < 8 && !stopping.load(); ++i, pauseBetweenOperations())
                            cue->setName(newName("Cue"));
                break;
            case 2:
                beat.at("rename a fixture");
                if (auto fixture = engine.fixtures.find(1 + (int) (random() % kFixtureCount)))
                    for (int i = 0; i < 8 && !stopping.load(); ++i, pauseBetweenOperations())
                        fixture->setName(newName("Spot"));
                break;
            case 3:
                beat.at("edit a cue in the cue table");
                if (auto list = engine.cueLists.find(listID))
                    if (auto cue = list->cues.at((int) (random() % kCuesPerList)))
                        for (int i = 0; i < 8 && !stopping.load(); ++i, pauseBetweenOperations())
                            switch (random() % 4)
                            {
                                case 0: list->setCueNote(*cue, newName("Note")); break;
                                case 1: list->setCueScript(*cue, i % 2 == 0 ? "var edited = 1;" : ""); break;
                                case 2:
                                    list->setCueTrigger(*cue, random() % 2 == 0 ? CCue::kTriggerGo : CCue::kTriggerFollow);
                                    break;
                                default:
                                    list->setCueMIB(*cue, cue->mib == 0 ? 1 : 0);
                                    list->updateMIB();
                                    break;
                            }
                break;
            default:
                beat.at("edit the layout");
                if (auto layout = engine.layouts.find(kLayoutID))
                    for (int i = 0; i < 16 && !stopping.load(); ++i, pauseBetweenOperations())
                    {
                        const int fixture = 1 + (int) (random() % kFixtureCount);
                        const juce::Point<int> at { (int) (random() % 800), (int) (random() % 600) };
                        switch (random() % 5)
                        {
                            case 0: layout->addFixture(fixture, at); break;
                            case 1: layout->removeFixture(fixture); break;
                            case 2: layout->setName(newName("Layout")); break;
                            case 3: layout->setOffset(at); break;
                            default: layout->setPosition(fixture, at); break;
                        }
                    }
                break;
        }
        pauseBetweenOperations();
    }
}

void runProject(CEngine& engine, Heartbeat& beat)
{
    beat.attachToThisThread("project worker");
    int round = 0;
    while (!stopping.load())
    {
        beat.at("save");
        juce::DynamicObject::Ptr project(new juce::DynamicObject());
        engine.save(project.get(), false);
        const auto text = CJSONWriter::toString(juce::var(project.get()));
        std::unique_lock<std::mutex> gate(injectionGate(), std::defer_lock);
        if (++round % 4 == 0 && gate.try_lock())
        {
            beat.at("clear the show");
            engine.projectLoading = true;
            engine.clearAll();
            beat.at("load");
            juce::var parsed;
            if (juce::JSON::parse(text, parsed).wasOk())
                engine.load(parsed);
            engine.projectLoading = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void runTimeCode(CEngine& engine, FakeMidiSystem& midi, Heartbeat& beat)
{
    beat.attachToThisThread("time code");
    int frames = 0;
    int round = 0;
    while (!stopping.load())
    {
        // Transport control belongs to the message thread; time code comes on this one.
        if (++round % 50 == 1)
        {
            beat.at("arm the sequence");
            juce::MessageManager::callAsync([] {
                if (auto* e = CEngine::getInstanceWithoutCreating())
                    if (auto sequence = e->sequences.find(1))
                    {
                        sequence->arm();
                        sequence->setRecording(true);
                    }
            });
        }
        else if (round % 50 == 25)
        {
            beat.at("stop the sequence");
            juce::MessageManager::callAsync([] {
                if (auto* e = CEngine::getInstanceWithoutCreating())
                    if (auto sequence = e->sequences.find(1))
                    {
                        sequence->stop();
                        // Arming plays the sequence from its start again, and the time code runs
                        // on: every event recorded so far fires in the next frame. Only the last
                        // rounds' events are kept, so a round's work stays bounded however long
                        // the run (unbounded, it outgrew the watchdog within minutes).
                        const juce::ScopedLock el(sequence->events.getLock());
                        if (sequence->events.size() > kMaxSequenceEvents)
                            sequence->events.removeRange(0, sequence->events.size() - kMaxSequenceEvents);
                    }
            });
        }
        beat.at("time code");
        frames += 1;
        midi.feed(kTimeCodeInput, timeCodeAt(frames));
        midi.feed(kTimeCodeInput, juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_play));
        (void) engine;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : envNumber("STRESS_SECONDS", 25.0);
    const double maxGapPeriods = envNumber("STRESS_MAX_TICK_GAP_PERIODS", 3.0);
    const double watchdogSeconds = envNumber("STRESS_WATCHDOG_SECONDS", 20.0);
    operationPause = std::chrono::microseconds((int64_t) envNumber("STRESS_OPERATION_PAUSE_US", 1000.0));
    const bool realTimeRender = realTimeRenderWanted();
    if (!realTimeRender)
        runAtRenderWeight();

    auto configHome = juce::File::createTempFile("kelvadmx-stress-config");
    configHome.createDirectory();
    setenv("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        FakeMidiSystem midi;
        midi.addInput(kTimeCodeInput);

        CEngine::setRenderTimerStartsOnCreation(false);
        auto& engine = *CEngine::sharedInstance();
        buildShow(engine);
        engine.setRefreshRate(40);
        const double period = CEngine::periodForRate(engine.getRefreshRate());
        engine.startRenderTimer();
        if (!realTimeRender)
            runRenderAtNormalPriority();

        std::vector<Heartbeat> beats(8);
        const char* names[] = { "executers A", "executers B", "playback controller", "recording", "project worker",
                                "time code", "editor", "message thread" };
        for (size_t i = 0; i < beats.size(); ++i)
            beats[i].name = names[i];
        auto& messageBeat = beats.back();
        messageBeat.attachToThisThread("message thread");

        std::vector<std::thread> threads;
        threads.emplace_back(runExecuters, std::ref(engine), std::ref(beats[0]), 1u);
        threads.emplace_back(runExecuters, std::ref(engine), std::ref(beats[1]), 2u);
        threads.emplace_back(runController, std::ref(engine), std::ref(beats[2]), 3u);
        threads.emplace_back(runRecording, std::ref(engine), std::ref(beats[3]), 4u);
        threads.emplace_back(runProject, std::ref(engine), std::ref(beats[4]));
        threads.emplace_back(runTimeCode, std::ref(engine), std::ref(midi), std::ref(beats[5]));
        threads.emplace_back(runEditor, std::ref(engine), std::ref(beats[6]), 5u);

        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        Monitor monitor(engine, beats, stopping, until, period, maxGapPeriods, watchdogSeconds);

        engine.resetTickStatistics();
        while (juce::Time::getMillisecondCounterHiRes() < until && !stopping.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        const auto statistics = engine.getTickStatistics();
        monitor.runEnded();

        stopping = true;
        messageBeat.at("joining the workers");
        for (auto& t : threads)
            t.join();
        engine.stopRenderTimer();
        monitor.stop();

        printTickSummary(statistics, seconds, monitor, realTimeRender);
        for (size_t i = 0; i + 1 < beats.size(); ++i)
            std::printf("  %-20s %lld operations\n", beats[i].name, (long long) beats[i].beats.load());
        if (monitor.renderStalled(statistics))
            status = 1;

        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        CEngine::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
    }
    configHome.deleteRecursively();
    return status;
}
