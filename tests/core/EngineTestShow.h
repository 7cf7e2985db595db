/*
 * Gives each test an empty show on an engine that is shared, which is why reset runs both before
 * and after it. The helpers build on one another: addProfile registers a profile, patch passes its
 * ID to a fixture, push finds that fixture by its ID, and tick renders so that channel can read
 * the resulting bytes.
 */
#pragma once

#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueChange.h"
#include "support/CManualClock.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

/** A clean show on the process's engine, with helpers to make profiles, patch fixtures and push
    values; the render tick is driven by hand with a manual clock. */
class EngineTest : public MessageLoopTest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();
    CManualClock clock;

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    void reset()
    {
        /* The timer stops first, leaving rendering to the manual ticks. Occupancy and the closing
           tick come after clearAll, so both work on the emptied show. */
        engine.stopRenderTimer();
        engine.clearAll();
        engine.masterDimmer = 1.0f;
        engine.masterSpeed = 60.0f;
        engine.blackOut = false;
        engine.projectLoading = false;
        engine.setRefreshRate(40);
        engine.updateAddressOccupancy();
        engine.renderTick(clock.nowMs());
        pump(10);
    }

    static juce::var parse(const juce::String& text)
    {
        juce::var v;
        const auto r = juce::JSON::parse(text, v);
        EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
        return v;
    }

    /** Registers a profile of the given parameter objects. */
    int addProfile(int id, int footprint, const juce::String& parameters, int cells = 0)
    {
        auto* p = new CProfile();
        /* The parameters land between the brackets of the JSON list: pass objects separated by
           commas, without brackets of their own, or an empty string for none. */
        const auto r = p->loadWithResult(parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "T",
            "model": "M", "footprint": )" + juce::String(footprint) + ", \"cells\": " + juce::String(cells)
                                                 + ", \"parameters\": [" + parameters + "]}"));
        EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
        p->setID(id);
        EXPECT_TRUE(engine.addProfile(p));
        return id;
    }

    /* The casts wrap silently: universe 256 becomes 0. The returned pointer does not own the
       fixture. */
    CFixture* patch(int id, int profileID, int universe, int address, int cell = -1)
    {
        EXPECT_TRUE(engine.addFixture(new CFixture(id, profileID, (uint8_t) universe, (uint16_t) address, cell)));
        return engine.fixtures.get(id).get();
    }

    /** Pushes a value change onto a fixture's parameter. */
    CParameterValueChange* push(int fixtureID, const juce::String& type, float value, float fade = 0.0f,
                                const juce::String& source = "programmer", int owner = 0, int priority = 99)
    {
        auto fixture = engine.fixtures.get(fixtureID);
        auto v = fixture != nullptr ? fixture->getValue(type) : nullptr;
        /* An unknown fixture and an unknown type both end here as null; the test is marked failed
           but runs on, so the caller gets null. */
        EXPECT_NE(v.get(), nullptr) << type;
        if (v == nullptr)
            return nullptr;
        auto* c = new CParameterValueChange();
        c->endValue = value;
        c->fadeInTime = fade;
        c->sourceType = source;
        c->ownerID = owner;
        c->sourceID = owner;
        c->priority = priority;
        c->fixture = fixture;
        return v->addChange(c, false);
    }

    uint8_t channel(int universe, int ch) const
    {
        /* Universe and channel count from 1: universe 2, channel 3 reads index 512 + 2 = 514.
           Nothing checks the range. */
        return engine.getRenderBlock()[(universe - 1) * 512 + (ch - 1)];
    }

    void tick(int64_t advanceMs = 0)
    {
        /* Time moves before the render, so the tick sees the new time; tick() renders again at the
           same moment. */
        clock.advance(advanceMs);
        engine.dmxDirty = true;
        engine.renderTick(clock.nowMs());
    }
};
