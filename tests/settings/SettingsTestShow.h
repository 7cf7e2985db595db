#pragma once

#include "views/ViewTestShow.h"

/** A clean show for the settings pages, with two profiles of known footprints. */
class SettingsTest : public ViewTest
{
protected:
    static constexpr int kSpot = 1;  // footprint 16
    static constexpr int kWash = 2;  // footprint 32

    void addProfiles()
    {
        addProfile(kSpot, 16, R"({"type": "dimmer.dimmer", "channel": 1, "default": 0})");
        addProfile(kWash, 32, R"({"type": "dimmer.dimmer", "channel": 1, "default": 0})");
    }

    void clearFlags()
    {
        pump(10);
        engine.projectModified = false;
        engine.dmxDirty = false;
    }
};
