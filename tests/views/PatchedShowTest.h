#pragma once

// The fixture of the pool, monitor, layout and timeline tests: a small patched show (dimmer-RGBW
// fixtures on universe 1), an empty programmer, and the engine's flags lowered so a test sees what
// it caused.

#include "core/CEngine.h"
#include "playback/CProgrammerTestShow.h"
#include "support/ui/UITest.h"

class PatchedShowTest : public UITest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();

    void SetUp() override
    {
        UITest::SetUp();
        if (IsSkipped())
            return;
        resetProgrammer();
    }

    void TearDown() override
    {
        resetProgrammer();
        UITest::TearDown();
    }

    void resetProgrammer()
    {
        while (engine.programmer.clear())
        {
        }
        pump(10);
        engine.projectModified = false;
    }

    /** Fixtures `first` .. `last`, dimmer-RGB (profile 1), four channels each from address 1. */
    void patchRGB(int first, int last)
    {
        if (!engine.profiles.contains(1))
            programmertest::addProfile(1, 4, programmertest::kRGBW);
        for (int id = first; id <= last; ++id)
            if (auto* fixture = programmertest::patch(id, 1, 1 + (id - 1) * 5))
                fixture->setName("Wash " + juce::String(id));
        pump(10);
        engine.projectModified = false;
    }

    juce::Array<int> selection() const
    {
        const juce::ScopedLock sl(engine.programmer.selection.getLock());
        return juce::Array<int>(engine.programmer.selection.getRawDataPointer(), engine.programmer.selection.size());
    }
};
