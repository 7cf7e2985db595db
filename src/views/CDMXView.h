#pragma once

#include "app/CPanelContentView.h"
#include "views/CDMXChannelView.h"

/** The DMX monitor: the frame last handed to the outputs for one universe (the panel's option), as
    512 cells with level bars. Refreshes at most every 200 ms, driven by "dmxOutput". Each refresh
    takes one whole copy of the universe from the engine, made under the lock the render tick writes
    it with, so a cell never shows half of one frame and half of the next. Message thread only. */
class CDMXView : public CPanelContentView, private juce::Timer
{
public:
    static constexpr int kRefreshIntervalMs = 200;

    CDMXView();
    ~CDMXView() override;

    juce::StringArray getOptions() override;
    juce::String getViewType() override { return "dmx"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    const juce::OwnedArray<CDMXChannelView>& getChannelCells() const { return channelCells; }
    /** Whether a refresh is waiting for its throttle. */
    bool isRefreshPending() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    juce::FlexBox flexBox;
    juce::OwnedArray<CDMXChannelView> channelCells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CDMXView)
};
