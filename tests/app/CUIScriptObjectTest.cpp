#include "app/CUIScriptObject.h"

#include "app/CControlPage.h"
#include "core/CEngine.h"
#include "output/CScriptEngine.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
/** A control page with a number of encoders whose knobs and calls are recorded. */
class FakePage : public CControlPage
{
public:
    void setEncoders(int n) { publishEncoderCount(n); }
    void setEncoderValue(int i, float value) override
    {
        calls.add("set " + juce::String(i) + " " + juce::String(value, 4));
        knobs[i] = value * 100.0;
    }
    double getEncoderKnobValue(int i) override { return knobs[i]; }
    void releaseEncoder(int i) override { calls.add("release " + juce::String(i)); }

    std::map<int, double> knobs;
    juce::StringArray calls;
};

/** The window as the "ui" object sees it: 3 workspace tabs (the last "Settings"), 10 lower tabs,
    control pages on tabs 1 to 9. */
class FakeWindow : public CUIScriptTarget
{
public:
    int getNumWorkspaceTabs() override { return 3; }
    void selectWorkspaceTab(int index) override
    {
        workspace = index;
        ++tabSelections;
    }
    int getNumControlTabs() override { return 10; }
    void selectControlTab(int index) override
    {
        control = index;
        ++tabSelections;
    }
    CControlPage* getShownControlPage() override { return control >= 1 ? &page : nullptr; }
    void setExecuterPage(int p) override
    {
        ++pageSettings;
        if (p >= 1 && p <= 20)
            executerPage = p;
    }
    int getShownEncoderCount() const override { return control >= 1 ? page.getPublishedEncoderCount() : 0; }
    int getExecuterPage() const override { return executerPage; }
    void showHUD(const juce::String& text) override { huds.add(text); }

