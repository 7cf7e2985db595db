#pragma once

// A small show for the playback views' tests: dimmers patched at addresses 1 to 4 of universe 1,
// cue lists whose cue n sets dimmer 1 to a level, a hand-driven clock and render tick, and the
// bytes of universe 1 read back from the engine's render block.

#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValueChange.h"
#include "fixtures/CProfile.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "support/CManualClock.h"
#include "support/ui/UITest.h"

#include <cmath>

class PlaybackViewTest : public UITest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();
    CManualClock clock;

    static inline const juce::String kDim { "dimmer.dimmer" };

    void SetUp() override
    {
        UITest::SetUp();
        if (IsSkipped())
            return;
        for (int level = 0; level < 3; ++level)
            engine.programmer.clear();
        juce::var profile;
        ASSERT_TRUE(juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "T", "model": "Dim",
            "footprint": 1, "parameters": [{"name": "Dim", "type": "dimmer.dimmer", "channel": 1}]})",
                                      profile)
                        .wasOk());
        auto* p = new CProfile();
        ASSERT_TRUE(p->loadWithResult(profile).wasOk());
        p->setID(1);
        ASSERT_TRUE(engine.addProfile(p));
        for (int id = 1; id <= 4; ++id)
            ASSERT_TRUE(engine.addFixture(new CFixture(id, 1, 1, (uint16_t) id, -1)));
        engine.masterDimmer = 1.0f;
        engine.blackOut = false;
        tick();
        pump(10);
        engine.projectModified = false;
        engine.dmxDirty = false;
    }

    void TearDown() override
    {
        if (auto main = engine.getMainExecuter())
            main->setCueListID(0);
        for (int level = 0; level < 3; ++level)
            engine.programmer.clear();
        UITest::TearDown();
    }

    /** Cue IDs: cueID(3) is 3 << 16, cueID(3, 5) is 3.5. */
    static constexpr int cueID(int major, int minor = 0) { return (major << 16) | minor; }

    /** A registered list whose cue n (IDs 1, 2, ...) sets dimmer 1 to levels[n - 1], named "List <id>". */
    CCueList& makeList(int id, std::initializer_list<float> levels, float fade = 0.0f)
    {
        auto* list = new CCueList(id);
        list->setName("List " + juce::String(id));
        int n = 1;
        for (float level : levels)
        {
            auto* cue = new CCue(cueID(n), id);
            CParameterValueChange change;
            change.endValue = level;
            change.fadeInTime = change.fadeOutTime = fade;
            change.sourceType = "cue";
            cue->data.addChange(1, kDim, change);
            cue->setName("Cue " + juce::String(n));
            EXPECT_TRUE(list->cues.add(cue));
            ++n;
        }
        EXPECT_TRUE(engine.addCueList(list));
        return *engine.cueLists.get(id);
    }

    CExecuter& executer(int page, int index) { return *engine.getExecuter(page, index); }

    /** One render step, `ms` later than the last. */
    void tick(int64_t ms = 0)
    {
        clock.advance(ms);
        engine.renderTick(clock.nowMs());
    }

    /** The byte of a channel of universe 1 in the last render. */
    int dmx(int channel) const { return engine.getRenderBlock()[channel - 1]; }
    static int byteOf(float v) { return (int) std::lround(v * 255.0f); }

    /** Delivers everything posted so far (and what that posts once more). */
    void deliver()
    {
        for (int round = 0; round < 3; ++round)
        {
            auto arrived = std::make_shared<bool>(false);
            juce::MessageManager::callAsync([arrived] { *arrived = true; });
            pumpUntil([arrived] { return *arrived; });
        }
    }

    /** The colour of a pixel of a component as it paints now. */
    static juce::Colour pixel(juce::Component& c, int x, int y) { return paintToImage(c).getPixelAt(x, y); }
};
