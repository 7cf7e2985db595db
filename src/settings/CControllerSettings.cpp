/*
 * Edits the profiles of scripted MIDI controllers, with a combo box of names beside one shared
 * text document. The box holds no controllers: withSelectedController() turns the selected entry
 * into a live one under the script engine's lock, and loading, saving, removing and exporting
 * start from it. The document's save point and shownProfileLoaded together decide whether Save is
 * enabled. Selecting a controller sets both in showScript(), and a successful save sets both in
 * applyScript().
 */
#include "settings/CControllerSettings.h"

#include "app/CDataEntryDialog.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "output/CController.h"
#include "output/CScriptEngine.h"
#include "settings/CCodeEditorStyle.h"

const char* const CControllerSettings::kCaption
    = "Add MIDI controller profile here by writing javascript MIDI rules (check manual for syntax)";
const char* const CControllerSettings::kNotLoadedText = "This profile did not load: correct it and press Save.";

namespace
{
const char* const kParsingErrorTitle = "Javascript parsing error";
const char* const kNotAppliedText = "Not applied: correct the error and press Save again.";
}

CControllerSettings::CControllerSettings()
    : scriptEngine(*CScriptEngine::sharedInstance()),
      tokeniser(std::make_unique<CJSTokeniser>())
{
    controllerList.addListener(this);
    addAndMakeVisible(controllerList);

    codeDocument.addListener(this);
    codeEditor = std::make_unique<juce::CodeEditorComponent>(codeDocument, tokeniser.get());
    CCodeEditorStyle::apply(*codeEditor);
    addAndMakeVisible(*codeEditor);

    captionLabel.setText(kCaption, juce::dontSendNotification);
    addAndMakeVisible(captionLabel);
    for (auto* button : { &saveButton, &exportButton, &addButton, &removeButton, &refreshButton })
    {
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    statusLabel.setColour(juce::Label::textColourId, juce::Colours::orange);
    addAndMakeVisible(statusLabel);

    updateList();
    // Loads the first controller shortly after the page is shown.
    if (controllerList.getNumItems() > 0)
        controllerList.setSelectedId(controllerList.getItemId(0), juce::sendNotificationAsync);
}

CControllerSettings::~CControllerSettings()
{
    codeDocument.removeListener(this);
    removeAllChildren();
    codeEditor.reset();
}

void CControllerSettings::resized()
{
    const int w = getWidth(), h = getHeight();
    // With a height of 400 the editor spans 70 to 360 and the bottom row 370 to 395. The three
    // buttons take the right 320 pixels, and the status line gets what is left, less a gap of 10.
    captionLabel.setBounds(0, 0, w, 25);
    controllerList.setBounds(0, 30, w - 80, 25);
    addButton.setBounds(controllerList.getRight() + 10, 30, 25, 25);
    removeButton.setBounds(addButton.getRight() + 10, 30, 25, 25);
    codeEditor->setBounds(0, 70, w, h - 110);
    const int row = codeEditor->getBottom() + 10;
    statusLabel.setBounds(0, row, juce::jmax(0, w - 330), 25);
    saveButton.setBounds(w - 320, row, 100, 25);
    exportButton.setBounds(w - 210, row, 100, 25);
    refreshButton.setBounds(w - 100, row, 100, 25);
}

void CControllerSettings::updateList()
{
    // Notified asynchronously, so comboBoxChanged() runs after the list is filled again and reads
    // the selection that stands by then. A selectLastEntry() straight afterwards is therefore
    // covered by the same call.
    controllerList.clear(juce::sendNotificationAsync);
    const auto names = scriptEngine.getControllerNames();
    // IDs start at 1 because a ComboBox uses 0 for no selection. The entry's index stays the
    // controller's index in the engine, which withSelectedController() relies on.
    for (int i = 0; i < names.size(); ++i)
        controllerList.addItem(names[i], i + 1);
}

bool CControllerSettings::withSelectedController(const std::function<void(CController&)>& f)
{
    const int index = controllerList.getSelectedItemIndex();
    if (index < 0)
        return false;
    const juce::ScopedLock sl(scriptEngine.getControllerLock());
    auto* controller = scriptEngine.getController(index);
    // The index alone is not enough: if the box shows A, B, C and A has gone from the engine,
    // index 1 means B here but C there. The differing name then stops f from running on the wrong
    // controller.
    if (controller == nullptr || controller->getName() != controllerList.getItemText(index))
        return false;
    // f runs with the lock held, so it should be brief; applyScript() only stores its result here
    // and shows the message after the lock is released.
    f(*controller);
    return true;
}

void CControllerSettings::comboBoxChanged(juce::ComboBox*)
{
    juce::String text;
    bool loaded = true;
    if (withSelectedController([&](CController& c) {
            text = c.getScriptText();
            // An empty profile text marks a controller that has not run any profile; its script
            // text can still be shown.
            loaded = c.getProfileText().isNotEmpty();
        }))
        showScript(text, loaded);
}

void CControllerSettings::showScript(const juce::String& text, bool profileLoaded)
{
    shownProfileLoaded = profileLoaded;
    // This calls the document's listeners, which may enable Save for a moment; the save point set
    // below and the last call to updateSaveButton() put that right.
    codeDocument.replaceAllContent(text);
    // Without this, Undo could bring the previously shown controller's text into this one.
    codeDocument.clearUndoHistory();
    codeDocument.setSavePoint();
    statusLabel.setText(profileLoaded ? juce::String() : juce::String(kNotLoadedText), juce::dontSendNotification);
    updateSaveButton();
}

void CControllerSettings::updateSaveButton()
{
    // Undoing back to the save point disables Save again, unless the profile has not loaded.
    saveButton.setEnabled(codeDocument.hasChangedSinceSavePoint() || !shownProfileLoaded);
}

void CControllerSettings::codeDocumentTextInserted(const juce::String&, int)
{
    updateSaveButton();
}

void CControllerSettings::codeDocumentTextDeleted(int, int)
{
    updateSaveButton();
}

void CControllerSettings::selectLastEntry()
{
    const int count = controllerList.getNumItems();
    if (count > 0)
        controllerList.setSelectedId(controllerList.getItemId(count - 1), juce::sendNotificationAsync);
}

void CControllerSettings::buttonClicked(juce::Button* button)
{
    if (button == &addButton)
        addController();
    else if (button == &saveButton)
        applyScript();
    else if (button == &removeButton)
        removeController();
    else if (button == &refreshButton)
        refreshMIDI();
    else if (button == &exportButton)
        exportScript();
}

void CControllerSettings::applyScript()
{
    const auto text = codeDocument.getAllContent();
    if (text.isEmpty())
        return;
    // Tells a script that was tried from one that was not: with no usable selection or nothing to
    // apply, result is still ok and must not be taken for a success.
    bool ran = false;
    auto result = juce::Result::ok();
    withSelectedController([&](CController& c) {
        // An unchanged text is applied only when the controller never ran it.
        if (!codeDocument.hasChangedSinceSavePoint() && c.getProfileText().isNotEmpty())
            return;
        ran = true;
        result = c.loadScript(text);
    });
    if (!ran)
        return;
    // On failure the save point stays where it was, so the edited text is kept and Save stays
    // enabled.
    if (result.failed())
    {
        // For a profile that has not loaded, the note from showScript() is still true and stays.
        if (shownProfileLoaded)
            statusLabel.setText(kNotAppliedText, juce::dontSendNotification);
        CUIDialogService::get().showMessage(kParsingErrorTitle, result.getErrorMessage());
        return;
    }
    shownProfileLoaded = true;
    statusLabel.setText({}, juce::dontSendNotification);
    // Has to come before updateSaveButton(), which would otherwise still find the text changed and
    // leave Save enabled.
    codeDocument.setSavePoint();
    updateSaveButton();
    // The profile is saved with the project.
    CEngine::sharedInstance()->projectModified = true;
}

void CControllerSettings::addController()
{
    // The name arrives in a callback, by which time the page may have been deleted.
    juce::WeakReference<CControllerSettings> page(this);
    CDataEntryDialog::show("Create new controller profile", "name", "controller", [page](const juce::String& name) {
        // The controller is added even when the page has gone meanwhile.
        if (auto* scripts = CScriptEngine::getInstanceWithoutCreating())
            scripts->addController(name, CController::getProfileTemplate());
        if (auto* self = page.get())
        {
            self->updateList();
            self->selectLastEntry();
        }
    });
}

void CControllerSettings::removeController()
{
    // The name is copied out, because the removal happens after the lock is released and the
    // controller must not be touched by then.
    juce::String name;
    if (!withSelectedController([&name](CController& c) { name = c.getName(); }))
        return;
    // Deleting the controller stops its MIDI input before anything else goes.
    scriptEngine.removeController(name);
    CEngine::sharedInstance()->projectModified = true;
    updateList();
    selectLastEntry();
}

void CControllerSettings::refreshMIDI()
{
    withSelectedController([](CController& c) { c.openMIDIDevicesIfNeeded(); });
}

void CControllerSettings::exportScript()
{
    // The empty function only tests that a live controller is selected. What gets exported is the
    // editor's text, with edits not yet saved.
    if (!withSelectedController([](CController&) {}))
        return;
    const auto file = CUIDialogService::get().chooseFile(TRANS("Export Javascript"),
                                                         CSettings::sharedInstance()->profileFolder(), "*.js", true);
    // A default File means that no file was chosen.
    if (file == juce::File())
        return;
    // Written beside the target and renamed over it, so a failed export leaves an earlier file whole.
    const auto result = CUtil::replaceFileAtomically(file, codeDocument.getAllContent());
    if (result.failed())
        CUIDialogService::get().showMessage(TRANS("Export Javascript"), result.getErrorMessage());
}
