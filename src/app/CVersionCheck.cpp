#include "app/CVersionCheck.h"

#include "app/CProjectFile.h"
#include "core/CDialogService.h"
#include "core/CSettings.h"

#include <mutex>

namespace
{
/** The worker the checks run on; lives until shut-down, so a view that goes away never waits for
    a request in flight. */
class CheckPool : public juce::DeletedAtShutdown
{
public:
    juce::ThreadPool pool { 1 };

    ~CheckPool() override
    {
        pool.removeAllJobs(true, CVersionCheck::kConnectionTimeoutMs + 1000);
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON(CheckPool, false)
};

JUCE_IMPLEMENT_SINGLETON(CheckPool)

std::mutex openerMutex;
std::function<void(const juce::URL&)> browserOpener;

void openPage(const juce::URL& url)
{
    std::function<void(const juce::URL&)> opener;
    {
        const std::lock_guard<std::mutex> guard(openerMutex);
        opener = browserOpener;
    }
    if (opener)
        opener(url);
    else
        url.launchInDefaultBrowser();
}

bool isLoopbackHost(const juce::String& host)
{
    if (host.equalsIgnoreCase("localhost"))
        return true;
    juce::StringArray parts;
    parts.addTokens(host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (auto& p : parts)
        if (p.isEmpty() || !p.containsOnly("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

class CheckJob : public juce::ThreadPoolJob
{
public:
    explicit CheckJob(juce::String a) : juce::ThreadPoolJob("version check"), address(std::move(a)) {}

    JobStatus runJob() override
    {
        const auto reply = CVersionCheck::fetch(address);
        if (!reply.valid || reply.ret != 0 || shouldExit())
            return jobHasFinished;
        const auto msg = reply.msg;
        const auto url = reply.url;
        juce::MessageManager::callAsync([msg, url] {
            if (!CDialogService::get().confirm("Update", msg))
                return;
            const juce::URL page(url);
            if (url.isNotEmpty() && page.getScheme() == "https")
                openPage(page);
        });
        return jobHasFinished;
    }

private:
    juce::String address;
};
}

juce::String CVersionCheck::getRequestBody()
{
    auto* params = new juce::DynamicObject();
    params->setProperty("version", CProjectFile::kApplicationVersion);
    params->setProperty("platform", "linux");
    auto* body = new juce::DynamicObject();
    body->setProperty("method", "version");
    body->setProperty("params", juce::var(params));
    return juce::JSON::toString(juce::var(body));
}

bool CVersionCheck::isAllowedServiceAddress(const juce::URL& address)
{
    if (!address.isWellFormed())
        return false;
    const auto scheme = address.getScheme();
    if (scheme == "https")
        return true;
    return scheme == "http" && isLoopbackHost(address.getDomain().upToFirstOccurrenceOf(":", false, false));
}

CVersionCheck::Reply CVersionCheck::fetch(const juce::String& serviceAddress)
{
    Reply reply;
    const juce::URL address(serviceAddress);
    if (serviceAddress.isEmpty() || !isAllowedServiceAddress(address))
        return reply;

    auto stream = address.withPOSTData(getRequestBody())
                      .createInputStream(juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inPostData)
                                             .withExtraHeaders("Content-Type: application/json; charset=utf-8")
                                             .withConnectionTimeoutMs(kConnectionTimeoutMs)
                                             .withNumRedirectsToFollow(0));
    if (stream == nullptr)
        return reply;

    juce::MemoryOutputStream text;
    text.writeFromInputStream(*stream, kMaximumReplyBytes);
    if (!stream->isExhausted())
        return reply; // longer than any reply of the service

    juce::var parsed;
    if (juce::JSON::parse(text.toString(), parsed).failed() || !parsed.isObject())
        return reply;
    reply.valid = true;
    reply.ret = (int) parsed["ret"];
    if (!parsed.hasProperty("ret"))
        reply.ret = -1;
    reply.msg = parsed["msg"].toString();
    reply.url = parsed["url"].toString();
    return reply;
}

void CVersionCheck::start()
{
    start(CSettings::sharedInstance()->getValue("cloudServiceAddress"));
}

void CVersionCheck::start(const juce::String& serviceAddress)
{
    if (serviceAddress.isEmpty() || !isAllowedServiceAddress(juce::URL(serviceAddress)))
        return;
    CheckPool::getInstance()->pool.addJob(new CheckJob(serviceAddress), true);
}

void CVersionCheck::setBrowserOpener(std::function<void(const juce::URL&)> opener)
{
    const std::lock_guard<std::mutex> guard(openerMutex);
    browserOpener = std::move(opener);
}

bool CVersionCheck::waitUntilIdle(int timeoutMs)
{
    auto* checks = CheckPool::getInstanceWithoutCreating();
    if (checks == nullptr)
        return true;
    const auto start = juce::Time::getMillisecondCounter();
    while (checks->pool.getNumJobs() > 0)
    {
        if ((int) (juce::Time::getMillisecondCounter() - start) >= timeoutMs)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}
