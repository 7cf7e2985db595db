#include "views/CPresetCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"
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
        auto* created = new CPreset(id);
        created->category = presetCategory;
        created->setName(name);
        created->update();
        auto registered = registerPoolObject(CEngine::sharedInstance()->presets, created, "preset");
        if (self != nullptr && registered != nullptr)
            self->preset = registered;
    });
}
