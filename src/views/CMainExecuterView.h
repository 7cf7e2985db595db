#pragma once

#include "views/CExecuterHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CFancyButton;

/** The main executer's panel in the main window: the tall header of executer 1, "Back" and "Go"
    under it and a dimmer fader (in tenths of a percent) on the right. Go and Back step the main
    executer's cue list; the fader sets its dimmer and follows it while the fader mode is Dimmer.
    Message thread only. */
class CMainExecuterView : public juce::Component,
                          public juce::Button::Listener,
                          public juce::Slider::Listener,
                          public juce::ChangeListener
{
public:
    CMainExecuterView();
    ~CMainExecuterView() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    CExecuterHeader& getHeader() { return *executerHeader; }
    juce::Slider& getFader() { return *fader; }
    juce::Button& getGoButton();
    juce::Button& getBackButton();

private:
    std::unique_ptr<juce::Slider> fader;
    std::unique_ptr<CFancyButton> goButton;
    std::unique_ptr<CFancyButton> backButton;
    std::unique_ptr<CExecuterHeader> executerHeader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CMainExecuterView)
};
