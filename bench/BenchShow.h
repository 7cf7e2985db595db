#pragma once

// The patch the engine benchmarks share: 2048 four-channel RGBW fixtures over 16 universes.
#include "core/CEngine.h"
#include "fixtures/CFixture.h"

namespace benchshow
{
constexpr int kFixtures = 2048;
inline const char* const kTypes[] = { "color.red", "color.green", "color.blue", "color.white" };

/** Empties the engine (render timer stopped) and adds the profile given as JSON text with ID 1. */
inline CEngine& emptyShowWithProfile(const char* profileJSON)
{
    CEngine::setRenderTimerStartsOnCreation(false);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    engine.clearAll();

    auto* profile = new CProfile();
    juce::var parsed;
    juce::JSON::parse(profileJSON, parsed);
    profile->load(parsed);
    profile->setID(1);
    engine.addProfile(profile);
    return engine;
}

/** Empties the engine (render timer stopped) and patches the fixtures, IDs 1 to kFixtures. */
inline CEngine& patchRGBWShow()
{
    auto& engine = emptyShowWithProfile(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "Bench", "model": "RGBW",
        "footprint": 4, "parameters": [{"type": "color.red", "channel": 1}, {"type": "color.green", "channel": 2},
        {"type": "color.blue", "channel": 3}, {"type": "color.white", "channel": 4}]})");

    for (int i = 0; i < kFixtures; ++i)
        engine.fixtures.add(new CFixture(i + 1, 1, (uint8_t) (1 + i / 128), (uint16_t) (1 + (i % 128) * 4), -1));
    engine.updateAddressOccupancy();
    return engine;
}
} // namespace benchshow
