#include "app/CUIScriptObject.h"

#include "app/CControlPage.h"
#include "core/CEngine.h"
#include "views/CExecuterCustomView.h"

#include <juce_events/juce_events.h>

void CUIScriptObject::Link::detach()
{
    const juce::ScopedLock sl(lock);
    target = nullptr;
}

bool CUIScriptObject::Link::with(const std::function<void(CUIScriptTarget&)>& f)
{
    const juce::ScopedLock sl(lock);
    if (target == nullptr)
        return false;
    f(*target);
    return true;
}

bool CUIScriptObject::Link::request(Request::Kind kind, int encoder, const std::function<void(Request&)>& change,
                                    std::function<void(CUIScriptTarget&, const Request&)> apply)
{
    {
        const juce::ScopedLock sl(lock);
        if (target == nullptr)
            return false;
    }
    {
        const juce::ScopedLock rl(requestLock);
        // A call joins the last request of its kind and encoder. Requests of other encoders after
        // it may be passed (encoders do not touch one another); one of another kind may not: a
        // tab change decides which page the encoders are on.
        Request* into = nullptr;
        for (auto it = waiting.rbegin(); it != waiting.rend() && it->kind == kind; ++it)
            if (it->encoder == encoder)
            {
                if (!it->request.release)
                    into = &it->request;
                break;
            }
        if (into == nullptr)
        {
            if (waiting.size() >= kMaxWaitingRequests)
                return false;
            waiting.push_back({ kind, encoder, {}, std::move(apply) });
            into = &waiting.back().request;
        }
        change(*into);
        if (deliveryPosted)
            return true; // the delivery is queued and will carry the change
        deliveryPosted = true;
    }
    Ptr self(this);
    if (!juce::MessageManager::callAsync([self] { self->deliver(); }))
    {
        // The message loop is gone: nothing will be delivered any more.
        const juce::ScopedLock rl(requestLock);
        waiting.clear();
        deliveryPosted = false;
    }
    return true;
}

void CUIScriptObject::Link::deliver()
{
    std::deque<Waiting> due;
    {
        // Taken off before they are applied: a call from now on posts a delivery of its own.
        const juce::ScopedLock rl(requestLock);
        due.swap(waiting);
        deliveryPosted = false;
    }
    for (const auto& w : due)
        with([&w](CUIScriptTarget& t) { w.apply(t, w.request); });
}

void CUIScriptObject::Link::Request::tabAskedFor(int n)
{
    if (n < 1)
        return;
    while (!tabs.empty() && tabs.back() >= n)
        tabs.pop_back();
    tabs.push_back(n);
}

int CUIScriptObject::Link::Request::tabToSelect(int count) const
{
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (*it <= count)
            return *it;
    return 0;
}

namespace
{
using Args = const juce::var::NativeFunctionArgs&;
using Link = CUIScriptObject::Link;

int integerArg(Args a, int i) { return (int) a.arguments[i]; }
double numberArg(Args a, int i) { return (double) a.arguments[i]; }

/** Whether encoder i is on the page shown, read without waiting for the message thread. */
bool encoderExists(Link& link, int i)
{
    bool exists = false;
    link.with([&](CUIScriptTarget& t) { exists = i >= 1 && i <= t.getShownEncoderCount(); });
    return exists;
}

using Request = Link::Request;

/** Changes encoder i's waiting request; on the message thread the request is applied to encoder i
    of the page shown then, if encoder i still exists there. False when the call was refused (the
    link cut, or too many requests waiting): then nothing will happen. */
bool requestEncoder(Link& link, int i, const std::function<void(Request&)>& change)
{
    return link.request(Request::encoder, i, change, [i](CUIScriptTarget& t, const Request& r) {
        auto* page = t.getShownControlPage();
        if (page == nullptr || i < 1 || i > page->getPublishedEncoderCount())
            return;
        if (r.hasValue)
            page->setEncoderValue(i, r.value);
        if (r.stepped)
            page->setEncoderValue(i, (float) ((page->getEncoderKnobValue(i) + r.delta) / 100.0));
        if (r.release)
            page->releaseEncoder(i);
    });
}

juce::var step(Link& link, Args a, double sign)
{
    if (a.numArguments < 1)
        return false;
    const int i = integerArg(a, 0);
    const double stepValue = a.numArguments >= 2 ? (double) (float) numberArg(a, 1) : (double) 0.3f;
    if (!encoderExists(link, i))
        return false;
    return requestEncoder(link, i, [&](Request& r) {
        r.stepped = true;
        r.delta += sign * stepValue;
    });
}

/** Pages the executer strip by delta, as many single steps would: each stops at the first and the
    last page, so the steps waiting are min(max(page + sum, low), high). */
bool requestPageStep(Link& link, int delta)
{
    static_assert(CUIScriptTarget::kExecuterPages == CExecuterCustomView::kPages);
    return link.request(
        Request::executerPage, 0,
        [delta](Request& r) {
            r.pageDelta += delta;
            r.pageLow = juce::jlimit(1, CUIScriptTarget::kExecuterPages, r.pageLow + delta);
            r.pageHigh = juce::jlimit(1, CUIScriptTarget::kExecuterPages, r.pageHigh + delta);
        },
        [](CUIScriptTarget& t, const Request& r) {
            t.setExecuterPage(juce::jlimit(r.pageLow, r.pageHigh, t.getExecuterPage() + r.pageDelta));
        });
}
}

