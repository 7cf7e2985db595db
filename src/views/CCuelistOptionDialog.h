#pragma once

#include "core/CObjectRef.h"
#include "playback/CCueList.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The playback options of one cue list: auto start, auto off, highest-takes-precedence, loop, off
    time and priority. Every change goes into the cue list at once and marks the project modified;
    closing the window ends the editing. Refers to the list by its ID (each change holds it): once
    it is deleted the controls change nothing. Message thread only. */
class CCuelistOptionDialog : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    static constexpr int kPriorityLow = 10;
    static constexpr int kPriorityNormal = 50;
    static constexpr int kPriorityHigh = 60;
    static constexpr int kPrioritySuper = 100;

    explicit CCuelistOptionDialog(CObjectRef<CCueList> list);
    ~CCuelistOptionDialog() override;

    /** Opens the dialog for a list in its own modal window, without waiting; the window owns the
        dialog and deletes it when closed. Returns the window, or null when the list is gone. */
    static juce::DialogWindow* show(CObjectRef<CCueList> list);

    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

    CObjectRef<CCueList> cueList;
    std::unique_ptr<juce::ToggleButton> autoStartToggle;
    std::unique_ptr<juce::ToggleButton> autoOffToggle;
    std::unique_ptr<juce::ToggleButton> htpToggle;
    std::unique_ptr<juce::ToggleButton> loopToggle;
    std::unique_ptr<juce::Slider> offTimeSlider;
    std::unique_ptr<juce::ToggleButton> lowButton;
    std::unique_ptr<juce::ToggleButton> normalButton;
    std::unique_ptr<juce::ToggleButton> highButton;
    std::unique_ptr<juce::ToggleButton> superButton;

private:
    std::unique_ptr<juce::Label> offTimeLabel;
    std::unique_ptr<juce::Label> priorityLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCuelistOptionDialog)
};
