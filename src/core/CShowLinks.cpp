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

bool CShowLinks::reportTimingProgress(int, int, float)
{
    return false;
}

bool CShowLinks::getPresetName(int presetID, juce::String& name)
{
    auto preset = engine.presets.get(presetID);
    if (preset == nullptr)
        return false;
    name = preset->getName();
    return true;
}

bool CShowLinks::findEffectUnit(int, int, CEffectUnit::Ptr&)
{
    return false;
}
