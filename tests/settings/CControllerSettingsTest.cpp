// The "MIDI Controllers" page on real controllers: profiles run in the controllers' own JavaScript
// engines, their ports are made-up devices of the fake MIDI system, and what a surface would see is
// read back from the fake outputs.
#include "settings/CControllerSettings.h"

#include "core/CSettings.h"
#include "output/CController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"
#include "settings/CCodeEditorStyle.h"
#include "settings/CSettingsPageFactory.h"
#include "settings/SettingsTestShow.h"

#include <memory>

namespace
{
// The profiles ask for "surface" while the device is called "Acme SURFACE Port 1". The tests
// expect that port to open, so they rest on a match that ignores case and accepts part of a device
// name. Renaming a device here must keep that word in it.
const char* const kSurface = "Acme SURFACE Port 1";
const char* const kPads = "Acme Pads";

/** A surface that answers each pad with the next note, and inverts its faders. */
const char* const kEchoProfile = "var midiInput = \"surface\";\r\n"
                                 "var midiOutput = \"surface\";\r\n"
                                 "\r\n"
                                 "function midiNoteOn(ch, note, velocity) {\r\n"
                                 "\tmidi.noteOn(ch, note + 1, velocity);\r\n"
                                 "}\r\n"
                                 "\r\n"
                                 "function midiController(ch, type, value) {\r\n"
                                 "\tmidi.controller(ch, type, 127 - value);\r\n"
                                 "}";

// Its answer has a fixed velocity of 127, so a reply ending in 7f tells this profile apart from
// the echo, which hands back the velocity it was given.
const char* const kPadsProfile = "var midiInput = \"pads\";\r\n"
                                 "var midiOutput = \"pads\";\r\n"
                                 "function midiNoteOn(ch, note, velocity) { midi.noteOn(ch, note, 127); }";

// Builds variants of the echo that can be told apart by their answer to one pad. With an offset of
// 2, pad 60 is answered by note 62, which is 3e in the log. The replacement looks for the literal
// "note + 1", so an offset of 1 gives back kEchoProfile unchanged, and rewording that profile line
// would make every variant the same.
juce::String withNoteOffset(int offset)
{
    return juce::String(kEchoProfile).replace("note + 1", "note + " + juce::String(offset));
}
}

// Ties together three things: the fake MIDI system, which belongs to each test, the script engine,
// which is shared by the whole process, and a window for the page. Controllers are added through
// the engine or the page, and results are read from the fake outputs, the scripted dialogs and the
// engine's flags. Most actions finish on the message loop, so a pump comes between an action and
// its checks.
class CControllerSettingsTest : public SettingsTest
{
protected:
    // A member, so each test starts with no devices, empty logs and an opening count of zero. It
    // is destroyed after TearDown has run, which lets the controllers close their ports while it
    // still exists.
    FakeMidiSystem midi;
    CScriptEngine& scripts = *CScriptEngine::sharedInstance();
    CTestWindow window { 800, 600 };
    // Only a path is chosen here, with a random part so that test processes running side by side
    // do not meet in one folder. The export test creates the folder itself, and TearDown deletes
    // it with its contents.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("kelvadmx-export-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()), "");

    void SetUp() override
    {
        // The base comes first, since the flags and dialogs used below are its own. The script
        // engine is shared, so controllers left in it would shift the indices that the tests count
        // from 0. Only the surface is plugged in: a controller running kPadsProfile finds no port
        // until a test adds that device. The flags are cleared last, so that this preparation does
        // not count as a change to the project.
        SettingsTest::SetUp();
        scripts.removeAllControllers();
        midi.addDevice(kSurface);
        clearFlags();
    }

    void TearDown() override
    {
        scripts.removeAllControllers(); // the inputs close before the fake system goes
        folder.deleteRecursively();
        SettingsTest::TearDown();
    }

    /** A controller as a project load makes it; its ports open on the message loop. */
    juce::Result addController(const juce::String& name, const juce::String& profile)
    {
        // The result tells whether the profile ran and is known at once. The ports follow during
        // the pump, so a check on an open input is valid only after this method has returned.
        const auto result = scripts.addController(name, profile);
        pump(20);
        return result;
    }

    /** The page in a window, shown as the settings view shows it, with its first controller loaded. */
    std::unique_ptr<CControllerSettings> openPage()
    {
        // The caller owns the page and the window only shows it. A test may therefore destroy the
        // page early, and a page held in a test's local variable is gone before TearDown removes
        // the controllers. The size given here is what the layout and pixel checks in the last
        // test are based on.
        auto page = std::make_unique<CControllerSettings>();
        window.show(*page, { 0, 0, 760, 560 });
        pump(20);
        return page;
    }

