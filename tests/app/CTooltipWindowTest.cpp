/*
 * Moves a simulated pointer over two components with tips and one without, and checks when the tip
 * window shows, changes its text and goes. The steps form one sequence: each starts from the state
 * the step before left, so they cannot be reordered. Where a timer has to run the test pumps the
 * message loop; a check straight after an event demands that the change happened within the event
 * itself.
 */
#include "app/CTooltipWindow.h"
#include "support/ui/UITest.h"

namespace
{
struct Tipped : public juce::Component, public juce::SettableTooltipClient
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};

class TooltipWindowTest : public UITest
{
};
}

TEST_F(TooltipWindowTest, AppearsAfterARestFollowsItsTextAndTheNextComponentAndGoesOnAClick)
{
    CTestWindow window(400, 300);
    juce::Component root;
    Tipped first, second;
    juce::Component plain;
    first.setTooltip("1: 0(0%)");
    second.setTooltip("2: 255(100%)");
    root.addAndMakeVisible(first);
    root.addAndMakeVisible(second);
    root.addAndMakeVisible(plain);
    first.setBounds(10, 10, 80, 40);
    second.setBounds(100, 10, 80, 40);
    plain.setBounds(10, 200, 80, 40);
    window.show(root);
    CTooltipWindow tips(window, 40);
    EXPECT_FALSE(tips.isWatching()) << "no timer while the pointer is elsewhere";

    uievents::mouseMove(first, { 20, 20 });
    EXPECT_FALSE(tips.isVisible()) << "only after a rest";
    ASSERT_TRUE(pumpUntil([&] { return tips.isVisible(); }));
    EXPECT_EQ(tips.getTipShowing(), "1: 0(0%)");
    EXPECT_TRUE(window.getLocalBounds().contains(tips.getBounds()));
    writeSnapshot(window, "TooltipWindow");

    first.setTooltip("1: 128(50%)");
    EXPECT_TRUE(pumpUntil([&] { return tips.getTipShowing() == "1: 128(50%)"; })) << "a shown tip follows its text";

    uievents::mouseMove(second, { 20, 20 });
    EXPECT_EQ(tips.getTipShowing(), "2: 255(100%)") << "the next tip follows at once";

    uievents::mouseMove(plain, { 20, 20 });
    EXPECT_FALSE(tips.isVisible());
    EXPECT_FALSE(tips.isWatching());

    // Nothing is pumped after the tip went, so it still counts as just gone and needs no new rest.
    uievents::mouseMove(second, { 30, 20 });
    ASSERT_TRUE(tips.isVisible()) << "just gone: back at once";
    uievents::mouseDown(second, { 30, 20 });
    EXPECT_FALSE(tips.isVisible()) << "a click takes it away";
    uievents::mouseUp(second, { 30, 20 });
    EXPECT_FALSE(tips.isVisible()) << "and it does not come straight back";

    uievents::mouseMove(first, { 20, 20 });
    // The window is 400 x 300, so this point lies outside both its width and its height.
    uievents::mouseMove(window, { 500, 500 }); // out of the window
    EXPECT_FALSE(tips.isVisible());
    EXPECT_FALSE(tips.isWatching()) << "nothing waits once the pointer left";
}
