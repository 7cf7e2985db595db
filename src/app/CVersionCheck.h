#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Asks the cloud service whether a newer version of the console exists and offers to open its
    download page. The service address is the setting "cloudServiceAddress" (empty by default: no
    request is made); it must be https, or http to a loopback address (tests). The request runs on
    one of the cloud service's workers, which the message thread never waits for; only an https page from
    the reply is ever opened. */
class CVersionCheck
{
public:
    CVersionCheck() = delete;

    static constexpr int kConnectionTimeoutMs = 5000;
    static constexpr int kMaximumReplyBytes = 64 * 1024;

    struct Reply
    {
        bool valid = false;
        int ret = -1;
        juce::String msg, url;
    };

    /** {"method": "version", "params": {"version": "3.6.1", "platform": "linux"}}. */
    static juce::String getRequestBody();

    /** https anywhere, or http to 127.0.0.0/8 or "localhost". */
    static bool isAllowedServiceAddress(const juce::URL& address);

    /** Posts the request and reads the reply (bounded); blocking, for the worker. An invalid reply
        when the address is refused, nothing answers or the text is no JSON object. */
    static Reply fetch(const juce::String& serviceAddress);

    /** Queues one check against the setting's address; nothing when it is empty or refused. When
        the reply says a newer version exists ("ret" 0), the message thread asks "Update" with its
        "msg" and, on OK, opens its "url" when that is https. */
    static void start();
    /** The same against a given address. */
    static void start(const juce::String& serviceAddress);

    /** Tests replace how a page is opened (the default launches the browser). */
    static void setBrowserOpener(std::function<void(const juce::URL&)> opener);
    /** Waits until no check is queued or running (tests, shut-down). */
    static bool waitUntilIdle(int timeoutMs);
};
