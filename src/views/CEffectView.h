#pragma once

#include "app/CGridView.h"

/** The effect pool: 64 slots for the effects with IDs 1 to 64. A click applies an effect or creates
    one in an empty slot; rebuilt on every "effect" announcement. Message thread only. */
class CEffectView : public CGridView
{
public:
    static constexpr int kSlotCount = 64;

    CEffectView();

    void paint(juce::Graphics&) override {}
    juce::StringArray getOptions() override { return {}; }
    juce::String getViewType() override { return "effect"; }
    /** Rebuilds all 64 slots from the effect registry. */
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CEffectView)
};
