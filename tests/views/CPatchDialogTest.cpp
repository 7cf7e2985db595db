/*
 * Opens the patch dialog in a modal window, fills and presses it as an operator would, and checks
 * the fixtures and profiles that end up in the engine. open() builds the dialog and its window and
 * pumps until they have settled; fill() and pressPatch() then work on the open form, and TearDown
 * closes what is left. Messages and file choices go through a scripted dialog service, with files
 * queued before the click that asks for them. When a patch succeeds, the window closes with the
 * first patched ID, which the tests read from result.
 */
#include "core/CSettings.h"
#include "views/CPatchDialog.h"
#include "views/ViewTestShow.h"

namespace
{
const char* const kOneChannel = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})";
} // namespace

class CPatchDialogTest : public ViewTest
{
protected:
    /** The dialog in a modal dialog window as the patch table opens it; the window's result is
        caught when it closes. */
    void open()
    {
        dialog = std::make_unique<CPatchDialog>();
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Patch";
        options.dialogBackgroundColour = juce::Colour(CLookAndFeel::kWindowBackground);
        // The test keeps the dialog itself, so the window must not delete it. TearDown therefore
        // destroys the window before the dialog.
        options.content.setNonOwned(dialog.get());
        options.resizable = false;
        options.escapeKeyTriggersCloseButton = true;
        window.reset(options.create());
        // The last argument keeps the window from deleting itself when dismissed, since the
        // unique_ptr owns it. The callback writes into this object, which must still exist when it
        // runs.
        window->enterModalState(true, juce::ModalCallbackFunction::create([this](int r) { result = r; }), false);
        pumpUntil([&] { return window->isShowing(); });
        pump(20); // the type list's asynchronous selection
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            window->exitModalState(0);
            window.reset();
        }
        dialog.reset();
        // The modal callback is delivered through the message loop and writes to result, so the
        // loop runs again while this object still exists.
        pump(20);
        ViewTest::TearDown();
    }

    /** Fills the fields as the operator types them. */
    void fill(const juce::String& id, const juce::String& quantity, const juce::String& universe,
              const juce::String& address)
    {
        for (auto [editor, text] : { std::pair<juce::TextEditor*, juce::String> { &dialog->getIDEditor(), id },
                                     { &dialog->getQuantityEditor(), quantity },
                                     { &dialog->getUniverseEditor(), universe },
                                     { &dialog->getAddressEditor(), address } })
        {
            editor->clear();
            // Text inserted at the caret passes the field's input filter, as typing does, while
            // setText would go around it. An empty text leaves the cleared field blank, which the
            // refusal cases need.
            editor->insertTextAtCaret(text);
        }
    }

    /** Presses Patch and gives the window time to close. */
    void pressPatch()
    {
        uievents::click(dialog->getPatchButton());
        pump(20);
    }

    juce::StringArray messages() const { return dialogs.messages(); }

    // Null when no fixture has the ID, which the tests use to show that nothing was patched.
    CFixture* fixture(int id) { return engine.fixtures.get(id).get(); }

    std::unique_ptr<CPatchDialog> dialog;
    std::unique_ptr<juce::DialogWindow> window;
    // -1 means that the window has not closed: the form refuses ID 0, and TearDown closes with 0.
    int result = -1;
};

