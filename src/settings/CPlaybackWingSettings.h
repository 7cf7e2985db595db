#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class CNativeController;

/** The settings page "Playback Controller": whether the USB-MIDI playback controller is there and
    connected, "Reconnect", the backlight of its buttons, and the actions of its B.O. button and its
    ten X buttons. It keeps no copy: every choice goes straight into the script engine's one
    CNativeController (and so into the project), and what it shows is the controller's state when
    it was built or after the operator's last action on it. Message thread only. */
class CPlaybackWingSettings : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kXButtonCount = 10;

    CPlaybackWingSettings();
    ~CPlaybackWingSettings() override;

    /** Status line, backlight, B.O. action and the ten X captions from the controller. */
    void update();

    void paint(juce::Graphics&) override {}
    void resized() override;
    void buttonClicked(juce::Button*) override;

    /** The executer ID typed as "page.index" (1.2, 0.1 for the main executer): 0 unless it is
        exactly two numbers joined by a point, each within its half of the ID. */
    static int parseExecuterID(const juce::String& text);
    /** The text of an action in the B.O. box, the menu and the X captions. */
    static juce::String actionName(int action);
    /** The second line of an X button's caption for its action and executer ID. */
    static juce::String xCaption(int action, int executerID);

    juce::Label& getStatusLabel() { return statusLabel; }
    juce::TextButton& getReconnectButton() { return reconnectButton; }
    juce::ToggleButton& getBacklightToggle() { return backlightToggle; }
    juce::ComboBox& getBOActionBox() { return boActionBox; }
    juce::TextButton& getXButton(int i) { return *xButtons[(size_t) i]; }
    juce::ImageComponent& getPicture() { return picture; }

private:
    /** The action menu of X button i, then the executer ID prompt for an executer action. */
    void showXMenu(int i);

    CNativeController* controller = nullptr;
    juce::Label hintLabel;
    juce::HyperlinkButton buyLink;
    juce::Label statusLabel { {}, "Status: Not found" };
    juce::TextButton reconnectButton { "Reconnect" };
    juce::ToggleButton backlightToggle { "Backlight" };
    juce::ComboBox boActionBox;
    juce::Label boActionLabel { {}, "BO button action:" };
    juce::Label xLabel { {}, "X button actions:" };
    juce::ImageComponent picture;
    juce::FlexBox xButtonBox;
    std::array<std::unique_ptr<juce::TextButton>, kXButtonCount> xButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlaybackWingSettings)
};
