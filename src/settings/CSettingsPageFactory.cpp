/*
 * Maps a row number to a newly made page that the caller owns, and words the status text that
 * output pages share. No page is kept here, so selecting a row again starts from a new component.
 */
#include "settings/CSettingsPageFactory.h"

#include "output/CDMXInterface.h"
#include "settings/CACNSettings.h"
#include "settings/CArtnetSettings.h"
#include "settings/CBluetoothSettings.h"
#include "settings/CControllerSettings.h"
#include "settings/CFixtureSettings.h"
#include "settings/CGeneralSettings.h"
#include "settings/CPlaybackWingSettings.h"
#include "settings/CProfileSettings.h"
#include "settings/CSerialSettings.h"

std::unique_ptr<juce::Component> CSettingsPageFactory::createPage(int row)
{
    switch (row)
    {
        case 0: return std::make_unique<CGeneralSettings>();
        case 1: return std::make_unique<CFixtureSettings>();
        case 2: return std::make_unique<CProfileSettings>();
        case 3: return std::make_unique<CPlaybackWingSettings>();
        case 4: return std::make_unique<CControllerSettings>();
        case 6: return std::make_unique<CACNSettings>();
        case 7: return std::make_unique<CArtnetSettings>();
        case 8: return std::make_unique<CSerialSettings>();
        case 9: return std::make_unique<CBluetoothSettings>();
        default: break;
    }
    // Row 5 has no case above but lies in range, so it gets an empty component named "Settings
    // page 5"; -1 and 10 give null.
    if (row < 0 || row > 9)
        return nullptr;
    // Pages not built yet (Profiles, Playback Controller, MIDI Controllers, Mobile,
    // Bluetooth) are empty.
    return std::make_unique<juce::Component>("Settings page " + juce::String(row));
}

juce::String CSettingsPageFactory::statusLine(const CDMXInterface& output)
{
    const auto error = output.getStatusText();
    // An error wins even while the output is ready. The outer parentheses are needed: + binds
    // tighter than ?:, so without them the joined text would become the condition.
    return "Status: " + (error.isNotEmpty() ? error : output.ready.load() ? "Running" : "Stopped");
}
