#pragma once

#include "fixtures/CParameterValueLinks.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CEngine;

/** What the value stacks need of the engine's other registries (cue lists, presets, effects),
    answered from those registries under their short index locks. Installed by the engine for its
    lifetime. */
class CShowLinks : public CParameterValueLinks
{
public:
    explicit CShowLinks(CEngine& engine);

    /** Within the render pass that took the cue lists' mixes (takeCueListMixes), answered from
        them without a lock; otherwise read from the registry under its index lock. */
    bool getCueListMix(int cueListID, CueListMix& mix) override;
    bool reportTimingProgress(int cueListID, int cueID, float progress) override;
    bool getPresetName(int presetID, juce::String& name) override;
    bool findEffectUnit(int effectID, int unitID, CEffectUnit::Ptr& unit) override;

    /** The engine's render, in its render pass and before it takes the fixture registry's lock:
        reads every cue list's mix once, under the cue-list registry's list lock, for the values of
        this render, which would otherwise look each list up under the registry's lock once per
        intensity change. Never allocates: a show with more cue lists than kMixCapacity has its
        mixes looked up in the registry instead. */
    void takeCueListMixes();

    /** How many cue lists' mixes a render pass takes at once. */
    static constexpr size_t kMixCapacity = 1024;

private:
    struct ListMix
    {
        int id;
        CueListMix mix;
    };

    CEngine& engine;
    /** Sorted by ID; written and read only by the thread whose render pass is `mixesPass`. */
    std::vector<ListMix> mixes;
    std::atomic<uint64_t> mixesPass { 0 };
};
