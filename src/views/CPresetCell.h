#pragma once

#include "app/CGridViewCell.h"
#include "core/CPreset.h"

/** A slot of one preset page: the preset with ID category << 16 | slot. Applying loads it into the
    programmer; an empty slot records the programmer's values of the page's category. Message thread
    only. */
class CPresetCell : public CGridViewCell
{
public:
    explicit CPresetCell(int category);

    ObjectPtr getObject() override;
    void createNewObject() override;
    /** The preset ID of the slot, which a preset dropped here takes. */
    int getIdentifier() override;

    /** eParameterCategory of the page, 99 on the "All" page. */
    int category;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPresetCell)
};