TEST_F(CPatchDialogTest, AnEmptyShowOffersNoTypeAndRefusesToPatch)
{
    open();
    EXPECT_EQ(dialog->getTypeCombo().getNumItems(), 0);
    EXPECT_EQ(dialog->getTypeCombo().getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ(dialog->getIDEditor().getText(), "1");
    pressPatch();
    EXPECT_EQ(messages(), juce::StringArray({ "Error: Invalid profile." }));
    EXPECT_EQ(engine.fixtures.size(), 0);
    EXPECT_EQ(result, -1); // still open
}

TEST_F(CPatchDialogTest, FieldsStartFromTheShowAndRefuseWhatCannotBePatched)
{
    addProfile(4, 1, kOneChannel);
    addProfile(7, 1, R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})");
    // ID 41 makes the form offer 42, the next one up, and not the lowest free ID.
    patch(41, 4, 2, 1);
    open();
    EXPECT_EQ(dialog->getIDEditor().getText(), "42");
    EXPECT_EQ(dialog->getTypeCombo().getNumItems(), 2);
    EXPECT_EQ(dialog->getTypeCombo().getSelectedId(), 4);
    EXPECT_EQ(dialog->getNameEditor().getText(), "M"); // the profile's model
    writeSnapshot(*window, "patch-dialog");

    // The Universe field takes one of 1 to 8 and nothing else.
    auto& universe = dialog->getUniverseEditor();
    universe.clear();
    universe.insertTextAtCaret("0");
    universe.insertTextAtCaret("9");
    EXPECT_EQ(universe.getText(), "");
    // The field holds a single digit, so the 3 is dropped although it is within the range.
    universe.insertTextAtCaret("23");
    EXPECT_EQ(universe.getText(), "2");

    struct Refusal { const char* name; const char* id; const char* quantity; const char* universe; const char* address; const char* message; };
    // Each case is wrong in one respect and valid in the rest. In the last, the first fixture
    // would fit at 512 but the second would start at 513, and the whole batch is refused: the show
    // still has its one fixture.
    const Refusal refusals[] = {
        { "empty address", "50", "1", "1", "", "Error: Invalid information." },
        { "address 0", "50", "1", "1", "0", "Error: Invalid information." },
        { "empty universe", "50", "1", "", "1", "Error: Invalid information." },
        { "address above 512", "50", "1", "1", "513", "Error: Invalid information." },
        { "quantity 0", "50", "0", "1", "1", "Error: Invalid information." },
        { "ID 0", "0", "1", "1", "1", "Error: Invalid information." },
        { "past channel 512", "50", "2", "1", "512", "Error: Not enough address space." },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.name);
        // The service keeps what it was asked, so the list is emptied to let each case see only
        // its own message. The form stays open after a refusal, and one dialog serves all the
        // cases.
        dialogs.asked.clear();
        fill(r.id, r.quantity, r.universe, r.address);
        pressPatch();
        EXPECT_EQ(messages(), juce::StringArray(r.message));
        EXPECT_EQ(engine.fixtures.size(), 1);
        EXPECT_EQ(result, -1);
    }

    // A one-channel fixture fits at 512.
    dialogs.asked.clear();
    fill("50", "1", "3", "512");
    pressPatch();
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_NE(fixture(50), nullptr);
    EXPECT_EQ(fixture(50)->universe, 3);
    EXPECT_EQ(fixture(50)->address, 512);
    EXPECT_TRUE(pumpUntil([&] { return result == 50; })); // the window closed with the first ID
}

TEST_F(CPatchDialogTest, ABatchSkipsTakenIDsNamesItsFixturesAndClosesWithTheFirstID)
{
    addProfile(1, 4, kOneChannel);
    patch(11, 1, 1, 100);
    open();
    dialog->getNameEditor().setText("Spot", false);
    dialog->getLayerEditor().setText("Stage left", false);
    // IDs 10 to 12 are wanted and 11 is taken. The skipped fixture still uses up its number and
    // its four channels, so ID 12 becomes "Spot 3" at address 13, not "Spot 2" at 9.
    fill("10", "3", "2", "5");
    pressPatch();

    EXPECT_EQ(messages(), juce::StringArray({ "Error: Fixture ID 11 is already taken" }));
    ASSERT_NE(fixture(10), nullptr);
    ASSERT_NE(fixture(12), nullptr);
    EXPECT_EQ(fixture(10)->getName(), "Spot 1");
    EXPECT_EQ(fixture(12)->getName(), "Spot 3");
    EXPECT_EQ(fixture(10)->address, 5);
    EXPECT_EQ(fixture(12)->address, 13); // 5 + 4 x 2
    EXPECT_EQ(fixture(12)->universe, 2);
    EXPECT_EQ(fixture(12)->layer, "Stage left");
    EXPECT_EQ(fixture(11)->address, 100); // untouched
    EXPECT_TRUE(pumpUntil([&] { return result == 10; })); // the window closed with the first ID
}

