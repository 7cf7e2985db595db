#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One channel of the DMX monitor: its number over a yellow level bar; the tooltip gives the level
    in figures. Message thread only. */
class CDMXChannelView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr juce::uint32 kBackground = 0xff555555;
    static constexpr juce::uint32 kLevelBar = 0xffffff00;
    static constexpr juce::uint32 kNumberText = 0xffa9aaac;

    explicit CDMXChannelView(int channel);

    /** Shows a level and sets the tooltip ("1: 128(50%)"); repaints only when the level changed. */
    void setLevel(uint8_t newLevel);
    uint8_t getLevel() const { return level; }
    int getChannelNumber() const { return channelNumber; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void showLevel();

    const int channelNumber;
    uint8_t level = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CDMXChannelView)
};
