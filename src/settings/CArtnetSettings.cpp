/*
 * Keeps the page and the engine's Art-Net output in step, and runs node discovery beside them.
 * Each edit goes to the output first, and update() then reads every control back from it, so the
 * page shows what the output reports. Discovery runs on one worker thread, which posts its result
 * to the message thread; there discoveryFinished() joins the worker and offers the nodes in a
 * menu. A picked node and a typed address both pass through setDestination().
 */
#include "settings/CArtnetSettings.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "settings/CSettingsPageFactory.h"
#include "core/CSettings.h"
#include "output/CArtNetInterface.h"
#include "platform/UdpTransport.h"
#include "settings/CArtPollDiscovery.h"

// Handed out by reference so that a caller can change it; discover() copies it before the worker
// starts, so a change affects the next discovery only.
juce::String& CArtnetSettings::pollTarget()
{
    static juce::String target { "255.255.255.255" };
    return target;
}

int& CArtnetSettings::discoveryDeadlineMs()
{
    static int deadline = CArtPollDiscovery::kDeadlineMs;
    return deadline;
}

juce::StringArray CArtnetSettings::localAddresses()
{
    juce::StringArray result;
    for (const auto& a : juce::IPAddress::getAllAddresses(false))
        result.addIfNotAlreadyThere(a.toString());
    return result;
}

CArtnetSettings::CArtnetSettings() : output(*CEngine::sharedInstance()->artNetInterface)
{
    addAndMakeVisible(statusLabel);
    enableToggle.addListener(this);
    addAndMakeVisible(enableToggle);
    addAndMakeVisible(adapterLabel);
    discoverButton.addListener(this);
    addAndMakeVisible(discoverButton);
    adapterBox.addListener(this);
    addAndMakeVisible(adapterBox);
    addAndMakeVisible(addressLabel);
    addressEditor.setMultiLine(false);
    // 15 characters fit the longest dotted address. The filter still lets through text such as
    // "1.2.3", so setDestination() has to parse it.
    addressEditor.setInputRestrictions(15, "0123456789.");
    addressEditor.addListener(this);
    addAndMakeVisible(addressEditor);
    update();
}

CArtnetSettings::~CArtnetSettings()
{
    // Callbacks already posted now find a null reference and do nothing. The join is required
    // because the worker uses this page's members and a std::thread must not be destroyed while
    // joinable; the abort flag spares waiting for the full deadline.
    masterReference.clear();
    abortDiscovery = true;
    if (worker.joinable())
        worker.join();
}

void CArtnetSettings::update()
{
    // The list is rebuilt on each call, with IDs again from 1. Changes here are silent, since
    // comboBoxChanged() itself calls update() and a notification would lead back into it.
    adapterBox.clear(juce::dontSendNotification);
    const auto addresses = localAddresses();
    for (int i = 0; i < addresses.size(); ++i)
        adapterBox.addItem(addresses[i], i + 1);

    addressEditor.setText(output.getAddress(), juce::dontSendNotification);
    enableToggle.setToggleState(output.enabled.load(), juce::dontSendNotification);

    statusLabel.setText(CSettingsPageFactory::statusLine(output), juce::dontSendNotification);

    const int index = addresses.indexOf(output.getAdapter());
    if (index >= 0)
        adapterBox.setSelectedId(index + 1, juce::dontSendNotification);
}

void CArtnetSettings::resized()
{
    statusLabel.setBounds(0, 10, 400, 30);
    enableToggle.setBounds(5, 50, 200, 30);
    adapterLabel.setBounds(0, 100, 150, 30);
    adapterBox.setBounds(150, 100, 200, 30);
    addressLabel.setBounds(0, 150, 150, 30);
    addressEditor.setBounds(150, 150, 200, 30);
    discoverButton.setBounds(370, 150, 100, 30);
}

void CArtnetSettings::comboBoxChanged(juce::ComboBox*)
{
    output.setAdapter(adapterBox.getText()); // rebinds at once while the output is on
    CEngine::sharedInstance()->dmxDirty = true;
    update();
}

