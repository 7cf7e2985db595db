#pragma once

#include "app/CGridView.h"

/** The preset pool: nine pages ("All" and one per parameter category) of 64 slots. The page is the
    panel's option; slot j of a page stands for the preset ID category << 16 | j. Message thread only. */
class CPresetView : public CGridView
{
public:
    static constexpr int kSlotCount = 64;
    /** The category of the "All" page: its presets record and apply every category. */
    static constexpr int kAllCategories = 99;

    CPresetView();

    juce::String getViewType() override { return "preset"; }
    juce::StringArray getOptions() override;
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    /** The category of the page shown: the option index, 99 for option 0 ("All"). */
    int getCategory() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPresetView)
};
