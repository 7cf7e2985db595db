#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CBluetoothInterface;

/** The settings page "Bluetooth": switches the Bluetooth LE output on and off, sets the one
    universe it sends (1 to 16), lists the adapters the central has found with their signal
    strength, scans for more, connects the selected one and disconnects. Unlike the other output
    pages it follows its output: every change the output announces (adapters found, connection
    states, the central's state) refreshes it, from its first visibility on. Message thread only. */
class CBluetoothSettings : public juce::Component,
                           public juce::Button::Listener,
                           public juce::ListBoxModel,
                           public juce::ChangeListener,
                           public juce::Slider::Listener
{
public:
    static constexpr int kRowHeight = 25;

    CBluetoothSettings();
    ~CBluetoothSettings() override;

    /** Toggle, slider, status line and "Disconnect" from the output. */
    void update();

    void visibilityChanged() override;
    void paint(juce::Graphics&) override {}
    void resized() override;
    void buttonClicked(juce::Button*) override;
    void sliderValueChanged(juce::Slider*) override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** Signal bars (0 to 4) for a received strength in dBm. */
    static int signalLevel(int rssi);

    juce::Label& getStatusLabel() { return statusLabel; }
    juce::ToggleButton& getEnableToggle() { return enableToggle; }
    juce::Slider& getUniverseSlider() { return universeSlider; }
    juce::ListBox& getDeviceList() { return deviceList; }
    juce::TextButton& getScanButton() { return scanButton; }
    juce::TextButton& getConnectButton() { return connectButton; }
    juce::TextButton& getDisconnectButton() { return disconnectButton; }

private:
    /** The engine's Bluetooth output, watched rather than owned: the output can go before the
        page (an engine torn down first), and then the page shows and changes nothing. */
    juce::WeakReference<CBluetoothInterface> output;
    juce::Label hintLabel;
    juce::Label statusLabel { {}, "Status:" };
    juce::ListBox deviceList;
    juce::TextButton scanButton { "Scan" };
    juce::TextButton connectButton { "Connect" };
    juce::TextButton disconnectButton { "Disconnect" };
    juce::ToggleButton enableToggle { "Enable Bluetooth Output" };
    juce::Label universeLabel { {}, "Universe:" };
    juce::Slider universeSlider { juce::Slider::LinearBar, juce::Slider::TextBoxRight };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CBluetoothSettings)
};
