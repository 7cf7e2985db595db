/*
 * Scales one level to a tooltip percentage and a bar height, redoing both when a different level
 * is set.
 */
#include "views/CDMXChannelView.h"

#include <cmath>

CDMXChannelView::CDMXChannelView(int channel) : channelNumber(channel)
{
    // A first setLevel(0) returns early because level already is 0, so the tooltip of a dark
    // channel comes from here.
    showLevel();
}

void CDMXChannelView::setLevel(uint8_t newLevel)
{
    if (newLevel == level)
        return;
    level = newLevel;
    showLevel();
}

void CDMXChannelView::showLevel()
{
    const int percent = (int) std::lround(level / 255.0 * 100.0);
    setTooltip(juce::String(channelNumber) + ": " + juce::String(level) + "(" + juce::String(percent) + "%)");
    repaint();
}

void CDMXChannelView::paint(juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.fillAll(juce::Colour(kBackground));
    // The bar stands on the bottom edge: level 51 in a cell 20 high gives 51 / 255 * 20 = 4.
    const float bar = level / 255.0f * h;
    g.setColour(juce::Colour(kLevelBar));
    g.fillRect(0.0f, h - bar, w, bar);
    g.setColour(juce::Colour(kNumberText));
    g.setFont(12.0f);
    g.drawFittedText(juce::String(channelNumber), getLocalBounds(), juce::Justification::centred, 1);
}

void CDMXChannelView::resized()
{
    repaint();
}
