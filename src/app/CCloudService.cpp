/*
 * Sends JSON requests to a configured server and returns either the reply text or the reason there
 * is none. A job handed to queue runs on a shared two-thread pool, where it may block in post
 * without holding up the caller. Before connecting, post checks the address, and it puts every
 * redirect target through the same check. The pool is the only shared state: the first queue call
 * creates it, while waitUntilIdle looks at it without creating it.
 */
#include "app/CCloudService.h"

#include "core/CSettings.h"

namespace
{
class ExchangePool : public juce::DeletedAtShutdown
{
public:
    // Two workers: a status query need not wait behind an upload.
    juce::ThreadPool pool { 2 };

    ~ExchangePool() override
    {
        // Running jobs are asked to stop and get up to 12 seconds to end; jobs still waiting are
        // dropped.
        pool.removeAllJobs(true, 12000);
        // Resets the singleton's pointer, which would otherwise still point at the deleted pool.
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON(ExchangePool, false)
};

JUCE_IMPLEMENT_SINGLETON(ExchangePool)

bool isLoopbackHost(const juce::String& host)
{
    if (host.equalsIgnoreCase("localhost"))
        return true;
    juce::StringArray parts;
    parts.addTokens(host, ".", {});
    // All four parts are required, so the short form 127.1 is refused.
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    // A host name can also start with 127 and have four parts; letters, an empty part or a number
    // such as 256 rule it out.
    for (auto& p : parts)
        if (p.isEmpty() || !p.containsOnly("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

juce::String hostOf(const juce::URL& url)
{
    return url.getDomain().upToFirstOccurrenceOf(":", false, false).toLowerCase();
}
} // namespace

juce::String CCloudService::getAddress()
{
    return CSettings::sharedInstance()->getValue("cloudServiceAddress").trim();
}

bool CCloudService::isAllowedAddress(const juce::URL& address)
{
    if (!address.isWellFormed())
        return false;
    const auto scheme = address.getScheme();
    if (scheme == "https")
        return true;
    return scheme == "http" && isLoopbackHost(hostOf(address));
}

CCloudService::Reply CCloudService::post(const juce::String& address, const juce::String& body,
                                         int connectionTimeoutMs, int maximumBytes, int maximumRedirects)
{
    Reply reply;
    juce::URL target(address);
    if (address.isEmpty() || !isAllowedAddress(target))
    {
        reply.error = "the cloud service address is not usable";
        return reply;
    }
    const juce::URL first = target;
    // With maximumRedirects at 2, the counter runs 0, 1, 2: two redirects are followed and a third
    // is refused, so the body is posted at most three times.
    for (int redirects = 0;; ++redirects)
    {
        int status = 0;
        juce::StringPairArray headers;
        // Redirects are followed here, not by the transport, so that none can lead elsewhere.
        auto stream = target.withPOSTData(body).createInputStream(
            juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inPostData)
                .withExtraHeaders("Content-Type: application/json; charset=utf-8")
                .withConnectionTimeoutMs(connectionTimeoutMs)
                .withNumRedirectsToFollow(0)
                .withStatusCode(&status)
                .withResponseHeaders(&headers));
        if (stream == nullptr)
        {
            reply.error = "no connection to the cloud service";
            return reply;
        }
        if (status >= 300 && status < 400)
        {
            // (The framework's header parsing can miss the first header line: a redirect whose
            // address cannot be read is not followed.)
            const auto location = headers["Location"].trim();
            // Keeps the scheme, host and port of the configured address for a Location that is
            // only a path: from port 8080 and path /api/push, a Location of /v2/push leads to
            // /v2/push on the same port.
            const auto origin = address.upToFirstOccurrenceOf("://", true, false)
                                + address.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false);
            const juce::URL next(location.contains("://") ? location
                                                          : origin + "/" + location.trimCharactersAtStart("/"));
            if (location.isEmpty() || redirects >= maximumRedirects || next.getScheme() != first.getScheme()
                || hostOf(next) != hostOf(first) || !isAllowedAddress(next))
            {
                reply.error = "the cloud service redirected the request elsewhere";
                return reply;
            }
            target = next;
            continue;
        }
        juce::MemoryOutputStream text;
        // Reading one byte past the limit tells a full reply from an oversized one: with a limit
        // of 1000, 1000 bytes pass and 1001 are refused. Widening before the addition keeps the
        // largest int from overflowing.
        text.writeFromInputStream(*stream, (juce::int64) maximumBytes + 1);
        if ((juce::int64) text.getDataSize() > maximumBytes)
        {
            reply.error = "the cloud service's reply is too long";
            return reply;
        }
        // Statuses outside 300 to 399 are not examined, so the body of an error page counts as an
        // answer too.
        reply.answered = true;
        reply.text = text.toUTF8();
        return reply;
    }
}

void CCloudService::queue(std::function<void()> job)
{
    ExchangePool::getInstance()->pool.addJob(std::move(job));
}

bool CCloudService::waitUntilIdle(int timeoutMs)
{
    auto* exchanges = ExchangePool::getInstanceWithoutCreating();
    if (exchanges == nullptr)
        return true;
    const auto start = juce::Time::getMillisecondCounter();
    while (exchanges->pool.getNumJobs() > 0)
    {
        // The unsigned subtraction stays right when the millisecond counter wraps round to 0
        // during the wait.
        if ((int) (juce::Time::getMillisecondCounter() - start) >= timeoutMs)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}
