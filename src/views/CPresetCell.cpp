/*
 * Finds and creates the preset of one pool slot through a single ID built from the page's category
 * and the slot number, so what a slot creates is what it finds afterwards.
 */
#include "views/CPresetCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"
#include "fixtures/CParameter.h"
#include "views/CPresetView.h"

CPresetCell::CPresetCell(int c) : category(c) {}

CGridViewCell::ObjectPtr CPresetCell::getObject()
{
    return CEngine::sharedInstance()->presets.find(getIdentifier());
}

int CPresetCell::getIdentifier()
{
    // Slot 5 of category 3 gives 3 * 65536 + 5 = 196613; a slot number has to stay below 65536 to
    // keep out of the category's bits.
    return (category << 16) | slotID;
}

void CPresetCell::createNewObject()
{
    // The callback captures these copies and not the cell, so it does not need the cell to exist
    // still.
    const int id = getIdentifier();
    const int presetCategory = category;
    const auto initial = presetCategory == CPresetView::kAllCategories ? juce::String()
                                                                       : kParameterCategoryNames[presetCategory];
    CDataEntryDialog::show("Create new preset?", "name", initial, [id, presetCategory](juce::String name) {
        auto* created = new CPreset(id);
        created->category = presetCategory;
        created->setName(name);
        created->update();
        registerPoolObject(CEngine::sharedInstance()->presets, created, "preset");
    });
}
