#include "stress/StressSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
/** AddressSanitizer hands recycled pages back to the system every few seconds (madvise), on
    whichever thread frees memory, inside whatever locks it holds. A console built without the
    sanitizer never does that, and keeping the pages catches nothing. ASAN_OPTIONS in the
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
/** The ID of this process's thread of that name (the first 15 characters), 0 while none runs. */
long threadNamed(const char* wanted)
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
                if (std::fgets(name, sizeof name, comm) != nullptr && std::strncmp(name, wanted, std::strlen(wanted)) == 0)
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

/** Where a thread waits in the kernel (uninterruptibly: a page fault, the memory map's lock, a
    file): the innermost few functions of its kernel stack, from /proc. */
std::string kernelWait(long tid)
{
    std::string frames;
    if (FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stack").c_str(), "r"))
    {
        char line[256];
        for (int n = 0; n < 4 && std::fgets(line, sizeof line, f) != nullptr; ++n)
        {
            const char* name = std::strchr(line, ']');
            if (name == nullptr)
                break;
            std::string function(name + 1);
            function.erase(0, function.find_first_not_of(' '));
            function = function.substr(0, function.find('+'));
            frames += (frames.empty() ? "" : " < ") + function;
        }
        std::fclose(f);
    }
    return frames.empty() ? "the kernel" : frames;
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
long finalHolder(unsigned long address, long waiter, TaskView& holder, std::string& chain)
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
        // The holder waits in turn: the chain says for whom.
        char at[32];
        std::snprintf(at, sizeof at, "0x%lx", address);
        chain += " held by " + holder.name + ", which waits for a lock at " + at;
    }
    return owner;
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

namespace
{
/** The render thread's own record of its ticks, kept by the tick itself (CEngine::TickObserver):
    when each tick was due, when its timer woke, when it began and ended, and the render thread's
    CPU time (its CPU clock) and run-queue wait (its schedstat, one pread of a file kept open) at
    its start and end: no allocation, a few microseconds. The monitor reads it behind the render thread, however late
    the monitor's own looks come. Written by the render thread only. */
struct TickRecord
{
    std::atomic<double> dueMs { 0.0 }, wokeMs { 0.0 }, startMs { 0.0 }, endMs { 0.0 };
    std::atomic<uint64_t> cpuStartNs { 0 }, queuedStartNs { 0 }, cpuEndNs { 0 }, queuedEndNs { 0 };
    std::atomic<uint64_t> faultsStart { 0 }, faultsEnd { 0 }, blocksStart { 0 }, blocksEnd { 0 };
    std::atomic<bool> firstOfRun { false };
};

class TickRecorder final : public CEngine::TickObserver
{
public:
    /** About three minutes of ticks at 40 Hz: the monitor is never that far behind. */
    static constexpr int64_t kSlots = 8192;

    void timerWoke() override
    {
        // An injected fault between the timer's wake-up and the tick: the render thread's own time,
        // which no late wake-up excuses.
        if (const double ms = wakeInjectionMs.exchange(0.0); ms > 0.0)
        {
            std::this_thread::sleep_for(std::chrono::microseconds((int64_t) (ms * 1000.0)));
            wakeInjectionsDone.fetch_add(1);
        }
    }

    void tickStarted(double dueMs, double wokeMs, double startMs, bool firstOfRun) override
    {
        const int64_t n = started.load(std::memory_order_relaxed);
        auto& r = slots[(size_t) (n % kSlots)];
        r.dueMs.store(dueMs, std::memory_order_relaxed);
        r.wokeMs.store(wokeMs, std::memory_order_relaxed);
        r.startMs.store(startMs, std::memory_order_relaxed);
        r.endMs.store(0.0, std::memory_order_relaxed);
        r.firstOfRun.store(firstOfRun, std::memory_order_relaxed);
        uint64_t cpu = 0, queued = 0;
        readOwnSchedstat(cpu, queued);
        r.cpuStartNs.store(cpu, std::memory_order_relaxed);
        r.queuedStartNs.store(queued, std::memory_order_relaxed);
        uint64_t faults = 0, blocks = 0;
        readOwnUsage(faults, blocks);
        r.faultsStart.store(faults, std::memory_order_relaxed);
        r.blocksStart.store(blocks, std::memory_order_relaxed);
        started.store(n + 1, std::memory_order_release);

        // An injected fault of the render's own: this tick computes for that long.
        if (const double ms = renderInjectionMs.exchange(0.0); ms > 0.0)
        {
            const double until = juce::Time::getMillisecondCounterHiRes() + ms;
            uint64_t x = 1;
            while (juce::Time::getMillisecondCounterHiRes() < until)
                for (int i = 0; i < 1000; ++i)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
            sink.store(x, std::memory_order_relaxed);
            renderInjectionsDone.fetch_add(1);
        }
    }

    void tickEnded(double endMs) override
    {
        const int64_t n = started.load(std::memory_order_relaxed) - 1;
        auto& r = slots[(size_t) (n % kSlots)];
        uint64_t cpu = 0, queued = 0;
        readOwnSchedstat(cpu, queued);
        r.cpuEndNs.store(cpu, std::memory_order_relaxed);
        r.queuedEndNs.store(queued, std::memory_order_relaxed);
        uint64_t faults = 0, blocks = 0;
        readOwnUsage(faults, blocks);
        r.faultsEnd.store(faults, std::memory_order_relaxed);
        r.blocksEnd.store(blocks, std::memory_order_relaxed);
        r.endMs.store(endMs, std::memory_order_relaxed);
        ended.store(n + 1, std::memory_order_release);
    }

    int64_t startedCount() const { return started.load(std::memory_order_acquire); }
    int64_t endedCount() const { return ended.load(std::memory_order_acquire); }
    const TickRecord& at(int64_t n) const { return slots[(size_t) (n % kSlots)]; }
    TickTimes times(int64_t n) const
    {
        const auto& r = at(n);
        TickTimes t;
        t.dueMs = r.dueMs.load();
        t.wokeMs = r.wokeMs.load();
        t.startMs = r.startMs.load();
        t.endMs = r.endMs.load();
        t.cpuStartNs = r.cpuStartNs.load();
        t.queuedStartNs = r.queuedStartNs.load();
        t.cpuEndNs = r.cpuEndNs.load();
        t.queuedEndNs = r.queuedEndNs.load();
        t.faultsStart = r.faultsStart.load();
        t.faultsEnd = r.faultsEnd.load();
        t.blocksStart = r.blocksStart.load();
        t.blocksEnd = r.blocksEnd.load();
        return t;
    }
    long renderThread() const { return thread.load(); }

    std::atomic<double> renderInjectionMs { 0.0 }, wakeInjectionMs { 0.0 };
    std::atomic<int> renderInjectionsDone { 0 }, wakeInjectionsDone { 0 };

private:
    /** The calling thread's page faults (minor and major) and voluntary context switches so far. */
    static void readOwnUsage(uint64_t& faults, uint64_t& blocks)
    {
        rusage usage {};
        if (getrusage(RUSAGE_THREAD, &usage) != 0)
            return;
        faults = (uint64_t) usage.ru_minflt + (uint64_t) usage.ru_majflt;
        blocks = (uint64_t) usage.ru_nvcsw;
    }

    void readOwnSchedstat(uint64_t& cpu, uint64_t& queued)
    {
        const long self = (long) syscall(SYS_gettid);
        if (self != thread.load(std::memory_order_relaxed))
        {
            // The timer restarted on a new thread.
            if (file >= 0)
                close(file);
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", self);
            file = open(path, O_RDONLY | O_CLOEXEC);
            thread.store(self);
        }
        char text[128];
        const ssize_t n = file >= 0 ? pread(file, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return;
        text[n] = 0;
        char* end = nullptr;
        std::strtoull(text, &end, 10);
        queued = std::strtoull(end, nullptr, 10);
        // schedstat's CPU time of a running thread lags by up to a scheduler tick; the thread's
        // CPU clock is exact.
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        cpu = (uint64_t) t.tv_sec * 1000000000ull + (uint64_t) t.tv_nsec;
    }

    std::array<TickRecord, kSlots> slots {};
    std::atomic<int64_t> started { 0 }, ended { 0 };
    std::atomic<long> thread { 0 };
    std::atomic<uint64_t> sink { 0 };
    int file = -1;
};

/** One for the process, never destroyed: a tick under way may still be inside it when the test
    ends. */
TickRecorder& recorder()
{
    static auto* instance = new TickRecorder();
    return *instance;
}
}

void Heartbeat::attachToThisThread(const char* shortName)
{
    pthread_setname_np(pthread_self(), shortName);
    threadID = (long) syscall(SYS_gettid);
}

std::mutex& injectionGate()
{
    static std::mutex gate;
    return gate;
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
    // The notice poster, which posts the render's message at a real-time priority just below the
    // render's, goes along with it.
    for (const char* name : { "render timer", "notice poster" })
    {
        long id = 0;
        for (int i = 0; i < 500 && (id = threadNamed(name)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sched_param normal {};
        if (id == 0 || sched_setscheduler((pid_t) id, SCHED_OTHER, &normal) != 0)
            std::fprintf(stderr, "stress: the %s thread keeps its scheduling\n", name);
        else
            setpriority(PRIO_PROCESS, (id_t) id, -20);
    }
}


bool underSanitizer()
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, const Monitor& monitor,
                      bool realTimeRender)
{
    const double elapsed = statistics.lastStartMs - statistics.firstStartMs;
    const double rate = statistics.ticks > 1 ? (double) (statistics.ticks - 1) * 1000.0 / elapsed : 0.0;
    const auto longest = monitor.getLongestInterval(statistics);
    const bool realTime = monitor.renderWasRealTime();
    const std::string scheduling = monitor.getRenderScheduling() + (realTime == realTimeRender ? ", as asked"
                                       : realTimeRender ? ": real-time was asked for and not obtained"
                                                        : ": normal priority was asked for");
    std::printf("stress: %.0f s, %lld ticks (%.2f Hz), longest interval between ticks %.1f ms%s (the show's share "
                "%.1f ms, judged against %.1f ms%s; the machine withheld %.1f ms of it: the render thread waited "
                "%.1f ms for a processor and its timer woke %.1f ms late, and a lock's holder waited %.1f ms for a "
                "processor), longest tick %.1f ms, longest message delay %.0f ms; the machine withheld %.0f ms from "
                "the render thread in all; render thread %s (%s)\n",
                seconds, (long long) statistics.ticks, rate, juce::jmax(statistics.longestIntervalMs, longest.gapMs),
                longest.open ? ", still open when the run ended" : "", longest.showMs(),
                monitor.getJudgedLimitMs(), monitor.judgesTicks() ? "" : ", the hang limit under the sanitizer",
                longest.queuedMs + longest.lateWakeMs + longest.lockMachineMs, longest.queuedMs, longest.lateWakeMs,
                longest.lockMachineMs, statistics.longestTickMs, monitor.getLongestMessageDelayMs(),
                monitor.getMachineMs(statistics), realTime ? "real-time" : "at normal priority", scheduling.c_str());
    monitor.printLongestShare(statistics);
}


// The monitor ------------------------------------------------------------------------------------

/** What the monitor's looks saw during one interval. */
struct Monitor::Looks
{
    double lockMs = 0.0, lockMachineMs = 0.0, longestLookGapMs = 0.0;
    std::map<std::string, double> lockOfShowBy;
    std::map<std::string, int> seen, othersRunning;
    int count = 0;
};

namespace
{
std::atomic<bool> injectionWanted { false }, injectionFelt { false };
}

Monitor::Monitor(CEngine& e, std::vector<Heartbeat>& b, std::atomic<bool>& s, double until, double period,
                 double maxGapPeriods, double watchdog)
    : engine(e), beats(b), stopping(s), untilMs(until), periodMs(period), reportLimitMs(maxGapPeriods * period),
      judgedLimitMs(underSanitizer() ? envNumber("STRESS_HANG_SECONDS", 2.0) * 1000.0 : maxGapPeriods * period),
      watchdogSeconds(watchdog)
{
    // gdb may attach to this process for the watchdog's report where ptrace is restricted to
    // parents.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    engine.setTickObserver(&recorder());
    nextInterval = juce::jmax((int64_t) 0, recorder().startedCount() - 1);
    threads.emplace_back([this] { watch(); });
    threads.emplace_back([this] { account(); });
    if (const double holdMs = envNumber("KELVADMX_STRESS_INJECT_HOLD_MS", 0.0); holdMs > 0.0)
    {
        const char* kindText = std::getenv("KELVADMX_STRESS_INJECT_HOLD_KIND");
        const std::string kind = kindText != nullptr && *kindText != 0 ? kindText : "sleep";
        if (kind != "sleep" && kind != "juce-sleep" && kind != "spin" && kind != "alloc" && kind != "render"
            && kind != "wake")
        {
            std::fprintf(stderr, "stress: unknown KELVADMX_STRESS_INJECT_HOLD_KIND '%s' (sleep, juce-sleep, spin, "
                         "alloc, render or wake)\n", kind.c_str());
            std::_Exit(3);
        }
        injectionWanted = true;
        threads.emplace_back([this, holdMs, kind] { inject(holdMs, kind); });
    }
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

void Monitor::runEnded()
{
    if (runEndTaken.load())
        return;
    const double at = juce::Time::getMillisecondCounterHiRes();
    runEndMs = at;
    auto& record = recorder();
    RunEnd end;
    end.atMs = at;
    const long renderID = record.renderThread();
    if (renderID != 0)
    {
        const auto view = viewTask(renderID);
        end.cpuNs = view.cpuNs;
        end.queuedNs = view.queuedNs;
    }

    // The last tick begun by that moment, and when the timer was due to wake for the next one and
    // whether it had: from the record when the next tick has begun since, else from the timer,
    // once it has set the next deadline (it does so right after a tick ends).
    int64_t last = -1;
    for (int attempt = 0; attempt < 200 && last < 0; ++attempt)
    {
        const int64_t started = record.startedCount();
        int64_t n = started - 1;
        while (n >= 0 && n > started - 64 && record.at(n).startMs.load() > at)
            --n;
        if (n < 0 || record.at(n).startMs.load() > at)
            break;
        if (n + 1 < started)
        {
            end.dueMs = record.at(n + 1).dueMs.load();
            end.wokeMs = record.at(n + 1).wokeMs.load();
            last = n;
        }
        else if (record.endedCount() <= n)
        {
            last = n; // under way: its end, if any, comes after the run's
        }
        else
        {
            const double due = engine.getRenderTimerDueMs(), woke = engine.getRenderTimerWokeMs();
            if (record.startedCount() != started)
                continue;
            if (due > record.at(n).dueMs.load() || attempt == 199)
            {
                end.dueMs = juce::jmax(due, record.at(n).dueMs.load() + periodMs);
                end.wokeMs = woke;
                last = n;
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }

    // The scheduling the render thread really has, as the system reports it.
    std::string scheduling = "scheduling unknown";
    bool realTime = false;
    if (renderID != 0)
    {
        const int policy = sched_getscheduler((pid_t) renderID);
        sched_param param {};
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, (id_t) renderID);
        const bool niceKnown = errno == 0;
        if (policy >= 0 && sched_getparam((pid_t) renderID, &param) == 0)
        {
            const int base = policy & ~SCHED_RESET_ON_FORK;
            realTime = base == SCHED_RR || base == SCHED_FIFO;
            const char* name = base == SCHED_RR ? "SCHED_RR" : base == SCHED_FIFO ? "SCHED_FIFO"
                               : base == SCHED_OTHER ? "SCHED_OTHER" : base == SCHED_BATCH ? "SCHED_BATCH"
                               : base == SCHED_IDLE ? "SCHED_IDLE" : "policy";
            scheduling = name;
            if (realTime)
                scheduling += " priority " + std::to_string(param.sched_priority);
            else if (niceKnown)
                scheduling += " nice " + std::to_string(nice);
            if (std::strcmp(name, "policy") == 0)
                scheduling += " " + std::to_string(base);
        }
    }

    {
        const std::lock_guard<std::mutex> l(accountsLock);
        openTick = last;
        if (last >= 0)
            openTickTimes = record.times(last);
        runEnd = end;
        renderScheduling = scheduling;
    }
    renderRealTime = realTime;
    runEndTaken = true;
    // The summary and the verdict that follow include the interval then open.
    for (int i = 0; i < 2000 && !openAccounted.load() && watching.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string Monitor::getRenderScheduling() const
{
    const std::lock_guard<std::mutex> l(accountsLock);
    return renderScheduling;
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

void Monitor::inject(double holdMs, const std::string& kind)
{
    // A second into the run, and not while a project loads (the render then takes no fixture's
    // lock): a lock every render takes, held as a slow worker would hold it, or the render's own
    // tick made slow. A hold that a load made the render skip is made again.
    pthread_setname_np(pthread_self(), "stress hold");
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    auto& record = recorder();
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const double at = now() + (attempt == 0 ? 1000.0 : 300.0);
        // The test's own loads step aside from shortly before the fault is due.
        while (watching.load() && !stopping.load() && now() < at - 200.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock<std::mutex> gate(injectionGate(), std::defer_lock);
        while (watching.load() && !stopping.load() && !gate.try_lock())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (watching.load() && !stopping.load() && (now() < at || engine.projectLoading.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!watching.load() || stopping.load())
            return;
        double heldFrom = now();
        if (kind == "render")
        {
            const int before = record.renderInjectionsDone.load();
            record.renderInjectionMs = holdMs;
            while (watching.load() && record.renderInjectionsDone.load() == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else if (kind == "wake")
        {
            const int before = record.wakeInjectionsDone.load();
            record.wakeInjectionMs = holdMs;
            while (watching.load() && record.wakeInjectionsDone.load() == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
        {
            const juce::ScopedLock fl(engine.fixtures.objects.getLock());
            engine.dmxDirty = true;
            heldFrom = now();
            const double until = heldFrom + holdMs;
            if (kind == "sleep")
            {
                std::this_thread::sleep_for(std::chrono::microseconds((int64_t) (holdMs * 1000.0)));
            }
            else if (kind == "juce-sleep")
            {
                juce::Thread::sleep((int) holdMs);
            }
            else if (kind == "spin")
            {
                volatile uint64_t x = 1;
                while (now() < until)
                    for (int i = 0; i < 1000; ++i)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
            }
            else
            {
                juce::String joined;
                while (now() < until)
                {
                    juce::StringArray parts;
                    for (int i = 0; i < 256; ++i)
                        parts.add(juce::String(i) + " " + juce::String::repeatedString("fixture", 8));
                    joined = parts.joinIntoString(", ");
                }
            }
        }
        const double heldUntil = now();
        if (gate.owns_lock())
            gate.unlock();
        // Felt when an interval between ticks that ends after the hold began is nearly as long, or
        // when the run ended during the hold and the interval then open is nearly as long as the
        // hold had lasted.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + (int) periodMs * 2));
        bool felt = false;
        const int64_t started = record.startedCount();
        const double endedAt = runEndMs.load();
        for (int64_t k = started - 1; k >= 1 && k > started - 400 && !felt; --k)
        {
            const double start = record.at(k).startMs.load(), before = record.at(k - 1).startMs.load();
            if (before > heldUntil)
                continue;
            if (endedAt > 0.0 && endedAt < heldUntil && before <= endedAt && start > endedAt)
                felt = endedAt - before >= (endedAt - heldFrom) * 0.8;
            if (start < heldFrom)
                break;
            felt = felt || (!record.at(k).firstOfRun.load() && start - before >= holdMs * 0.8);
        }
        if (!felt && endedAt > heldFrom && endedAt < heldUntil && started > 0
            && record.at(started - 1).startMs.load() <= endedAt)
            felt = endedAt - record.at(started - 1).startMs.load() >= (endedAt - heldFrom) * 0.8;
        if (felt)
        {
            injectionFelt = true;
            if (endedAt > heldFrom && endedAt < heldUntil)
                std::fprintf(stderr, "stress: injected %s hold of %.0f ms (the run ended %.0f ms into it)\n", kind.c_str(),
                             holdMs, endedAt - heldFrom);
            else
                std::fprintf(stderr, "stress: injected %s hold of %.0f ms\n", kind.c_str(), holdMs);
            return;
        }
        std::fprintf(stderr, "stress: the injected %s hold of %.0f ms did not reach the render tick (a project was "
                     "loading); once more\n", kind.c_str(), holdMs);
    }
}

void Monitor::account()
{
    // Looks at the render thread from /proc every 2 ms, without touching it: its state and the
    // system call it is in. While it waits for one of the show's locks, the lock's holder is looked
    // at too (its run-queue wait, from /proc). Each interval between two ticks is then accounted
    // for from the render's own record and these looks (see IntervalAccount); one longer than the
    // reporting limit is reported with the looks, a few per run. A look that comes late only sees
    // less of the locks: the render's own record is complete whenever the monitor reads it.
    pthread_setname_np(pthread_self(), "stall reporter");
    setpriority(PRIO_PROCESS, 0, -20);
    // The looks of the intervals not yet closed, and of the last few closed (the interval still
    // open when the run ended may close before runEnded has said which one it is).
    std::map<int64_t, Looks> looks, closedLooks;
    double previousLookMs = juce::Time::getMillisecondCounterHiRes();
    long lastHolder = 0;
    uint64_t lastHolderQueuedNs = 0;
    int reports = 0;
    for (bool last = false; !last;)
    {
        last = !watching.load();
        if (!last)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (const double delay = looksDelayMs.exchange(0.0); delay > 0.0 && !last)
            std::this_thread::sleep_for(std::chrono::microseconds((int64_t) (delay * 1000.0)));
        const double now = juce::Time::getMillisecondCounterHiRes();
        double sinceLastLook = now - previousLookMs;
        // The interval open when the run ended counts the looks only up to that moment.
        if (const double endedAt = runEndMs.load(); endedAt > 0.0 && recorder().startedCount() > 0
            && recorder().at(recorder().startedCount() - 1).startMs.load() <= endedAt)
            sinceLastLook = juce::jlimit(0.0, sinceLastLook, endedAt - previousLookMs);
        previousLookMs = now;
        if (const int64_t started = recorder().startedCount(); started > 0 && !last)
        {
            auto& current = looks[started - 1];
            current.longestLookGapMs = juce::jmax(current.longestLookGapMs, sinceLastLook);
            look(current, sinceLastLook, lastHolder, lastHolderQueuedNs);
            if (!stopping.load() && now - recorder().at(started - 1).startMs.load() > reportLimitMs)
                for (const long id : allTasks())
                    if (id != recorder().renderThread())
                        if (const auto other = viewTask(id); other.state == 'R')
                            ++current.othersRunning[other.name];
        }
        closeIntervals(looks, closedLooks, reports);
        if (runEndTaken.load() && !openAccounted.load())
        {
            accountOpenInterval(looks, closedLooks);
            if (openAccounted.load() && !openInterval.empty())
            {
                report(openInterval.front(), looksOf(openTick, looks, closedLooks), reports);
            }
        }
    }
}

void Monitor::look(Looks& current, double sinceLastLook, long& lastHolder, uint64_t& lastHolderQueuedNs)
{
    const long renderID = recorder().renderThread();
    if (renderID == 0)
        return;
    const auto render = viewTask(renderID);
    ++current.count;
    std::string where = std::string(1, render.state) + " " + render.syscall;
    if (render.state == 'D')
        where += " in " + kernelWait(renderID);
    unsigned long plainAddress = 0, plainOperation = 0;
    if (std::sscanf(render.syscall.c_str(), "202 %lx %lx", &plainAddress, &plainOperation) == 2
        && (plainOperation & 0x7f) == 0)
        // A futex wait of its own (not the timer's, which waits with a bitset): a lock that lends
        // its holder no priority, such as the allocator's or a std::mutex; its holder is unknown.
        where += " = a lock without priority inheritance at " + placeOf(plainAddress);
    long holder = 0;
    if (unsigned long address = 0; waitsForLock(render.syscall, address))
    {
        TaskView holderView;
        std::string chain;
        holder = finalHolder(address, renderID, holderView, chain);
        auto lock = describe(address);
        if (lock.empty())
            lock = "a lock at " + placeOf(address);
        // The holder's run-queue wait since the last look, when the same thread held the lock then.
        double machine = 0.0;
        if (holder != 0 && holder == lastHolder)
            machine = juce::jlimit(0.0, sinceLastLook, (double) (holderView.queuedNs - lastHolderQueuedNs) / 1e6);
        current.lockMs += sinceLastLook;
        current.lockMachineMs += machine;
        const auto heldBy = holder != 0 ? " held by " + holderView.name : std::string();
        current.lockOfShowBy[lock + heldBy] += sinceLastLook - machine;
        where += " = " + lock + chain + heldBy;
        if (holder != 0)
        {
            where += " (" + std::string(1, holderView.state) + " " + holderView.syscall;
            if (holderView.state == 'D')
                where += " in " + kernelWait(holder);
            where += ")";
            // What the test had that thread doing, when it is one of the test's own.
            for (const auto& beat : beats)
                if (beat.threadID.load() == holder)
                    where += std::string(" [") + beat.name + ": " + beat.doing.load() + "]";
        }
        lastHolderQueuedNs = holderView.queuedNs;
    }
    lastHolder = holder;
    ++current.seen[where];
}

void Monitor::closeIntervals(std::map<int64_t, Looks>& looks, std::map<int64_t, Looks>& closedLooks, int& reports)
{
    auto& record = recorder();
    const int64_t started = record.startedCount();
    if (started - nextInterval > TickRecorder::kSlots - 64)
    {
        // Far behind (the record has wrapped): those intervals are lost to the account, which fails
        // the run.
        lostIntervals += started - 2 - nextInterval;
        nextInterval = started - 2;
    }
    for (; nextInterval + 1 < started; ++nextInterval)
    {
        auto& seen = closedLooks[nextInterval];
        if (const auto found = looks.find(nextInterval); found != looks.end())
            seen = std::move(found->second);
        if (record.at(nextInterval + 1).firstOfRun.load())
            continue; // the timer restarted: no interval ends here
        auto a = IntervalAccount::between(record.times(nextInterval), record.times(nextInterval + 1));
        a.addLockWaits(seen.lockMs, seen.lockMachineMs, seen.lockOfShowBy, seen.longestLookGapMs);
        // After the run's end nothing is judged (the interval then open is reported on its own).
        if (const double endedAt = runEndMs.load(); endedAt <= 0.0 || a.endMs <= endedAt)
        {
            report(a, seen, reports);
            keepIfWorst(a, seen);
        }
        {
            const std::lock_guard<std::mutex> l(accountsLock);
            intervals.push_back(a);
        }
        accountedUpToMs = a.endMs;
    }
    looks.erase(looks.begin(), looks.lower_bound(nextInterval));
    while (closedLooks.size() > 64)
        closedLooks.erase(closedLooks.begin());
}

Monitor::Looks Monitor::looksOf(int64_t tick, const std::map<int64_t, Looks>& looks,
                                const std::map<int64_t, Looks>& closedLooks)
{
    if (const auto found = looks.find(tick); found != looks.end())
        return found->second;
    if (const auto closed = closedLooks.find(tick); closed != closedLooks.end())
        return closed->second;
    return {};
}

void Monitor::accountOpenInterval(const std::map<int64_t, Looks>& looks, const std::map<int64_t, Looks>& closedLooks)
{
    // Once every interval that ended by the run's end is closed and a look has come after it.
    const double endedAt = runEndMs.load();
    if (juce::Time::getMillisecondCounterHiRes() < endedAt + 3.0 && watching.load())
        return;
    std::vector<IntervalAccount> open;
    Looks seen;
    {
        const std::lock_guard<std::mutex> l(accountsLock);
        if (openTick >= 0)
        {
            if (openTick >= nextInterval + 1)
                return; // intervals before it are still to be closed
            // As for a closed interval, the render's own record accounts for it; looks already let
            // go of (the monitor fell far behind) only leave its lock waits unseen, which charges
            // them to the show.
            seen = looksOf(openTick, looks, closedLooks);
            auto a = IntervalAccount::openAt(openTickTimes, runEnd);
            a.addLockWaits(seen.lockMs, seen.lockMachineMs, seen.lockOfShowBy, seen.longestLookGapMs);
            open.push_back(a);
        }
        openInterval = open;
    }
    if (!open.empty())
        keepIfWorst(open.front(), seen);
    openAccounted = true;
}

void Monitor::report(const IntervalAccount& a, const Looks& seen, int& reports) const
{
    if (a.gapMs <= reportLimitMs || reports >= 8)
        return;
    ++reports;
    printInterval(stderr, "stress: ticks", a, seen);
}

void Monitor::printInterval(FILE* out, const char* prefix, const IntervalAccount& a, const Looks& seen) const
{
    const bool over = a.showMs() > judgedLimitMs;
    std::string lock;
    if (a.lockOfShowMs >= 0.1)
        lock = "; of it " + juce::String(a.lockOfShowMs, 1).toStdString() + " ms for " + a.lock;
    std::fprintf(out, "%s %.1f ms apart%s (reported over %.1f ms, judged against %.1f ms); the tick took "
                 "%.1f ms%s: the render thread's CPU %.1f ms (%llu page faults), waiting for a processor %.1f ms, off "
                 "the processor by its own wait %llu times, waiting for the show's locks %.1f ms (while their holder "
                 "waited for a processor %.1f ms%s); then its timer woke %.1f ms late and the next tick began %.1f ms "
                 "after that%s; the show's share %.1f ms%s; the monitor looked %d times%s:\n",
                 prefix, a.gapMs, a.open ? " (the interval still open when the run ended, up to that moment)" : "",
                 reportLimitMs, judgedLimitMs, a.tickMs, a.open && a.tickMs >= a.gapMs ? " so far" : "", a.cpuMs,
                 (unsigned long long) a.faults, a.queuedMs, (unsigned long long) a.blocks, a.lockMs, a.lockMachineMs,
                 lock.c_str(), a.lateWakeMs, a.beforeTickMs, a.open && a.tickMs < a.gapMs ? " (or had not begun)" : "",
                 a.showMs(), over ? ", over the limit" : "", seen.count,
                 a.longestLookGapMs > 10.0
                     ? (", up to " + juce::String(a.longestLookGapMs, 1).toStdString()
                        + " ms apart (the monitor was late; the render's own record stands)").c_str()
                     : "");
    // The most frequent first.
    std::vector<std::pair<int, std::string>> byCount;
    for (const auto& [where, n] : seen.seen)
        byCount.emplace_back(n, where);
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    constexpr size_t kShown = 12;
    for (size_t i = 0; i < byCount.size() && i < kShown; ++i)
        std::fprintf(out, "    %dx %s\n", byCount[i].first, byCount[i].second.c_str());
    if (byCount.size() > kShown)
        std::fprintf(out, "    and %zu more\n", byCount.size() - kShown);
    std::string running;
    for (const auto& [name, n] : seen.othersRunning)
        running += " " + name + " (" + std::to_string(n) + "x)";
    if (a.gapMs > reportLimitMs)
        std::fprintf(out, "  other threads seen running while it was overdue:%s\n", running.empty() ? " none" : running.c_str());
}

void Monitor::keepIfWorst(const IntervalAccount& a, const Looks& seen)
{
    const std::lock_guard<std::mutex> l(accountsLock);
    if (worstSeenOf.has_value() && a.showMs() <= worstSeenOf->showMs())
        return;
    worstSeenOf = a;
    worstSeen = std::make_unique<Looks>(seen);
}

void Monitor::printLongestShare(const CEngine::TickStatistics& statistics) const
{
    const auto counted = countedIn(statistics);
    const IntervalAccount* worst = nullptr;
    for (const auto& a : counted)
        if (worst == nullptr || a.showMs() > worst->showMs())
            worst = &a;
    if (worst == nullptr)
        return;
    Looks seen;
    {
        const std::lock_guard<std::mutex> l(accountsLock);
        if (worstSeen != nullptr && worstSeenOf.has_value() && worstSeenOf->endMs == worst->endMs)
            seen = *worstSeen;
    }
    printInterval(stdout, "stress: the show's longest share: ticks", *worst, seen);
}

std::vector<IntervalAccount> Monitor::countedIn(const CEngine::TickStatistics& statistics) const
{
    // Up to the run's end, with the interval then open, once runEnded has been called; else up to
    // the last tick counted.
    std::vector<IntervalAccount> counted;
    const double endedAt = openAccounted.load() ? runEndMs.load() : 0.0;
    const double until = endedAt > 0.0 ? endedAt : statistics.lastStartMs;
    const std::lock_guard<std::mutex> l(accountsLock);
    for (const auto& a : intervals)
        if (a.endMs > statistics.firstStartMs && a.endMs <= until)
            counted.push_back(a);
    if (endedAt > 0.0)
        for (const auto& a : openInterval)
            if (a.endMs > statistics.firstStartMs)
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

double Monitor::getMachineMs(const CEngine::TickStatistics& statistics) const
{
    double machine = 0.0;
    for (const auto& a : countedIn(statistics))
        machine += a.queuedMs + a.lateWakeMs + a.lockMachineMs;
    return machine;
}

bool Monitor::renderStalled(const CEngine::TickStatistics& statistics) const
{
    if (statistics.ticks < 2)
    {
        std::fprintf(stderr, "stress: FAILED: the render tick did not run\n");
        return true;
    }
    // The account runs behind the ticks: wait until it has reached the last one counted (and the
    // interval open when the run ended). An interval it could not account for is one the verdict
    // cannot clear.
    const auto accounted = [&] {
        return accountedUpToMs.load() >= statistics.lastStartMs && (!runEndTaken.load() || openAccounted.load());
    };
    for (int i = 0; i < 5000 && !accounted() && watching.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (lostIntervals > 0)
    {
        std::fprintf(stderr, "stress: FAILED: the monitor fell behind the render's record: %lld intervals not "
                     "accounted for\n", (long long) lostIntervals.load());
        return true;
    }
    if (!accounted())
    {
        std::fprintf(stderr, "stress: FAILED: the monitor had not accounted for every interval up to the run's end\n");
        return true;
    }
    if (injectionWanted.load() && !injectionFelt.load())
    {
        std::fprintf(stderr, "stress: FAILED: the injected hold never reached the render tick\n");
        return true;
    }
    const auto counted = countedIn(statistics);
    const IntervalAccount* worst = nullptr;
    for (const auto& a : counted)
        if (worst == nullptr || a.showMs() > worst->showMs())
            worst = &a;
    if (worst == nullptr || worst->showMs() <= judgedLimitMs)
        return false;
    std::string lock;
    if (worst->lockOfShowMs >= 1.0)
        lock = "; it waited " + juce::String(worst->lockOfShowMs, 1).toStdString() + " ms for " + worst->lock
               + ", whose holder did the show's work meanwhile";
    std::string beforeTick;
    if (worst->beforeTickMs >= 1.0)
        beforeTick = "; the render thread spent " + juce::String(worst->beforeTickMs, 1).toStdString()
                     + " ms of its own between its timer's wake-up and the tick";
    std::fprintf(stderr, "stress: FAILED: the render tick stalled: ticks %.1f ms apart%s, the show's share %.1f ms, "
                 "over the limit of %.1f ms%s; the tick took %.1f ms%s (the render thread's CPU %.1f ms, waiting for a "
                 "processor %.1f ms, for the show's locks %.1f ms, of it %.1f ms while their holder waited for a "
                 "processor), then its timer woke %.1f ms late%s%s\n",
                 worst->gapMs, worst->open ? " (the interval still open when the run ended, up to that moment)" : "",
                 worst->showMs(), judgedLimitMs, judgesTicks() ? "" : " (the hang limit under the sanitizer)",
                 worst->tickMs, worst->open && worst->tickMs >= worst->gapMs ? " so far" : "", worst->cpuMs,
                 worst->queuedMs, worst->lockMs, worst->lockMachineMs, worst->lateWakeMs, lock.c_str(),
                 beforeTick.c_str());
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
    else if (engine.fixtures.index.getLock().tryEnter())
    {
        // The render walks the list and takes each fixture's values lock: the index, which it
        // never takes, still names the fixture (an object in the index is in the list).
        for (juce::HashMap<int, juce::WeakReference<CFixture>, juce::DefaultHashFunctions,
                           juce::CriticalSection>::Iterator i(engine.fixtures.index); i.next();)
            if (auto* f = i.getValue().get(); f != nullptr && within(f, sizeof(CFixture)))
            {
                found = is(f->getValuesLock()) ? "fixture " + std::to_string(f->getID()) + "'s values lock"
                                               : offset("fixture", f->getID(), f);
                break;
            }
        engine.fixtures.index.getLock().exit();
    }
    else
    {
        found = "(the fixture list and index are held)";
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
