#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The hand-over between launches of the console for one user: the first launch listens on a Unix
    socket in $XDG_RUNTIME_DIR (mode 0600); a later launch connects, sends its command line and
    exits. The listener accepts only peers of its own user and reads at most kMaximumMessageBytes.

    The listening thread delivers each command line to the receiver on that thread; the receiver
    posts to the message thread itself. */
class InstanceChannel
{
public:
    static constexpr int kMaximumMessageBytes = 64 * 1024;

    InstanceChannel();
    /** Stops listening and removes the socket file (only the one this object made). */
    ~InstanceChannel();

    /** The socket's path: "KelvaDMX.socket" in $XDG_RUNTIME_DIR, or, without it, in a folder of
        the user's own (mode 0700) in /tmp; an empty File when that folder is not safely the
        user's (then every launch runs on its own). */
    static juce::File getSocketFile();

    /** Sends a command line to a running instance; true when one took it. */
    static bool sendToRunningInstance(const juce::String& commandLine);

    /** Starts listening (replacing a stale socket that nobody answers on). False when the socket
        cannot be made or another instance answers on it. */
    bool startListening(std::function<void(const juce::String&)> receiver);

    bool isListening() const;

private:
    class Listener;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE(InstanceChannel)
};
