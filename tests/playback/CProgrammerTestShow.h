#pragma once

// A small show for the change-set and programmer tests: profiles made from parameter lists,
// fixtures patched from them in the engine, and a way to wait for posted notifications.

#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

namespace programmertest
{
// Dimmer (highlight 1 from the profile reader), pan 8 bit, tilt 16 bit with a highlight equal to
// its default (so not highlightable), zoom without a highlight.
inline const char* const kMovingHead = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
    {"name": "Pan", "type": "pos.pan", "channel": 2, "default": 128, "highlight": 128},
    {"name": "Tilt", "type": "pos.tilt", "channel": "3,4", "default": 0.5, "highlight": 0.5},
    {"name": "Zoom", "type": "focus.zoom", "channel": 5})";
inline const char* const kRGB = R"({"name": "R", "type": "color.red", "channel": 1},
    {"name": "G", "type": "color.green", "channel": 2},
    {"name": "B", "type": "color.blue", "channel": 3})";
inline const char* const kRGBW = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
    {"name": "R", "type": "color.red", "channel": 2},
    {"name": "G", "type": "color.green", "channel": 3},
    {"name": "B", "type": "color.blue", "channel": 4},
    {"name": "W", "type": "color.white", "channel": 5})";
inline const char* const kCMY = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
    {"name": "C", "type": "color.cyan", "channel": 2},
    {"name": "M", "type": "color.magenta", "channel": 3},
    {"name": "Y", "type": "color.yellow", "channel": 4})";
inline const char* const kHueSat = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
    {"name": "Hue", "type": "color.hue", "channel": 2},
    {"name": "Sat", "type": "color.saturation", "channel": 3},
    {"name": "R", "type": "color.red", "channel": 4},
    {"name": "G", "type": "color.green", "channel": 5},
    {"name": "B", "type": "color.blue", "channel": 6})";

inline juce::var parse(const juce::String& text)
{
    juce::var v;
    const auto r = juce::JSON::parse(text, v);
    EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
    return v;
}

/** Registers a profile made of the given parameter objects under that ID. */
inline void addProfile(int id, int footprint, const juce::String& parameters)
{
    auto* p = new CProfile();
    const auto r = p->loadWithResult(parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "T",
        "model": "M", "footprint": )" + juce::String(footprint) + R"(, "parameters": [)" + parameters + "]}"));
    EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
    p->setID(id);
    EXPECT_TRUE(CEngine::sharedInstance()->addProfile(p));
}

/** Patches a fixture of that profile at universe 1 and the address. */
inline CFixture* patch(int id, int profileID, int address)
{
    auto* engine = CEngine::sharedInstance();
    EXPECT_TRUE(engine->addFixture(new CFixture(id, profileID, 1, (uint16_t) address, -1)));
    return engine->fixtures.get(id).get();
}

inline CParameterValue* valueOf(int fixtureID, const juce::String& type)
{
    auto fixture = CEngine::sharedInstance()->fixtures.get(fixtureID);
    return fixture != nullptr ? fixture->getValue(type).get() : nullptr;
}

/** A clean show with untouched masters; flags lowered so a test sees what it caused. */
inline void clearShow()
{
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->masterDimmer = 1.0f;
    engine->blackOut = false;
    engine->dmxDirty = false;
    engine->projectModified = false;
}

/** Delivers everything posted so far: posts a marker behind it and runs the loop until it arrives. */
inline bool deliverPending()
{
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([arrived] { *arrived = true; });
    return pumpMessagesUntil([arrived] { return arrived->load(); });
}
}
