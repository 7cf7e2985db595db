#pragma once

#include "fixtures/CParameterValueLinks.h"

class CEngine;

/** What the value stacks need of the engine's other registries (cue lists, presets, effects),
    answered from those registries under their short index locks. Installed by the engine for its
    lifetime. */
class CShowLinks : public CParameterValueLinks
{
public:
    explicit CShowLinks(CEngine& engine) : engine(engine) {}

    bool getCueListMix(int cueListID, CueListMix& mix) override;
    bool reportTimingProgress(int cueListID, int cueID, float progress) override;
    bool getPresetName(int presetID, juce::String& name) override;
    bool findEffectUnit(int effectID, int unitID, CEffectUnit::Ptr& unit) override;

private:
    CEngine& engine;
};
