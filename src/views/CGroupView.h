#pragma once

#include "app/CGridView.h"

/** The group pool: 256 slots, one per group ID. Message thread only. */
class CGroupView : public CGridView
{
public:
    static constexpr int kSlotCount = 256;

    CGroupView();

    juce::String getViewType() override { return "group"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGroupView)
};
