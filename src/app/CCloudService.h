#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

/** The exchanges with the cloud service (version check, project push and status query): its address
    (the setting "cloudServiceAddress", empty by default: no service), which addresses may be used,
    one JSON POST with a bounded reply, and the worker threads the exchanges run on. The workers
    live until shut-down, so a view that goes away never waits for a request in flight.
    Any thread, unless a method says otherwise. */
class CCloudService
{
public:
    CCloudService() = delete;

    /** The configured address; empty when none is set. */
    static juce::String getAddress();

    /** https anywhere, or http to 127.0.0.0/8 or "localhost" (tests). */
    static bool isAllowedAddress(const juce::URL& address);

    struct Reply
    {
        /** A whole reply body was read. */
        bool answered = false;
        juce::String text;
        /** Why there is no reply, for the operator. */
        juce::String error;
    };

    /** POSTs a JSON body ("Content-Type: application/json; charset=utf-8") and reads the reply body,
        refusing one longer than maximumBytes. Follows at most maximumRedirects redirects, and only
        those that keep the scheme and the host. Blocking: worker threads only. */
    static Reply post(const juce::String& address, const juce::String& body, int connectionTimeoutMs,
                      int maximumBytes, int maximumRedirects);

    /** Runs the function on one of the service's worker threads. */
    static void queue(std::function<void()> job);
    /** Waits until no exchange is queued or running (tests, shut-down). */
    static bool waitUntilIdle(int timeoutMs);
};
