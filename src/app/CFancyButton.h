#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The amber text button of the main executer's "Go" and "Back". Message thread only. */
class CFancyButton : public juce::TextButton
{
public:
    explicit CFancyButton(const juce::String& text);

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CFancyButton)
};