    std::atomic<int> workspace { 0 }, control { 0 }, executerPage { 1 };
    int tabSelections = 0, pageSettings = 0;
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
        CScriptEngine::sharedInstance()->removeAllControllers();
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
        window.page.knobs = { { 1, 50.0 }, { 2, 50.0 } };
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

namespace
{
/** Evaluates a script on a thread of its own (a controller's MIDI thread), while the test's message
    thread delivers nothing. */
juce::Result evaluateOnAnotherThread(const juce::String& script)
{
    auto result = juce::Result::ok();
    std::thread midi([&] {
        juce::JavascriptEngine controller;
        controller.maximumExecutionTime = juce::RelativeTime::seconds(60);
        controller.registerNativeObject("ui", CScriptEngine::sharedInstance()->getNativeObject("ui").getDynamicObject());
        result = controller.execute(script);
    });
    midi.join();
    return result;
}
} // namespace

TEST_F(CUIScriptObjectTest, AFloodWaitsAsOneRequestPerEncoderAndKindAndEndsAsEveryCallInOrderWould)
{
    // Knobs start at 50; steps are in knob units. Each loop runs 2000 times.
    struct Case
    {
        const char* name;
        const char* script;
        const char* calls;        // what the message thread is asked to do, in order
        const char* knobs;        // the knobs after it
    };
    const Case cases[] = {
        { "sets only", "for (var k = 1; k <= 2000; ++k) ui.setParameterValue(1, 0.5 + k / 8000);",
          "set 1 0.7500", "1:75.00,2:50.00" },
        { "steps only", "for (var k = 0; k < 2000; ++k) ui.increaseParameterValue(1, 0.01);",
          "set 1 0.7000", "1:70.00,2:50.00" },
        { "set then steps",
          "ui.setParameterValue(1, 0.2); for (var k = 0; k < 2000; ++k) ui.increaseParameterValue(1, 0.01);",
          "set 1 0.2000,set 1 0.4000", "1:40.00,2:50.00" },
        { "steps then set",
          "for (var k = 0; k < 2000; ++k) ui.decreaseParameterValue(1, 0.01); ui.setParameterValue(1, 0.3);",
          "set 1 0.3000", "1:30.00,2:50.00" },
        { "steps both ways", "for (var k = 0; k < 2000; ++k) { ui.increaseParameterValue(1, 0.02); ui.decreaseParameterValue(1, 0.01); }",
          "set 1 0.7000", "1:70.00,2:50.00" },
        { "two encoders", "for (var k = 1; k <= 2000; ++k) { ui.setParameterValue(1, k / 4000); ui.increaseParameterValue(2, 0.01); }",
          "set 1 0.5000,set 2 0.7000", "1:50.00,2:70.00" },
        // What a release does depends on what it finds: the calls after it wait behind it.
        { "release", "ui.setParameterValue(1, 0.6); for (var k = 0; k < 2000; ++k) ui.increaseParameterValue(1, 0.01);"
                     "ui.releaseParameter(1); ui.releaseParameter(1);"
                     "for (var k = 0; k < 2000; ++k) ui.decreaseParameterValue(1, 0.01);",
          "set 1 0.6000,set 1 0.8000,release 1,release 1,set 1 0.6000", "1:60.00,2:50.00" },
    };
    run("ui.control(3)");
    for (const auto& c : cases)
    {
        window.page.calls.clear();
        window.page.knobs = { { 1, 50.0 }, { 2, 50.0 } };
        const auto result = evaluateOnAnotherThread(c.script);
        EXPECT_TRUE(result.wasOk()) << c.name << ": " << result.getErrorMessage();
        EXPECT_TRUE(window.page.calls.isEmpty()) << c.name;
        pump(20);
        EXPECT_EQ(window.page.calls.joinIntoString(","), c.calls) << c.name;
        juce::StringArray knobs;
        for (const auto& [i, knob] : window.page.knobs)
            knobs.add(juce::String(i) + ":" + juce::String(knob, 2));
        EXPECT_EQ(knobs.joinIntoString(","), c.knobs) << c.name;
    }
}

TEST_F(CUIScriptObjectTest, AFloodOfTabsPagesAndHUDTextsEndsAtTheLatestWithOneDeliveryEach)
{
    ASSERT_TRUE(evaluateOnAnotherThread("for (var k = 1; k <= 2000; ++k) ui.workspace(1 + k % 3);"
                            "for (var k = 1; k <= 2000; ++k) ui.control(1 + k % 10);"
                            "for (var k = 1; k <= 2000; ++k) ui.showHUD('HUD ' + k);"
                            // Up past the last page, then back down: each step stops at the ends.
                            "for (var k = 0; k < 2000; ++k) ui.pageUp(); for (var k = 0; k < 5; ++k) ui.pageDown();")
                    .wasOk());
    EXPECT_EQ(window.tabSelections, 0);
    pump(20);
    EXPECT_EQ(window.workspace.load(), 2000 % 3);
    EXPECT_EQ(window.control.load(), 2000 % 10);
    EXPECT_EQ(window.tabSelections, 2);
    EXPECT_EQ(window.huds, juce::StringArray("HUD 2000"));
    EXPECT_EQ(window.executerPage.load(), 15);
    EXPECT_EQ(window.pageSettings, 1);

    // From the first page, down steps below it are lost: 3 down, 2 up ends on page 3.
    window.executerPage = 1;
    ASSERT_TRUE(evaluateOnAnotherThread("ui.pageDown(); ui.pageDown(); ui.pageDown(); ui.pageUp(); ui.pageUp();").wasOk());
    pump(20);
    EXPECT_EQ(window.executerPage.load(), 3);
}

// Calls that alternate kinds each wait in a request of their own until the message thread runs:
// past the bound a call that needs a new request is refused (one that joins the last request still
// joins it), and what waits is still applied, in order. A script learns of the refusal: a dropped
// release would otherwise leave its encoder held while the script believes it let go.
TEST_F(CUIScriptObjectTest, RequestsOfAlternatingKindsWaitUpToABoundAndWhatWaitsIsApplied)
{
    run("ui.control(2)"); // a control page with 4 encoders on screen
    window.tabSelections = 0;
    using Request = CUIScriptObject::Link::Request;
    const int bound = (int) CUIScriptObject::Link::kMaxWaitingRequests;
    const int asked = bound + 1000;
    int refused = 0;
    // HUD texts and the requests of an encoder 0 that no script can name, so the last one waiting
    // is of a kind every script call below would have to queue behind.
    for (int k = 0; k < asked; ++k)
        if (!link->request(k % 2 == 0 ? Request::hud : Request::encoder, 0,
                           [k](Request& r) { r.text = juce::String(k); },
                           [](CUIScriptTarget& t, const Request& r) { t.showHUD(r.text); }))
            ++refused;
    EXPECT_EQ(refused, (asked - bound) / 2);

    // Every script call that would add a request is refused with false while the queue is full.
    const char* refusedCalls[] = {
        "ui.setParameterValue(1, 0.5)", "ui.increaseParameterValue(2, 5)", "ui.decreaseParameterValue(3)",
        "ui.releaseParameter(4)",       "ui.workspace(2)",                 "ui.control(3)",
        "ui.pageUp()",                  "ui.pageDown()",                   "ui.showHUD('refused')",
    };
    auto* scripts = CScriptEngine::sharedInstance();
    for (const auto* call : refusedCalls)
    {
        const juce::ScopedLock sl(scripts->getLock());
        EXPECT_TRUE(scripts->javascriptEngine->evaluate(call).equalsWithSameType(false)) << call;
    }

    ASSERT_TRUE(pumpUntil([&] { return window.huds.size() >= bound; }));
    pump(20);
    ASSERT_EQ(window.huds.size(), bound);
    EXPECT_EQ(window.huds[0], "0");
    EXPECT_EQ(window.huds[bound / 2], juce::String(bound / 2));
    EXPECT_EQ(window.huds[bound - 1], juce::String(asked - 1)); // the last request took the later calls
    EXPECT_FALSE(window.huds.contains("refused"));
    EXPECT_TRUE(window.page.calls.isEmpty());
    EXPECT_EQ(window.tabSelections, 0);
    EXPECT_EQ(window.pageSettings, 0);

    // Delivered, the queue takes calls again.
    EXPECT_TRUE(link->request(Request::hud, 0, [](Request& r) { r.text = "after"; },
                              [](CUIScriptTarget& t, const Request& r) { t.showHUD(r.text); }));
    ASSERT_TRUE(pumpUntil([&] { return window.huds.size() == bound + 1; }));
}

TEST_F(CUIScriptObjectTest, TabsTakeTheLatestNumberInRangeAndCallsOfOtherKindsBetweenKeepTheirPlace)
{
    // The window has 3 workspace tabs and 10 lower tabs; the results are 0-based.
    struct Case { const char* script; int workspace, control, tabSelections; };
    const Case cases[] = {
        { "ui.workspace(2); ui.workspace(4)", 1, 0, 1 },
        { "ui.workspace(3); ui.workspace(0); ui.workspace(-1)", 2, 0, 1 },
        { "ui.control(5); ui.control(2); ui.control(11)", 0, 1, 1 },
        { "ui.control(2); ui.control(9); ui.control(12); ui.control(100)", 0, 8, 1 },
        { "ui.control(4); ui.control(11); ui.workspace(9); ui.control(0); ui.workspace(2)", 1, 3, 2 },
        // Each call of another kind in between takes effect in its place.
        { "ui.control(2); ui.showHUD('a'); ui.control(3); ui.showHUD('b'); ui.control(4)", 0, 3, 3 },
    };
    for (const auto& c : cases)
    {
        window.workspace = 0;
        window.control = 0;
        window.tabSelections = 0;
        ASSERT_TRUE(evaluateOnAnotherThread(c.script).wasOk()) << c.script;
        pump(20);
        EXPECT_EQ(window.workspace.load(), c.workspace) << c.script;
        EXPECT_EQ(window.control.load(), c.control) << c.script;
        EXPECT_EQ(window.tabSelections, c.tabSelections) << c.script;
    }
}

TEST_F(CUIScriptObjectTest, AFloodOfPageChangesReachesTheControllersOnceWithTheLatestPage)
{
    auto* scripts = CScriptEngine::sharedInstance();
    ASSERT_TRUE(scripts->addController("Probe", "function currentPageChanged(page) { probe.heard(page); }").wasOk());
    juce::Array<int> heard;
    juce::DynamicObject::Ptr probe(new juce::DynamicObject());
    probe->setMethod("heard", [&heard](const juce::var::NativeFunctionArgs& a) -> juce::var {
        heard.add((int) a.arguments[0]);
        return {};
    });
    scripts->getController(0)->registerNativeObject("probe", probe.get());
    pump(20);

    std::thread midi([scripts] {
        for (int k = 0; k < 20000; ++k)
            scripts->notifyCurrentPageChanged(1 + k % 20);
        scripts->notifyCurrentPageChanged(7);
    });
    midi.join();
    EXPECT_TRUE(heard.isEmpty());
    pump(20);
    EXPECT_EQ(heard, juce::Array<int>(7));

    scripts->notifyCurrentPageChanged(8); // once delivered, the next change is announced again
    pump(20);
    EXPECT_EQ(heard, juce::Array<int>(7, 8));
}
