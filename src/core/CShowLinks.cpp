#include "core/CShowLinks.h"

#include "core/CEngine.h"

bool CShowLinks::getCueListMix(int cueListID, CueListMix& mix)
{
    const juce::ScopedLock il(engine.cueLists.index.getLock());
    if (!engine.cueLists.index.contains(cueListID))
        return false;
    auto* list = engine.cueLists.index[cueListID].get();
    if (list == nullptr)
        return false;
    mix.dimmer = list->dimmer.load();
    mix.htp = list->htp.load();
    mix.priority = list->priority.load();
    return true;
}

bool CShowLinks::reportTimingProgress(int cueListID, int cueID, float progress)
{
    // The index lock is held across the call so the list cannot be deleted under it; the list
    // takes only its cues' short locks and posts the rest to the message thread.
    const juce::ScopedLock il(engine.cueLists.index.getLock());
    if (!engine.cueLists.index.contains(cueListID))
        return false;
    auto* list = engine.cueLists.index[cueListID].get();
    if (list == nullptr)
        return false;
    list->reportTimingProgress(cueID, progress);
    return true;
}

bool CShowLinks::getPresetName(int presetID, juce::String& name)
{
    // Read under the index lock: a registry deletes only under it, so the preset cannot go while
    // its name is copied.
    const juce::ScopedLock il(engine.presets.index.getLock());
    if (!engine.presets.index.contains(presetID))
        return false;
    auto* preset = engine.presets.index[presetID].get();
    if (preset == nullptr)
        return false;
    name = preset->getName();
    return true;
}

bool CShowLinks::findEffectUnit(int effectID, int unitID, CEffectUnit::Ptr& unit)
{
    const juce::ScopedLock il(engine.effects.index.getLock());
    if (!engine.effects.index.contains(effectID))
        return false;
    auto* effect = engine.effects.index[effectID].get();
    if (effect == nullptr)
        return false;
    unit = effect->getUnit(unitID);
    return true;
}
