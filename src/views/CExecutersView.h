#pragma once

#include "app/CPanelContentView.h"
#include "views/CExecuterView.h"

/** The executer bank panel: ten executer views of one page, "Bank 1" to "Bank 20" in the panel's
    option box, spread over the panel's width. Choosing a bank rebuilds the ten views.
    Message thread only. */
class CExecutersView : public CPanelContentView
{
public:
    CExecutersView();
    ~CExecutersView() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    juce::StringArray getOptions() override;
    juce::String getViewType() override { return "executers"; }
    void update() override;
    /** Executers refresh from their own messages; the engine's reasons change nothing here. */
    void changeListenerCallback(CChangeBroadcaster*, const juce::String&) override {}

    const juce::OwnedArray<CExecuterView>& getViews() const { return views; }

private:
    juce::OwnedArray<CExecuterView> views;
    juce::Grid grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CExecutersView)
};
