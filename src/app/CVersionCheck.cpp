/*
 * Turns a reply from the cloud service into an offer to open a web page. `start` filters the
 * address and queues `check` on a worker; `check` blocks in `fetch`, then passes the reply's texts
 * to the message thread, which asks and opens. The only state kept here is the replaceable page
 * opener, guarded by a mutex.
 */
#include "app/CVersionCheck.h"

#include "app/CCloudService.h"
#include "app/CProjectFile.h"
#include "core/CDialogService.h"
#include "core/CJSONNesting.h"

#include <mutex>

namespace
{
std::mutex openerMutex;
std::function<void(const juce::URL&)> browserOpener;

void openPage(const juce::URL& url)
{
    // Copied under the lock but called after it is released, so an opener that itself calls
    // `setBrowserOpener` cannot deadlock on the non-recursive mutex.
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

void check(const juce::String& address)
{
    const auto reply = CVersionCheck::fetch(address);
    // Failures and nonzero results end silently: the user sees a box only for "ret" 0.
    if (!reply.valid || reply.ret != 0)
        return;
    const auto msg = reply.msg;
    const auto url = reply.url;
    // Captured by value, because `check` has usually returned by the time the message loop runs
    // this.
    juce::MessageManager::callAsync([msg, url] {
        if (!CDialogService::get().confirm("Update", msg))
            return;
        const juce::URL page(url);
        if (url.isNotEmpty() && page.getScheme() == "https")
            openPage(page);
    });
}
} // namespace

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
    return CCloudService::isAllowedAddress(address);
}

CVersionCheck::Reply CVersionCheck::fetch(const juce::String& serviceAddress)
{
    Reply reply;
    const auto exchange = CCloudService::post(serviceAddress, getRequestBody(), kConnectionTimeoutMs,
                                              kMaximumReplyBytes, 0);
    if (!exchange.answered)
        return reply;

    juce::var parsed;
    // Nested as no answer is, the reply is refused before the parser recurses into it.
    if (!CJSONNesting::isWithin(exchange.text) || juce::JSON::parse(exchange.text, parsed).failed()
        || !parsed.isObject())
        return reply;
    reply.valid = true;
    reply.ret = (int) parsed["ret"];
    // A missing "ret" converts to 0, which `check` would take as a newer version, so {"msg": "x"}
    // must become -1.
    if (!parsed.hasProperty("ret"))
        reply.ret = -1;
    reply.msg = parsed["msg"].toString();
    reply.url = parsed["url"].toString();
    return reply;
}

void CVersionCheck::start()
{
    start(CCloudService::getAddress());
}

void CVersionCheck::start(const juce::String& serviceAddress)
{
    if (serviceAddress.isEmpty() || !isAllowedServiceAddress(juce::URL(serviceAddress)))
        return;
    CCloudService::queue([serviceAddress] { check(serviceAddress); });
}

void CVersionCheck::setBrowserOpener(std::function<void(const juce::URL&)> opener)
{
    const std::lock_guard<std::mutex> guard(openerMutex);
    // An empty function brings back the default browser launch.
    browserOpener = std::move(opener);
}

bool CVersionCheck::waitUntilIdle(int timeoutMs)
{
    return CCloudService::waitUntilIdle(timeoutMs);
}
