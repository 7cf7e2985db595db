#include "stress/StressSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, size_t size) __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__)
/** AddressSanitizer keeps freed memory in a quarantine (256 MB by default, kept: the larger it is,
    the longer a freed show object stays poisoned and a view's use after the free is caught). Its
    housekeeping runs on whichever thread frees memory, inside whatever locks that thread holds:
    when the quarantine outgrows its size the freeing thread recycles a tenth of it there and then
    (a Go was seen in there for 700 ms holding a fixture's lock on a busy machine), and every few
    seconds the recycled pages go back to the system (madvise), again on a freeing thread. A
    console built without the sanitizer does neither; the monitor counts the time a lock's holder
    spends in the sanitizer's runtime as the sanitizer's, not the show's (see IntervalAccount).
    The pages are kept for the run: returning them catches nothing. ASAN_OPTIONS in the
    environment win. */
extern "C" const char* __asan_default_options()
{
    return "allocator_release_to_os_interval_ms=-1";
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
    first two arguments, "running" while it runs), and its CPU and run-queue times (ns). */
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
    // The call's number and first two arguments (a futex's address and operation) only.
    std::size_t cut = sys.find(' ');
    for (int i = 0; i < 2 && cut != std::string::npos; ++i)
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
/** A look at a lock's holder, taken on the holder's own thread by a signal: where it is (its
    program counter) and, when asked, its stack, raw, for the report to symbolise later on another
    thread. The handler only copies: symbolising a stack takes hundreds of milliseconds, which the
    holder would spend holding the lock the render thread waits for. The render thread itself is
    never signalled. Not under ThreadSanitizer, which holds a signal back until the thread next
    blocks, so the look would show where it went on to wait, not where it was. */
struct HolderLook
{
    std::atomic<long> target { 0 }, answered { 0 };
    std::atomic<uintptr_t> pc { 0 };
    std::atomic<bool> wantFrames { false };
    void* frames[40] {};
    std::atomic<int> frameCount { 0 };
};
HolderLook holderLook;

void lookAtHolder(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    const long self = (long) syscall(SYS_gettid);
    if (self == holderLook.target.load())
    {
        const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
        holderLook.pc = (uintptr_t) uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
        holderLook.pc = (uintptr_t) uc->uc_mcontext.pc;
#endif
        if (holderLook.wantFrames.exchange(false))
            holderLook.frameCount = backtrace(holderLook.frames, 40);
        holderLook.answered = self;
    }
    errno = savedErrno;
}
#endif

/** Where the sanitizer's runtime library has its code, from the map of the process. */
std::vector<std::pair<uintptr_t, uintptr_t>> sanitizerRuntimeCode()
{
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    if (FILE* maps = std::fopen("/proc/self/maps", "r"))
    {
        char line[1024];
        while (std::fgets(line, sizeof line, maps) != nullptr)
        {
            unsigned long from = 0, to = 0;
            char permissions[8] = {}, path[800] = {};
            if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %799s", &from, &to, permissions, path) == 4
                && permissions[2] == 'x')
                for (const char* name : { "libasan", "libtsan", "libubsan", "liblsan", "libclang_rt" })
                    if (std::strstr(path, name) != nullptr)
                        ranges.emplace_back(from, to);
        }
        std::fclose(maps);
    }
    return ranges;
}

/** Whether a futex call (its number and arguments as /proc shows them) is a wait for one of the
    show's locks: JUCE's locks inherit priority, so they wait with FUTEX_LOCK_PI (or LOCK_PI2). */
bool waitsForLock(const std::string& syscallText, unsigned long& address)
{
    unsigned long operation = 0;
    return std::sscanf(syscallText.c_str(), "202 %lx %lx", &address, &operation) == 2
           && ((operation & 0x7f) == 6 || (operation & 0x7f) == 13) && address != 0 && address % 4 == 0;
}

/** The thread that keeps a lock waited for: its holder, or when that holder itself waits for
    another lock, that lock's holder, and so on (a few steps). The lock word of a priority-
    inheriting lock holds its owner's thread ID. 0 when unknown. */
long finalHolder(unsigned long address, long waiter, TaskView& holder)
{
    long owner = 0;
    for (int step = 0; step < 4; ++step)
    {
        const long next = (long) (peekWord(address) & 0x3fffffffu);
        if (next == 0 || next == waiter || next == owner)
            break;
        owner = next;
        holder = viewTask(owner);
        if (!waitsForLock(holder.syscall, address))
            break;
    }
    return owner;
}

