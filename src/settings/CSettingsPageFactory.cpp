#include "settings/CSettingsPageFactory.h"

std::unique_ptr<juce::Component> CSettingsPageFactory::createPage(int row)
{
    if (row < 0 || row > 9)
        return nullptr;
    // Each row gets its page class here as the pages are built (CGeneralSettings, CFixtureSettings,
    // CProfileSettings, CPlaybackWingSettings, CControllerSettings, CMobileSettings, CACNSettings,
    // CArtnetSettings, CSerialSettings, CBluetoothSettings); until then the page is empty.
    return std::make_unique<juce::Component>("Settings page " + juce::String(row));
}
