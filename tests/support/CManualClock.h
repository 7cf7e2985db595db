#pragma once

#include "core/CClock.h"

#include <atomic>

/** A clock moved by hand. While it lives it is the current clock, so the engine reads it. */
class CManualClock : public CClock
{
public:
    explicit CManualClock(int64_t startMs = 1000000) : now(startMs) { CClock::setCurrent(this); }
    ~CManualClock() override { CClock::setCurrent(nullptr); }

    int64_t nowMs() const override { return now.load(); }
    void advance(int64_t ms) { now += ms; }
    void set(int64_t ms) { now = ms; }

    std::atomic<int64_t> now;
};
