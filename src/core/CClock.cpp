/*
 * Hands out the installed clock, or the steady one when none is set; release and acquire pair up,
 * so a reader on another thread sees the installed clock's construction completed.
 */
#include "core/CClock.h"

#include <atomic>
#include <chrono>

namespace
{
CSystemClock systemClock;
std::atomic<CClock*> installedClock { nullptr };
}

int64_t CSystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CClock& CClock::current()
{
    if (auto* clock = installedClock.load(std::memory_order_acquire))
        return *clock;
    return systemClock;
}

void CClock::setCurrent(CClock* clock)
{
    installedClock.store(clock, std::memory_order_release);
}
