/*
 * Edits the engine's fixture profiles as JSON text. Choosing a list entry leads to
 * comboBoxChanged(), which fills the document and marks that text as unchanged; later edits enable
 * Save, and applyText() turns the text into a new profile that replaces the old one under the same
 * ID. New and imported profiles are built complete, then handed to the engine by addAndShow(),
 * which refills the list and selects the newcomer. The list holds profile IDs, not pointers, so
 * the ID is looked up in the registry again before a profile is shown, replaced or removed.
 */
#include "settings/CProfileSettings.h"

#include "app/CDataEntryDialog.h"
#include "core/CDialogService.h"
#include "core/CEngine.h"
#include "core/CJSONNesting.h"
#include "core/CJSONWriter.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "fixtures/CFixture.h"
#include "fixtures/CProfile.h"
#include "platform/UserFullName.h"
#include "settings/CCodeEditorStyle.h"
#include "views/CGDTFModeChooser.h"

namespace
{
constexpr int kRowHeight = 25;
constexpr int kGap = 10;
constexpr int kSmallButtonWidth = 25;
constexpr int kImportButtonWidth = 70;
constexpr int kWideButtonWidth = 100;
constexpr int kEditorTop = 70;
// This is exactly the room of the three buttons beside the list: three gaps of 10 plus widths of
// 25, 70 and 25 make 150.
constexpr int kListRightMargin = 150;
/** Decimal places of the numbers the editor shows. */
constexpr int kEditorDecimalPlaces = 4;
const char* const kUnableToLoad = "Unable to load this profile.";
}

CProfileSettings::CProfileSettings() : engine(*CEngine::sharedInstance())
{
    profileList.addListener(this);
    addAndMakeVisible(profileList);

    codeDocument.addListener(this);
    codeEditor = std::make_unique<juce::CodeEditorComponent>(codeDocument, &tokeniser);
    CCodeEditorStyle::apply(*codeEditor);
    addAndMakeVisible(*codeEditor);

    captionLabel.setText("Here are all the fixture profiles used in this project (check manual for syntax)",
                         juce::dontSendNotification);
    addAndMakeVisible(captionLabel);

    addButton.setTooltip("Add new fixture profile");
    importButton.setTooltip("Import GDTF fixture profile");
    removeButton.setTooltip("Remove this fixture profile");
    for (auto* button : { &saveButton, &exportButton, &addButton, &importButton, &removeButton })
    {
        button->addListener(this);
        addAndMakeVisible(*button);
    }

    updateList();
    // The asynchronous notification reaches comboBoxChanged() from the message loop, after the
    // constructor has finished, and that call puts the first text into the editor.
    if (profileList.getNumItems() > 0)
        profileList.setSelectedId(profileList.getItemId(0), juce::sendNotificationAsync);
}

CProfileSettings::~CProfileSettings()
{
    // Unhooked first, so that the document can't call back into a page that is being taken apart.
    codeDocument.removeListener(this);
    // The editor goes before the document and the tokeniser it draws from.
    removeAllChildren();
    codeEditor.reset();
}

CGDTFModeChooser* CProfileSettings::getModeChooser() const
{
    // The safe pointer turns null by itself when the chooser is deleted, and the cast then gives
    // null as well.
    return dynamic_cast<CGDTFModeChooser*>(modeChooser.getComponent());
}

void CProfileSettings::updateList()
{
    // Cleared silently, so the editor keeps its text until a caller selects an entry. Profile IDs
    // serve as item IDs and must not be 0, which JUCE takes as "nothing selected".
    profileList.clear(juce::dontSendNotification);
    for (auto* profile : engine.profiles.snapshot())
        profileList.addItem(juce::String(profile->getID()) + " - " + profile->getName(), profile->getID());
}

void CProfileSettings::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    captionLabel.setBounds(0, 0, w, kRowHeight);
    profileList.setBounds(0, 30, w - kListRightMargin, kRowHeight);
    addButton.setBounds(profileList.getRight() + kGap, 30, kSmallButtonWidth, kRowHeight);
    importButton.setBounds(addButton.getRight() + kGap, 30, kImportButtonWidth, kRowHeight);
    removeButton.setBounds(importButton.getRight() + kGap, 30, kSmallButtonWidth, kRowHeight);
    // The editor leaves 40 pixels below it: a gap of 10, the button row of 25 and a margin of 5.
    codeEditor->setBounds(0, kEditorTop, w, h - 110);
    const int buttonsTop = codeEditor->getBottom() + kGap;
    saveButton.setBounds(w - 210, buttonsTop, kWideButtonWidth, kRowHeight);
    exportButton.setBounds(w - kWideButtonWidth, buttonsTop, kWideButtonWidth, kRowHeight);
}