    /** What pasting over the whole editor does. */
    static void replaceText(CControllerSettings& page, const juce::String& text)
    {
        // Inserting at the caret replaces the selection, so the document goes through an ordinary
        // edit, and the page has to notice the change by itself to enable "Save".
        page.getCodeEditor().selectAll();
        page.getCodeEditor().insertTextAtCaret(text);
    }

    juce::StringArray listed(CControllerSettings& page)
    {
        juce::StringArray names;
        auto& list = page.getControllerList();
        for (int i = 0; i < list.getNumItems(); ++i)
            names.add(list.getItemText(i));
        return names;
    }

    /** What the surface receives for a pad press. */
    juce::String answerToPad(int note)
    {
        // The log is emptied first, so the returned text holds the answer to this press alone. For
        // pad 60 at velocity 100 the echo with offset 1 gives "90 3d 64": note on for channel 1,
        // note 61, velocity 100.
        midi.clearLog(kSurface);
        EXPECT_TRUE(midi.feed(kSurface, juce::MidiMessage::noteOn(1, note, (juce::uint8) 100)));
        return sent(kSurface);
    }

    /** What an output sent, one message after the other: "90 3d 64, b0 07 64". */
    juce::String sent(const juce::String& output) { return midi.sentBytes(output).joinIntoString(", "); }
};

TEST_F(CControllerSettingsTest, TheSettingsViewBuildsThePageOnItsRow)
{
    // The row number is fixed at 4, so moving the page to another row of the settings view has to
    // be matched here. The cast also gives null for a page of another type, which is how a wrong
    // row is caught.
    EXPECT_NE(dynamic_cast<CControllerSettings*>(CSettingsPageFactory::createPage(4).get()), nullptr);
}

TEST_F(CControllerSettingsTest, WithoutControllersOnlyPlusActsAndANewControllerShowsTheTemplate)
{
    auto page = openPage();
    EXPECT_EQ(page->getControllerList().getNumItems(), 0);
    EXPECT_TRUE(page->getCodeDocument().getAllContent().isEmpty());
    EXPECT_EQ(page->getCaptionLabel().getText(), CControllerSettings::kCaption);

    // nothing is selected: these ask nothing and change nothing
    for (auto* button : { &page->getSaveButton(), &page->getRemoveButton(), &page->getExportButton(),
                          &page->getRefreshButton() })
        uievents::click(*button);
    // Gives anything the clicks may have posted the time to run, as otherwise the two checks below
    // could pass too early.
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(engine.projectModified.load());

    // The answer is laid ready before the click, because the dialog takes its reply from the
    // script when the page asks.
    dialogs.answerText("controller");
    uievents::click(page->getAddButton());
    pump(30);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.last().message, "Create new controller profile");
    EXPECT_EQ(dialogs.last().label, "name");
    EXPECT_EQ(dialogs.last().text, "controller");
    EXPECT_EQ(listed(*page), juce::StringArray("controller"));
    EXPECT_EQ(page->getControllerList().getSelectedItemIndex(), 0);
    EXPECT_EQ(page->getCodeDocument().getAllContent(), CController::getProfileTemplate());
    EXPECT_EQ(page->getCodeDocument().getNumLines(), 14);
    // The editor shows exactly the text the new controller runs, so there is nothing to apply yet.
    // The project still counts as modified, because the controller itself was added.
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    EXPECT_TRUE(engine.projectModified.load());
    writeSnapshot(*page, "ControllerSettingsTemplate");

    // a name in use and the playback controller's name are refused; the list keeps one of each
    for (auto* name : { "controller", "playbackWing" })
    {
        SCOPED_TRACE(name);
        dialogs.answerText(name);
        uievents::click(page->getAddButton());
        pump(30);
        EXPECT_EQ(listed(*page), juce::StringArray("controller"));
    }
}

