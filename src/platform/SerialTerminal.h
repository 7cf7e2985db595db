#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A serial device through the POSIX terminal interface: exclusive, raw, 8 data bits, no parity,
    one stop bit, no flow control. Stateless; any thread, one descriptor at a time. */
class SerialTerminal
{
public:
    /** Receives one diagnostic line per failed step. */
    using Log = std::function<void(const juce::String& message)>;

    SerialTerminal() = delete;

    /** Opens the device read/write, not as controlling terminal, exclusive (TIOCEXCL: a second
        open by another program fails), raw with reads returning after at most 0.5 s. The
        descriptor stays non-blocking: a writer waits for room with waitUntilWritable, so a stalled
        device can never hold a thread in a write that cannot be stopped. Returns the descriptor,
        or -1 with errorNumber set. */
    static int openExclusiveRaw(const juce::String& path, const Log& log, int& errorNumber);

    /** Raw 8N1 at the given rate, receiver on, modem lines ignored. Rates with a standard constant
        use it; any other rate (250000 for instance) goes through the Linux custom-speed path.
        False when a step failed; the descriptor stays usable. */
    static bool configure8N1(int fd, int baudRate, const Log& log);

    /** The termios constant for a standard rate, or 0 when the rate has none. */
    static unsigned int standardSpeed(int baudRate);

    /** True when the descriptor is in exclusive mode. */
    static bool isExclusive(int fd);

    /** Waits up to timeoutMs until the device takes more bytes. True when it does, or when it
        reports an error or a hang-up (so that the following write reports the cause). */
    static bool waitUntilWritable(int fd, int timeoutMs);
};
