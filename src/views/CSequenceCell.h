#pragma once

#include "app/CGridViewCell.h"
#include "playback/CSequence.h"

/** A slot of the sequence pool: shows the sequence with the slot's ID, arms it for playback and
    recording, or creates an empty one. Message thread only. */
class CSequenceCell : public CGridViewCell
{
public:
    CSequenceCell() = default;

    ObjectPtr getObject() override;
    void createNewObject() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceCell)
};
