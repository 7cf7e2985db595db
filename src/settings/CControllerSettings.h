#pragma once

#include "output/CJSTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

class CController;
class CScriptEngine;

/** The settings page "MIDI Controllers": lists the scripted MIDI controllers of the show, shows the
    selected controller's profile (its JavaScript) in a code editor, applies the edited text to the
    controller, creates a controller from the profile template, removes one, exports the editor's
    text to a file and opens the controller's MIDI ports that are not open yet. The playback
    controller is never listed here.

    A controller whose profile did not run (a project saved with a broken profile) is shown with a
    note under the editor, and its text can be applied again as it stands; an apply that fails is
    reported and leaves the controller's previous profile in place.

    Message thread only. */
class CControllerSettings : public juce::Component,
                            public juce::ComboBox::Listener,
                            public juce::Button::Listener,
                            public juce::CodeDocument::Listener
{
public:
    CControllerSettings();
    /** Deletes the children first: the editor refers to the tokeniser and the document. */
    ~CControllerSettings() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;
    void codeDocumentTextInserted(const juce::String& newText, int insertIndex) override;
    void codeDocumentTextDeleted(int startIndex, int endIndex) override;

    /** Lists the script engine's controllers anew, selecting none. */
    void updateList();

    juce::ComboBox& getControllerList() { return controllerList; }
    juce::CodeEditorComponent& getCodeEditor() { return *codeEditor; }
    juce::CodeDocument& getCodeDocument() { return codeDocument; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getExportButton() { return exportButton; }
    juce::TextButton& getAddButton() { return addButton; }
    juce::TextButton& getRemoveButton() { return removeButton; }
    juce::TextButton& getRefreshButton() { return refreshButton; }
    juce::Label& getCaptionLabel() { return captionLabel; }
    /** Says when the shown profile is not the one the controller runs. */
    juce::Label& getStatusLabel() { return statusLabel; }

    static const char* const kCaption;
    static const char* const kNotLoadedText;

private:
    /** Runs f on the controller of the selected entry, holding the controller list's lock, so a
        project load on the worker cannot delete it meanwhile. False, without calling f, when no
        entry is selected or the list changed behind the page (the entry names another controller). */
    bool withSelectedController(const std::function<void(CController&)>& f);
    /** Puts a controller's text in the editor as its new save point. */
    void showScript(const juce::String& text, bool profileLoaded);
    void updateSaveButton();
    void selectLastEntry();

    void applyScript();
    void addController();
    void removeController();
    void refreshMIDI();
    void exportScript();

    CScriptEngine& scriptEngine;
    // Declared before the editor, which refers to both and so goes first.
    juce::CodeDocument codeDocument;
    std::unique_ptr<CJSTokeniser> tokeniser;

    juce::ComboBox controllerList;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    juce::TextButton saveButton { "Save" };
    juce::TextButton exportButton { "Export" };
    juce::TextButton addButton { "+" };
    juce::TextButton removeButton { "-" };
    juce::TextButton refreshButton { "Refresh MIDI" };
    juce::Label captionLabel;
    juce::Label statusLabel;
    // Whether the controller shown has ever run its profile; a profile that never ran may be
    // applied again unchanged.
    bool shownProfileLoaded = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CControllerSettings)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CControllerSettings)
};
