#include "views/CEffectCell.h"

#include "app/CDataEntryDialog.h"
#include "app/CGridView.h"
#include "core/CEngine.h"
#include "fixtures/CParameterTypes.h"
#include "playback/CEffectEditorHook.h"

CGridViewCell::ObjectPtr CEffectCell::getObject()
{
    return CEngine::sharedInstance()->effects.find(getIdentifier());
}

void CEffectCell::createNewObject()
{
    // The prompt answers later; by then the pool may have rebuilt its tiles, so the answer finds
    // this slot again by its number.
    juce::Component::SafePointer<CGridView> pool(findParentComponentOfClass<CGridView>());
    const int slot = slotID;
    CDataEntryDialog::show("Create new effect?", "name", "effect", [pool, slot](const juce::String& name) {
        auto& engine = *CEngine::sharedInstance();
        auto* created = new CEffect(slot);
        created->setName(name);
        created->createUnit(kParameterType_Dimmer_Dimmer);
        // A slot already taken (its "effect" message still on the way) discards the newcomer.
        if (!engine.effects.add(created))
            return;
        engine.projectModified = true;
        engine.sendChangeMessage("effect");
        juce::WeakReference<CEffect> weak = engine.effects.get(slot);
        if (pool != nullptr)
            if (auto* tile = pool->findTile("effect", slot))
                tile->repaint();
        CEffectEditorHook::show(weak, nullptr, {}, [](CEffectUnit::Ptr) {}, nullptr);
    });
}
