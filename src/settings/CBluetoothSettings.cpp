/*
 * Puts the engine's Bluetooth output on screen and passes the user's input on to it. Input goes
 * from the widgets to the output and its manager; what happens there comes back as change
 * messages, which refresh the widgets and have the list count its rows again. The page keeps no
 * copy of the device list: rows are counted, drawn and connected from a list fetched at that
 * moment, so a row number is checked against that list before use. Code that needs the output
 * first resolves the weak reference and does nothing when it has gone.
 */
#include "settings/CBluetoothSettings.h"

#include "app/CLookAndFeel.h"
#include "core/CEngine.h"
#include "output/CBluetoothInterface.h"

namespace
{
// The same grey twice: the alpha 0x99 of 0xff makes the unfocused row 60 percent opaque, so it
// looks dimmer.
constexpr juce::uint32 kSelectedRow = 0xff515254;
constexpr juce::uint32 kSelectedRowUnfocused = 0x99515254;
constexpr juce::uint32 kLitBar = 0xcc0161dc;
/** A heavy check mark and a warning sign: marks the console's typeface can draw (no font here
    has the emoji check mark, and JUCE draws no colour emoji on Linux). */
constexpr const char* kConnectedText = "\xe2\x9c\x94 Connected";
// The space after the last escape matters: a hex escape takes in all hex digits that follow it,
// and "D" is one.
constexpr const char* kDisconnectedText = "\xe2\x9a\xa0 Disconnected";

/** What the status line says when no adapter is selected: the central's state, or why there is
    none. The platform's cause is given where it said one (no adapter, BlueZ not running). */
juce::String centralStateText(const BluetoothManager& manager)
{
    // Asked before the state: without a central the advice is to enable the output, whatever state
    // the manager reports.
    if (!manager.hasCentral())
        return "Enable bluetooth output first";
    switch (manager.getState())
    {
        case BluetoothManager::eStateUnsupported:
        {
            // On Linux this is mostly no adapter or no BlueZ running: say which, when the platform did.
            const auto cause = manager.getStateCause();
            return cause.isEmpty() ? juce::String("This device does not support bluetooth")
                                   : "Bluetooth is not available: " + cause;
        }
        case BluetoothManager::eStateUnauthorized:
            return "No permission to use bluetooth, please give the permission in system settings";
        case BluetoothManager::eStatePoweredOff: return "Turn on bluetooth in system settings";
        // States without a text of their own end here, so a new state also shows this line until
        // it gets a case.
        default: return "Choose a device to connect";
    }
}
}

CBluetoothSettings::CBluetoothSettings() : output(CEngine::sharedInstance()->bluetoothInterface)
{
    hintLabel.setText("Sends one universe to a Bluetooth LE DMX adapter",
                      juce::dontSendNotification);
    addAndMakeVisible(hintLabel);
    addAndMakeVisible(statusLabel);
    enableToggle.addListener(this);
    addAndMakeVisible(enableToggle);
    addAndMakeVisible(universeLabel);
    universeSlider.setRange(1.0, 16.0, 1.0);
    universeSlider.setTooltip("Which universe of DMX to send?");
    universeSlider.addListener(this);
    addAndMakeVisible(universeSlider);
    for (auto* b : { &scanButton, &connectButton, &disconnectButton })
    {
        b->addListener(this);
        addAndMakeVisible(*b);
    }
    disconnectButton.setEnabled(false);
    deviceList.setModel(this);
    deviceList.setRowHeight(kRowHeight);
    addAndMakeVisible(deviceList);
    // From here until the destructor the page hears of changes, whether it is visible or not.
    if (auto* o = output.get())
        o->addChangeListener(this);
}

CBluetoothSettings::~CBluetoothSettings()
{
    // The output may outlive the page and must not keep a pointer to a deleted listener.
    if (auto* o = output.get())
        o->removeChangeListener(this);
    // The list box is a member and is destroyed after this body, so it lets go of its model first.
    deviceList.setModel(nullptr);
}

void CBluetoothSettings::visibilityChanged()
{
    // update() only repaints the list; the row count has to be taken anew here.
    deviceList.updateContent();
    update();
}

void CBluetoothSettings::update()
{
    auto* o = output.get();
    if (o == nullptr)
        return;
    // Set without notification: a notified change would come back through buttonClicked() and
    // switch the output again.
    enableToggle.setToggleState(o->enabled.load(), juce::dontSendNotification);
    // The output counts universes from 0 and the slider from 1: a stored 0 shows as 1, a stored 15
    // as 16.
    universeSlider.setValue(o->getUniverse() + 1, juce::dontSendNotification);
    if (auto device = o->getDevice())
    {
        juce::String text;
        if (device->connecting)
        {
            text = "Connecting to";
        }
        else
        {
            // The marks are UTF-8 bytes outside ASCII, which a juce::String takes correctly only
            // through CharPointer_UTF8.
            text = device->connected ? juce::String(juce::CharPointer_UTF8(kConnectedText))
                                     : juce::String(juce::CharPointer_UTF8(kDisconnectedText));
            disconnectButton.setEnabled(device->connected.load());
        }
        // Tested last, so it replaces whichever text was chosen above.
        if (device->interrogating)
            text = "Interrogating";
        statusLabel.setText(text + " " + device->getName(), juce::dontSendNotification);
    }
    else
    {
        statusLabel.setText(centralStateText(o->getManager()), juce::dontSendNotification);
        disconnectButton.setEnabled(false);
    }
    deviceList.repaint();
}

