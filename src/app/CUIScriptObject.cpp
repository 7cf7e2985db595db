#include "app/CUIScriptObject.h"

#include "app/CControlPage.h"
#include "core/CEngine.h"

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

bool CUIScriptObject::Link::post(std::function<void(CUIScriptTarget&)> f)
{
    {
        const juce::ScopedLock sl(lock);
        if (target == nullptr)
            return false;
    }
    Ptr self(this);
    juce::MessageManager::callAsync([self, f = std::move(f)] { self->with(f); });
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

/** Runs f on the message thread with encoder i's page, if encoder i still exists there. */
void postToEncoder(Link& link, int i, std::function<void(CControlPage&)> f)
{
    link.post([i, f = std::move(f)](CUIScriptTarget& t) {
        auto* page = t.getShownControlPage();
        if (page != nullptr && i >= 1 && i <= page->getPublishedEncoderCount())
            f(*page);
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
    postToEncoder(link, i, [i, stepValue, sign](CControlPage& page) {
        page.setEncoderValue(i, (float) ((page.getEncoderKnobValue(i) + sign * stepValue) / 100.0));
    });
    return true;
}
}

juce::DynamicObject::Ptr CUIScriptObject::create(Link::Ptr link)
{
    juce::DynamicObject::Ptr ui(new juce::DynamicObject());

    ui->setMethod("workspace", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return 0;
        const int n = integerArg(a, 0);
        const bool posted = link->post([n](CUIScriptTarget& t) {
            if (n >= 1 && n <= t.getNumWorkspaceTabs())
                t.selectWorkspaceTab(n - 1);
        });
        return posted ? juce::var(true) : juce::var(0);
    });

    ui->setMethod("control", [link](Args a) -> juce::var {
        if (a.numArguments < 1)
            return false;
        const int n = integerArg(a, 0);
        return link->post([n](CUIScriptTarget& t) {
            if (n >= 1 && n <= t.getNumControlTabs())
                t.selectControlTab(n - 1);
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
        postToEncoder(*link, i, [i, value](CControlPage& page) { page.setEncoderValue(i, value); });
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
        postToEncoder(*link, i, [i](CControlPage& page) { page.releaseEncoder(i); });
        return true;
    });

    ui->setMethod("getCurrentTime", [](Args) -> juce::var {
        return (int) juce::Time::getMillisecondCounter(); // wraps to negative after 2^31 ms, as it always has
    });

    ui->setMethod("pageUp", [link](Args) -> juce::var {
        return link->post([](CUIScriptTarget& t) { t.setExecuterPage(t.getExecuterPage() + 1); });
    });

    ui->setMethod("pageDown", [link](Args) -> juce::var {
        return link->post([](CUIScriptTarget& t) { t.setExecuterPage(t.getExecuterPage() - 1); });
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
        return link->with([&](CUIScriptTarget& t) { t.showHUD(text); });
    });

    return ui;
}
