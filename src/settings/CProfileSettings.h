#pragma once

#include "output/CJSTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class CEngine;
class CGDTFModeChooser;
class CProfile;

/** The settings page "Profiles": the fixture profiles of the show, the selected one as editable
    JSON, "Save" to apply the edited text to that profile (its fixtures rebuild their values at
    once), "+" for a new profile from the built-in template, "+GDTF" to convert one DMX mode of a
    GDTF file, "Export" to write the editor's text to a file and "-" to remove a profile no fixture
    uses. Every change goes straight into the show and marks the project modified. The page follows
    no engine messages: it is built anew each time its row is chosen. Message thread only. */
class CProfileSettings : public juce::Component,
                         public juce::ComboBox::Listener,
                         public juce::Button::Listener,
                         public juce::CodeDocument::Listener
{
public:
    CProfileSettings();
    ~CProfileSettings() override;

    /** Refills the list with one entry per profile ("<ID> - <name>", item ID = profile ID), in ID
        order; selects nothing. */
    void updateList();

    void paint(juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;
    void codeDocumentTextInserted(const juce::String&, int) override;
    void codeDocumentTextDeleted(int, int) override;

    /** "Save": parses the editor's text and replaces the selected profile with it. Text that is no
        JSON, or that the profile loader refuses, is reported and changes nothing. */
    void applyText();
    /** "+": asks for a model name and adds a profile made from the template. */
    void addProfile();
    /** "+GDTF": asks for a GDTF file, then for its mode, and adds the converted profile. */
    void importGDTF();
    /** "Export": writes exactly the editor's text to a file chosen by the operator, replacing the
        file only once the new content is complete; a failure is reported. */
    void exportText();
    /** "-": removes the selected profile after a confirmation, unless fixtures still use it. */
    void removeProfile();

    /** The new-profile template with its four values filled in (written as JSON strings). */
    static juce::String newProfileText(const juce::String& uuid, const juce::String& model, const juce::String& author);

    juce::ComboBox& getProfileList() { return profileList; }
    juce::CodeEditorComponent& getCodeEditor() { return *codeEditor; }
    juce::CodeDocument& getCodeDocument() { return codeDocument; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getExportButton() { return exportButton; }
    juce::TextButton& getAddButton() { return addButton; }
    juce::TextButton& getImportButton() { return importButton; }
    juce::TextButton& getRemoveButton() { return removeButton; }
    /** The GDTF mode chooser while it is open (it is asynchronous), else null. */
    CGDTFModeChooser* getModeChooser() const;

private:
    /** Adds a profile made by the page and shows it; with the page gone the profile is still added. */
    static void addAndShow(juce::Component::SafePointer<CProfileSettings> page, CProfile* profile);
    void showProfile(int id);

    CEngine& engine;
    juce::ComboBox profileList;
    // The editor refers to the document and the tokeniser: both outlive it.
    juce::CodeDocument codeDocument;
    CJSTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    juce::Label captionLabel;
    juce::TextButton saveButton { "Save" };
    juce::TextButton exportButton { "Export" };
    juce::TextButton addButton { "+" };
    juce::TextButton importButton { "+GDTF" };
    juce::TextButton removeButton { "-" };
    juce::Component::SafePointer<juce::Component> modeChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CProfileSettings)
};
