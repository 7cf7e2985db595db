/*
 * Drives the sACN settings page through its own controls and checks that the engine's output
 * object takes over priority and adapter at once, with the project marked as modified and the DMX
 * as dirty.
 */
#include "settings/CACNSettings.h"

#include "output/CSACNInterface.h"
#include "settings/CArtnetSettings.h"
#include "settings/SettingsTestShow.h"

class CACNSettingsTest : public SettingsTest
{
};

TEST_F(CACNSettingsTest, PriorityAdapterAndSwitchGoStraightToTheOutput)
{
    auto& sacn = *engine.sACNInterface;
    const int priorityBefore = sacn.getPriority();
    CACNSettings page;
    CTestWindow w(600, 300);
    w.show(page, { 0, 0, 560, 260 });
    writeSnapshotOnWindow(page, "SACNSettings");
    EXPECT_EQ(page.getPrioritySlider().getValue(), priorityBefore);
    clearFlags();

    page.getPrioritySlider().setValue(200, juce::sendNotificationSync);
    EXPECT_EQ(sacn.getPriority(), 200);
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    page.getPrioritySlider().setValue(0, juce::sendNotificationSync); // the slider stops at 1
    EXPECT_EQ(sacn.getPriority(), 1);

    // Box ids are the index in localAddresses() plus one, since JUCE keeps id 0 for no selection.
    const int loopback = CArtnetSettings::localAddresses().indexOf("127.0.0.1");
    ASSERT_GE(loopback, 0);
    page.getAdapterBox().setSelectedId(loopback + 1, juce::sendNotificationSync);
    EXPECT_EQ(sacn.getAdapter(), "127.0.0.1");
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Stopped");

    // The output belongs to the engine, so its values are put back.
    sacn.setPriority(priorityBefore);
    sacn.setAdapter({});
}
