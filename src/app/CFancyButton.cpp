/*
 * Paints a raised amber button by laying filled shapes over one another, replacing the look that
 * TextButton would draw. Pressing changes the body's gradient and adds a faint dark outline, while
 * hovering changes only the text colour.
 */
#include "app/CFancyButton.h"

#include "app/CLookAndFeel.h"

CFancyButton::CFancyButton(const juce::String& text) : juce::TextButton(text)
{
}

void CFancyButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    constexpr float radius = 3.0f;

    // The order matters, as the body drawn later covers most of these strips. At a height of 30
    // the body fills 2 to 27, leaving the light strip at 0 to 2, the dark amber edge at 27 to 29
    // and the shadow at 29 to 30.
    g.setColour(juce::Colour(0xff1c252c));
    g.fillRoundedRectangle(0.0f, h - 4.0f, w, 4.0f, radius);
    g.setColour(juce::Colour(0xffa78733));
    g.fillRoundedRectangle(0.0f, h - 6.0f, w, 5.0f, radius);
    g.setColour(juce::Colour(0xfff0daa2));
    g.fillRoundedRectangle(0.0f, 0.0f, w, 5.0f, radius);

    const auto top = juce::Colour(shouldDrawButtonAsDown ? 0xffc7a03d : 0xffe1b645);
    const auto bottom = juce::Colour(shouldDrawButtonAsDown ? 0xffedbf48 : 0xffeec049);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.fillRoundedRectangle(0.0f, 2.0f, w, h - 5.0f, radius);

    if (shouldDrawButtonAsDown)
    {
        g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x12));
        g.drawRoundedRectangle(0.0f, 0.0f, w, h - 1.0f, radius, 2.0f);
    }

    CLookAndFeel::drawText(g, getButtonText(), juce::Colour(shouldDrawButtonAsHighlighted ? 0xff737373 : 0xff1b242b),
                           15.0f, { 0.0f, 0.0f, w, h - 2.0f }, juce::Justification::centred);
}