void CBluetoothSettings::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto* o = output.get();
    if (o == nullptr || source != o)
        return;
    update();
    deviceList.updateContent();
    // The caption names what the next press does, matching the isScanning() test in
    // buttonClicked().
    const juce::String scanText = o->getManager().isScanning() ? "Stop" : "Scan";
    if (scanButton.getButtonText() != scanText)
        scanButton.setButtonText(scanText);
}

void CBluetoothSettings::resized()
{
    const int w = getWidth(), h = getHeight();
    hintLabel.setBounds(5, 0, w, 25);
    enableToggle.setBounds(5, 30, 200, 30);
    statusLabel.setBounds(5, 70, w - 10, 30);
    universeLabel.setBounds(5, 105, 80, 25);
    universeSlider.setBounds(85, 105, 100, 25);
    // With a height of 400 the list gets 255 pixels and ends at 395. The lower bound of 0 covers a
    // page shorter than 145 pixels.
    deviceList.setBounds(5, 140, 340, juce::jmax(0, h - 145)); // ends 5 px above the bottom, its last row whole
    scanButton.setBounds(350, 140, 100, 30);
    connectButton.setBounds(350, 180, 100, 30);
    disconnectButton.setBounds(350, 220, 100, 30);
}

void CBluetoothSettings::buttonClicked(juce::Button* button)
{
    auto* o = output.get();
    if (o == nullptr)
        return;
    auto& manager = o->getManager();
    if (button == &scanButton)
    {
        if (manager.isScanning())
        {
            manager.stopScan();
        }
        else
        {
            // Without a central (the output was never switched on) the manager scans nothing.
            manager.startScan(CBluetoothInterface::kAdvertisedService);
            deviceList.updateContent();
        }
        // Goes through the output instead of calling update() here, so the button caption and the
        // row count are refreshed by changeListenerCallback() as for any other change.
        o->sendChangeMessage();
    }
    else if (button == &connectButton)
    {
        const int row = deviceList.getSelectedRow();
        if (row < 0)
            return;
        // Fetched once, so the bounds check and the access see the same list; it may have shrunk
        // since the row was selected.
        const auto devices = manager.getDevices();
        if (row < devices.size())
            o->connect(devices[row]);
        update();
    }
    else if (button == &disconnectButton)
    {
        // Connecting to no device is how the page disconnects.
        o->connect(nullptr);
    }
    else if (button == &enableToggle)
    {
        // The click has already flipped the toggle, so its state is the one wanted now.
        o->setEnabled(enableToggle.getToggleState());
        CEngine::sharedInstance()->dmxDirty = true;
    }
}

void CBluetoothSettings::sliderValueChanged(juce::Slider*)
{
    // The output marks the project modified; the lights follow at the next tick.
    auto* o = output.get();
    if (o == nullptr)
        return;
    // Undoes the offset that update() adds: slider 1 is universe 0, slider 16 is universe 15.
    o->setUniverse((int) universeSlider.getValue() - 1);
    CEngine::sharedInstance()->dmxDirty = true;
}

int CBluetoothSettings::getNumRows()
{
    auto* o = output.get();
    return o != nullptr ? o->getManager().getDevices().size() : 0;
}

int CBluetoothSettings::signalLevel(int rssi)
{
    // Each limit belongs to the weaker level, except the last: -60 gives 4 bars, -61 gives 3, -71
    // gives 2, -81 gives 1, -90 still gives 1 and -91 gives 0.
    if (rssi > -61)
        return 4;
    if (rssi > -71)
        return 3;
    if (rssi > -81)
        return 2;
    if (rssi >= -90)
        return 1;
    return 0;
}

void CBluetoothSettings::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // With true the focus also counts when a child of the page has it, such as the list itself.
    if (selected)
        g.fillAll(juce::Colour(hasKeyboardFocus(true) ? kSelectedRow : kSelectedRowUnfocused));
    // The list can shrink between counting the rows and drawing them: a row past its end is blank.
    auto* o = output.get();
    if (o == nullptr)
        return;
    const auto devices = o->getManager().getDevices();
    if (!juce::isPositiveAndBelow(row, devices.size()))
        return;
    const auto device = devices[row];
    g.setColour(juce::Colour(CLookAndFeel::kText));
    g.drawText(device->getName(), 30, 2, width - 30, height - 4, juce::Justification::centredLeft, false);

    const int level = signalLevel(device->rssi.load());
    for (int k = 1; k <= 4; ++k)
    {
        g.setColour(juce::Colour(level >= k ? kLitBar : CLookAndFeel::kSecondaryText));
        // Bars share a bottom edge 2 pixels above the row's. In a row 25 high, bar 1 is at x 4
        // from y 18 to 23 and bar 4 at x 19 from y 3 to 23; the last ends at x 22, left of the
        // name at 30.
        g.fillRect(4 + 5 * (k - 1), height - 2 - 5 * k, 3, 5 * k);
    }
    juce::String state;
    if (device->connecting)
        state = "connecting...";
    else if (device->connected)
        state = "connected";
    g.setColour(juce::Colour(CLookAndFeel::kSecondaryText));
    g.drawText(state, width / 2, 2, width / 2 - 5, height - 4, juce::Justification::centredRight, false);
}