void CArtnetSettings::buttonClicked(juce::Button* button)
{
    if (button == &enableToggle)
    {
        output.setEnabled(enableToggle.getToggleState());
        update();
        CEngine::sharedInstance()->dmxDirty = true;
    }
    else if (button == &discoverButton)
        discover();
}

void CArtnetSettings::textEditorReturnKeyPressed(juce::TextEditor&)
{
    applyTypedDestination();
}

void CArtnetSettings::textEditorFocusLost(juce::TextEditor&)
{
    applyTypedDestination();
}

void CArtnetSettings::applyTypedDestination()
{
    const auto text = addressEditor.getText().trim();
    // Leaving the field unedited changes nothing. After Return, update() has put the output's
    // address back into the field, so the focus loss that follows finds no difference either.
    if (text != output.getAddress())
        setDestination(text);
}

void CArtnetSettings::setDestination(const juce::String& destination)
{
    output.setAddress(destination); // refuses (and says so in the status) what is no IPv4 address
    uint32_t parsed = 0;
    // Only text that parses is remembered, so a mistyped address never replaces the stored one;
    // the parsed number itself is not needed.
    if (UdpTransport::parseIPv4(destination, parsed))
        CSettings::sharedInstance()->setValue("artnetOutput", destination);
    CEngine::sharedInstance()->dmxDirty = true;
    update();
}

void CArtnetSettings::discover()
{
    if (worker.joinable())
    {
        // A running discovery is left alone. A finished one is joined first, because assigning to
        // a joinable std::thread ends the program.
        if (!discoveryDone.load())
            return;
        worker.join();
    }
    {
        // the output holds a socket only while it is on; the discovery borrows one meanwhile
        const juce::ScopedLock sl(output.getLock());
        if (output.getSocket() == nullptr || !output.ready.load())
            output.bind(output.getAdapter());
    }
    discoverButton.setEnabled(false);
    statusLabel.setText("Status: Discovering...", juce::dontSendNotification);

    // Both flags are reset before the thread starts; a leftover discoveryDone would make
    // isDiscovering() report false during the new run.
    abortDiscovery = false;
    discoveryDone = false;
    juce::WeakReference<CArtnetSettings> page(this);
    const auto target = pollTarget();
    const int deadline = discoveryDeadlineMs();
    // The worker may use this directly because the destructor joins it. The posted callback can
    // run after the page is gone, so it goes through the weak reference instead.
    worker = std::thread([this, page, target, deadline] {
        const auto nodes = CArtPollDiscovery::discover(output, target, deadline, abortDiscovery);
        discoveryDone = true;
        juce::MessageManager::callAsync([page, nodes] {
            if (auto* p = page.get())
                p->discoveryFinished(nodes);
        });
    });
}

void CArtnetSettings::discoveryFinished(const juce::StringArray& nodes)
{
    if (worker.joinable())
        worker.join();
    // Called only after the join, when the worker can no longer be reading from the socket.
    output.closeUnlessEnabled();
    discoverButton.setEnabled(true);
    update();
    if (nodes.isEmpty())
    {
        // Set after update(), which would otherwise overwrite it with the output's own status
        // line.
        statusLabel.setText("Status: no Art-Net node answered", juce::dontSendNotification);
        return;
    }
    juce::PopupMenu menu;
    menu.addSectionHeader("Art-Net nodes");
    // IDs start at 1 because a menu reports 0 when it is dismissed; result 2 therefore picks
    // nodes[1].
    for (int i = 0; i < nodes.size(); ++i)
        menu.addItem(i + 1, nodes[i], true, nodes[i] == output.getAddress());
    // The menu returns at once and its answer comes later, when the page may already be closed, so
    // the callback holds a weak reference and its own copy of the list.
    juce::WeakReference<CArtnetSettings> page(this);
    CUIDialogService::get().showMenuAsync(menu, [page, nodes](int result) {
        if (auto* p = page.get(); p != nullptr && result >= 1 && result <= nodes.size())
            p->setDestination(nodes[result - 1]);
    });
}
