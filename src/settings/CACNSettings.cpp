/*
 * Connects the page's controls to the engine's sACN output. The constructor copies the output's
 * present state into the controls; after that each listener callback writes one setting to the
 * output and sets the engine's dmxDirty flag. The status line is read again after a change of
 * adapter or of the on/off state.
 */
#include "settings/CACNSettings.h"

#include "core/CEngine.h"
#include "settings/CSettingsPageFactory.h"
#include "output/CSACNInterface.h"
#include "settings/CArtnetSettings.h"

CACNSettings::CACNSettings() : output(*CEngine::sharedInstance()->sACNInterface)
{
    addAndMakeVisible(statusLabel);
    enableToggle.addListener(this);
    addAndMakeVisible(enableToggle);
    addAndMakeVisible(adapterLabel);
    addAndMakeVisible(priorityLabel);
    adapterBox.addListener(this);
    addAndMakeVisible(adapterBox);
    prioritySlider.setRange(1.0, 200.0, 1.0);
    prioritySlider.addListener(this);
    addAndMakeVisible(prioritySlider);

    const auto addresses = CArtnetSettings::localAddresses();
    // Item IDs start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int i = 0; i < addresses.size(); ++i)
        adapterBox.addItem(addresses[i], i + 1);
    // The listeners are already attached, so values are loaded silently; a notification would
    // write them straight back to the output.
    enableToggle.setToggleState(output.enabled.load(), juce::dontSendNotification);
    prioritySlider.setValue(output.getPriority(), juce::dontSendNotification);
    showStatus();
    const int index = addresses.indexOf(output.getAdapter());
    // An adapter that is not in the list leaves the box without a selection and the output's
    // setting as it is.
    if (index >= 0)
        adapterBox.setSelectedId(index + 1, juce::dontSendNotification);
}

void CACNSettings::showStatus()
{
    statusLabel.setText(CSettingsPageFactory::statusLine(output), juce::dontSendNotification);
}

void CACNSettings::resized()
{
    statusLabel.setBounds(0, 10, 400, 30);
    enableToggle.setBounds(5, 50, 200, 30);
    adapterLabel.setBounds(0, 100, 150, 30);
    adapterBox.setBounds(150, 100, 200, 30);
    priorityLabel.setBounds(0, 150, 150, 30);
    prioritySlider.setBounds(150, 150, 200, 30);
}

void CACNSettings::comboBoxChanged(juce::ComboBox*)
{
    output.setAdapter(adapterBox.getText()); // rebinds at once while the output is on
    CEngine::sharedInstance()->dmxDirty = true;
    showStatus();
}

void CACNSettings::buttonClicked(juce::Button* button)
{
    if (button != &enableToggle)
        return;
    output.setEnabled(enableToggle.getToggleState());
    CEngine::sharedInstance()->dmxDirty = true;
    showStatus();
}

void CACNSettings::sliderValueChanged(juce::Slider*)
{
    // The slider's step of 1 keeps its values whole, so the cast drops nothing.
    output.setPriority((int) prioritySlider.getValue());
    CEngine::sharedInstance()->dmxDirty = true;
}
