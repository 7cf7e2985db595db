#include "views/CPresetCell.h"

#include "app/CDataEntryDialog.h"
#include "core/CEngine.h"
#include "fixtures/CParameter.h"
#include "views/CPresetView.h"

CPresetCell::CPresetCell(int c, CPreset* p) : category(c), preset(p) {}

CIdentifiedObject* CPresetCell::getObject()
{
    return preset.get();
}

int CPresetCell::getIdentifier()
{
    return (category << 16) | slotID;
}

void CPresetCell::createNewObject()
{
    const int id = getIdentifier();
    const int presetCategory = category;
    const auto initial = presetCategory == CPresetView::kAllCategories ? juce::String()
                                                                       : kParameterCategoryNames[presetCategory];
    juce::Component::SafePointer<CPresetCell> self(this);
    CDataEntryDialog::show("Create new preset?", "name", initial, [self, id, presetCategory](juce::String name) {
        auto* engine = CEngine::sharedInstance();
        auto* created = new CPreset(id);
        created->category = presetCategory;
        created->setName(name);
        created->update();
        if (!engine->presets.add(created))
            return;
        engine->projectModified = true;
        engine->sendChangeMessage("preset");
        if (self != nullptr)
            self->preset = engine->presets.get(id);
    });
}
