#pragma once

#include <cstdint>

/** The one clock that render timing reads: fades, delays, effects, keep-alive and tap tempo.

    It is monotonic: a wall clock that steps (NTP, a user changing the time) would freeze or jump
    every running fade in the middle of a show. Tests install their own clock with `setCurrent`
    and move it by hand, so nothing has to sleep to wait for a fade. Any thread may read it. */
class CClock
{
public:
    virtual ~CClock() = default;

    /** Milliseconds since an arbitrary fixed start. */
    virtual int64_t nowMs() const = 0;

    /** The clock in use: the steady system clock unless a test installed another. */
    static CClock& current();

    /** Installs a clock (not owned; it must outlive its use); nullptr restores the system clock. */
    static void setCurrent(CClock* clock);

    /** Shorthand for current().nowMs(). */
    static int64_t now() { return current().nowMs(); }
};

/** The steady system clock. */
class CSystemClock : public CClock
{
public:
    int64_t nowMs() const override;
};
