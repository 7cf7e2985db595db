#pragma once

// What the stress tests share: progress beats for the watchdog, the render thread's scheduling, and
// the monitor that fails a run on a stalled render tick or a thread that stopped moving, and says
// what the render thread waited for (from /proc: the lock's holder and what it does).

#include "core/CEngine.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace stress
{
/** One worker's progress, for the watchdog. */
struct Heartbeat
{
    const char* name = "";
    std::atomic<int64_t> beats { 0 };
    std::atomic<const char*> doing { "starting" };
    std::atomic<long> threadID { 0 };

    /** Called on the thread itself: names it (gdb shows the name) and keeps its ID for the report. */
    void attachToThisThread(const char* shortName);

    void at(const char* what)
    {
        doing.store(what);
        ++beats;
    }
};

/** A number from the environment, else the fallback. */
double envNumber(const char* name, double fallback);

/** Whether the render thread keeps the real-time scheduling it asks for: STRESS_REALTIME_RENDER,
    by default yes except under a sanitizer (see runRenderAtNormalPriority). */
bool realTimeRenderWanted();

/** Gives the calling thread, and every thread it starts from then on, the weight of nice -10, so
    that a thread holding a lock the render waits for is not left behind the machine's other work.
    Called first thing, before any other thread exists. */
void runAtRenderWeight();

/** Moves the render thread from the real-time scheduling it asks for to the normal one (with the
    weight of nice -20). See StressSupport.cpp for why a sanitizer's runtime needs this. */
void runRenderAtNormalPriority();

class Monitor;

/** Prints the run's line, "stress: <seconds> s, <ticks> ticks ...", which scripts/stress.sh shows. */
void printTickSummary(const CEngine::TickStatistics& statistics, double seconds, double limitMs, const Monitor& monitor,
                      bool realTimeRender);

/** Watches a run: every beat (the last one is the message thread's, moved by messages the
    monitor posts) and the render tick must make progress within the watchdog's time-out, else every
    thread's stack is printed and the process ends with status 2. A tick overdue past the limit is
    reported with what the render thread did meanwhile. Sets `stopping` from the message thread once
    the run's time is up, so the workers stop even while the queue never runs empty. */
class Monitor
{
public:
    Monitor(CEngine& engine, std::vector<Heartbeat>& beats, std::atomic<bool>& stopping, double untilMs,
            double maxGapMs, double watchdogSeconds);
    /** Stops the monitor's threads. */
    ~Monitor();

    void stop();
    double getLongestMessageDelayMs() const { return longestMessageDelayMs.load(); }

private:
    void ping();
    void watch();
    void reportStalls();
    void sampleStalls();
    /** What a lock address belongs to (a registry's lock, a fixture's values lock, a cue list, an
        executer, the engine), empty when unknown. */
    std::string describe(unsigned long address) const;

    CEngine& engine;
    std::vector<Heartbeat>& beats;
    std::atomic<bool>& stopping;
    const double untilMs, maxGapMs, watchdogSeconds;
    std::atomic<bool> watching { true }, pingPending { false };
    std::atomic<double> longestMessageDelayMs { 0.0 };
    std::vector<std::thread> threads;
};
}
