#pragma once

#include "views/CExecuterHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CExecuter;

/** One executer on screen: its header, a vertical fader and three buttons standing to the right of
    the fader ("1" at the bottom). A button fires on mouse-down; its release counts only when the
    pointer is still over it. The fader drives the cue list's dimmer or the master speed, as the
    executer's fader mode says. Bound to an executer by ID (page << 16 | number) and rebound by the
    executer strip; it looks the executer up for every action and refreshes on every change
    message of its executer and of the main executer. Message thread only. */
class CExecuterView : public juce::Component,
                      public juce::Button::Listener,
                      public juce::Slider::Listener,
                      public juce::ChangeListener
{
public:
    CExecuterView(int page, int number);
    ~CExecuterView() override;

    /** Rebinds the view to another executer (0: none) and refreshes it. */
    void setIdentifier(int id);
    int getIdentifier() const { return executerID; }
    /** Captions, visibility, fader range and value from the executer; then layout and repaint. */
    void update();

    void paint(juce::Graphics&) override {}
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    CExecuterHeader& getHeader() { return *executerHeader; }
    juce::Slider& getFader() { return *fader; }
    /** Button 0, 1 or 2 (component names "1", "2", "3"). */
    juce::TextButton& getButton(int index) { return *buttons[(size_t) index]; }

private:
    static int indexOf(juce::Button* button);

    int executerID = 0;
    juce::HashMap<int, juce::Button::ButtonState> buttonStates { 101 };
    std::unique_ptr<CExecuterHeader> executerHeader;
    std::unique_ptr<juce::Slider> fader;
    std::array<std::unique_ptr<juce::TextButton>, 3> buttons;
    /** The broadcaster this view listens to besides the main executer's. */
    juce::WeakReference<CExecuter> subscribed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CExecuterView)
};
