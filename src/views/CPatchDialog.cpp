/*
 * Reads a profile, a first ID, a quantity, a universe and an address from a form and creates the
 * matching batch of fixtures in the engine. The combo box uses profile IDs as its item IDs; a JSON
 * import goes straight to addImportedProfile(), a GDTF import first passes through a mode chooser
 * that answers later. An added profile ends up selected, and the combo box's change callback
 * copies its model into the name field. patch() checks the fields before it creates anything,
 * while ID clashes are found during the loop and skip only the entry concerned.
 */
#include "views/CPatchDialog.h"

#include "app/CLookAndFeel.h"
#include "core/CDialogService.h"
#include "core/CEngine.h"
#include "core/CSettings.h"
#include "fixtures/CFixture.h"
#include "fixtures/CProfile.h"
#include "views/CGDTFModeChooser.h"

namespace
{
const juce::Colour kBackgroundColour { CLookAndFeel::kWindowBackground };
constexpr int kLabelX = 20;
constexpr int kLabelWidth = 80;
constexpr int kRowHeight = 25;
constexpr int kFieldX = 100;
constexpr int kMaxUniverse = 16;
constexpr int kMaxAddress = 512;
const juce::String kDigits { "0123456789" };

/** The number typed into a field; an empty field reads as 0. */
int fieldValue(const juce::TextEditor& editor)
{
    return editor.getText().getIntValue();
}
} // namespace

CPatchDialog::CPatchDialog() : engine(*CEngine::sharedInstance())
{
    const juce::Font labelFont = juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular");
    auto setUpLabel = [this, &labelFont](juce::Label& label, const juce::String& text) {
        label.setText(text, juce::dontSendNotification);
        label.setFont(labelFont);
        label.setJustificationType(juce::Justification::centredLeft);
        label.setEditable(false, false, false);
        addAndMakeVisible(label);
    };
    auto setUpEditor = [this](juce::TextEditor& editor, int focusOrder) {
        editor.setMultiLine(false);
        editor.setReadOnly(false);
        editor.setScrollbarsShown(true);
        editor.setCaretVisible(true);
        editor.setPopupMenuEnabled(true);
        editor.setExplicitFocusOrder(focusOrder);
        addAndMakeVisible(editor);
    };

    typeCombo.setEditableText(false);
    typeCombo.setTextWhenNoChoicesAvailable(TRANS("(no choices)"));
    typeCombo.setTextWhenNothingSelected({});
    addAndMakeVisible(typeCombo);
    setUpLabel(typeLabel, TRANS("Type:"));

    browseButton.setButtonText(TRANS("Browse"));
    addAndMakeVisible(browseButton);

    setUpEditor(idEditor, 1);
    setUpLabel(idLabel, TRANS("ID:") + "\n");
    setUpEditor(quantityEditor, 2);
    quantityEditor.setText(TRANS("1"), false);
    setUpLabel(quantityLabel, TRANS("Quantity:"));
    setUpEditor(universeEditor, 3);
    universeEditor.setText(TRANS("1"), false);
    setUpLabel(universeLabel, TRANS("Universe:"));
    setUpEditor(addressEditor, 4);
    addressEditor.setText(TRANS("1"), false);
    setUpLabel(addressLabel, TRANS("Address:"));

    patchButton.setButtonText(TRANS("Patch"));
    addAndMakeVisible(patchButton);

    setUpEditor(nameEditor, 1);
    setUpLabel(nameLabel, TRANS("Name:"));
    setUpEditor(layerEditor, 1);
    setUpLabel(layerLabel, TRANS("Layer:"));

    typeCombo.addListener(this);
    browseButton.addListener(this);
    patchButton.addListener(this);

    // Digits only, so no minus sign can be typed. The lengths allow IDs up to 999999 and three
    // digits for quantity and address; an address such as 600 is left for patch() to refuse.
    idEditor.setInputRestrictions(6, kDigits);
    layerEditor.setInputRestrictions(256);
    quantityEditor.setInputRestrictions(3, kDigits);
    // Only universes 1 to 8 can be typed here; the patch table reaches the others.
    universeEditor.setInputRestrictions(1, "12345678");
    addressEditor.setInputRestrictions(3, kDigits);

    const auto fixtureIDs = engine.fixtures.getIDs();
    // Suggests the ID after the last one in the engine's list: 12 gives 13, and an empty show
    // gives 1.
    idEditor.setText(juce::String(fixtureIDs.isEmpty() ? 1 : fixtureIDs.getLast() + 1), false);

    // The change message is asynchronous, so comboBoxChanged() fills the name field for the first
    // profile only after the constructor has finished.
    updateTypeCombo();
    setSize(kWidth, kHeight);
    // Return patches (keyPressed): the text fields pass Return and Escape on to the form and its
    // window. A button shortcut would never see Return typed into a field.
    for (auto* editor : { &idEditor, &nameEditor, &layerEditor, &quantityEditor, &universeEditor, &addressEditor })
        editor->setEscapeAndReturnKeysConsumed(false);
}

