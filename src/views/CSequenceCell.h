#pragma once

#include "app/CGridViewCell.h"
#include "playback/CSequence.h"

/** A slot of the sequence pool: shows the sequence with the slot's ID, arms it for playback and
    recording, or creates an empty one. Message thread only. */
class CSequenceCell : public CGridViewCell
{
public:
    explicit CSequenceCell(CSequence* sequence = nullptr);

    CIdentifiedObject* getObject() override;
    void createNewObject() override;

    juce::WeakReference<CSequence> sequence;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceCell)
};
