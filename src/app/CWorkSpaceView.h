#pragma once

#include "app/CPanelView.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One workspace: a dark canvas of floating panels (`CPanelView`) that it owns. Right-clicking the
    canvas offers the "Add panel:" menu; a panel's close button asks before the panel goes; panels
    whose bottom edge lies near the canvas's bottom stay docked to it when it is resized.
    Its component name is the workspace's stored name. Message thread only. */
class CWorkSpaceView : public juce::Component
{
public:
    static constexpr juce::uint32 kBackground = 0xff1c252c;

    /** Builds a workspace from one workspace record ("name", "panel"), or an empty one from a void var. */
    explicit CWorkSpaceView(juce::var workspace = {});
    ~CWorkSpaceView() override;

    /** The workspace record: "name", then "panel" with one panel record per panel, bottom first. */
    juce::var save() const;

    /** The panels, bottom first. */
    juce::Array<CPanelView*> getPanels() const;

    /** Asks "Are you sure to close this panel?" and on OK deletes the panel. Not a panel of this
        workspace: nothing. */
    void closePanel(juce::Component* panel);

    /** A workspace name as the tab menu stores it: empty becomes "workspace", more than 30
        characters are cut to 29. */
    static juce::String cleanName(const juce::String& name);

    /** The largest width or height a stored panel keeps, and the farthest its position may lie
        from the workspace's origin: more than any screen shows. */
    static constexpr int kMaxPanelExtent = 8192;

    /** Reads a "bounds" text: four integers split at commas, semicolons and white space. Sizes are
        clamped to 0...kMaxPanelExtent, positions to -kMaxPanelExtent...kMaxPanelExtent. */
    static juce::Rectangle<int> parseBounds(const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void addPanelFromRecord(const juce::var& record);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CWorkSpaceView)
};