CPatchDialog::~CPatchDialog()
{
    // A mode chooser may still be open when the form goes. It is ended here so that it does not
    // stay up for a form that no longer exists.
    if (auto* chooser = modeChooser.getComponent())
        chooser->exitModalState(0);
    typeCombo.removeListener(this);
    browseButton.removeListener(this);
    patchButton.removeListener(this);
}

void CPatchDialog::updateTypeCombo()
{
    typeCombo.clear(juce::sendNotificationAsync);
    for (auto* profile : engine.profiles.snapshot()) // held while they are listed
        typeCombo.addItem(profile->getName(), profile->getID());
    // With no profiles the selected ID stays 0, which patch() refuses as an invalid profile.
    if (typeCombo.getNumItems() > 0)
        typeCombo.setSelectedItemIndex(0, juce::sendNotificationAsync);
}

void CPatchDialog::comboBoxChanged(juce::ComboBox* box)
{
    // A cleared or empty list has the selected ID 0, and the name is then left as it is.
    if (box != &typeCombo || typeCombo.getSelectedId() <= 0)
        return;
    // The model replaces whatever the name field holds, a typed name included. The profile may
    // have gone since it was listed, hence the test.
    if (const auto profile = engine.profiles.find(typeCombo.getSelectedId()))
        nameEditor.setText(profile->model, true);
}

void CPatchDialog::buttonClicked(juce::Button* button)
{
    if (button == &browseButton)
        importProfile();
    else if (button == &patchButton)
        patch();
}

void CPatchDialog::showError(const juce::String& message)
{
    // Acknowledged before anything goes on: a batch's messages come one at a time, over the form.
    CDialogService::get().showWarning("Error", message);
}

void CPatchDialog::importProfile()
{
    const auto file = CDialogService::get().chooseFile(TRANS("Choose Profile..."),
                                                       CSettings::sharedInstance()->profileFolder(),
                                                       "*.json;*.gdtf", false);
    if (file == juce::File())
        return;

    // A GDTF profile needs a mode before it can be built, so it takes the longer way through the
    // chooser. Any other extension is loaded directly.
    if (file.getFileExtension().equalsIgnoreCase(".gdtf"))
    {
        chooseGDTFMode(file);
        return;
    }

    // The file's own "id" is never used: the profile takes the next free ID. loadFromFile bounds the
    // file's size and leaves the profile empty when the file is unreadable or refused.
    auto profile = std::make_unique<CProfile>();
    profile->loadFromFile(file);
    profile->setID(engine.nextProfileID());
    addImportedProfile(std::move(profile), file);
}

