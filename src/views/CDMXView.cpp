/*
 * Creates the cells once and then carries levels from the engine into them. A "dmxOutput" message
 * starts the timer, the timer callback stops it again and calls update(), and update() gives each
 * cell its byte of the chosen universe.
 */
#include "views/CDMXView.h"

#include "core/CEngine.h"

CDMXView::CDMXView()
{
    setName("DMX Output");
    flexBox.flexDirection = juce::FlexBox::Direction::row;
    flexBox.flexWrap = juce::FlexBox::Wrap::wrap;
    flexBox.alignContent = juce::FlexBox::AlignContent::stretch;
    flexBox.alignItems = juce::FlexBox::AlignItems::stretch;
    flexBox.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    for (int channel = 1; channel <= CEngine::kUniverseSize; ++channel)
    {
        auto* cell = channelCells.add(new CDMXChannelView(channel));
        addAndMakeVisible(cell);
        flexBox.items.add(juce::FlexItem(*cell).withMinWidth(30.0f).withMinHeight(20.0f).withMargin(1.0f).withFlex(0.0f, 1.0f, 0.0f));
    }
    optionIndexChanged(0);
}

CDMXView::~CDMXView()
{
    stopTimer();
}

juce::StringArray CDMXView::getOptions()
{
    juce::StringArray options;
    for (int u = 1; u <= CEngine::kUniverseCount; ++u)
        options.add("Universe " + juce::String(u));
    return options;
}

void CDMXView::update()
{
    const int u = optionIndex;
    if (!juce::isPositiveAndBelow(u, CEngine::kUniverseCount))
        return;
    const auto frame = CEngine::sharedInstance()->getLastSentUniverse(u);
    const auto* bytes = static_cast<const uint8_t*>(frame.getData());
    // Channels count from 1 and bytes from 0, so channel 1 reads bytes[0]. Cells beyond the end of
    // a shorter frame keep their last level.
    for (auto* cell : channelCells)
        if (juce::isPositiveAndNotGreaterThan(cell->getChannelNumber(), (int) frame.getSize()))
            cell->setLevel(bytes[cell->getChannelNumber() - 1]); // repaints the cells that changed
}

void CDMXView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    // A running timer is left alone: restarting it on each message would put the refresh off for
    // as long as messages came faster than the interval.
    if (reason == "dmxOutput" && !isTimerRunning())
        startTimer(kRefreshIntervalMs);
}

void CDMXView::timerCallback()
{
    stopTimer();
    update();
}

void CDMXView::paint(juce::Graphics&) {}

void CDMXView::resized()
{
    flexBox.performLayout(getLocalBounds());
}
