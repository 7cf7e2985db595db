/*
 * Drives the general settings page through its own controls and checks where an action lands: in
 * the engine, the shared audio engine or the stored settings. Where a test looks at the change
 * flags, it clears them just before the action, so a flag found afterwards comes from that action.
 * Gain, fade times and the backup switch are put back at the end, since those values would
 * otherwise reach later tests.
 */
#include "settings/CGeneralSettings.h"

#include "core/CSettings.h"
#include "playback/CAudioEngine.h"
#include "settings/SettingsTestShow.h"

class CGeneralSettingsTest : public SettingsTest
{
};

TEST_F(CGeneralSettingsTest, SlidersWriteThroughAndMarkTheProjectModified)
{
    CGeneralSettings page;
    CTestWindow w(800, 600);
    w.show(page, { 0, 0, 760, 500 });
    writeSnapshotOnWindow(page, "GeneralSettings");
    clearFlags();

    page.getRateSlider().setValue(20, juce::sendNotificationSync);
    EXPECT_EQ(engine.getRefreshRate(), 20);
    EXPECT_TRUE(engine.projectModified.load());

    page.getProgrammerFadeSlider().setValue(2.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(engine.programmer.programmerTime, 2.5f);
    page.getCueFadeSlider().setValue(4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(engine.programmer.cueTime, 4.0f);
    page.getGainSlider().setValue(-12, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(CAudioEngine::sharedInstance()->gain.load(), -12.0f);
    CAudioEngine::sharedInstance()->gain = 0.0f;
    engine.programmer.programmerTime = 0.0f;
    engine.programmer.cueTime = 1.0f;
}

TEST_F(CGeneralSettingsTest, ARateBelowTheSliderShowsItsLowEndAndKeepsRendering)
{
    engine.setRefreshRate(5);
    CGeneralSettings page;
    // The slider starts at 10, so an engine rate of 5 shows as 10. Building the page must not
    // write that 10 back: the engine keeps 5.
    EXPECT_EQ(page.getRateSlider().getValue(), 10.0);
    EXPECT_EQ(engine.getRefreshRate(), 5);

    engine.setRefreshRate(30);
    engine.sendChangeMessage("projectLoaded");
    pump(10);
    EXPECT_EQ(page.getRateSlider().getValue(), 30.0);
}

TEST_F(CGeneralSettingsTest, TheBackupSwitchIsAMachineSettingNotAProjectEdit)
{
    CGeneralSettings page;
    CTestWindow w(800, 600);
    w.show(page, { 0, 0, 760, 500 });
    clearFlags();
    ASSERT_TRUE(page.getAutoSaveToggle().getToggleState());

    uievents::click(page.getAutoSaveToggle());
    // The default passed is true, so false can only come from a value the click stored.
    EXPECT_FALSE(CSettings::sharedInstance()->getBoolValue("autoSave", true));
    EXPECT_FALSE(engine.projectModified.load());

    engine.sendChangeMessage("projectLoaded");
    pump(10);
    EXPECT_FALSE(page.getAutoSaveToggle().getToggleState());
    CSettings::sharedInstance()->removeValue("autoSave");
}

TEST_F(CGeneralSettingsTest, PanicWipesEveryChangeOfEverySourceAndTheLightsFollow)
{
    addProfiles();
    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    push(1, "dimmer.dimmer", 1.0f, 0.0f, "programmer");
    push(2, "dimmer.dimmer", 0.5f, 0.0f, "cue", 7);
    tick();
    // Half a dimmer is 0.5 * 255 = 127.5, which goes out as 128.
    ASSERT_EQ(channel(1, 1), 255);
    ASSERT_EQ(channel(1, 17), 128);

    CGeneralSettings page;
    CTestWindow w(800, 600);
    w.show(page, { 0, 0, 760, 500 });
    clearFlags();
    uievents::click(page.getPanicButton());

    for (int id : { 1, 2 })
        EXPECT_EQ(engine.fixtures.get(id)->getValue("dimmer.dimmer")->changes.size(), 0) << id;
    EXPECT_TRUE(engine.dmxDirty.load());
    // The click raises dmxDirty; the channels are read only after a tick has rendered the emptied
    // values.
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(channel(1, 1), 0);
    EXPECT_EQ(channel(1, 17), 0);
}
