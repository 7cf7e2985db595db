#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The HUD's label: draws its text in its own large font (the look-and-feel gives every other label
    the small default font), shrunk to fit a long text into the box. */
class CHUDLabel : public juce::Label
{
public:
    CHUDLabel() : juce::Label("HUD", juce::String()) {}

    void paint(juce::Graphics& g) override
    {
        g.fillAll(findColour(backgroundColourId));
        g.setColour(findColour(textColourId));
        g.setFont(getFont());
        g.drawFittedText(getText(), getLocalBounds().reduced(6, 2), getJustificationType(), 1, 0.4f);
    }
};
