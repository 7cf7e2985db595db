#include "core/CShowLinks.h"

#include "core/CEngine.h"
#include "fixtures/CParameterValue.h"

#include <algorithm>

CShowLinks::CShowLinks(CEngine& e) : engine(e)
{
    // Made once here: the render takes the mixes on every tick and must not allocate.
    mixes.reserve(kMixCapacity);
}

void CShowLinks::takeCueListMixes()
{
    mixes.clear();
    {
        const juce::ScopedLock ll(engine.cueLists.objects.getLock());
        if ((size_t) engine.cueLists.objects.size() > mixes.capacity())
            return; // not stamped: this pass looks each list up in the registry
        for (auto* list : engine.cueLists.objects)
        {
            ListMix entry { list->getID(), {} };
            entry.mix.dimmer = list->dimmer.load();
            entry.mix.htp = list->htp.load();
            entry.mix.priority = list->priority.load();
            mixes.push_back(entry);
        }
    }
    const auto byID = [](const ListMix& a, const ListMix& b) { return a.id < b.id; };
    if (!std::is_sorted(mixes.begin(), mixes.end(), byID))
        std::sort(mixes.begin(), mixes.end(), byID);
    // Stamped last: only the thread of this pass ever finds its own serial here, so no other
    // thread reads the list while it is written.
    mixesPass.store(CParameterValue::RenderPass::current(), std::memory_order_relaxed);
}

bool CShowLinks::getCueListMix(int cueListID, CueListMix& mix)
{
    const uint64_t pass = CParameterValue::RenderPass::current();
    if (pass != 0 && pass == mixesPass.load(std::memory_order_relaxed))
    {
        const auto it = std::lower_bound(mixes.begin(), mixes.end(), cueListID,
                                         [](const ListMix& entry, int id) { return entry.id < id; });
        if (it == mixes.end() || it->id != cueListID)
            return false;
        mix = it->mix;
        return true;
    }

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
