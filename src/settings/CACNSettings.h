#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CSACNInterface;

/** The settings page "sACN": switches the sACN output on and off, picks the local adapter its
    socket binds to and sets the priority every data packet carries (1 to 200). Each universe goes
    to its own multicast group, so there is no destination. Filled once when built. Message thread
    only. */
class CACNSettings : public juce::Component,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::Slider::Listener
{
public:
    CACNSettings();
    ~CACNSettings() override = default;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;
    void sliderValueChanged(juce::Slider*) override;

    juce::ToggleButton& getEnableToggle() { return enableToggle; }
    juce::ComboBox& getAdapterBox() { return adapterBox; }
    juce::Slider& getPrioritySlider() { return prioritySlider; }
    juce::Label& getStatusLabel() { return statusLabel; }

private:
    void showStatus();

    CSACNInterface& output;
    juce::Label statusLabel { {}, "Status:" };
    juce::ToggleButton enableToggle { "Enable sACN Output" };
    juce::Label adapterLabel { {}, "Network Adapter:" };
    juce::Label priorityLabel { {}, "Priority:" };
    juce::ComboBox adapterBox;
    juce::Slider prioritySlider { juce::Slider::LinearBar, juce::Slider::TextBoxRight };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CACNSettings)
};
