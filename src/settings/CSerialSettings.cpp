/*
 * Ties three controls to the engine's serial DMX output. The port, enable and universe callbacks
 * each write one setting to the output and raise the engine's dmxDirty flag; the first two then
 * call update() to show what the output made of the request. update() sets the controls without
 * notification, so a refresh never comes back as a user's edit.
 */
#include "settings/CSerialSettings.h"

#include "core/CEngine.h"
#include "settings/CSettingsPageFactory.h"
#include "output/CSerialDMXInterface.h"

CSerialSettings::CSerialSettings() : output(*CEngine::sharedInstance()->serialInterface)
{
    addAndMakeVisible(statusLabel);
    enableToggle.addListener(this);
    addAndMakeVisible(enableToggle);
    addAndMakeVisible(portLabel);
    portBox.addListener(this);
    addAndMakeVisible(portBox);
    const auto ports = output.getDeviceList();
    // Item IDs start at 1 because a ComboBox uses 0 for "nothing selected": the port at index 0
    // gets ID 1.
    for (int i = 0; i < ports.size(); ++i)
        portBox.addItem(ports[i], i + 1);
    addAndMakeVisible(universeLabel);
    universeSlider.setRange(1.0, 16.0, 1.0);
    universeSlider.addListener(this);
    addAndMakeVisible(universeSlider);
    update();
}

void CSerialSettings::update()
{
    enableToggle.setToggleState(output.enabled.load(), juce::dontSendNotification);
    statusLabel.setText(CSettingsPageFactory::statusLine(output), juce::dontSendNotification);
    universeSlider.setValue(output.getUniverse() + 1, juce::dontSendNotification);
    // A name that is not in the list gives -1, and the box then keeps its selection.
    const int index = output.getDeviceList().indexOf(output.getName());
    if (index >= 0)
        portBox.setSelectedId(index + 1, juce::dontSendNotification);
}

void CSerialSettings::resized()
{
    statusLabel.setBounds(0, 10, 450, 30);
    enableToggle.setBounds(5, 50, 200, 30);
    portLabel.setBounds(0, 100, 150, 30);
    portBox.setBounds(150, 100, 300, 30);
    universeLabel.setBounds(0, 150, 150, 30);
    universeSlider.setBounds(150, 150, 200, 30);
}

void CSerialSettings::comboBoxChanged(juce::ComboBox*)
{
    output.open(portBox.getText());
    CEngine::sharedInstance()->dmxDirty = true;
    update();
}

void CSerialSettings::buttonClicked(juce::Button* button)
{
    if (button != &enableToggle)
        return;
    output.setEnabled(enableToggle.getToggleState());
    CEngine::sharedInstance()->dmxDirty = true;
    update();
}

void CSerialSettings::sliderValueChanged(juce::Slider*)
{
    // The slider counts from 1, the output from 0: 1 is sent as 0 and 16 as 15.
    output.setUniverse((int) universeSlider.getValue() - 1);
    CEngine::sharedInstance()->dmxDirty = true;
}