TEST_F(CPatchDialogTest, ReturnPatchesAndEachTakenIDIsAWarningBeforeTheBatchGoesOn)
{
    addProfile(1, 4, kOneChannel);
    patch(11, 1, 1, 100);
    patch(12, 1, 1, 104);
    open();
    fill("10", "4", "2", "5");

    // Each warning is acknowledged over the open form, before the next fixture of the batch.
    juce::StringArray seen;
    // Called for each message as it comes up, this records whether the form is open and whether
    // fixture 13 exists at that moment. The list of messages alone could not show that order.
    dialogs.onMessage = [&](const CScriptedDialogService::Question& q) {
        seen.add(juce::String(q.kind == CScriptedDialogService::Kind::warning ? "warning " : "message ") + q.message
                 + (window != nullptr && window->isShowing() ? ", form open" : ", form closed")
                 + (fixture(13) != nullptr ? ", 13 made" : ", 13 not yet"));
    };
    // Return in a field patches, as the Patch button does.
    EXPECT_TRUE(uievents::pressKey(dialog->getAddressEditor(), juce::KeyPress(juce::KeyPress::returnKey)));
    pump(20);
    // The callback refers to the local list, so it is removed before that list goes out of scope.
    dialogs.onMessage = nullptr;
    EXPECT_EQ(seen, juce::StringArray({ "warning Fixture ID 11 is already taken, form open, 13 not yet",
                                        "warning Fixture ID 12 is already taken, form open, 13 not yet" }));
    ASSERT_NE(fixture(10), nullptr);
    ASSERT_NE(fixture(13), nullptr);
    EXPECT_EQ(fixture(13)->address, 17); // 5 + 4 x 3
    EXPECT_TRUE(pumpUntil([&] { return result == 10; }));

    // A refusal is a warning too, and leaves the form open.
    result = -1;
    open();
    fill("20", "1", "", "1");
    EXPECT_TRUE(uievents::pressKey(dialog->getIDEditor(), juce::KeyPress(juce::KeyPress::returnKey)));
    pump(20);
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.last().kind, CScriptedDialogService::Kind::warning);
    EXPECT_EQ(dialogs.last().message, "Invalid information.");
    EXPECT_EQ(fixture(20), nullptr);
    EXPECT_TRUE(window->isShowing());
    EXPECT_EQ(result, -1);
}

TEST_F(CPatchDialogTest, ASingleFixtureKeepsItsNameAsTyped)
{
    addProfile(1, 1, kOneChannel);
    open();
    // The form offers the profile's model as the name. It is emptied to show that a single fixture
    // gets neither that name nor a number.
    dialog->getNameEditor().clear();
    fill("5", "1", "1", "1");
    pressPatch();
    ASSERT_NE(fixture(5), nullptr);
    EXPECT_EQ(fixture(5)->getName(), "");
}

TEST_F(CPatchDialogTest, MultiCellFixturesAreSpacedSoNoIDsCollide)
{
    dialogs.answerFile(testData("profiles/spot-extended.json"));
    open();
    uievents::click(dialog->getBrowseButton());
    // The name field takes the model of the imported profile, which serves as the sign that the
    // import is done and its ID can be read.
    ASSERT_TRUE(pumpUntil([&] { return dialog->getNameEditor().getText() == "Spot 350"; }));
    const int profileID = dialog->getTypeCombo().getSelectedId();
    auto profile = engine.profiles.get(profileID);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->cells, 2);
    ASSERT_EQ(profile->footprint, 16);

    dialog->getNameEditor().setText("Spot", false);
    fill("20", "2", "1", "1");
    pressPatch();
    EXPECT_TRUE(messages().isEmpty()) << messages().joinIntoString("; ");

    struct Expected { int id; int cell; int address; const char* name; };
    // A two-cell fixture takes three IDs: itself with cell index -1, then cells 0 and 1 at the
    // same address. The second fixture therefore starts at ID 20 + 3 = 23 and address 1 + 16 = 17.
    // Without that spacing it would get ID 21, which is the first fixture's cell.
    const Expected expected[] = {
        { 20, -1, 1, "Spot 1" }, { 21, 0, 1, "Spot 1.1" }, { 22, 1, 1, "Spot 1.2" },
        { 23, -1, 17, "Spot 2" }, { 24, 0, 17, "Spot 2.1" }, { 25, 1, 17, "Spot 2.2" },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.id);
        auto* f = fixture(e.id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->cellIndex, e.cell);
        EXPECT_EQ(f->address, e.address);
        EXPECT_EQ(f->getName(), e.name);
    }
    EXPECT_EQ(engine.fixtures.size(), 6);
    EXPECT_TRUE(pumpUntil([&] { return result == 20; })); // the window closed with the first ID

    // The second fixture's dimmer reaches its own channels (16 bit at 17 and 18).
    engine.programmer.addSelection(23);
    engine.programmer.setValue(0.5f, "dimmer.dimmer");
    tick();
    // 0.5 x 255 = 127.5: the coarse channel takes the whole 127, and the half left over becomes
    // 128 on the fine channel. Fixture 20 was not selected, so channel 1 stays 0.
    EXPECT_EQ(channel(1, 17), 127);
    EXPECT_EQ(channel(1, 18), 128);
    EXPECT_EQ(channel(1, 1), 0);
}

