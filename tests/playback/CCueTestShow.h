#pragma once

// A small show for the cue, cue-list and move-in-black tests: two moving lights and a dimmer
// patched in universe 1, cue lists built from change sets, a hand-driven clock and render tick,
// and the bytes of universe 1 read back from the engine's render block.

#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"
#include "support/CManualClock.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cuetest
{
// Intensity, pan, red, zoom, gobo and iris (beam) on channels 1..6.
inline const char* const kSpot = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1},
    {"name": "Pan", "type": "pos.pan", "channel": 2},
    {"name": "Red", "type": "color.red", "channel": 3},
    {"name": "Zoom", "type": "focus.zoom", "channel": 4},
    {"name": "Gobo", "type": "gobo.gobo1", "channel": 5},
    {"name": "Iris", "type": "beam.iris", "channel": 6})";
inline const char* const kDimmer = R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1})";

inline const juce::String kDim { "dimmer.dimmer" };
inline const juce::String kPan { "pos.pan" };
inline const juce::String kRed { "color.red" };
inline const juce::String kZoom { "focus.zoom" };
inline const juce::String kGobo { "gobo.gobo1" };
inline const juce::String kIris { "beam.iris" };

/** Cue IDs: cue(3) is 3 << 16, cue(3, 5) is 3.5. */
constexpr int cue(int major, int minor = 0)
{
    return (major << 16) | minor;
}

/** The 8-bit output of a value: round(v * 255), halves away from zero. */
inline int byteOf(float v)
{
    return (int) std::lround(v * 255.0f);
}

/** A stored cue change. */
inline CParameterValueChange change(float endValue, float fade = 0.0f, float delay = 0.0f, int curve = 0)
{
    CParameterValueChange c;
    c.endValue = endValue;
    c.fadeInTime = c.fadeOutTime = fade;
    c.delayInTime = delay;
    c.curve = curve;
    c.sourceType = "cue";
    return c;
}
}

/** Fixtures 1 and 2 are spots at addresses 1 and 11, fixture 3 a dimmer at address 21. */
class CueShowTest : public MessageLoopTest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();
    CManualClock clock;
    const int64_t start = clock.nowMs();

    void SetUp() override
    {
        reset();
        addProfile(1, 6, cuetest::kSpot);
        addProfile(2, 1, cuetest::kDimmer);
        patch(1, 1, 1);
        patch(2, 1, 11);
        patch(3, 2, 21);
        tick(0);
    }

    void TearDown() override { reset(); }

    void reset()
    {
        engine.stopRenderTimer();
        engine.projectLoading = false;
        for (int level = 0; level < 3; ++level) // stepping, selection, values
            engine.programmer.clear();
        engine.programmer.programmerTime = 0.0f;
        engine.programmer.cueTime = 1.0f;
        engine.clearAll();
        engine.masterDimmer = 1.0f;
        engine.blackOut = false;
        engine.renderTick(clock.nowMs());
        pump(10);
        engine.dmxDirty = false;
        engine.projectModified = false;
    }

    void addProfile(int id, int footprint, const juce::String& parameters)
    {
        juce::var v;
        const auto parsed = juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "T", "model": "M",
            "footprint": )" + juce::String(footprint) + R"(, "parameters": [)" + parameters + "]}", v);
        ASSERT_TRUE(parsed.wasOk());
        auto* p = new CProfile();
        const auto r = p->loadWithResult(v);
        ASSERT_TRUE(r.wasOk()) << r.getErrorMessage();
        p->setID(id);
        ASSERT_TRUE(engine.addProfile(p));
    }

    void patch(int id, int profileID, int address)
    {
        ASSERT_TRUE(engine.addFixture(new CFixture(id, profileID, 1, (uint16_t) address, -1)));
    }

    /** Registers a new cue list with that ID. */
    CCueList& makeList(int id, int priority = 50)
    {
        auto* list = new CCueList(id);
        list->priority = priority;
        EXPECT_TRUE(engine.addCueList(list));
        return *engine.cueLists.get(id);
    }

    /** Adds an empty cue to a list. */
    CCue& addCue(CCueList& list, int cueID)
    {
        EXPECT_TRUE(list.cues.add(new CCue(cueID, list.getID())));
        return *list.cues.get(cueID);
    }

    /** Runs the render tick at `ms` after the test's start. */
    void tick(int64_t ms)
    {
        clock.set(start + ms);
        engine.renderTick(clock.nowMs());
    }

    /** The byte of a channel of universe 1 in the last render. */
    int dmx(int channel) const { return engine.getRenderBlock()[channel - 1]; }

    CParameterValue* value(int fixtureID, const juce::String& type)
    {
        auto fixture = engine.fixtures.get(fixtureID);
        return fixture != nullptr ? fixture->getValue(type).get() : nullptr;
    }

    /** Number of changes on a value's stack. */
    int stackSize(int fixtureID, const juce::String& type)
    {
        auto* v = value(fixtureID, type);
        if (v == nullptr)
            return -1;
        const juce::ScopedLock sl(v->getLock());
        return v->changes.size();
    }

    /** Delivers everything posted so far: posts a marker behind it and runs the loop until it arrives. */
    bool deliverPending()
    {
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([arrived] { *arrived = true; });
        return pumpUntil([arrived] { return arrived->load(); });
    }
};