void CPatchDialog::chooseGDTFMode(const juce::File& file)
{
    const CGDTFInfo info = CProfile::loadGDTFInfo(file);
    if (info.modeNames.isEmpty())
    {
        // Nothing to choose from: not a GDTF file the console can read.
        showError("Unable to load this profile.");
        return;
    }

    // The choice arrives after this method has returned, and does nothing if the form has gone by
    // then. The profile ID is taken only at that point, so imports made in the meantime are
    // accounted for.
    juce::WeakReference<CPatchDialog> self(this);
    modeChooser = CGDTFModeChooser::show(info, this, [self, file](int modeIndex) {
        if (auto* dialog = self.get())
            dialog->addImportedProfile(std::make_unique<CProfile>(file, dialog->engine.nextProfileID(), modeIndex), file);
    });
}

void CPatchDialog::addImportedProfile(std::unique_ptr<CProfile> profile, const juce::File& file)
{
    // Both import ways meet in this test: a profile that occupies no addresses is refused,
    // whatever its file type.
    if (profile == nullptr || profile->footprint <= 0)
    {
        showError("Unable to load this profile.");
        return;
    }
    // The ID is read first because release() leaves the pointer null.
    const int id = profile->getID();
    if (!engine.addProfile(profile.release()))
        return;
    // The rebuild selects the first profile and the next line moves on to the new one. Both
    // messages are asynchronous, so comboBoxChanged() reads the final selection.
    updateTypeCombo();
    typeCombo.setSelectedId(id, juce::sendNotificationAsync);
    // Stored only after the profile was added, so a failed import leaves the remembered folder as
    // it was.
    CSettings::sharedInstance()->setValue("profileFolder", file.getParentDirectory().getFullPathName());
}

bool CPatchDialog::patch()
{
    const int profileID = typeCombo.getSelectedId();
    // Held for the whole patch: an open on the project worker may empty the show meanwhile.
    const auto profile = profileID >= 1 ? engine.profiles.find(profileID) : nullptr;
    if (profile == nullptr)
    {
        showError("Invalid profile.");
        return false;
    }

    const int address = fieldValue(addressEditor);
    const int universe = fieldValue(universeEditor);
    const int quantity = fieldValue(quantityEditor);
    const int firstID = fieldValue(idEditor);
    // An empty Universe or Address field reads as 0, which no fixture can be patched to.
    if (address < 1 || address > kMaxAddress || universe < 1 || universe > kMaxUniverse || quantity < 1 || firstID < 1)
    {
        showError("Invalid information.");
        return false;
    }

    const int footprint = profile->footprint;
    // The last address used is address + footprint * quantity - 1. With a footprint of 20 and two
    // fixtures, address 473 ends at 512 and fits, while 474 ends at 513 and is refused. The 64-bit
    // arithmetic keeps a large product from overflowing.
    if ((juce::int64) address + (juce::int64) footprint * quantity - 1 > kMaxAddress)
    {
        showError("Not enough address space.");
        return false;
    }

    const int cells = juce::jmax(0, profile->cells);
    const juce::String name = nameEditor.getText();
    const juce::String layer = layerEditor.getText();
    // The batch is built apart from the show and registered in one step: the render never waits
    // for it, and the views rebuild once.
    juce::Array<CFixture*> batch;
    for (int i = 0; i < quantity; ++i)
    {
        // A multi-cell fixture's cells take the IDs right after it, so the next fixture of the
        // batch starts after them.
        const juce::int64 wideID = (juce::int64) firstID + (juce::int64) i * (1 + cells);
        // The limit leaves room for the cells, as id + cells has to fit in an int too. Later IDs
        // would only be larger, so the loop ends.
        if (wideID > std::numeric_limits<int>::max() - cells)
            break;
        const int id = (int) wideID;
        // A taken ID skips the fixture together with its cells. The index still moves on, so later
        // fixtures keep the IDs, addresses and name numbers they would have had.
        if (engine.fixtures.contains(id))
        {
            showError("Fixture ID " + juce::String(id) + " is already taken");
            continue;
        }
        // Fixtures follow each other without gaps: from address 1 with a footprint of 20, the
        // third starts at 41. The checks above keep address and universe small enough for the
        // narrowing casts.
        const auto fixtureAddress = (uint16_t) (address + footprint * i);
        auto* fixture = new CFixture(id, profileID, (uint8_t) universe, fixtureAddress, -1);
        // A single fixture keeps the name as typed. A batch is numbered from 1, so "Spot" gives
        // "Spot 1" and "Spot 2", and the cells of the first become "Spot 1.1", "Spot 1.2" and so
        // on.
        const juce::String fixtureName = quantity == 1 ? name : name + " " + juce::String(i + 1);
        fixture->setName(fixtureName);
        fixture->layer = layer;
        batch.add(fixture);

        for (int k = 0; k < cells; ++k)
        {
            const int subID = id + 1 + k;
            // Only this cell is left out; its fixture and the other cells keep their IDs.
            if (engine.fixtures.contains(subID))
            {
                showError("Sub fixture ID " + juce::String(subID) + " is already taken");
                continue;
            }
            // A cell has the universe and address of its fixture and differs in the last argument:
            // its index from 0, where the fixture itself passes -1.
            auto* cell = new CFixture(subID, profileID, (uint8_t) universe, fixtureAddress, k);
            cell->setName(fixtureName + "." + juce::String(k + 1));
            cell->layer = layer;
            batch.add(cell);
        }
    }
    // No path leaves the method between the first new and this call, so every fixture created is
    // handed over.
    engine.addFixtures(batch);

    // The window's modal result is the first ID entered, which the check above keeps at 1 or more,
    // so it differs from 0. Outside a DialogWindow the form simply stays open.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(firstID);
    return true;
}

