#include "app/CUIScriptObject.h"

#include "app/CControlPage.h"
#include "core/CEngine.h"
#include "output/CScriptEngine.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A control page with a number of encoders whose knobs and calls are recorded. */
class FakePage : public CControlPage
{
public:
    void setEncoders(int n) { publishEncoderCount(n); }
    void setEncoderValue(int i, float value) override { calls.add("set " + juce::String(i) + " " + juce::String(value, 4)); }
    double getEncoderKnobValue(int) override { return knob; }
    void releaseEncoder(int i) override { calls.add("release " + juce::String(i)); }

    double knob = 50.0;
    juce::StringArray calls;
};

/** The window as the "ui" object sees it: 3 workspace tabs (the last "Settings"), 10 lower tabs,
    control pages on tabs 1 to 9. */
class FakeWindow : public CUIScriptTarget
{
public:
    int getNumWorkspaceTabs() override { return 3; }
    void selectWorkspaceTab(int index) override { workspace = index; }
    int getNumControlTabs() override { return 10; }
    void selectControlTab(int index) override { control = index; }
    CControlPage* getShownControlPage() override { return control >= 1 ? &page : nullptr; }
    void setExecuterPage(int p) override
    {
        if (p >= 1 && p <= 20)
            executerPage = p;
    }
    int getShownEncoderCount() const override { return control >= 1 ? page.getPublishedEncoderCount() : 0; }
    int getExecuterPage() const override { return executerPage; }
    void showHUD(const juce::String& text) override { huds.add(text); }

    std::atomic<int> workspace { 0 }, control { 0 }, executerPage { 1 };
    FakePage page;
    juce::StringArray huds;
};
}

class CUIScriptObjectTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        link = new CUIScriptObject::Link(&window);
        CScriptEngine::sharedInstance()->registerNativeObject("ui", CUIScriptObject::create(link).get());
        window.page.setEncoders(4);
    }
    void TearDown() override
    {
        link->detach();
        auto& programmer = CEngine::sharedInstance()->programmer;
        programmer.clearSelection();
    }

    /** Evaluates a script expression in the cue-script engine, then runs what it posted. */
    juce::var run(const juce::String& expression)
    {
        auto* scripts = CScriptEngine::sharedInstance();
        juce::var result;
        {
            const juce::ScopedLock sl(scripts->getLock());
            result = scripts->javascriptEngine->evaluate(expression);
        }
        pump(20);
        return result;
    }

    FakeWindow window;
    CUIScriptObject::Link::Ptr link;
};

TEST_F(CUIScriptObjectTest, FunctionsAsATable)
{
    struct Case
    {
        const char* script;
        juce::var result;
        int workspace, control, page;
        const char* pageCalls;
        const char* before = "";
    };
    const Case cases[] = {
        { "ui.workspace(3)", true, 2, 0, 1, "" },
        { "ui.workspace(0)", true, 0, 0, 1, "" },
        { "ui.workspace(4)", true, 0, 0, 1, "" },
        { "ui.workspace()", 0, 0, 0, 1, "" },
        { "ui.control(2)", true, 0, 1, 1, "" },
        { "ui.control(11)", true, 0, 0, 1, "" },
        { "ui.control()", false, 0, 0, 1, "" },
        // Encoders exist only on a control page.
        { "ui.setParameterValue(1, 0.5)", false, 0, 0, 1, "" },
        { "ui.setParameterValue(1)", false, 0, 2, 1, "", "ui.control(3)" },
        { "ui.setParameterValue(4, 0.5)", true, 0, 2, 1, "set 4 0.5000", "ui.control(3)" },
        { "ui.setParameterValue(5, 0.5)", false, 0, 2, 1, "", "ui.control(3)" },
        { "ui.increaseParameterValue(1)", true, 0, 2, 1, "set 1 0.5030", "ui.control(3)" },
        { "ui.decreaseParameterValue(2, 10)", true, 0, 2, 1, "set 2 0.4000", "ui.control(3)" },
        { "ui.increaseParameterValue(0)", false, 0, 2, 1, "", "ui.control(3)" },
        { "ui.releaseParameter(3)", true, 0, 2, 1, "release 3", "ui.control(3)" },
        { "ui.releaseParameter()", false, 0, 2, 1, "", "ui.control(3)" },
        { "ui.pageUp()", true, 0, 0, 2, "" },
        { "ui.pageDown()", true, 0, 0, 1, "" },
        { "ui.showHUD()", false, 0, 0, 1, "" },
        { "ui.group()", false, 0, 0, 1, "" },
        { "ui.group(999)", true, 0, 0, 1, "" },
    };
    for (const auto& c : cases)
    {
        window.workspace = 0;
        window.control = 0;
        window.page.calls.clear();
        if (juce::String(c.before).isNotEmpty())
            run(c.before);
        const auto result = run(c.script);
        EXPECT_TRUE(result.equalsWithSameType(c.result)) << c.script << " gave " << result.toString();
        EXPECT_EQ(window.workspace.load(), c.workspace) << c.script;
        EXPECT_EQ(window.control.load(), c.control) << c.script;
        EXPECT_EQ(window.executerPage.load(), c.page) << c.script;
        EXPECT_EQ(window.page.calls.joinIntoString(","), c.pageCalls) << c.script;
    }
}

