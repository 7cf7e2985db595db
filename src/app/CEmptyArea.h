#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The place of a view that is not built yet: a plain dark area, so the screen keeps its layout. */
class CEmptyArea : public juce::Component
{
public:
    static constexpr juce::uint32 kColour = 0xff1c252c;

    explicit CEmptyArea(const juce::String& name = {}) : juce::Component(name) { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(kColour)); }
};
