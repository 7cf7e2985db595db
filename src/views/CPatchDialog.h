#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CEngine;
class CProfile;

/** The form that patches new fixtures: one fixture or a batch of consecutive fixtures of one
    profile, with ID, name, layer, quantity, universe and address. "Browse" imports a profile (the
    console's JSON format, or a GDTF file with a chooser for its DMX mode) so that it can be patched
    at once. The opener shows it in a modal dialog window; "Patch" closes that window with the first
    ID as its result; Return presses Patch. Every refusal is an "Error" warning through the dialog
    service, acknowledged before the form goes on, and leaves the form open. Message thread only. */
class CPatchDialog : public juce::Component, private juce::ComboBox::Listener, private juce::Button::Listener
{
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;

    CPatchDialog();
    ~CPatchDialog() override;

    /** Refills the type list with the show's profiles and selects the first. */
    void updateTypeCombo();
    /** Asks for a profile file and imports it; leaves the form open. */
    void importProfile();
    /** Checks the form and patches; closes the enclosing dialog window with the first ID unless a
        check refused the form. Returns whether it patched (some fixtures may have been skipped). */
    bool patch();

    /** Return presses Patch. */
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getTypeCombo() { return typeCombo; }
    juce::TextButton& getBrowseButton() { return browseButton; }
    juce::TextButton& getPatchButton() { return patchButton; }
    juce::TextEditor& getIDEditor() { return idEditor; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getLayerEditor() { return layerEditor; }
    juce::TextEditor& getQuantityEditor() { return quantityEditor; }
    juce::TextEditor& getUniverseEditor() { return universeEditor; }
    juce::TextEditor& getAddressEditor() { return addressEditor; }

    /** The GDTF mode chooser while it is open (it is asynchronous), else null. */
    juce::AlertWindow* getModeChooser() const { return modeChooser.getComponent(); }

private:
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;

    /** Adds an imported profile under the next free ID and shows it as the chosen type. */
    void addImportedProfile(std::unique_ptr<CProfile> profile, const juce::File& file);
    /** Opens the GDTF mode chooser for a file; OK converts the chosen mode. */
    void chooseGDTFMode(const juce::File& file);
    static void showError(const juce::String& message);

    CEngine& engine;
    juce::ComboBox typeCombo;
    juce::TextButton browseButton;
    juce::TextButton patchButton;
    juce::TextEditor idEditor, nameEditor, layerEditor, quantityEditor, universeEditor, addressEditor;
    juce::Label typeLabel, idLabel, nameLabel, layerLabel, quantityLabel, universeLabel, addressLabel;
    juce::Component::SafePointer<juce::AlertWindow> modeChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CPatchDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPatchDialog)
};
