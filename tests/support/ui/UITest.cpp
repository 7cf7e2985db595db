#include "support/ui/UITest.h"

#include "core/CEngine.h"
#include "support/ui/XErrorTolerance.h"

#include <cstdlib>

void UITest::SetUp()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "component tests need a display (run under Xvfb)";
    tolerateXErrors();
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    engine.clearAll();
    engine.projectModified = false;
    pump(10); // the clear's announcements go before the test's
}

void UITest::TearDown()
{
    pump(10); // posted answers and notifications of this test end here
    CEngine::sharedInstance()->clearAll();
    pump(10);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
