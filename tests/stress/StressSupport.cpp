#include "stress/StressSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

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

#if defined(__SANITIZE_ADDRESS__)
/** AddressSanitizer's allocator does its housekeeping on whichever thread frees memory, holding
    whatever locks that thread holds. It keeps freed memory in a quarantine, to catch a use after
    the free, and when the quarantine outgrows its size the thread whose free crossed the limit
    recycles a tenth of it there and then: with the default 256 MB a 25 MB sweep, which on a busy
    machine took a cue script 700 ms while it held a fixture's values lock inside a Go, and the
    render thread waited for that lock (and for the allocator's own, yielding the processor as it
    spun). The recycled memory goes back to the system every few seconds, page range by page range
    (madvise), again on the freeing thread: a Go from time code was seen in there for 75 ms. A
    console built without the sanitizer does neither. 16 MB still keeps the most recently freed
    memory poisoned (the use after a free that a race makes comes microseconds after it), sweeps
    1.6 MB at a time, and the memory is kept for the run. ASAN_OPTIONS in the environment win. */
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
}
#endif

namespace stress
{
namespace
{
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

/** The word at an address the render thread waits on, read behind the sanitizers' backs: the lock
    may be destroyed meanwhile (the word then no longer names an owner, which only makes the report
    vaguer), and the reporter's look must not be taken for a race of the show. */
__attribute__((no_sanitize("address", "thread"))) uint32_t peekWord(unsigned long address)
{
    return *reinterpret_cast<const volatile uint32_t*>(address);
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

#if !defined(__SANITIZE_THREAD__)
/** Prints the stack of the thread it runs on: sent to the render thread while a tick is overdue,
    and to the thread holding a lock that the render thread waits for. */
void printOwnStack(int)
{
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    char heading[96];
    const int length = std::snprintf(heading, sizeof heading, "stress: the stack of thread \"%s\":\n", name);
    (void) !write(2, heading, (size_t) juce::jlimit(0, (int) sizeof heading - 1, length));
    if (__sanitizer_print_stack_trace != nullptr)
    {
        __sanitizer_print_stack_trace();
        return;
    }
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
}
#endif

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
}

void Heartbeat::attachToThisThread(const char* shortName)
{
    pthread_setname_np(pthread_self(), shortName);
    threadID = (long) syscall(SYS_gettid);
}

double envNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atof(text) : fallback;
}

bool realTimeRenderWanted()
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return envNumber("STRESS_REALTIME_RENDER", 0.0) != 0.0;
#else
    return envNumber("STRESS_REALTIME_RENDER", 1.0) != 0.0;
#endif
}

/** At normal priority the render thread's locks lend a holder nothing (priority inheritance
    raises only to a real-time priority), so a worker holding a fixture's lock that the render
    waits for competed with every other process on the machine for the processor: on a busy
    machine, ticks of 100 to 330 ms waited for holders that were runnable, not running. In the
    console the holder inherits the render's real-time priority; here every thread of the test
    takes the render's weight instead, so the run measures how long the show's locks are held, not
    how busy the machine is. The render thread itself gets more (see runRenderAtNormalPriority). */
void runAtRenderWeight()
{
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        std::fprintf(stderr, "stress: the threads keep their weight\n");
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
    this. The thread gets the weight of nice -20, above the test's other threads (nice -10, see
    runAtRenderWeight), so that it still wins the processor when it wakes. */
