#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CSerialDMXInterface;

/** The settings page "Serial": switches the serial DMX widget output on and off, picks its port
    (the ports present when the page is built) and the one universe it sends (1 to 16). Message
    thread only. */
class CSerialSettings : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::Button::Listener,
                        public juce::Slider::Listener
{
public:
    CSerialSettings();
    ~CSerialSettings() override = default;

    /** Refreshes the controls from the output. */
    void update();

    void paint(juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;
    void sliderValueChanged(juce::Slider*) override;

    juce::ToggleButton& getEnableToggle() { return enableToggle; }
    juce::ComboBox& getPortBox() { return portBox; }
    juce::Slider& getUniverseSlider() { return universeSlider; }
    juce::Label& getStatusLabel() { return statusLabel; }

private:
    CSerialDMXInterface& output;
    juce::Label statusLabel { {}, "Status:" };
    juce::ToggleButton enableToggle { "Enable Serial Output" };
    juce::Label portLabel { {}, "Serial Port:" };
    juce::ComboBox portBox;
    juce::Label universeLabel { {}, "Universe:" };
    juce::Slider universeSlider { juce::Slider::LinearBar, juce::Slider::TextBoxRight };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSerialSettings)
};