TEST_F(CUIScriptObjectTest, PagesStopAtTheEndsAndThePageReadsBeforeThePostedChange)
{
    window.executerPage = 20;
    EXPECT_TRUE(run("ui.pageUp()").equalsWithSameType(true));
    EXPECT_EQ(window.executerPage.load(), 20);
    window.executerPage = 1;
    EXPECT_TRUE(run("ui.pageDown()").equalsWithSameType(true));
    EXPECT_EQ(window.executerPage.load(), 1);
    EXPECT_EQ((int) run("ui.pageUp(); ui.getCurrentPage()"), 1);
    EXPECT_EQ(window.executerPage.load(), 2);
}

TEST_F(CUIScriptObjectTest, HUDTakesAnyValueAsTextAndTheClockIsTheMillisecondCounter)
{
    EXPECT_TRUE(run("ui.showHUD(42)").equalsWithSameType(true));
    EXPECT_EQ(window.huds, juce::StringArray("42"));
    const auto before = (int) juce::Time::getMillisecondCounter();
    const int now = (int) run("ui.getCurrentTime()");
    EXPECT_GE(now, before);
    EXPECT_LE(now - before, 1000);
}

TEST_F(CUIScriptObjectTest, AnEncoderGoneBeforeThePostedCallRunsIsLeftAlone)
{
    run("ui.control(3)");
    auto* scripts = CScriptEngine::sharedInstance();
    juce::var result;
    {
        const juce::ScopedLock sl(scripts->getLock());
        result = scripts->javascriptEngine->evaluate("ui.setParameterValue(4, 1)");
    }
    EXPECT_TRUE(result.equalsWithSameType(true));
    window.page.setEncoders(2); // the page was rebuilt for a new selection
    pump(20);
    EXPECT_TRUE(window.page.calls.isEmpty());
}

TEST_F(CUIScriptObjectTest, AfterTheWindowIsGoneEveryFunctionDoesNothing)
{
    run("ui.control(3)");
    link->detach();
    struct Case { const char* script; juce::var result; };
    const Case cases[] = {
        { "ui.workspace(2)", 0 },      { "ui.control(1)", false },         { "ui.setParameterValue(1, 1)", false },
        { "ui.increaseParameterValue(1)", false }, { "ui.releaseParameter(1)", false }, { "ui.pageUp()", false },
        { "ui.getCurrentPage()", 0 },  { "ui.showHUD('x')", false },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(run(c.script).equalsWithSameType(c.result)) << c.script;
    EXPECT_EQ(window.control.load(), 2);
    EXPECT_TRUE(window.page.calls.isEmpty());
    EXPECT_TRUE(window.huds.isEmpty());
}

TEST_F(CUIScriptObjectTest, FromAnotherThreadTheResultComesAtOnceAndTheEffectOnTheMessageThread)
{
    run("ui.control(2)");
    juce::var result;
    std::thread midi([&] {
        juce::JavascriptEngine controller;
        controller.registerNativeObject("ui", CScriptEngine::sharedInstance()->getNativeObject("ui").getDynamicObject());
        result = controller.evaluate("ui.setParameterValue(2, 0.25)");
    });
    midi.join();
    EXPECT_TRUE(result.equalsWithSameType(true));
    EXPECT_TRUE(window.page.calls.isEmpty()); // not yet: posted
    pump(20);
    EXPECT_EQ(window.page.calls, juce::StringArray("set 2 0.2500"));
}
