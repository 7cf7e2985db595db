// The engine under every thread that touches the show at once, for a bounded time: the real render
// timer at its rate; MIDI-style Go, Back and Flash through executers, the playback controller and
// cue scripts; recording and renumbering cues; rebuilding a fixture's values; saving, clearing and
// loading the project; a sequence armed on time code and stopped again, with time code arriving on
// its own thread.
//
// Fails (exit status 1) when the longest interval between two ticks exceeds the limit (3 periods by
// default), or (exit status 2) when a thread stops making progress for the watchdog's time-out: a
// deadlock; the stuck threads are named with what they were doing, and every thread's stack is
// printed (by gdb, attached for the moment; left out when gdb is missing). A crash fails by itself;
// built with a sanitizer, so does any report of it. A tick overdue by more than the limit is
// reported with what the render thread did meanwhile (its CPU time, its waits, from /proc).
//
// Usage: engine_stress [seconds]   (default: $STRESS_SECONDS, else 25)
// Environment: STRESS_MAX_TICK_GAP_PERIODS (default 3), STRESS_WATCHDOG_SECONDS (default 20),
// STRESS_OPERATION_PAUSE_US (the pause between two operations of a worker; default 1000, 0: none),
// STRESS_REALTIME_RENDER (1: the render thread keeps the real-time scheduling it asks for, the
// default except under a sanitizer; see runRenderAtNormalPriority).

#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "output/CMidiSystem.h"
#include "output/CNativeController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace
{
constexpr int kListCount = 8;
constexpr int kCuesPerList = 12;
constexpr int kFixtureCount = 96;
const juce::String kTimeCodeInput { "Stress Time Code" };

/** One worker's progress, for the watchdog. */
struct Heartbeat
{
    const char* name = "";
    std::atomic<int64_t> beats { 0 };
    std::atomic<const char*> doing { "starting" };
    std::atomic<long> threadID { 0 };

    /** Called on the thread itself: names it (gdb shows the name) and keeps its ID for the report. */
    void attachToThisThread(const char* shortName)
    {
        pthread_setname_np(pthread_self(), shortName);
        threadID = (long) syscall(SYS_gettid);
    }

    void at(const char* what)
    {
        doing.store(what);
        ++beats;
    }
};

/** The render thread's ID (found by its name), 0 while it is not running. */
long renderThreadID()
{
    long found = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            char name[64] = {};
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
            if (FILE* comm = std::fopen(path.c_str(), "r"))
            {
                if (std::fgets(name, sizeof name, comm) != nullptr && std::strncmp(name, "render timer", 12) == 0)
                    found = std::atol(entry->d_name);
                std::fclose(comm);
            }
        }
        closedir(tasks);
    }
    return found;
}


/** One thread's scheduler view, from /proc: its state letter, the system call it is in (number and
    first argument, "running" while it runs), and its CPU and run-queue times (ns). */
struct TaskView
{
    char state = '?';
    std::string syscall;
    uint64_t cpuNs = 0, queuedNs = 0;
    std::string name;
};

