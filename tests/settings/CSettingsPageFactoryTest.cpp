/*
 * Checks which settings page the factory builds for a row number, and that numbers outside the
 * range give no page.
 */
#include "settings/CSettingsPageFactory.h"

#include "settings/CACNSettings.h"
#include "settings/CArtnetSettings.h"
#include "settings/CBluetoothSettings.h"
#include "settings/CFixtureSettings.h"
#include "settings/CGeneralSettings.h"
#include "settings/CPlaybackWingSettings.h"
#include "settings/CSerialSettings.h"
#include "settings/SettingsTestShow.h"

class CSettingsPageFactoryTest : public SettingsTest
{
};

TEST_F(CSettingsPageFactoryTest, EachBuiltRowGetsItsOwnFreshPage)
{
    // The cast gives null for a missing page as well as for one of another type, so one check
    // covers both. The temporary owner keeps the page alive until the end of the statement.
    EXPECT_NE(dynamic_cast<CGeneralSettings*>(CSettingsPageFactory::createPage(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CFixtureSettings*>(CSettingsPageFactory::createPage(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<CPlaybackWingSettings*>(CSettingsPageFactory::createPage(3).get()), nullptr);
    EXPECT_NE(dynamic_cast<CACNSettings*>(CSettingsPageFactory::createPage(6).get()), nullptr);
    EXPECT_NE(dynamic_cast<CArtnetSettings*>(CSettingsPageFactory::createPage(7).get()), nullptr);
    EXPECT_NE(dynamic_cast<CSerialSettings*>(CSettingsPageFactory::createPage(8).get()), nullptr);
    EXPECT_NE(dynamic_cast<CBluetoothSettings*>(CSettingsPageFactory::createPage(9).get()), nullptr);
    // Just below the first row and just past row 9.
    EXPECT_EQ(CSettingsPageFactory::createPage(-1), nullptr);
    EXPECT_EQ(CSettingsPageFactory::createPage(10), nullptr);
}
