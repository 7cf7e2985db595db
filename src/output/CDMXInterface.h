#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Base of the DMX outputs (Art-Net, sACN, Bluetooth, serial widget).

    The engine's render tick hands each output a universe through sendDMXData, only while the
    output is enabled and ready, when the universe changed or, for outputs with keepAlive, when
    keepAliveInterval has passed since its last send. The settings pages switch outputs on and
    off and reconfigure their transports on the message thread; a project load does so on the
    project worker while the tick is held off.

    Each output has one lock that sendDMXData holds for the whole send and that every
    reconfiguration holds while it swaps the transport or changes what a send reads; nothing
    waits for a device or a socket while holding it, so the tick is never held up for long.
    The flags and send times are atomics the tick reads without the lock. */
class CDMXInterface
{
public:
    static constexpr int kUniverseCount = 16;
    static constexpr int kUniverseSize = 512;

    CDMXInterface();
    virtual ~CDMXInterface() = default;

    /** The operator's switch (message thread): stores the flag and, when it changes, marks the
        project modified and the output dirty. Network outputs open their socket when switched on
        and close it when switched off. */
    virtual void setEnabled(bool shouldBeEnabled);

    /** Render tick: the universes (bit u for index u) the engine no longer sends, because they
        are no longer patched. The base does nothing; an output whose receivers track each source
        tells them the stream ended. */
    virtual void releaseUniverses(uint32_t universes);

    /** Transmits one universe: data holds its channel values (channel 1 first; a shorter block is
        padded with zeros, a longer one cut at 512), universe is its index 0..15. Render-tick
        thread; never blocks and keeps no reference to data. True when it went out. */
    virtual bool sendDMXData(juce::MemoryBlock& data, int universe) = 0;

    /** Reads this output's own member of the project's "settings" object; a member that is
        missing or not an object leaves the output as it is. The base does nothing and returns
        false; every output returns true. */
    virtual bool load(juce::var settings);

    /** Adds this output's own member to the project's "settings" object. */
    virtual void save(juce::DynamicObject* settings);

    /** What went wrong last, for the settings page; empty while all is well. Message thread. */
    virtual juce::String getStatusText() const;

    /** Clock time (CClock, ms) of the last successful send of a universe; 0 when never. */
    int64_t getLastSentTime(int universe) const;

    /** True when this output re-sends unchanged universes and keepAliveInterval has passed since
        the last send of this one (never sent counts as sent at time 0). */
    bool isKeepAliveDue(int universe, int64_t nowMs) const;

    std::atomic<bool> enabled { false };
    /** The transport is open: socket bound, port open, device connected. */
    std::atomic<bool> ready { false };
    std::atomic<bool> keepAlive { false };
    std::atomic<int> keepAliveInterval { 1000 };
    /** The next tick hands this output every patched universe, changed or not (set when what it
        sends changes under it, such as its universe). An output that turns enabled and ready gets
        the whole frame at once anyway. */
    std::atomic<bool> frameDue { false };

protected:
    static bool isValidUniverse(int universe) { return universe >= 0 && universe < kUniverseCount; }

    /** Copies a universe into 512 slots: its first 512 bytes, zero-padded when shorter. */
    static void copyUniverse(const juce::MemoryBlock& data, uint8_t* slots);

    /** Records now (CClock) as the last send of the universe. */
    void recordSent(int universe);

    /** An edit of the output's saved settings: the project is modified and the outputs are
        recomputed. */
    static void markEdited();

    /** Serialises sends against reconfiguration; see the class comment. */
    mutable juce::CriticalSection lock;

private:
    std::array<std::atomic<int64_t>, kUniverseCount> lastSentTime;

    JUCE_DECLARE_NON_COPYABLE(CDMXInterface)
};