std::string readLine(const std::string& path)
{
    std::string line;
    if (FILE* f = std::fopen(path.c_str(), "r"))
    {
        char buffer[512] = {};
        if (std::fgets(buffer, sizeof buffer, f) != nullptr)
            line = buffer;
        std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

TaskView viewTask(long tid)
{
    TaskView view;
    const std::string base = "/proc/self/task/" + std::to_string(tid) + "/";
    const std::string stat = readLine(base + "stat");
    if (const auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size())
        view.state = stat[close + 2];
    view.name = readLine(base + "comm");
    const std::string sys = readLine(base + "syscall");
    // The call's number and first argument (a futex's address) only.
    std::size_t cut = sys.find(' ');
    if (cut != std::string::npos)
        cut = sys.find(' ', cut + 1);
    view.syscall = sys.substr(0, cut);
    std::sscanf(readLine(base + "schedstat").c_str(), "%lu %lu", &view.cpuNs, &view.queuedNs);
    return view;
}

/** Where an address lies: the mapped file and the offset in it, or the mapping's range. */
std::string placeOf(unsigned long address)
{
    std::string found = "unmapped";
    if (FILE* maps = std::fopen("/proc/self/maps", "r"))
    {
        char line[1024];
        while (std::fgets(line, sizeof line, maps) != nullptr)
        {
            unsigned long from = 0, to = 0, offset = 0;
            char path[800] = {};
            if (std::sscanf(line, "%lx-%lx %*s %lx %*s %*s %799s", &from, &to, &offset, path) >= 3
                && address >= from && address < to)
            {
                char text[1000];
                std::snprintf(text, sizeof text, "%s+0x%lx (map %lx-%lx)", path[0] != 0 ? path : "[anon]",
                              address - from + offset, from, to);
                found = text;
                break;
            }
        }
        std::fclose(maps);
    }
    return found;
}

std::vector<long> allTasks()
{
    std::vector<long> ids;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.push_back(std::atol(entry->d_name));
        closedir(tasks);
    }
    return ids;
}

/** Moves the render thread from the real-time scheduling it asks for to the normal one.

    ThreadSanitizer's runtime guards its own tables (its allocator's slabs, its clocks, its
    deadlock detector) with spin locks that yield the processor while they wait, and the render
    thread goes through them on every lock and unlock it makes. A real-time thread that yields lets
    no normal thread run on its core: when the holder of such a lock was preempted on that core,
    the render thread spins until the kernel's real-time throttling (950 ms of every second) stops
    it. On two cores that gave ticks of 950 to 1000 ms whose render thread spent 800 to 900 ms of
    them on the processor in the runtime's LockSlow and sched_yield; at normal priority the same
    load keeps ticks under 40 ms. AddressSanitizer's quarantine, which every free goes through,
    also waits on spin locks; real-time ticks of 80 to 900 ms came and went with it on two busy
    cores, never at normal priority. The engine's own locks inherit priority and need none of
    this. The thread gets the weight of nice -10, so that it still wins the processor when it
    wakes. */
void runRenderAtNormalPriority()
{
    long id = 0;
    for (int i = 0; i < 500 && (id = renderThreadID()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sched_param normal {};
    if (id == 0 || sched_setscheduler((pid_t) id, SCHED_OTHER, &normal) != 0)
        std::fprintf(stderr, "stress: the render thread keeps its scheduling\n");
    else
        setpriority(PRIO_PROCESS, (id_t) id, -10);
}

/** Prints the stack of the thread it runs on: sent to the render thread while a tick is overdue. */
void printOwnStack(int)
{
    static const char heading[] = "stress: a tick is overdue; the render thread is at:\n";
    (void) !write(2, heading, sizeof heading - 1);
    if (__sanitizer_print_stack_trace != nullptr)
    {
        __sanitizer_print_stack_trace();
        return;
    }
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
}

/** Every thread's stack, from gdb attached to this process for the moment, on standard error;
    then, for each thread waiting for a lock, the thread that holds it (JUCE's locks inherit
    priority, so the lock word holds its owner's thread ID). */
void printEveryStack()
{
    const std::string script = juce::File::createTempFile("stress.gdb").getFullPathName().toStdString();
    if (FILE* out = std::fopen(script.c_str(), "w"))
    {
        std::fputs("set print thread-events off\n"
                   "thread apply all bt 40\n"
                   "python\n"
                   "for t in gdb.selected_inferior().threads():\n"
                   "    t.switch()\n"
                   "    f = gdb.newest_frame()\n"
                   "    while f is not None and (f.name() or '').find('mutex_lock') < 0 and (f.name() or '').find('futex_lock') < 0:\n"
                   "        f = f.older()\n"
                   "    if f is None:\n"
                   "        continue\n"
                   "    try:\n"
                   "        word = int(f.read_var('mutex')['__data']['__owner']) if f.name().find('mutex') >= 0 else int(f.read_var('futex_word').dereference()) & 0x3fffffff\n"
                   "        print('thread %d (LWP %d, %s) waits for a lock held by LWP %d' % (t.num, t.ptid[1], t.name, word))\n"
                   "    except Exception as e:\n"
                   "        print('thread %d: lock owner unknown (%s)' % (t.num, e))\n"
                   "end\n",
                   out);
        std::fclose(out);
    }
    const std::string command = "timeout 120 gdb -batch -nx -q -p " + std::to_string(getpid()) + " -x " + script
                                + " 1>&2 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "stress: (no stacks: gdb is missing or could not attach)\n");
    std::remove(script.c_str());
}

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

double envNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atof(text) : fallback;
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
        if (++round % 4 == 0)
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
                        sequence->stop();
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
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const bool realTimeRender = envNumber("STRESS_REALTIME_RENDER", 0.0) != 0.0;
#else
    const bool realTimeRender = envNumber("STRESS_REALTIME_RENDER", 1.0) != 0.0;
#endif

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

        std::vector<Heartbeat> beats(7);
        const char* names[] = { "executers A", "executers B", "playback controller", "recording", "project worker",
                                "time code", "message thread" };
        for (size_t i = 0; i < beats.size(); ++i)
            beats[i].name = names[i];
        auto& messageBeat = beats.back();
        messageBeat.attachToThisThread("message thread");
        // gdb may attach to this process for the watchdog's report where ptrace is restricted to
        // parents.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

        std::vector<std::thread> threads;
        threads.emplace_back(runExecuters, std::ref(engine), std::ref(beats[0]), 1u);
        threads.emplace_back(runExecuters, std::ref(engine), std::ref(beats[1]), 2u);
        threads.emplace_back(runController, std::ref(engine), std::ref(beats[2]), 3u);
        threads.emplace_back(runRecording, std::ref(engine), std::ref(beats[3]), 4u);
        threads.emplace_back(runProject, std::ref(engine), std::ref(beats[4]));
        threads.emplace_back(runTimeCode, std::ref(engine), std::ref(midi), std::ref(beats[5]));

        // The watchdog: every thread (the message thread and the render tick included) must show
        // progress within its time-out, during the run and while the threads are joined.
        std::atomic<bool> watching { true };
        // The message thread's progress is a message posted by the watchdog being delivered: JUCE
        // delivers every queued message before it returns to its loop, so a thread that keeps
        // delivering counts as moving, and the longest wait of such a message is reported.
        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        std::atomic<bool> pingPending { false };
        std::atomic<double> longestMessageDelayMs { 0.0 };
        auto ping = [&] {
            if (pingPending.exchange(true))
                return;
            const double posted = juce::Time::getMillisecondCounterHiRes();
            juce::MessageManager::callAsync([&, posted] {
                const double now = juce::Time::getMillisecondCounterHiRes();
                if (now - posted > longestMessageDelayMs.load())
                    longestMessageDelayMs = now - posted;
                messageBeat.at("delivering messages");
                // The workers stop when the time is up even while the queue never runs empty.
                if (now >= until)
                    stopping = true;
                pingPending = false;
            });
        };
        // While a tick is overdue past the limit the render thread shows where it is, a few times per run. Not
        // under ThreadSanitizer, which holds a signal back until the thread next blocks, so the
        // stack would show where the thread went on to wait, not where it was.
#if !defined(__SANITIZE_THREAD__)
        signal(SIGUSR2, printOwnStack);
        std::thread stallSampler([&] {
            int reports = 0;
            double reportedTick = -1.0;
            while (watching.load() && reports < 5)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const auto statistics = engine.getTickStatistics();
                const double overdue = juce::Time::getMillisecondCounterHiRes() - statistics.lastStartMs;
                // Only past the limit: symbolising the stack takes the render thread hundreds of
                // milliseconds, which would turn a late tick into a failure.
                if (stopping.load() || statistics.ticks < 2 || overdue <= maxGapPeriods * period
                    || statistics.lastStartMs == reportedTick)
                    continue;
                reportedTick = statistics.lastStartMs;
                if (const long id = renderThreadID(); id != 0)
                {
                    ++reports;
                    syscall(SYS_tgkill, getpid(), id, SIGUSR2);
                }
            }
        });
#endif
        // While a tick is overdue by more than the limit, what the render thread does, from /proc
        // (works under either sanitizer, unlike the signal above): its CPU time and run-queue wait
        // over the stall, where it was each time it was looked at (running, or the system call and
        // the first argument, a futex's address, with the mapping that holds it), and which other
        // threads ran. A few stalls per run are reported.
        std::thread stallReporter([&] {
            pthread_setname_np(pthread_self(), "stall reporter");
            long renderID = 0;
            int reports = 0;
            double stalledTick = -1.0;
            TaskView atStart;
            std::map<std::string, int> renderSeen, othersRunning;
            int looks = 0;
            auto report = [&] {
                const auto atEnd = viewTask(renderID);
                const double wall = juce::Time::getMillisecondCounterHiRes() - stalledTick;
                std::fprintf(stderr, "stress: a tick started %.0f ms before the one after it; the render thread over that time: "
                             "CPU %.1f ms, waiting to run %.1f ms; seen %d times:\n",
                             wall, (double) (atEnd.cpuNs - atStart.cpuNs) / 1e6, (double) (atEnd.queuedNs - atStart.queuedNs) / 1e6, looks);
                for (const auto& [where, n] : renderSeen)
                {
                    const auto space = where.find(' ', 2);
                    const unsigned long address = space == std::string::npos ? 0 : std::strtoul(where.c_str() + space + 1, nullptr, 16);
                    std::fprintf(stderr, "    %dx %s %s\n", n, where.c_str(), address != 0 ? placeOf(address).c_str() : "");
                }
                std::string running;
                for (const auto& [name, n] : othersRunning)
                    running += " " + name + " (" + std::to_string(n) + "x)";
                std::fprintf(stderr, "  other threads seen running:%s\n", running.empty() ? " none" : running.c_str());
                ++reports;
            };
            while (watching.load() && reports < 5)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (renderID == 0 && (renderID = renderThreadID()) == 0)
                    continue;
                const auto statistics = engine.getTickStatistics();
                const bool overdue = !stopping.load() && statistics.ticks >= 2
                                     && juce::Time::getMillisecondCounterHiRes() - statistics.lastStartMs > maxGapPeriods * period;
                if (stalledTick >= 0.0 && (!overdue || statistics.lastStartMs != stalledTick))
                {
                    report();
                    stalledTick = -1.0;
                    continue;
                }
                if (!overdue)
                    continue;
                if (stalledTick < 0.0)
                {
                    stalledTick = statistics.lastStartMs;
                    atStart = viewTask(renderID);
                    renderSeen.clear();
                    othersRunning.clear();
                    looks = 0;
                }
                ++looks;
                const auto render = viewTask(renderID);
                std::string where = std::string(1, render.state) + " " + render.syscall;
                // Waiting for one of JUCE's locks (they inherit priority, so the lock word holds
                // its owner's thread ID): who holds it, and what that thread is doing.
                if (unsigned long address = 0;
                    std::sscanf(render.syscall.c_str(), "202 %lx", &address) == 1 && address != 0 && address % 4 == 0)
                    if (const long owner = (long) (reinterpret_cast<const std::atomic<uint32_t>*>(address)->load() & 0x3fffffffu);
                        owner != 0 && owner != renderID)
                    {
                        const auto holder = viewTask(owner);
                        where += " held by " + holder.name + " (" + std::string(1, holder.state) + " " + holder.syscall + ")";
                    }
                ++renderSeen[where];
                for (const long id : allTasks())
                    if (id != renderID)
                        if (const auto other = viewTask(id); other.state == 'R')
                            ++othersRunning[other.name];
            }
        });
        std::thread watchdog([&] {
            std::vector<int64_t> last(beats.size(), -1);
            int64_t lastTicks = -1;
            auto lastProgress = std::vector<std::chrono::steady_clock::time_point>(beats.size() + 1,
                                                                                   std::chrono::steady_clock::now());
            while (watching.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!stopping.load())
                    ping();
                const auto now = std::chrono::steady_clock::now();
                bool stuck = false;
                for (size_t i = 0; i <= beats.size(); ++i)
                {
                    const int64_t current = i < beats.size() ? beats[i].beats.load() : engine.getTickStatistics().ticks;
                    auto& previous = i < beats.size() ? last[i] : lastTicks;
                    const bool finished = i < beats.size() && i + 1 < beats.size() && stopping.load();
                    if (current != previous || finished)
                    {
                        previous = current;
                        lastProgress[i] = now;
                    }
                    else if (now - lastProgress[i] > std::chrono::duration<double>(watchdogSeconds))
                    {
                        stuck = true;
                    }
                }
                if (!stuck)
                    continue;
                std::fprintf(stderr, "stress: DEADLOCK: no progress for %.0f s in:\n", watchdogSeconds);
                for (size_t i = 0; i <= beats.size(); ++i)
                    if (now - lastProgress[i] > std::chrono::duration<double>(watchdogSeconds))
                        std::fprintf(stderr, "  %s (last: %s; thread %ld)\n", i < beats.size() ? beats[i].name : "render tick",
                                     i < beats.size() ? beats[i].doing.load() : "tick",
                                     i < beats.size() ? beats[i].threadID.load() : 0L);
                std::fflush(stderr);
                printEveryStack();
                std::fflush(stderr);
                std::_Exit(2);
            }
        });

        engine.resetTickStatistics();
        while (juce::Time::getMillisecondCounterHiRes() < until && !stopping.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        const auto statistics = engine.getTickStatistics();

        stopping = true;
        messageBeat.at("joining the workers");
        for (auto& t : threads)
            t.join();
        engine.stopRenderTimer();
        watching = false;
        watchdog.join();
        stallReporter.join();
#if !defined(__SANITIZE_THREAD__)
        stallSampler.join();
#endif

        const double elapsed = statistics.lastStartMs - statistics.firstStartMs;
        const double rate = statistics.ticks > 1 ? (double) (statistics.ticks - 1) * 1000.0 / elapsed : 0.0;
        std::printf("stress: %.0f s, %lld ticks (%.2f Hz), longest interval between ticks %.1f ms (limit %.1f ms), "
                    "longest tick %.1f ms, longest message delay %.0f ms; render thread %s\n",
                    seconds, (long long) statistics.ticks, rate, statistics.longestIntervalMs, maxGapPeriods * period,
                    statistics.longestTickMs, longestMessageDelayMs.load(), realTimeRender ? "real-time" : "at normal priority");
        for (size_t i = 0; i + 1 < beats.size(); ++i)
            std::printf("  %-20s %lld operations\n", beats[i].name, (long long) beats[i].beats.load());
        if (statistics.ticks < 2 || statistics.longestIntervalMs > maxGapPeriods * period)
        {
            std::fprintf(stderr, "stress: FAILED: the render tick stalled\n");
            status = 1;
        }

        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        CEngine::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
    }
    configHome.deleteRecursively();
    return status;
}