TEST_F(CControllerSettingsTest, AnAppliedProfileDrivesTheSurfaceAndMarksTheProject)
{
    // Starting from offset 1 and applying offset 2 later makes the two profiles answer the same
    // pad differently, 3d against 3e, so the output shows which one is running.
    ASSERT_TRUE(addController("Surface", withNoteOffset(1)).wasOk());
    addController("Pads", kPadsProfile);
    ASSERT_TRUE(midi.isInputOpen(kSurface));
    EXPECT_EQ(answerToPad(60), juce::String("90 3d 64"));

    auto page = openPage();
    EXPECT_EQ(listed(*page), juce::StringArray({ "Surface", "Pads" }));
    // The comparison covers line endings too: the profile uses CR LF, and the editor has to hand
    // it back unaltered, or a freshly loaded text would already look edited.
    EXPECT_EQ(page->getCodeDocument().getAllContent(), withNoteOffset(1));
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    EXPECT_TRUE(page->getStatusLabel().getText().isEmpty());

    // typing enables "Save"; undoing back to the loaded text disables it again
    auto& editor = page->getCodeEditor();
    // The caret goes to the end so that the typed character is a single edit that one undo takes
    // back. "Save" depends on comparing the text with the loaded one, not on whether an edit ever
    // took place.
    editor.moveCaretToEnd(false);
    ASSERT_TRUE(uievents::pressKey(editor, juce::KeyPress('x', {}, 'x')));
    EXPECT_TRUE(page->getSaveButton().isEnabled());
    ASSERT_TRUE(uievents::pressKey(editor, juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(page->getCodeDocument().getAllContent(), withNoteOffset(1));
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    // Cleared after the typing and undoing, so that the modified flag checked further down can
    // only come from applying the profile.
    clearFlags();

    replaceText(*page, withNoteOffset(2));
    ASSERT_TRUE(page->getSaveButton().isEnabled());
    uievents::click(page->getSaveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(scripts.getController(0)->getProfileText(), withNoteOffset(2));
    EXPECT_EQ(answerToPad(60), juce::String("90 3e 64"));
    // The log still holds the note answered just before. Without clearing it, the text below would
    // start with that note. The fader value 27 comes back inverted as 127 - 27 = 100, which is 64
    // in hex.
    midi.clearLog(kSurface);
    ASSERT_TRUE(midi.feed(kSurface, juce::MidiMessage::controllerEvent(1, 7, 27)));
    EXPECT_EQ(sent(kSurface), juce::String("b0 07 64"));

    // the other entry loads the other controller's profile
    page->getControllerList().setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(page->getCodeDocument().getAllContent(), juce::String(kPadsProfile));
    EXPECT_FALSE(page->getSaveButton().isEnabled());
}

// Applies two broken profiles and then a good one to the same controller. After each failure three
// things must hold together: the editor keeps the rejected text for correction, the controller
// keeps its former profile text, and its engine goes on answering with the former offset.
TEST_F(CControllerSettingsTest, AProfileThatFailsIsReportedAndTheOldOneKeepsRunning)
{
    ASSERT_TRUE(addController("Surface", withNoteOffset(1)).wasOk());
    auto page = openPage();
    clearFlags();

    // The error field is a fragment looked for in the reported message, so each case proves that
    // it failed for its own reason and not for some other one.
    struct Case
    {
        const char* name;
        juce::String text;
        const char* error;
    };
    const Case cases[] = {
        { "a syntax error", withNoteOffset(1).replace("note + 1, velocity", "note + 1 velocity"), "expecting" },
        { "a top level past the time limit", withNoteOffset(1) + "\r\nwhile (true) {}", "timed-out" },
    };
    // Shortens the time limit to a fifth of a second, so that the endless loop of the second case
    // is stopped soon and the test does not wait for the normal limit.
    scripts.getController(0)->setMaximumExecutionTime(0.2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the report of the previous case, because the count of one below is meant for this
        // round alone.
        dialogs.asked.clear();
        replaceText(*page, c.text);
        uievents::click(page->getSaveButton());
        pump(20);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.last().kind, CScriptedDialogService::Kind::message);
        EXPECT_EQ(dialogs.last().title, "Javascript parsing error");
        EXPECT_TRUE(dialogs.last().message.contains(c.error)) << dialogs.last().message;
        EXPECT_EQ(page->getCodeDocument().getAllContent(), c.text);
        // The rejected text differs from the profile in use, so "Save" stays available for another
        // try and the status label goes on showing that the text is not applied.
        EXPECT_TRUE(page->getSaveButton().isEnabled());
        EXPECT_FALSE(page->getStatusLabel().getText().isEmpty());
        EXPECT_EQ(scripts.getController(0)->getProfileText(), withNoteOffset(1));
        // Pad 60 answered by 3d, which is 61, shows the old script at work. A half replaced engine
        // would give another note or none.
        EXPECT_EQ(answerToPad(60), juce::String("90 3d 64"));
    }
    writeSnapshot(*page, "ControllerSettingsNotApplied");

    // The good profile follows directly on two failures, so its success also shows that neither
    // the error text nor the timed-out run lingers. Offset 3 turns pad 60 into 63, which is 3f.
    dialogs.asked.clear();
    replaceText(*page, withNoteOffset(3));
    uievents::click(page->getSaveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    EXPECT_TRUE(page->getStatusLabel().getText().isEmpty());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(answerToPad(60), juce::String("90 3f 64"));
}

TEST_F(CControllerSettingsTest, AProfileThatDidNotLoadWithTheProjectIsFlaggedAndCanBeAppliedAsItStands)
{
    // Profiles run before the console's script objects reach the controller, so one that reads the
    // blackout at its top level fails when a project is loaded, and works once applied on the page.
    const juce::String profile = withNoteOffset(1) + "\r\nvar blackOutAtStart = dmx.isBlackOut();";
    // Adding reports the failure and still keeps the controller with its text. The page relies on
    // this: it can list the controller and offer the profile for another attempt.
    ASSERT_TRUE(addController("Surface", profile).failed());
    EXPECT_FALSE(midi.isInputOpen(kSurface)) << "a profile that did not run opens nothing";

    auto page = openPage();
    EXPECT_EQ(page->getCodeDocument().getAllContent(), profile);
    EXPECT_EQ(page->getStatusLabel().getText(), CControllerSettings::kNotLoadedText);
    // "Save" is enabled although the text was not edited. Here the reason is the profile that did
    // not run, so comparing texts alone would leave no way to apply it.
    EXPECT_TRUE(page->getSaveButton().isEnabled());
    writeSnapshot(*page, "ControllerSettingsNotLoaded");
    clearFlags();

    // Nothing is typed before this click, so the unchanged text is what gets applied. It succeeds
    // now because the script objects have reached the controller, and the input opens as a result.
    uievents::click(page->getSaveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(page->getStatusLabel().getText().isEmpty());
    EXPECT_FALSE(page->getSaveButton().isEnabled());
    EXPECT_EQ(scripts.getController(0)->getProfileText(), profile);
    EXPECT_TRUE(engine.projectModified.load());
    ASSERT_TRUE(midi.isInputOpen(kSurface));
    EXPECT_EQ(answerToPad(60), juce::String("90 3d 64"));
}

TEST_F(CControllerSettingsTest, AProfileWithObjectsReferringToEachOtherAppliesAndTheConsoleGoesOn)
{
    // It defines no function the console announces: page changes, executer states and pads find
    // nothing to call, and must not search its objects round their cycle for that.
    ASSERT_TRUE(addController("Surface", "var midiInput = \"surface\";").wasOk());
    auto page = openPage();
    clearFlags();
    // The object o holds itself in its field "me", the shortest possible cycle. A search that
    // follows members without an end condition would go round it until the stack or the time runs
    // out.
    const juce::String cyclic = "var midiInput = \"surface\";\r\nvar o = {};\r\no.me = o;";
    replaceText(*page, cyclic);
    uievents::click(page->getSaveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(scripts.getController(0)->getProfileText(), cyclic);

    scripts.notifyCurrentPageChanged(2);
    scripts.notifyExecuterStatusChanged(2, 3);
    pump(20);
    // An empty answer is right here, because the profile defines no midiNoteOn. The press still
    // has to be delivered to the open input, which answerToPad checks.
    EXPECT_EQ(answerToPad(60), juce::String(""));

    // The page and the controller still work: the echo applied again answers the pad.
    replaceText(*page, withNoteOffset(2));
    uievents::click(page->getSaveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(answerToPad(60), juce::String("90 3e 64"));
}

TEST_F(CControllerSettingsTest, RemovingClosesTheSurfaceAndShowsTheLastControllerLeft)
{
    addController("Surface", withNoteOffset(1));
    addController("Pads", kPadsProfile);
    ASSERT_TRUE(midi.isInputOpen(kSurface));
    auto page = openPage();
    clearFlags();

    // The page has loaded its first controller, so this click removes "Surface". Removal asks for
    // no confirmation, and the input must be closed by the engine, since a port left open would go
    // on feeding a controller that is gone.
    uievents::click(page->getRemoveButton());
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(midi.isInputOpen(kSurface));
    EXPECT_EQ(scripts.getControllerNames(), juce::StringArray("Pads"));
    EXPECT_EQ(listed(*page), juce::StringArray("Pads"));
    EXPECT_EQ(page->getCodeDocument().getAllContent(), juce::String(kPadsProfile));
    EXPECT_TRUE(engine.projectModified.load());

    // Removes the remaining controller as well. The list becomes empty while the editor is left
    // alone, so text in the editor does not imply that a controller is selected.
    uievents::click(page->getRemoveButton());
    pump(20);
    EXPECT_EQ(scripts.getNumControllers(), 0);
    EXPECT_EQ(page->getControllerList().getNumItems(), 0);
    EXPECT_EQ(page->getCodeDocument().getAllContent(), juce::String(kPadsProfile)) << "the editor keeps its text";
}

TEST_F(CControllerSettingsTest, AnEditNeverReachesAnotherControllerAfterAProjectLoadChangedTheList)
{
    // The page loads this controller at index 0 and gets an unsaved edit. "Pads" then takes index
    // 0, so a page that went by position would write the Surface text into Pads.
    addController("Surface", withNoteOffset(1));
    auto page = openPage();
    replaceText(*page, withNoteOffset(4));

    // a project loaded meanwhile holds another controller at the same position
    scripts.removeAllControllers();
    addController("Pads", kPadsProfile);
    clearFlags();

    // Each of the three buttons acts on the loaded controller, which no longer exists. They must
    // do nothing: no file chooser, no removal, and no mark on the project.
    for (auto* button : { &page->getSaveButton(), &page->getRemoveButton(), &page->getExportButton() })
        uievents::click(*button);
    pump(20);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(scripts.getControllerNames(), juce::StringArray("Pads"));
    EXPECT_EQ(scripts.getController(0)->getProfileText(), juce::String(kPadsProfile));
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(CControllerSettingsTest, RefreshOpensOnlyThePortsThatAreNotOpenYet)
{
    // Only the surface was plugged in by SetUp, so this controller runs its profile without a
    // port.
    addController("Pads", kPadsProfile);
    auto page = openPage();
    EXPECT_FALSE(midi.isInputOpen(kPads));

    uievents::click(page->getRefreshButton()); // still missing: nothing opens, nothing is said
    pump(20);
    EXPECT_FALSE(midi.isInputOpen(kPads));
    EXPECT_TRUE(dialogs.asked.empty());

    midi.addDevice(kPads);
    uievents::click(page->getRefreshButton());
    pump(20);
    ASSERT_TRUE(midi.isInputOpen(kPads));
    // The message arrives on channel 2, hence 91 as status byte. Note 36 is 24 in hex, and the
    // velocity 10 comes back as 7f, the fixed 127 of this profile.
    ASSERT_TRUE(midi.feed(kPads, juce::MidiMessage::noteOn(2, 36, (juce::uint8) 10)));
    EXPECT_EQ(sent(kPads), juce::String("91 24 7f"));

    // naming another device keeps the open one
    replaceText(*page, juce::String(kPadsProfile).replace("\"pads\"", "\"surface\""));
    uievents::click(page->getSaveButton());
    pump(20);
    uievents::click(page->getRefreshButton());
    pump(20);
    EXPECT_TRUE(midi.isInputOpen(kPads));
    EXPECT_FALSE(midi.isInputOpen(kSurface));
    // Counts the openings over the whole test. One means that the later refresh left the port
    // alone and did not close and reopen it, which could lose messages in between.
    EXPECT_EQ(midi.inputOpenings.load(), 1);
}

TEST_F(CControllerSettingsTest, ExportReplacesTheFileWholeOrSaysWhyItCouldNot)
{
    addController("Surface", withNoteOffset(1));
    auto page = openPage();
    // The added line is not applied with "Save", so the file must come from the editor and not
    // from the controller. Its dash and accented letter take several bytes each in UTF-8, which
    // makes the byte count below differ from the number of characters.
    replaceText(*page, withNoteOffset(5) + "\r\n// not applied yet, exported all the same \xe2\x80\x94 é");
    const auto text = page->getCodeDocument().getAllContent();

    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("surface.js");
    // The old content is longer than the new text, so a write that started at the beginning
    // without shortening the file would leave a tail behind and fail the size check.
    ASSERT_TRUE(target.replaceWithText(juce::String::repeatedString("an older and longer profile\n", 100)));

    dialogs.answerFile(target);
    uievents::click(page->getExportButton());
    pump(20);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.last().title, "Export Javascript");
    EXPECT_EQ(dialogs.last().message, "*.js");
    EXPECT_EQ(dialogs.last().label, "save");
    EXPECT_EQ(dialogs.last().text, CSettings::sharedInstance()->profileFolder().getFullPathName());
    juce::MemoryBlock written;
    ASSERT_TRUE(target.loadFileAsData(written));
    EXPECT_EQ(written.toString(), text);
    EXPECT_EQ(written.getSize(), (size_t) text.getNumBytesAsUTF8()) << "exactly the editor's text";
    // Ordinary and hidden entries are counted apart, because a temporary file written beside the
    // target could have a name that starts with a dot.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*").size(), 0) << "no temporary file is left";

    // a target that cannot be replaced (a folder of that name) is reported, and stays as it was
    const auto blocked = folder.getChildFile("blocked.js");
    ASSERT_TRUE(blocked.createDirectory());
    // The file inside keeps the folder from being empty, so it cannot simply be removed to make
    // way. It also shows afterwards that the contents were not touched.
    ASSERT_TRUE(blocked.getChildFile("keep.txt").replaceWithText("kept"));
    dialogs.asked.clear();
    dialogs.answerFile(blocked);
    uievents::click(page->getExportButton());
    pump(20);
    // Two entries: the chooser first, then the message with the reason. In the cancelled case
    // below one entry is expected, the chooser alone.
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.last().kind, CScriptedDialogService::Kind::message);
    EXPECT_EQ(dialogs.last().title, "Export Javascript");
    EXPECT_TRUE(dialogs.last().message.contains("blocked.js")) << dialogs.last().message;
    EXPECT_TRUE(blocked.isDirectory());
    EXPECT_EQ(blocked.getChildFile("keep.txt").loadFileAsString(), "kept");

    // cancelling the chooser writes nothing
    dialogs.asked.clear();
    dialogs.answerFile(juce::File());
    uievents::click(page->getExportButton());
    pump(20);
    EXPECT_EQ(dialogs.asked.size(), 1u);
}

TEST_F(CControllerSettingsTest, ANameEnteredAfterThePageWentStillAddsTheController)
{
    auto page = openPage();
    dialogs.answerText("late");
    uievents::click(page->getAddButton());
    // The page is destroyed before the message loop runs again, with the name still on its way.
    // Whatever handles the answer must therefore reach the script engine without touching the page
    // or its list.
    page.reset();
    pump(30);
    EXPECT_EQ(scripts.getControllerNames(), juce::StringArray("late"));
}

TEST_F(CControllerSettingsTest, TheEditorUsesTheConsoleColoursAndTheTokenisersTokenColours)
{
    addController("Surface", withNoteOffset(1));
    auto page = openPage();
    auto& editor = page->getCodeEditor();
    // The bounds follow from the 760 by 560 page. The editor ends at 70 + 450 = 520, the button
    // row starts 10 below it, and the last button ends at 660 + 100 = 760, the right edge.
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 70, 760, 450));
    EXPECT_EQ(page->getSaveButton().getBounds(), juce::Rectangle<int>(440, 530, 100, 25));
    EXPECT_EQ(page->getRefreshButton().getBounds(), juce::Rectangle<int>(660, 530, 100, 25));
    EXPECT_EQ(page->getRemoveButton().getBounds(), juce::Rectangle<int>(725, 30, 25, 25));
    EXPECT_EQ(editor.getScrollbarThickness(), CCodeEditorStyle::kScrollbarThickness);
    EXPECT_EQ(editor.getFont().getHeight(), CCodeEditorStyle::kFontHeight);

    CJSTokeniser tokeniser;
    const auto scheme = tokeniser.getDefaultColourScheme();
    // The position in the scheme's list is the token type that the tokeniser reports. The editor
    // must therefore hold the colours in the same order, or keywords would be drawn in the colour
    // of some other token.
    for (int type = 0; type < scheme.types.size(); ++type)
    {
        SCOPED_TRACE(scheme.types.getReference(type).name);
        EXPECT_EQ(editor.getColourForTokenType(type), scheme.types.getReference(type).colour);
    }

    // Away from the text: the page's lower right in the editor, and the line-number gutter's
    // bottom, below the last line.
    const auto image = paintToImage(*page);
    // Coordinates are those of the page, not the editor, whose top lies at 70. The profile has ten
    // lines, so both points are well below the text and show plain background.
    EXPECT_EQ(image.getPixelAt(700, 480).getARGB(), CCodeEditorStyle::kBackground);
    EXPECT_EQ(image.getPixelAt(5, 500).getARGB(), CCodeEditorStyle::kLineNumberBackground);
    writeSnapshot(*page, "ControllerSettings");
}
