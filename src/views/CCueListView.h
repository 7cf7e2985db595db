#pragma once

#include "app/CGridView.h"

/** The cue-list pool: 64 slots for the cue lists 1 to 64. A click on an empty slot creates a list;
    the pool framework renames, deletes and moves lists. Rebuilt on every "cuelist" announcement.
    Message thread only. */
class CCueListView : public CGridView
{
public:
    static constexpr int kSlots = 64;

    CCueListView();

    void paint(juce::Graphics&) override {}
    juce::StringArray getOptions() override { return {}; }
    juce::String getViewType() override { return "cuelist"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCueListView)
};