juce::DynamicObject::Ptr CUIScriptObject::create(Link::Ptr link)
{
    juce::DynamicObject::Ptr ui(new juce::DynamicObject());

    ui->setMethod("workspace", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return 0;
        const int n = integerArg(a, 0);
        const bool posted = link->request(
            Request::workspace, 0, [n](Request& r) { r.tabAskedFor(n); },
            [](CUIScriptTarget& t, const Request& r) {
                if (const int tab = r.tabToSelect(t.getNumWorkspaceTabs()); tab >= 1)
                    t.selectWorkspaceTab(tab - 1);
            });
        if (posted)
            return true;
        // Its "else" result once the window is gone; false when refused while the window is there.
        return link->with([](CUIScriptTarget&) {}) ? juce::var(false) : juce::var(0);
    });

    ui->setMethod("control", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int n = integerArg(a, 0);
        return link->request(
            Request::control, 0, [n](Request& r) { r.tabAskedFor(n); },
            [](CUIScriptTarget& t, const Request& r) {
                if (const int tab = r.tabToSelect(t.getNumControlTabs()); tab >= 1)
                    t.selectControlTab(tab - 1);
            });
    });

    ui->setMethod("group", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int id = integerArg(a, 0);
        auto* engine = CEngine::sharedInstance();
        // Applied under the group list's lock, so the group cannot go while it is read.
        const juce::ScopedLock sl(engine->groups.objects.getLock());
        if (auto* group = engine->groups.findInLockedList(id))
            group->apply();
        return true;
    });

    ui->setMethod("setParameterValue", [link](Args a) -> juce::var {
        if (a.numArguments < 2)
            return false;
        const int i = integerArg(a, 0);
        const float value = (float) numberArg(a, 1);
        if (!encoderExists(*link, i))
            return false;
        return requestEncoder(*link, i, [value](Request& r) {
            // The steps before it no longer matter.
            r.hasValue = true;
            r.value = value;
            r.stepped = false;
            r.delta = 0.0;
        });
    });

    ui->setMethod("increaseParameterValue", [link](Args a) -> juce::var { return step(*link, a, 1.0); });
    ui->setMethod("decreaseParameterValue", [link](Args a) -> juce::var { return step(*link, a, -1.0); });

    ui->setMethod("releaseParameter", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int i = integerArg(a, 0);
        if (!encoderExists(*link, i))
            return false;
        return requestEncoder(*link, i, [](Request& r) { r.release = true; });
    });

    ui->setMethod("getCurrentTime", [](Args) -> juce::var {
        return (int) juce::Time::getMillisecondCounter(); // wraps to negative after 2^31 ms, as it always has
    });

    ui->setMethod("pageUp", [link](Args) -> juce::var {
        return requestPageStep(*link, 1);
    });

    ui->setMethod("pageDown", [link](Args) -> juce::var {
        return requestPageStep(*link, -1);
    });

    ui->setMethod("getCurrentPage", [link](Args) -> juce::var {
        int page = 0;
        link->with([&](CUIScriptTarget& t) { page = t.getExecuterPage(); });
        return page;
    });

    ui->setMethod("showHUD", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const auto text = a.arguments[0].toString();
        return link->request(
            Request::hud, 0, [&text](Request& r) { r.text = text; },
            [](CUIScriptTarget& t, const Request& r) { t.showHUD(r.text); });
    });

    return ui;
}
