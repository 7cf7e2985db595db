#pragma once

#include "app/CGridViewCell.h"

class CCueList;

/** One slot of the cue-list pool: the cue list whose ID is the slot number, or an empty slot that
    creates one (named by the operator, holding the programmer's values as its first cue). */
class CCueListCell : public CGridViewCell
{
public:
    CCueListCell() = default;

    ObjectPtr getObject() override;
    void createNewObject() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCueListCell)
};
