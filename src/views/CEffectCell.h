#pragma once

#include "app/CGridViewCell.h"
#include "playback/CEffect.h"

/** One slot of the effect pool: shows the effect with the slot's ID, or creates one there after
    asking for its name. Holds the effect only weakly. Message thread only. */
class CEffectCell : public CGridViewCell
{
public:
    CEffectCell() = default;

    ObjectPtr getObject() override;
    /** Asks for a name; on OK makes the effect with one dimmer line and opens the effect editor. */
    void createNewObject() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CEffectCell)
};
