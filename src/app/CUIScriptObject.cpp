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
    const auto key = std::make_pair((int) kind, encoder);
    {
        const juce::ScopedLock rl(requestLock);
        auto& queue = waiting[key];
        const bool fresh = queue.empty() || queue.back().release;
        if (fresh)
            queue.emplace_back();
        change(queue.back());
        if (!fresh)
            return true; // its delivery is queued and will carry the change
    }
    Ptr self(this);
    juce::MessageManager::callAsync([self, key, apply = std::move(apply)] {
        Request r;
        {
            // Taken off before it is applied: a call from now on posts a delivery of its own.
            const juce::ScopedLock rl(self->requestLock);
            const auto it = self->waiting.find(key);
            if (it == self->waiting.end() || it->second.empty())
                return;
            r = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty())
                self->waiting.erase(it);
        }
        self->with([&](CUIScriptTarget& t) { apply(t, r); });
    });
    return true;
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
    of the page shown then, if encoder i still exists there. */
void requestEncoder(Link& link, int i, const std::function<void(Request&)>& change)
{
    link.request(Request::encoder, i, change, [i](CUIScriptTarget& t, const Request& r) {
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
    requestEncoder(link, i, [&](Request& r) {
        r.stepped = true;
        r.delta += sign * stepValue;
    });
    return true;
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
            Request::workspace, 0, [n](Request& r) { r.number = n; },
            [](CUIScriptTarget& t, const Request& r) {
                if (r.number >= 1 && r.number <= t.getNumWorkspaceTabs())
                    t.selectWorkspaceTab(r.number - 1);
            });
        return posted ? juce::var(true) : juce::var(0);
    });

    ui->setMethod("control", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int n = integerArg(a, 0);
        return link->request(
            Request::control, 0, [n](Request& r) { r.number = n; },
            [](CUIScriptTarget& t, const Request& r) {
                if (r.number >= 1 && r.number <= t.getNumControlTabs())
                    t.selectControlTab(r.number - 1);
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
        requestEncoder(*link, i, [value](Request& r) {
            // The steps before it no longer matter.
            r.hasValue = true;
            r.value = value;
            r.stepped = false;
            r.delta = 0.0;
        });
        return true;
    });

    ui->setMethod("increaseParameterValue", [link](Args a) -> juce::var { return step(*link, a, 1.0); });
    ui->setMethod("decreaseParameterValue", [link](Args a) -> juce::var { return step(*link, a, -1.0); });

    ui->setMethod("releaseParameter", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int i = integerArg(a, 0);
        if (!encoderExists(*link, i))
            return false;
        requestEncoder(*link, i, [](Request& r) { r.release = true; });
        return true;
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
