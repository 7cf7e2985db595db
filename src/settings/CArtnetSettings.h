#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

class CArtNetInterface;

/** The settings page "Artnet": switches the Art-Net output on and off, picks the local adapter
    its socket binds to and the destination of the ArtDmx packets, shows its status, and discovers
    nodes with an ArtPoll (on a worker thread), listing those that replied for the operator to
    choose from. The destination is a dotted IPv4 address, taken when the operator presses Return
    or leaves the field; it is also remembered for the next start ("artnetOutput"). Message thread
    only. */
class CArtnetSettings : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    CArtnetSettings();
    ~CArtnetSettings() override;

    /** Refreshes every control from the output. */
    void update();

    void paint(juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    /** Makes `destination` the output's destination (and the remembered one). */
    void setDestination(const juce::String& destination);

    /** Where the ArtPoll goes (the limited broadcast; tests in an isolated namespace change it)
        and how long the discovery listens. */
    static juce::String& pollTarget();
    static int& discoveryDeadlineMs();

    bool isDiscovering() const { return worker.joinable() && !discoveryDone.load(); }

    juce::ToggleButton& getEnableToggle() { return enableToggle; }
    juce::ComboBox& getAdapterBox() { return adapterBox; }
    juce::TextEditor& getAddressEditor() { return addressEditor; }
    juce::TextButton& getDiscoverButton() { return discoverButton; }
    juce::Label& getStatusLabel() { return statusLabel; }

    /** The machine's IPv4 addresses, each once, loopback included. */
    static juce::StringArray localAddresses();

private:
    void discover();
    void discoveryFinished(const juce::StringArray& nodes);
    void applyTypedDestination();

    CArtNetInterface& output;
    juce::Label statusLabel { {}, "Status:" };
    juce::ToggleButton enableToggle { "Enable ArtNet Output" };
    juce::Label adapterLabel { {}, "Network Adapter:" };
    juce::TextButton discoverButton { "Discover" };
    juce::ComboBox adapterBox;
    juce::Label addressLabel { {}, "IP Address:" };
    juce::TextEditor addressEditor;

    std::thread worker;
    std::atomic<bool> abortDiscovery { false };
    std::atomic<bool> discoveryDone { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE(CArtnetSettings)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CArtnetSettings)
};
