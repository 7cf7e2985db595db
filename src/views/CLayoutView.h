#pragma once

#include "app/CPanelContentView.h"
#include "views/CLayoutContentView.h"

/** The layout panel: one layout (the panel's option) on a scrolling, zoomable canvas, with buttons
    to create, remove, rename and zoom layouts. Message thread only. */
class CLayoutView : public CPanelContentView, public juce::Button::Listener
{
public:
    static constexpr float kMinZoom = 0.5f;
    static constexpr float kMaxZoom = 2.0f;

    CLayoutView();
    ~CLayoutView() override;

    juce::String getViewType() override { return "layout"; }
    juce::StringArray getOptions() override;
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    CLayoutContentView& getCanvas() { return *canvas; }
    juce::Viewport& getViewport() { return viewport; }

private:
    void zoomBy(double step);

    juce::Viewport viewport;
    CLayoutContentView* canvas; // owned by the viewport
    juce::TextButton newButton { "New layout" }, removeButton { "Remove" }, renameButton { "Rename" },
        zoomInButton { "+" }, zoomOutButton { "-" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLayoutView)
};