void CProfileSettings::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &profileList || profileList.getSelectedId() < 1)
        return;
    // By ID, not by position: the entry names its profile even if the registry changed meanwhile.
    const auto profile = engine.profiles.find(profileList.getSelectedId());
    if (profile == nullptr)
        return;
    // Replacing the text fires the document callbacks, which enable Save. The save point is
    // therefore set afterwards, and the button is disabled by hand because setting a save point
    // calls no listener.
    codeDocument.replaceAllContent(CJSONWriter::toString(profile->save(), false, kEditorDecimalPlaces));
    // Without this, Undo could bring back the text of the profile shown before, and Save would
    // then write it into this one.
    codeDocument.clearUndoHistory();
    codeDocument.setSavePoint();
    saveButton.setEnabled(false);
    // A new text is read from its start: a scroll kept from the last one can show nothing of it.
    codeEditor->moveCaretToTop(false);
    codeEditor->scrollToLine(0);
    codeEditor->scrollToColumn(0);
}

void CProfileSettings::codeDocumentTextInserted(const juce::String&, int)
{
    // The test compares with the save point, so undoing back to it disables Save again.
    saveButton.setEnabled(codeDocument.hasChangedSinceSavePoint());
}

void CProfileSettings::codeDocumentTextDeleted(int, int)
{
    saveButton.setEnabled(codeDocument.hasChangedSinceSavePoint());
}

void CProfileSettings::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        applyText();
    else if (button == &exportButton)
        exportText();
    else if (button == &addButton)
        addProfile();
    else if (button == &importButton)
        importGDTF();
    else if (button == &removeButton)
        removeProfile();
}

void CProfileSettings::applyText()
{
    // The method is public and can be called without the button, so it can't rely on the button
    // being disabled.
    if (!codeDocument.hasChangedSinceSavePoint())
        return;
    const auto text = codeDocument.getAllContent();
    if (text.isEmpty())
        return;

    // juce::JSON recurses once per level: text nested deeper than any profile is refused unread.
    if (!CJSONNesting::isWithin(text))
    {
        CDialogService::get().showMessage("Error", kUnableToLoad);
        return;
    }
    juce::var parsed;
    const auto result = juce::JSON::parse(text, parsed);
    if (result.failed())
    {
        CDialogService::get().showMessage("JSON parsing error", result.getErrorMessage());
        return;
    }

    const int id = profileList.getSelectedId();
    // The list doesn't follow the registry, so the selected profile may already be gone.
    if (id < 1 || !engine.profiles.contains(id))
        return;

    // The text is read into a profile of its own and only a profile that loaded takes the old one's
    // place: the live profile is never left half-read, and a save running on the project worker
    // keeps reading the old one until it lets go of it.
    auto replacement = std::make_unique<CProfile>();
    const auto loaded = replacement->loadWithResult(parsed);
    if (loaded.failed())
    {
        // The loader's reason goes to the log, while the operator sees only the general message.
        // The text stays in the editor, still marked as changed, so it can be corrected and saved
        // again.
        juce::Logger::writeToLog("Profile " + juce::String(id) + " not changed: " + loaded.getErrorMessage());
        CDialogService::get().showMessage("Error", kUnableToLoad);
        return;
    }
    // Fixtures refer to their profile by number. The replacement must carry the old ID before it
    // is handed over, or it would not take that profile's place.
    replacement->setID(id);
    // Ownership passes with the call, whatever its outcome, so the replacement must not be used or
    // deleted here afterwards.
    if (engine.profiles.replace(replacement.release()) == nullptr)
        return; // removed meanwhile: the newcomer went with the refusal

    // Set only after the exchange has succeeded; the earlier exits leave Save enabled.
    codeDocument.setSavePoint();
    saveButton.setEnabled(false);

    // This comes after the exchange, so the fixtures rebuild their values from the new profile,
    // and before the occupancy update, which depends on the result.
    for (auto* fixture : engine.fixtures.snapshot())
        if (fixture->profileID.load() == id)
            fixture->createValues(); // sets dmxDirty
    // The footprint may have changed, and with it which fixtures overlap.
    engine.updateAddressOccupancy();
    engine.projectModified = true;
}

juce::String CProfileSettings::newProfileText(const juce::String& uuid, const juce::String& model,
                                              const juce::String& author)
{
    // The smallest useful profile: one dimmer on channel 1. The variable values pass through
    // quote(), so a model typed as 12" becomes "12\"" and can't end its string early.
    const juce::StringArray lines {
        "{",
        "  \"cookie\": \"kelvadmx-profile\",",
        "  \"version\": \"3.0\",",
        "  \"id\": " + CJSONWriter::quote(uuid) + ",",
        "  \"brand\": \"generic\",",
        "  \"model\": " + CJSONWriter::quote(model) + ",",
        " \"mode\": \"simple\",",
        " \"author\": " + CJSONWriter::quote(author) + ",",
        "  \"footprint\": 1,",
        "  \"parameters\": [",
        "    {",
        "      \"type\": \"dimmer.dimmer\",",
        "      \"name\": \"dimmer\",",
        "      \"channel\": 1",
        "    }",
        "  ]",
        "}",
    };
    return lines.joinIntoString("\r\n");
}