void printFrames(const std::vector<void*>& frames)
{
    for (void* pc : frames)
    {
        if (__sanitizer_symbolize_pc != nullptr)
        {
            char text[1024] = {};
            __sanitizer_symbolize_pc(pc, "%p %F %L", text, sizeof text);
            std::fprintf(stderr, "    %s\n", text);
        }
        else
        {
            std::fflush(stderr);
            backtrace_symbols_fd(&pc, 1, 2);
        }
    }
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
    const auto longest = monitor.getLongestInterval(statistics);
    std::printf("stress: %.0f s, %lld ticks (%.2f Hz), longest interval between ticks %.1f ms (limit %.1f ms; "
                "of it the render thread waited %.1f ms for a processor and %.1f ms for a lock whose holder waited "
                "for one or ran in the sanitizer; the show's share %.1f ms), longest tick %.1f ms, latest wake-up "
                "%.1f ms past a deadline, longest message delay %.0f ms; the render thread waited %.0f ms for a "
                "processor in all; render thread %s\n",
                seconds, (long long) statistics.ticks, rate, statistics.longestIntervalMs, limitMs, longest.queuedMs,
                longest.lockMachineMs + longest.lockRuntimeMs, longest.showMs(), statistics.longestTickMs,
                statistics.longestLatenessMs, monitor.getLongestMessageDelayMs(), monitor.getQueuedMs(statistics),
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
#if !defined(__SANITIZE_THREAD__)
    // The first backtrace loads the unwinder (it allocates); later ones, in the handler, only walk.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction action {};
    action.sa_sigaction = lookAtHolder;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
#endif
    threads.emplace_back([this] { watch(); });
    threads.emplace_back([this] { account(); });
    if (const double holdMs = envNumber("KELVADMX_STRESS_INJECT_HOLD_MS", 0.0); holdMs > 0.0)
        threads.emplace_back([this, holdMs] { injectHold(holdMs); });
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

void Monitor::injectHold(double holdMs)
{
    // A second into the run, and not while a project loads (the render then takes no fixture's
    // lock): the lock every render takes, held as a slow worker would hold it.
    pthread_setname_np(pthread_self(), "stress hold");
    const double at = juce::Time::getMillisecondCounterHiRes() + 1000.0;
    while (watching.load() && (juce::Time::getMillisecondCounterHiRes() < at || engine.projectLoading.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!watching.load() || stopping.load())
        return;
    const juce::ScopedLock fl(engine.fixtures.objects.getLock());
    engine.dmxDirty = true;
    std::fprintf(stderr, "stress: holding the fixture list's lock for %.0f ms (KELVADMX_STRESS_INJECT_HOLD_MS)\n", holdMs);
    std::this_thread::sleep_for(std::chrono::microseconds((int64_t) (holdMs * 1000.0)));
}

void Monitor::account()
{
    // Looks at the render thread from /proc every 2 ms (under either sanitizer, and without
    // touching it): its state, the system call it is in, its CPU time and its run-queue wait.
    // While it waits for one of the show's locks, the lock's holder is looked at too: its run-queue
    // wait (from /proc) and where it runs (from a signal to it, see HolderLook). Each interval
    // between two ticks is then accounted for (see IntervalAccount); one longer than the limit is
    // reported with the looks, a few per run.
    pthread_setname_np(pthread_self(), "stall reporter");
    // The looks must keep up with the render thread on a busy machine.
    setpriority(PRIO_PROCESS, 0, -20);
    const auto runtime = sanitizerRuntimeCode();
    const auto inRuntime = [&runtime](uintptr_t pc) {
        return std::any_of(runtime.begin(), runtime.end(), [pc](const auto& r) { return pc >= r.first && pc < r.second; });
    };
#if defined(__SANITIZE_THREAD__)
    (void) inRuntime;
#endif

    struct Window
    {
        bool open = false;
        double firstStartMs = 0.0, startMs = 0.0;
        int64_t ticks = 0;
        TaskView atStart;
        IntervalAccount account;
        std::map<std::string, double> lockOfShowBy;
        std::map<std::string, int> seen, othersRunning;
        int looks = 0;
        long framesFrom = 0;
    } window;
    double knownLongestMs = 0.0, previousLookMs = 0.0;
    long renderID = 0, lastHolder = 0;
    uint64_t lastHolderQueuedNs = 0;
    int reports = 0;

    const auto openWindow = [&](const CEngine::TickStatistics& statistics, const TaskView& render) {
        window = Window {};
        window.open = true;
        window.firstStartMs = statistics.firstStartMs;
        window.startMs = statistics.lastStartMs;
        window.ticks = statistics.ticks;
        window.atStart = render;
    };

    const auto closeWindow = [&](const CEngine::TickStatistics& statistics, const TaskView& render) {
        auto a = std::move(window.account);
        a.endMs = statistics.lastStartMs;
        a.gapMs = statistics.lastStartMs - window.startMs;
        if (statistics.ticks - window.ticks > 1)
        {
            // The looks missed ticks (this thread was not run): the window holds several intervals.
            // The longest of them is the engine's longest when that grew meanwhile, and otherwise
            // no longer than the longest known; the whole window's waits are counted against it.
            a.gapMs = statistics.longestIntervalMs > knownLongestMs ? statistics.longestIntervalMs
                                                                    : juce::jmin(a.gapMs, knownLongestMs);
        }
        knownLongestMs = statistics.longestIntervalMs;
        a.queuedMs = (double) (render.queuedNs - window.atStart.queuedNs) / 1e6;
        // A look stands for the time since the one before it; when the looks came late that may
        // overlap the render thread's own run-queue wait or CPU time: the waits credited to the
        // machine or the sanitizer never exceed what the render thread did not spend otherwise.
        const double cpuMs = (double) (render.cpuNs - window.atStart.cpuNs) / 1e6;
        const double room = juce::jmax(0.0, a.gapMs - a.queuedMs - cpuMs);
        if (a.lockMs > room)
        {
            const double scale = room / a.lockMs;
            a.lockMs *= scale;
            a.lockMachineMs *= scale;
            a.lockRuntimeMs *= scale;
        }
        for (const auto& [lock, ms] : window.lockOfShowBy)
            if (ms > a.lockOfShowMs)
            {
                a.lock = lock;
                a.lockOfShowMs = ms;
            }
        if (a.gapMs > maxGapMs && reports < 8)
        {
            ++reports;
            std::fprintf(stderr, "stress: ticks %.1f ms apart (limit %.1f ms); the render thread meanwhile: CPU %.1f ms, "
                         "waiting for a processor %.1f ms, waiting for the show's locks %.1f ms (while the holder waited "
                         "for a processor %.1f ms, ran in the sanitizer's runtime %.1f ms); the show's share %.1f ms%s; "
                         "seen %d times:\n",
                         a.gapMs, maxGapMs, cpuMs, a.queuedMs, a.lockMs,
                         a.lockMachineMs, a.lockRuntimeMs, a.showMs(), a.showMs() > maxGapMs ? ", over the limit" : "",
                         window.looks);
            for (const auto& [where, n] : window.seen)
                std::fprintf(stderr, "    %dx %s\n", n, where.c_str());
            std::string running;
            for (const auto& [name, n] : window.othersRunning)
                running += " " + name + " (" + std::to_string(n) + "x)";
            std::fprintf(stderr, "  other threads seen running while it was overdue:%s\n", running.empty() ? " none" : running.c_str());
        }
        if (a.gapMs <= maxGapMs)
            a.holderFrames.clear();
        const std::lock_guard<std::mutex> l(accountsLock);
        intervals.push_back(std::move(a));
    };

    while (watching.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (renderID == 0 && (renderID = renderThreadID()) == 0)
            continue;
        const double now = juce::Time::getMillisecondCounterHiRes();
        const auto statistics = engine.getTickStatistics();
        const auto render = viewTask(renderID);
        const double sinceLastLook = now - previousLookMs;
        previousLookMs = now;
        if (statistics.ticks < 1)
            continue;
        if (!window.open || statistics.firstStartMs != window.firstStartMs || statistics.ticks < window.ticks)
        {
            openWindow(statistics, render);
            knownLongestMs = statistics.longestIntervalMs;
            continue;
        }
        if (statistics.ticks != window.ticks)
        {
            closeWindow(statistics, render);
            openWindow(statistics, render);
        }

        ++window.looks;
        std::string where = std::string(1, render.state) + " " + render.syscall;
        const bool overdue = !stopping.load() && now - window.startMs > maxGapMs;
        long holder = 0;
        if (unsigned long address = 0; waitsForLock(render.syscall, address))
        {
            TaskView holderView;
            holder = finalHolder(address, renderID, holderView);
            auto lock = describe(address);
            if (lock.empty())
                lock = "a lock at " + placeOf(address);
            double machine = 0.0, inSanitizer = 0.0;
            if (holder != 0 && holder == lastHolder)
            {
                machine = juce::jlimit(0.0, sinceLastLook, (double) (holderView.queuedNs - lastHolderQueuedNs) / 1e6);
#if !defined(__SANITIZE_THREAD__)
                if (holderLook.answered.load() == holder && inRuntime(holderLook.pc.load()))
                    inSanitizer = sinceLastLook - machine;
#endif
            }
            window.account.lockMs += sinceLastLook;
            window.account.lockMachineMs += machine;
            window.account.lockRuntimeMs += inSanitizer;
            const auto heldBy = holder != 0 ? " held by " + holderView.name : std::string();
            window.lockOfShowBy[lock + heldBy] += sinceLastLook - machine - inSanitizer;
            where += " = " + lock + heldBy;
            if (holder != 0)
            {
                where += " (" + std::string(1, holderView.state) + " " + holderView.syscall;
#if !defined(__SANITIZE_THREAD__)
                if (holderLook.answered.load() == holder)
                    where += inRuntime(holderLook.pc.load()) ? ", in the sanitizer" : ", in the show";
#endif
                where += ")";
            }
            lastHolderQueuedNs = holderView.queuedNs;
        }
        lastHolder = holder;
#if !defined(__SANITIZE_THREAD__)
        // The stack the holder answered with, asked for while the tick was overdue.
        if (window.framesFrom != 0 && window.account.holderFrames.empty() && holderLook.answered.load() == window.framesFrom
            && !holderLook.wantFrames.load())
            window.account.holderFrames.assign(holderLook.frames, holderLook.frames + juce::jlimit(0, 40, holderLook.frameCount.load()));
        if (holder != 0)
        {
            holderLook.answered = 0;
            holderLook.target = holder;
            if (overdue && window.framesFrom == 0)
            {
                window.framesFrom = holder;
                holderLook.wantFrames = true;
            }
            syscall(SYS_tgkill, getpid(), holder, SIGUSR2);
        }
#endif
        ++window.seen[where];
        if (overdue)
            for (const long id : allTasks())
                if (id != renderID)
                    if (const auto other = viewTask(id); other.state == 'R')
                        ++window.othersRunning[other.name];
    }
}

std::vector<IntervalAccount> Monitor::countedIn(const CEngine::TickStatistics& statistics) const
{
    std::vector<IntervalAccount> counted;
    const std::lock_guard<std::mutex> l(accountsLock);
    for (const auto& a : intervals)
        if (a.endMs > statistics.firstStartMs && a.endMs <= statistics.lastStartMs)
            counted.push_back(a);
    return counted;
}

IntervalAccount Monitor::getLongestInterval(const CEngine::TickStatistics& statistics) const
{
    IntervalAccount longest;
    for (auto& a : countedIn(statistics))
        if (a.gapMs > longest.gapMs)
            longest = a;
    return longest;
}

double Monitor::getQueuedMs(const CEngine::TickStatistics& statistics) const
{
    double queued = 0.0;
    for (const auto& a : countedIn(statistics))
        queued += a.queuedMs;
    return queued;
}

bool Monitor::renderStalled(const CEngine::TickStatistics& statistics) const
{
    if (statistics.ticks < 2)
    {
        std::fprintf(stderr, "stress: FAILED: the render tick did not run\n");
        return true;
    }
    const auto counted = countedIn(statistics);
    const IntervalAccount* worst = nullptr;
    bool seen = false;
    for (const auto& a : counted)
    {
        if (worst == nullptr || a.showMs() > worst->showMs())
            worst = &a;
        if (a.gapMs >= statistics.longestIntervalMs - 0.5)
            seen = true;
    }
    if (statistics.longestIntervalMs > maxGapMs && !seen)
    {
        std::fprintf(stderr, "stress: FAILED: the render tick stalled: ticks %.1f ms apart, and the monitor did not see "
                     "the render thread meanwhile\n", statistics.longestIntervalMs);
        return true;
    }
    if (worst == nullptr || worst->showMs() <= maxGapMs)
        return false;
    if (worst->lockShowMs() > maxGapMs || worst->lockOfShowMs > maxGapMs)
        std::fprintf(stderr, "stress: FAILED: the render thread waited %.1f ms for %s, which did the show's work "
                     "meanwhile (ticks %.1f ms apart, limit %.1f ms; %.1f ms of the wait the holder waited for a "
                     "processor or ran in the sanitizer's runtime; the render thread waited %.1f ms for a processor)\n",
                     worst->lockOfShowMs, worst->lock.c_str(), worst->gapMs, maxGapMs,
                     worst->lockMachineMs + worst->lockRuntimeMs, worst->queuedMs);
    else
        std::fprintf(stderr, "stress: FAILED: the render tick stalled: ticks %.1f ms apart, limit %.1f ms, of which the "
                     "render thread waited %.1f ms for a processor and %.1f ms for the show's locks (%.1f ms of it while "
                     "their holders waited for a processor or ran in the sanitizer's runtime); the show's share %.1f ms\n",
                     worst->gapMs, maxGapMs, worst->queuedMs, worst->lockMs, worst->lockMachineMs + worst->lockRuntimeMs,
                     worst->showMs());
    int shown = 0;
    for (const auto& a : counted)
        if (a.showMs() > maxGapMs && !a.holderFrames.empty() && shown++ < 3)
        {
            std::fprintf(stderr, "stress: the stack of the thread holding %s, %.0f ms into the stall:\n", a.lock.c_str(),
                         maxGapMs);
            printFrames(a.holderFrames);
        }
    return true;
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
