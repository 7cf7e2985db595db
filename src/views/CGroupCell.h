#pragma once

#include "app/CGridViewCell.h"
#include "core/CGroup.h"

/** A slot of the group pool: shows the group with the slot's ID, applies it (selects its fixtures)
    or creates one from the current selection. Message thread only. */
class CGroupCell : public CGridViewCell
{
public:
    CGroupCell() = default;

    ObjectPtr getObject() override;
    void createNewObject() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGroupCell)
};