void CProfileSettings::addAndShow(juce::Component::SafePointer<CProfileSettings> page, CProfile* profile)
{
    auto& engine = *CEngine::sharedInstance();
    // Read before the pointer is handed over, because the profile belongs to the engine afterwards
    // and may not survive a refusal.
    const int id = profile->getID();
    if (!engine.addProfile(profile)) // sets projectModified and announces "profile"
        return;
    if (auto* p = page.getComponent())
        p->showProfile(id);
}

void CProfileSettings::showProfile(int id)
{
    // The list is refilled first, since an ID that has no entry yet can't be selected. The text
    // follows through comboBoxChanged().
    updateList();
    profileList.setSelectedId(id, juce::sendNotificationAsync);
}

void CProfileSettings::addProfile()
{
    juce::Component::SafePointer<CProfileSettings> page(this);
    // The callback may run after the page is gone, so it captures the safe pointer and not the
    // page itself, and calls only static functions.
    CDataEntryDialog::show("Create new fixture profile", "model name", "dimmer", [page](const juce::String& model) {
        juce::var parsed;
        if (juce::JSON::parse(newProfileText(juce::Uuid().toString(), model, UserFullName::get()), parsed).failed())
            return;
        auto profile = std::make_unique<CProfile>();
        if (!profile->load(parsed))
            return;
        // The ID is drawn when the profile is added, not when the dialog opens, so a profile added
        // in between can't claim the same one.
        profile->setID(CEngine::sharedInstance()->nextProfileID());
        addAndShow(page, profile.release());
    });
}

void CProfileSettings::importGDTF()
{
    const auto file = CDialogService::get().chooseFile(TRANS("Choose GDTF File..."),
                                                       CSettings::sharedInstance()->profileFolder(), "*.gdtf", false);
    // An empty File means the choice was cancelled. The extension is tested again, ignoring case,
    // because a file dialog's filter doesn't guarantee what comes back.
    if (file == juce::File() || !file.getFileExtension().equalsIgnoreCase(".gdtf"))
        return;

    const CGDTFInfo info = CProfile::loadGDTFInfo(file);
    if (info.modeNames.isEmpty())
    {
        // No mode to choose from: not a GDTF file the console can read.
        CDialogService::get().showMessage("Error", kUnableToLoad);
        return;
    }

    juce::Component::SafePointer<CProfileSettings> page(this);
    modeChooser = CGDTFModeChooser::show(info, this, [page, file](int modeIndex) {
        // The mode is chosen later, so the file is captured by value and converted only here, with
        // an ID drawn at that moment.
        auto profile = std::make_unique<CProfile>(file, CEngine::sharedInstance()->nextProfileID(), modeIndex);
        // A profile without DMX channels means the conversion gave nothing usable. It is dropped
        // here and never reaches the engine.
        if (profile->footprint <= 0)
        {
            CDialogService::get().showMessage("Error", kUnableToLoad);
            return;
        }
        addAndShow(page, profile.release());
        // The folder is remembered only after a successful conversion, so a cancelled or failed
        // import leaves the old one in place.
        CSettings::sharedInstance()->setValue("profileFolder", file.getParentDirectory().getFullPathName());
    });
}

void CProfileSettings::exportText()
{
    const auto file = CDialogService::get().chooseFile(TRANS("Export Profile"),
                                                       CSettings::sharedInstance()->profileFolder(), "*.json", true);
    if (file == juce::File())
        return;
    // The text comes from the editor and not from the stored profile, so edits that were not saved
    // are exported too, even if they don't parse.
    const auto written = CUtil::replaceFileAtomically(file, codeDocument.getAllContent());
    if (written.failed())
        CDialogService::get().showMessage("Export Profile", written.getErrorMessage());
}

void CProfileSettings::removeProfile()
{
    const int id = profileList.getSelectedId();
    if (id < 1 || !engine.profiles.contains(id))
        return;

    // A patched fixture without its profile would output nothing and could not be repaired.
    const auto users = engine.getFixturesOfProfile(id);
    if (!users.isEmpty())
    {
        CDialogService::get().showMessage(
            "Unable to remove this fixture profile",
            juce::String(users.size()) + (users.size() == 1 ? " fixture uses" : " fixtures use")
                + " this profile. Please remove all fixtures of this type first.");
        return;
    }

    if (!CDialogService::get().confirm("Are you sure to delete this fixture profile?",
                                       "Please make sure all fixtures of this type are removed first."))
        return;
    // Looked up again after the question, and still unused.
    if (!engine.profiles.contains(id) || !engine.getFixturesOfProfile(id).isEmpty())
        return;

    // The registry changes before the message goes out, so listeners find the profile already
    // gone. The page doesn't listen itself and refills its own list afterwards.
    engine.profiles.remove(id);
    engine.projectModified = true;
    engine.sendChangeMessage("profile");
    updateList();
    // The last entry is selected. When no profile is left nothing is selected, and applyText() and
    // removeProfile() then stop at their ID tests.
    if (profileList.getNumItems() > 0)
        profileList.setSelectedId(profileList.getItemId(profileList.getNumItems() - 1), juce::sendNotificationAsync);
}
