#pragma once

#include "core/CChangeListener.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CEngine;
class CParameterValue;

/** The settings page "General": the programmer and default cue fade times, the DMX output rate,
    the audio playback gain and device, the machine's 15-minute backup switch, and "Panic!", which
    stops all playback and wipes every value change from every fixture. Each edit is written through
    at once. Follows the engine's "projectLoaded". Message thread only. */
class CGeneralSettings : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Slider::Listener,
                         public CChangeListener
{
public:
    CGeneralSettings();
    ~CGeneralSettings() override;

    /** Shows the current values in every control without notifying the page. */
    void update();

    /** Stops every sequence, switches off every executer page 1 to 20 bound to a cue list (not the
        main executer), deletes every change of every fixture and clears the programmer once. */
    static void panic();

    void resized() override;
    void visibilityChanged() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    juce::Slider& getProgrammerFadeSlider() { return programmerFadeSlider; }
    juce::Slider& getCueFadeSlider() { return cueFadeSlider; }
    juce::Slider& getGainSlider() { return gainSlider; }
    juce::Slider& getRateSlider() { return rateSlider; }
    juce::ToggleButton& getAutoSaveToggle() { return autoSaveToggle; }
    juce::TextButton& getPanicButton() { return panicButton; }

    /** The application setting "autoSave" (true when absent). */
    static bool autoSaveSetting();

private:
    void setUpSlider(juce::Slider& slider, juce::Label& label, const juce::String& labelText, double min, double max,
                     double step, const juce::String& suffix, double value);
    static void removeAllChanges(CParameterValue& value);
    void attach(juce::Label& label, juce::Component& control, const juce::String& text);

    CEngine& engine;
    juce::Label programmerFadeLabel, cueFadeLabel, rateLabel, gainLabel, autoSaveLabel;
    juce::Slider programmerFadeSlider, cueFadeSlider, rateSlider, gainSlider;
    juce::ToggleButton autoSaveToggle;
    juce::TextButton panicButton;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> audioDeviceSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGeneralSettings)
};