TEST_F(CPatchDialogTest, AnImportedProfileTakesTheNextFreeIDAndItsFolderIsRemembered)
{
    addProfile(3, 1, kOneChannel);
    dialogs.answerFile(testData("profiles/spot-extended.json"));
    open();
    // Read before the import, which changes the setting: the file chooser has to start in the old
    // folder, and afterwards the setting names the folder of the chosen file.
    const auto folder = CSettings::sharedInstance()->profileFolder();
    uievents::click(dialog->getBrowseButton());
    pump(20);
    EXPECT_EQ(dialogs.asked.front().title, "Choose Profile...");
    EXPECT_EQ(dialogs.asked.front().message, "*.json;*.gdtf");
    EXPECT_EQ(dialogs.asked.front().text, folder.getFullPathName());
    EXPECT_NE(engine.profiles.get(4), nullptr); // the file's own "id" is not used
    EXPECT_EQ(dialog->getTypeCombo().getSelectedId(), 4);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("profileFolder"),
              testData("profiles").getFullPathName());
    EXPECT_EQ(result, -1); // an import leaves the dialog open
}

TEST_F(CPatchDialogTest, AnUnreadableProfileGivesAMessageAndNothingElse)
{
    juce::TemporaryFile broken(".json");
    // The text ends inside its parameters array, so it is not complete JSON.
    broken.getFile().replaceWithText(R"({"cookie": "kelvadmx-profile", "footprint": 99999999, "parameters": [)");
    juce::TemporaryFile notGDTF(".GDTF");
    notGDTF.getFile().replaceWithText("not a zip");
    juce::TemporaryFile deep(".json"); // juce::JSON would recurse once per level, past the stack's end
    // The brackets balance, so unlike the first file this one is not cut short; the trouble is its
    // 100000 levels of nesting.
    deep.getFile().replaceWithText(R"({"cookie": "kelvadmx-profile", "footprint": 1, "x": )"
                                   + juce::String::repeatedString("[", 100000) + juce::String::repeatedString("]", 100000) + "}");
    // One answer for each press of Browse, used in this order.
    dialogs.answerFile(broken.getFile()).answerFile(notGDTF.getFile()).answerFile(deep.getFile());
    open();
    uievents::click(dialog->getBrowseButton());
    uievents::click(dialog->getBrowseButton());
    uievents::click(dialog->getBrowseButton());
    pump(20);
    EXPECT_EQ(messages(), juce::StringArray({ "Error: Unable to load this profile.", "Error: Unable to load this profile.",
                                              "Error: Unable to load this profile." }));
    EXPECT_EQ(engine.profiles.size(), 0);
    EXPECT_EQ(dialog->getTypeCombo().getNumItems(), 0);
}

TEST_F(CPatchDialogTest, AGDTFFileIsImportedInTheModeChosen)
{
    const auto gdtf = testData("gdtf/BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf");
    // The same file is chosen twice, once for the cancelled import and once for the one that goes
    // through.
    dialogs.answerFile(gdtf).answerFile(gdtf);
    open();

    // Cancelled: nothing is added.
    uievents::click(dialog->getBrowseButton());
    ASSERT_TRUE(pumpUntil([&] { return dialog->getModeChooser() != nullptr; }));
    auto* chooser = dialog->getModeChooser();
    EXPECT_EQ(chooser->getName(), "GDTF Info");
    EXPECT_TRUE(chooser->isCurrentlyModal());
    // A modal result of 0 counts as Cancel, so no profile may be added.
    chooser->exitModalState(0);
    pump(20);
    EXPECT_EQ(engine.profiles.size(), 0);

    uievents::click(dialog->getBrowseButton());
    ASSERT_TRUE(pumpUntil([&] { return dialog->getModeChooser() != nullptr; }));
    // The first chooser was dismissed, so the pointer is fetched again and not reused.
    chooser = dialog->getModeChooser();
    auto* modes = chooser->getComboBoxComponent("Mode");
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->getItemText(0), "Default");
    EXPECT_EQ(modes->getSelectedItemIndex(), 0);
    writeSnapshot(*chooser, "patch-dialog-gdtf-mode");
    juce::Button* ok = nullptr;
    // Finds the button by its text among the chooser's direct children; the ASSERT below ends the
    // test if no such button exists.
    for (auto* child : chooser->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr);
    uievents::click(*ok);
    // The profile is awaited, as the import need not be done when the click returns. The show had
    // no profiles, so this one gets ID 1.
    ASSERT_TRUE(pumpUntil([&] { return engine.profiles.size() == 1; }));
    auto profile = engine.profiles.get(1);
    ASSERT_NE(profile, nullptr);
    EXPECT_GT(profile->footprint, 0);
    ASSERT_TRUE(pumpUntil([&] { return dialog->getNameEditor().getText() == profile->model; }));
    EXPECT_EQ(dialog->getTypeCombo().getSelectedId(), 1);

    fill("1", "1", "1", "1");
    pressPatch();
    ASSERT_NE(fixture(1), nullptr);
    EXPECT_EQ(fixture(1)->profileID, 1);
}