bool CPatchDialog::keyPressed(const juce::KeyPress& key)
{
    // The comparison includes the modifier keys, so Shift+Return does not match. Escape returns
    // false as well and goes on to the window.
    if (key != juce::KeyPress(juce::KeyPress::returnKey))
        return false;
    // The click is posted, so patch() and its messages run after this key press has been handled
    // and not inside it.
    patchButton.triggerClick();
    return true;
}

void CPatchDialog::paint(juce::Graphics& g)
{
    g.fillAll(kBackgroundColour);
}

void CPatchDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    // Half the width of the type combo box: at a width of 520 the combo box is 300 wide and the
    // fields below it are 150.
    const int half = juce::roundToInt((w - 220) / 2.0);
    typeLabel.setBounds(kLabelX, 20, kLabelWidth, kRowHeight);
    typeCombo.setBounds(kFieldX, 20, w - 220, kRowHeight);
    browseButton.setBounds(w - 105, 20, 79, kRowHeight);
    idLabel.setBounds(kLabelX, 60, kLabelWidth, kRowHeight);
    idEditor.setBounds(kFieldX, 60, half, 28);
    nameLabel.setBounds(kLabelX, 99, kLabelWidth, kRowHeight);
    nameEditor.setBounds(kFieldX, 99, half, kRowHeight);
    layerLabel.setBounds(kLabelX, 136, kLabelWidth, kRowHeight);
    layerEditor.setBounds(kFieldX, 135, half, kRowHeight);
    quantityLabel.setBounds(kLabelX, 171, kLabelWidth, kRowHeight);
    quantityEditor.setBounds(kFieldX, 171, half, kRowHeight);
    universeLabel.setBounds(kLabelX, 211, kLabelWidth, kRowHeight);
    universeEditor.setBounds(kFieldX, 211, half, kRowHeight);
    addressLabel.setBounds(kLabelX, 251, kLabelWidth, kRowHeight);
    addressEditor.setBounds(kFieldX, 251, half, kRowHeight);
    patchButton.setBounds(w - 170, h - 45, 150, kRowHeight);
}
