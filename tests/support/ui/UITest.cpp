#include "support/ui/UITest.h"

#include "core/CEngine.h"

#include <cstdlib>

void UITest::SetUp()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "component tests need a display (run under Xvfb)";
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    CEngine::sharedInstance()->projectModified = false;
}

void UITest::TearDown()
{
    pump(10); // posted answers and notifications of this test end here
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
