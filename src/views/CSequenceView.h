#pragma once

#include "app/CGridView.h"

/** The sequence pool: 64 slots, one per sequence ID. It has no options. Message thread only. */
class CSequenceView : public CGridView
{
public:
    static constexpr int kSlotCount = 64;

    CSequenceView();

    juce::String getViewType() override { return "sequence"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceView)
};