void runRenderAtNormalPriority()
{
    long id = 0;
    for (int i = 0; i < 500 && (id = renderThreadID()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sched_param normal {};
    if (id == 0 || sched_setscheduler((pid_t) id, SCHED_OTHER, &normal) != 0)
        std::fprintf(stderr, "stress: the render thread keeps its scheduling\n");
    else
        setpriority(PRIO_PROCESS, (id_t) id, -20);
}


void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, double limitMs, const Monitor& monitor,
                      bool realTimeRender)
{
    const double elapsed = statistics.lastStartMs - statistics.firstStartMs;
    const double rate = statistics.ticks > 1 ? (double) (statistics.ticks - 1) * 1000.0 / elapsed : 0.0;
    std::printf("stress: %.0f s, %lld ticks (%.2f Hz), longest interval between ticks %.1f ms (limit %.1f ms), "
                "longest tick %.1f ms, latest wake-up %.1f ms past a deadline, longest message delay %.0f ms; "
                "render thread %s\n",
                seconds, (long long) statistics.ticks, rate, statistics.longestIntervalMs, limitMs,
                statistics.longestTickMs, statistics.longestLatenessMs, monitor.getLongestMessageDelayMs(),
                realTimeRender ? "real-time" : "at normal priority");
}


// The monitor ------------------------------------------------------------------------------------

Monitor::Monitor(CEngine& e, std::vector<Heartbeat>& b, std::atomic<bool>& s, double until, double maxGap,
                 double watchdog)
    : engine(e), beats(b), stopping(s), untilMs(until), maxGapMs(maxGap), watchdogSeconds(watchdog)
{
    // gdb may attach to this process for the watchdog's report where ptrace is restricted to
    // parents.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    threads.emplace_back([this] { watch(); });
    threads.emplace_back([this] { reportStalls(); });
    // While a tick is overdue past the limit the render thread shows where it is, a few times per
    // run. Not under ThreadSanitizer, which holds a signal back until the thread next blocks, so the
    // stack would show where the thread went on to wait, not where it was.
#if !defined(__SANITIZE_THREAD__)
    signal(SIGUSR2, printOwnStack);
    threads.emplace_back([this] { sampleStalls(); });
#endif
}

Monitor::~Monitor()
{
    stop();
}

void Monitor::stop()
{
    watching = false;
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

void Monitor::ping()
{
    // The message thread's progress is a message posted here being delivered: JUCE delivers every
    // queued message before it returns to its loop, so a thread that keeps delivering counts as
    // moving, and the longest wait of such a message is reported.
    if (pingPending.exchange(true))
        return;
    const double posted = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::callAsync([this, posted] {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (now - posted > longestMessageDelayMs.load())
            longestMessageDelayMs = now - posted;
        beats.back().at("delivering messages");
        // The workers stop when the time is up even while the queue never runs empty.
        if (now >= untilMs)
            stopping = true;
        pingPending = false;
    });
}

void Monitor::sampleStalls()
{
    int reports = 0;
    double reportedTick = -1.0;
    while (watching.load() && reports < 5)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto statistics = engine.getTickStatistics();
        const double overdue = juce::Time::getMillisecondCounterHiRes() - statistics.lastStartMs;
        // Only past the limit: symbolising the stack takes the render thread hundreds of
        // milliseconds, which would turn a late tick into a failure.
        if (stopping.load() || statistics.ticks < 2 || overdue <= maxGapMs || statistics.lastStartMs == reportedTick)
            continue;
        if (const long id = renderThreadID(); id != 0)
        {
            // Waiting for one of JUCE's locks (a futex taken with FUTEX_LOCK_PI), the render thread
            // is where its report says; the stack worth seeing is the holder's, which
            // reportStalls asks for (and this signal would keep the render thread from taking the
            // lock while it prints). Asked again in 5 ms.
            unsigned long address = 0, operation = 0;
            const auto view = viewTask(id);
            if (std::sscanf(view.syscall.c_str(), "202 %lx %lx", &address, &operation) == 2 && (operation & 0x7f) == 6)
                continue;
            reportedTick = statistics.lastStartMs;
            ++reports;
            std::fprintf(stderr, "stress: a tick is overdue; where the render thread is follows\n");
            syscall(SYS_tgkill, getpid(), id, SIGUSR2);
        }
    }
}

void Monitor::reportStalls()
{
    // Where the render thread is, from /proc every 2 ms (works under either sanitizer, unlike the
    // signal above): running, or the system call and its first argument, a futex's address, with
    // what that lock belongs to and who holds it. When a tick is overdue by more than the limit,
    // the looks since the tick before it are reported with the thread's CPU time and run-queue
    // wait over that time, and which other threads ran. A few stalls per run are reported.
    pthread_setname_np(pthread_self(), "stall reporter");
    struct Look
    {
        double atMs;
        TaskView view;
        std::string where;
    };
    std::deque<Look> recent;
    long renderID = 0;
    int reports = 0;
    double stalledTick = -1.0;
    std::map<std::string, int> othersRunning;
    // The holders whose stacks were printed, once each per stall and a few per run.
    double holderShownForTick = -1.0;
    int holdersShown = 0;
    auto report = [&] {
        std::map<std::string, int> renderSeen;
        const Look* first = nullptr;
        int looks = 0;
        for (const auto& look : recent)
            if (look.atMs >= stalledTick)
            {
                if (first == nullptr)
                    first = &look;
                ++renderSeen[look.where];
                ++looks;
            }
        const auto atEnd = viewTask(renderID);
        const auto atStart = first != nullptr ? first->view : atEnd;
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
        std::fprintf(stderr, "  other threads seen running while it was overdue:%s\n", running.empty() ? " none" : running.c_str());
        ++reports;
    };
    while (watching.load() && reports < 5)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (renderID == 0 && (renderID = renderThreadID()) == 0)
            continue;
        const double now = juce::Time::getMillisecondCounterHiRes();
        Look look { now, viewTask(renderID), {} };
        look.where = std::string(1, look.view.state) + " " + look.view.syscall;
        long lockHolder = 0;
        // Waiting for one of JUCE's locks (they inherit priority, so the lock word holds its owner's
        // thread ID): who holds it, and what that thread is doing.
        if (unsigned long address = 0; std::sscanf(look.view.syscall.c_str(), "202 %lx", &address) == 1 && address != 0)
        {
            if (address % 4 == 0)
                if (const long owner = (long) (peekWord(address) & 0x3fffffffu);
                    owner != 0 && owner != renderID)
                {
                    const auto holder = viewTask(owner);
                    look.where += " held by " + holder.name + " (" + std::string(1, holder.state) + " " + holder.syscall + ")";
                    lockHolder = owner;
                }
            if (const auto what = describe(address); !what.empty())
                look.where += " = " + what;
        }
        recent.push_back(std::move(look));
        while (!recent.empty() && recent.front().atMs < now - 5000.0)
            recent.pop_front();

        const auto statistics = engine.getTickStatistics();
        const bool overdue = !stopping.load() && statistics.ticks >= 2 && now - statistics.lastStartMs > maxGapMs;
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
            othersRunning.clear();
        }
#if !defined(__SANITIZE_THREAD__)
        // What the thread that keeps the render waiting is doing with the lock (see sampleStalls
        // for why not under ThreadSanitizer).
        if (lockHolder != 0 && holderShownForTick != stalledTick && holdersShown < 5)
        {
            holderShownForTick = stalledTick;
            ++holdersShown;
            std::fprintf(stderr, "stress: the overdue render thread waits for a lock (%s); its holder's stack follows\n",
                         recent.back().where.c_str());
            syscall(SYS_tgkill, getpid(), lockHolder, SIGUSR2);
        }
#endif
        for (const long id : allTasks())
            if (id != renderID)
                if (const auto other = viewTask(id); other.state == 'R')
                    ++othersRunning[other.name];
    }
}

std::string Monitor::describe(unsigned long address) const
{
    const auto is = [address](const juce::CriticalSection& lock) { return address == (unsigned long) &lock; };
    const auto within = [address](const void* object, size_t size) {
        return address >= (unsigned long) object && address < (unsigned long) object + size;
    };
    const auto offset = [address](const char* what, int id, const void* object) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %d + 0x%lx", what, id, address - (unsigned long) object);
        return std::string(text);
    };
    if (is(engine.fixtures.objects.getLock()))
        return "the fixture list's lock";
    if (is(engine.fixtures.index.getLock()))
        return "the fixture index lock";
    if (is(engine.cueLists.objects.getLock()))
        return "the cue-list list's lock";
    if (is(engine.cueLists.index.getLock()))
        return "the cue-list index lock";
    if (is(engine.presets.index.getLock()) || is(engine.effects.index.getLock()))
        return "the preset or effect index lock";
    if (is(engine.executers.objects.getLock()) || is(engine.executers.index.getLock()))
        return "an executer registry lock";
    if (is(engine.programmer.getLock()))
        return "the programmer's lock";
    if (within(&engine, sizeof(CEngine)))
        return offset("the engine", 0, &engine);
    // The objects, looked for only when their list is free: the reporter must not wait.
    std::string found;
    if (engine.fixtures.objects.getLock().tryEnter())
    {
        for (auto* f : engine.fixtures.objects)
            if (within(f, sizeof(CFixture)))
            {
                found = is(f->getValuesLock()) ? "fixture " + std::to_string(f->getID()) + "'s values lock"
                                               : offset("fixture", f->getID(), f);
                break;
            }
        engine.fixtures.objects.getLock().exit();
    }
    else
    {
        found = "(the fixture list is held)";
    }
    if (!found.empty() && found[0] != '(')
        return found;
    if (engine.cueLists.objects.getLock().tryEnter())
    {
        for (auto* list : engine.cueLists.objects)
            if (within(list, sizeof(CCueList)))
            {
                found = is(list->getPlaybackLock()) ? "cue list " + std::to_string(list->getID()) + "'s playback lock"
                                                    : offset("cue list", list->getID(), list);
                break;
            }
        engine.cueLists.objects.getLock().exit();
    }
    if (engine.executers.objects.getLock().tryEnter())
    {
        for (auto* executer : engine.executers.objects)
            if (within(executer, sizeof(CExecuter)))
            {
                found = is(executer->getLock()) ? "executer " + std::to_string(executer->getID()) + "'s lock"
                                                : offset("executer", executer->getID(), executer);
                break;
            }
        engine.executers.objects.getLock().exit();
    }
    return found;
}

void Monitor::watch()
{
    // Every thread (the message thread and the render tick included) must show progress within its
    // time-out, during the run and while the threads are joined.
    std::vector<int64_t> last(beats.size(), -1);
    int64_t lastTicks = -1;
    auto lastProgress = std::vector<std::chrono::steady_clock::time_point>(beats.size() + 1, std::chrono::steady_clock::now());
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
                             i < beats.size() ? beats[i].doing.load() : "tick", i < beats.size() ? beats[i].threadID.load() : 0L);
        std::fflush(stderr);
        printEveryStack();
        std::fflush(stderr);
        std::_Exit(2);
    }
}
}
