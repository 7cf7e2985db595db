/*
 * Works the fixture profile page as an operator would: pick a profile in the list, edit its JSON,
 * save, add, remove, export, or import a GDTF file. Queued answers stand in for the dialogs, and
 * results are read from the engine, the editor and the recorded messages. Adding, removing and
 * importing finish only while messages are pumped, so the tests wait with showing() before they
 * look at the page. A refused or cancelled action must leave profiles, fixtures and the modified
 * flag as they were, which several tests check next to the successful case.
 */
#include "settings/CProfileSettings.h"

#include "core/CJSONWriter.h"
#include "core/CSettings.h"
#include "platform/UserFullName.h"
#include "settings/CSettingsPageFactory.h"
#include "settings/SettingsTestShow.h"
#include "views/CGDTFModeChooser.h"

namespace
{
// Two entries to be placed inside a parameter array, hence the comma and no brackets. The default
// has six decimals so that rounding to four can be seen.
const char* const kDimmerAndRed = R"({"type": "dimmer.dimmer", "name": "Dim", "channel": 1, "default": 0.123456},
                                      {"type": "color.red", "name": "Red", "channel": 2})";
} // namespace

class CProfileSettingsTest : public SettingsTest
{
protected:
    // The page together with a window that shows it. The window is declared last and so destroyed
    // first, while the page it shows still exists.
    struct Page
    {
        CProfileSettings page;
        CTestWindow window { 900, 600 };
        Page() { window.show(page, { 0, 0, 880, 560 }); }
    };

    void TearDown() override
    {
        // Lets work still queued by the page run while the engine has its profiles; the base class
        // tears down after that.
        pump(20);
        SettingsTest::TearDown();
    }

    /** The real profile file of the test data, registered under `id`. */
    int addSpotFromFile(int id)
    {
        auto* profile = new CProfile();
        const auto r = profile->loadFromFile(testData("profiles/spot-extended.json"));
        EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
        // The ID is set after loading and before registering, so the profile is filed under the
        // number the test asked for.
        profile->setID(id);
        EXPECT_TRUE(engine.addProfile(profile));
        return id;
    }

    /** Waits until the editor shows the profile with that ID. */
    bool showing(Page& p, int id)
    {
        // All three conditions are needed. Profiles made by addProfile share the model "M", so the
        // text alone cannot tell them apart, and the selection alone does not prove that the
        // editor was filled. The model is compared in its quoted form because the editor holds
        // JSON, where quotes and backslashes are escaped.
        return pumpUntil([&] {
            auto profile = engine.profiles.find(id);
            return profile != nullptr && p.page.getProfileList().getSelectedId() == id
                   && p.page.getCodeDocument().getAllContent().contains(CJSONWriter::quote(profile->model));
        });
    }

    /** Replaces the editor's whole text as the operator would (select all, type over it). */
    static void typeOver(Page& p, const juce::String& text)
    {
        // With everything selected, the inserted text replaces the old one instead of being added
        // to it.
        p.page.getCodeEditor().selectAll();
        p.page.getCodeEditor().insertTextAtCaret(text);
    }

    juce::StringArray messages() const { return dialogs.messages(); }

    // Only the model is quoted here. The parameters are pasted in as they are, and the footprint
    // is not checked, so a test can ask for an invalid 0.
    static juce::String profileText(int footprint, const juce::String& model, const juce::String& parameters)
    {
        return R"({"cookie": "kelvadmx-profile", "version": "3.0", "brand": "T", "model": )" + CJSONWriter::quote(model)
               + R"(, "footprint": )" + juce::String(footprint) + R"(, "parameters": [)" + parameters + "]}";
    }

    static juce::TextButton& button(Page& p, const juce::String& text)
    {
        auto* b = dynamic_cast<juce::TextButton*>(uievents::findButton(p.page, text));
        EXPECT_NE(b, nullptr) << text.toStdString();
        return *b;
    }
};

TEST_F(CProfileSettingsTest, ListsEveryProfileAndShowsTheFirstAsJson)
{
    // The factory's page is a temporary and is gone at the end of this line, before any profile is
    // added.
    EXPECT_NE(dynamic_cast<CProfileSettings*>(CSettingsPageFactory::createPage(2).get()), nullptr);

    // IDs 3 and 7 differ from the rows 0 and 1, which shows that the list's item IDs are profile
    // IDs and not positions.
    addSpotFromFile(3);
    addProfile(7, 2, kDimmerAndRed);
    Page p;
    ASSERT_TRUE(showing(p, 3));
    auto& list = p.page.getProfileList();
    ASSERT_EQ(list.getNumItems(), 2);
    EXPECT_EQ(list.getItemText(0), "3 - Generic: Spot 350 (extended)");
    EXPECT_EQ(list.getItemText(1), "7 - T: M");
    EXPECT_EQ(list.getItemId(1), 7);

    // Keys the console does not read are shown too; nothing is written back by showing.
    const auto text = p.page.getCodeDocument().getAllContent();
    EXPECT_TRUE(text.contains("\"notes\": \"keys the console does not read stay\"")) << text;
    EXPECT_FALSE(p.page.getSaveButton().isEnabled());
    writeSnapshot(p.page, "ProfileSettings");

    // At most four decimal places.
    list.setSelectedId(7, juce::sendNotificationSync);
    EXPECT_TRUE(p.page.getCodeDocument().getAllContent().contains("\"default\": 0.1235"))
        << p.page.getCodeDocument().getAllContent();

    // A new text shows from its top left, wherever the last one was scrolled to.
    auto& editor = p.page.getCodeEditor();
    // Where the first character is drawn. It moves when the editor scrolls in either direction, so
    // equal positions mean that both row and column are back at the start.
    const auto topLeft = [&] {
        return editor.getCharacterBounds(juce::CodeDocument::Position(p.page.getCodeDocument(), 0, 0)).getPosition();
    };
    list.setSelectedId(3, juce::sendNotificationSync);
    const auto home = topLeft();
    editor.scrollToColumn(80);
    editor.scrollToLine(12);
    // Makes sure that the scrolling really moved the text; without this the check for the start
    // position could pass for nothing.
    ASSERT_NE(topLeft(), home);
    list.setSelectedId(7, juce::sendNotificationSync);
    EXPECT_EQ(editor.getFirstLineOnScreen(), 0);
    EXPECT_EQ(topLeft(), home);
    EXPECT_EQ(editor.getCaretPos().getPosition(), 0);

    // Editing enables Save; undoing back to the loaded text disables it again.
    p.page.getCodeEditor().moveCaretToEnd(false);
    p.page.getCodeEditor().insertTextAtCaret(" ");
    EXPECT_TRUE(p.page.getSaveButton().isEnabled());
    // Save follows a comparison with the loaded text, not merely the fact that something was
    // typed.
    p.page.getCodeDocument().undo();
    EXPECT_FALSE(p.page.getSaveButton().isEnabled());
}

TEST_F(CProfileSettingsTest, SavingReplacesTheProfileAndItsFixturesFollowAtOnce)
{
    // Both profiles start out alike. Fixtures 1 and 2 use the one that is edited, fixture 3 uses
    // the other and serves as the control.
    addProfile(1, 1, R"({"type": "dimmer.dimmer", "name": "Dim", "channel": 1})");
    addProfile(2, 1, R"({"type": "dimmer.dimmer", "name": "Dim", "channel": 1})");
    patch(1, 1, 1, 1);
    patch(2, 1, 1, 3);  // overlaps fixture 1 once profile 1 is two channels wide
    patch(3, 2, 1, 10);
    // Kept to compare object identity after the save: the same pointer means that fixture 3 was
    // not rebuilt.
    const auto otherValue = engine.fixtures.get(3)->getValue("dimmer.dimmer");
    Page p;
    ASSERT_TRUE(showing(p, 1));
    clearFlags();

    // The new footprint of 3 makes fixture 1 cover channels 1 to 3. Fixture 2 starts at channel 3,
    // hence the address conflict expected below.
    typeOver(p, profileText(3, "Wider", kDimmerAndRed));
    uievents::click(p.page.getSaveButton());
    EXPECT_FALSE(p.page.getSaveButton().isEnabled());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_TRUE(messages().isEmpty());

    auto profile = engine.profiles.find(1);
    EXPECT_EQ(profile->model, "Wider");
    EXPECT_EQ(profile->footprint, 3);
    EXPECT_NE(engine.fixtures.get(1)->getValue("color.red"), nullptr);
    EXPECT_NE(engine.fixtures.get(2)->getValue("color.red"), nullptr);
    EXPECT_EQ(engine.fixtures.get(3)->getValue("dimmer.dimmer").get(), otherValue.get()); // untouched
    EXPECT_TRUE(engine.fixtures.get(2)->addressConflict.load());
    // The editor keeps the text as typed; the list keeps its entry until the page is built again.
    EXPECT_TRUE(p.page.getCodeDocument().getAllContent().startsWith(R"({"cookie": "kelvadmx-profile")"));
    EXPECT_EQ(p.page.getProfileList().getItemText(0), "1 - T: M");

    // Red is the profile's channel 2 and fixture 1 starts at address 1, so it lands on 1 + 2 - 1 =
    // 2. The full value there shows that output already uses the new layout.
    push(1, "color.red", 1.0f);
    tick();
    EXPECT_EQ(channel(1, 2), 255);
}

TEST_F(CProfileSettingsTest, TextThatDoesNotLoadLeavesTheLiveProfileAsItWas)
{
    addSpotFromFile(1);
    patch(1, 1, 1, 1);
    Page p;
    ASSERT_TRUE(showing(p, 1));
    // The pointer shows that the profile was not replaced, and the saved text that it was not
    // changed in place. Both are needed, because a failed load could damage the live object
    // without swapping it.
    const auto before = engine.profiles.find(1);
    const auto sourceBefore = CJSONWriter::toString(before->save(), true);
    clearFlags();

    // The message is compared as a beginning only, since the parser may add its own details after
    // it.
    struct Case { const char* name; juce::String text; juce::String message; };
    const Case cases[] = {
        { "not JSON", R"({"cookie": "kelvadmx-profile", )", "JSON parsing error: " },
        { "another cookie", R"({"cookie": "other", "version": 3, "footprint": 1})", "Error: Unable to load this profile." },
        // passes the cookie and version tests, which used to leave the profile cleared
        { "footprint 0", profileText(0, "Broken", kDimmerAndRed), "Error: Unable to load this profile." },
        // juce::JSON would recurse once per level, past the end of the stack
        { "nested 100000 levels deep", R"({"cookie": "kelvadmx-profile", "x": )" + juce::String::repeatedString("[", 100000)
                                           + juce::String::repeatedString("]", 100000) + "}",
          "Error: Unable to load this profile." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Forgets the messages of the case before, so that the count of 1 belongs to this one.
        dialogs.asked.clear();
        typeOver(p, c.text);
        uievents::click(p.page.getSaveButton());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages()[0].startsWith(c.message)) << messages()[0];
        EXPECT_EQ(engine.profiles.find(1).get(), before.get());
        EXPECT_EQ(CJSONWriter::toString(before->save(), true), sourceBefore);
        EXPECT_EQ(before->footprint, 16);
        EXPECT_NE(engine.fixtures.get(1)->getValue("pos.pan"), nullptr);
        // The rejected text stays in the editor and Save stays enabled, so the operator can
        // correct it and try again.
        EXPECT_TRUE(p.page.getSaveButton().isEnabled());
        EXPECT_EQ(p.page.getCodeDocument().getAllContent(), c.text);
        EXPECT_FALSE(engine.projectModified.load());
    }
}

TEST_F(CProfileSettingsTest, PlusMakesAProfileFromTheTemplateUnderAFreshID)
{
    addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    addProfile(5, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    Page p;
    ASSERT_TRUE(showing(p, 1));

    dialogs.cancelText();
    uievents::click(p.page.getAddButton());
    // The prompt is answered while messages are pumped. Without this, the unchanged number of
    // profiles would prove nothing about Cancel.
    pump(20);
    EXPECT_EQ(dialogs.last().message, "Create new fixture profile");
    EXPECT_EQ(dialogs.last().label, "model name");
    EXPECT_EQ(dialogs.last().text, "dimmer");
    EXPECT_EQ(engine.profiles.size(), 2);

    clearFlags();
    // Quotes and a backslash must be escaped when the name enters the template's JSON, or the new
    // profile would not load or would carry another name.
    const juce::String model = "Par \"56\" \\ back";
    dialogs.answerText(model);
    uievents::click(p.page.getAddButton());
    // With IDs 1 and 5 in use the result is 6; the gap at 2 is not filled.
    ASSERT_TRUE(showing(p, 6)); // the largest ID plus one
    auto made = engine.profiles.find(6);
    EXPECT_EQ(made->model, model);
    EXPECT_EQ(made->brand, "generic");
    EXPECT_EQ(made->mode, "simple");
    EXPECT_EQ(made->footprint, 1);
    EXPECT_EQ(made->save()["author"].toString(), UserFullName::get());
    // This is the identifier inside the saved profile, a UUID of 32 lowercase hex digits without
    // dashes. It is separate from the number 6 the engine files the profile under.
    const auto uuid = made->save()["id"].toString();
    EXPECT_EQ(uuid.length(), 32);
    EXPECT_TRUE(uuid.containsOnly("0123456789abcdef")) << uuid;
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(p.page.getProfileList().getNumItems(), 3);
}

TEST_F(CProfileSettingsTest, RemovedProfileIDsAreNotReusedWhileFixturesReferToThem)
{
    addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    // A project may hold a fixture whose profile is gone: ID 4 must stay unresolved.
    patch(9, 4, 1, 1);
    ASSERT_EQ(engine.fixtures.get(9)->getProfile(), nullptr);
    // On the heap, so that the test can destroy the page between the click and the answer.
    auto page = std::make_unique<Page>();
    ASSERT_TRUE(showing(*page, 1));

    // The prompt is answered after the page is gone: the profile is still made.
    dialogs.answerText("Late");
    uievents::click(page->page.getAddButton());
    page.reset();
    ASSERT_TRUE(pumpUntil([&] { return engine.profiles.size() == 2; }));
    // The only profile has ID 1, but fixture 9 still names 4, so the new one gets 5. With an ID of
    // 4 the orphaned fixture would suddenly take on an unrelated profile.
    EXPECT_NE(engine.profiles.get(5), nullptr);
    EXPECT_EQ(engine.fixtures.get(9)->getProfile(), nullptr);
    EXPECT_EQ(engine.nextProfileID(), 6);
}

TEST_F(CProfileSettingsTest, MinusRemovesOnlyAProfileNoFixtureUses)
{
    addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    addProfile(2, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    addProfile(3, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    patch(1, 2, 1, 1);
    patch(2, 2, 1, 2);
    Page p;
    ASSERT_TRUE(showing(p, 1));
    clearFlags();

    // In use: refused without asking.
    p.page.getProfileList().setSelectedId(2, juce::sendNotificationSync);
    uievents::click(p.page.getRemoveButton());
    // No confirmation was queued and this is the only message, so the page refused by itself. The
    // 2 counts fixtures 1 and 2, patched to this profile above.
    EXPECT_EQ(messages(), juce::StringArray("Unable to remove this fixture profile: 2 fixtures use this profile. "
                                            "Please remove all fixtures of this type first."));
    EXPECT_NE(engine.profiles.get(2), nullptr);
    EXPECT_EQ(engine.fixtures.get(1)->getProfile().get(), engine.profiles.get(2).get());
    EXPECT_FALSE(engine.projectModified.load());

    // Unused: asked, and Cancel keeps it.
    p.page.getProfileList().setSelectedId(1, juce::sendNotificationSync);
    dialogs.answerConfirm(false);
    uievents::click(p.page.getRemoveButton());
    EXPECT_EQ(dialogs.last().title, "Are you sure to delete this fixture profile?");
    EXPECT_EQ(dialogs.last().message, "Please make sure all fixtures of this type are removed first.");
    EXPECT_NE(engine.profiles.get(1), nullptr);

    dialogs.answerConfirm(true);
    uievents::click(p.page.getRemoveButton());
    EXPECT_EQ(engine.profiles.get(1), nullptr);
    EXPECT_TRUE(engine.projectModified.load());
    // Waits for the rebuilt list. Profiles 2 and 3 remain, and the selection goes to the last one,
    // not to the neighbour of the removed one.
    ASSERT_TRUE(showing(p, 3)); // the list is rebuilt and shows the last profile
    EXPECT_EQ(p.page.getProfileList().getNumItems(), 2);
    EXPECT_EQ(p.page.getProfileList().getItemText(0), "2 - T: M");
}

TEST_F(CProfileSettingsTest, ExportWritesExactlyTheEditorTextOrSaysWhyNot)
{
    addSpotFromFile(1);
    Page p;
    ASSERT_TRUE(showing(p, 1));
    // The added line is not valid JSON. Finding it in the file shows that export writes what the
    // editor holds, without parsing or saving it first.
    const juce::String edited = p.page.getCodeDocument().getAllContent() + "\n// not applied";
    typeOver(p, edited);

    juce::TemporaryFile target(".json");
    // The target starts with 40000 characters of old content, so an export that appended to the
    // file instead of replacing it would be noticed.
    target.getFile().replaceWithText(juce::String::repeatedString("old ", 10000));
    dialogs.answerFile(target.getFile());
    uievents::click(p.page.getExportButton());
    EXPECT_EQ(dialogs.last().title, "Export Profile");
    EXPECT_EQ(dialogs.last().message, "*.json");
    EXPECT_EQ(dialogs.last().text, CSettings::sharedInstance()->profileFolder().getFullPathName());
    EXPECT_EQ(target.getFile().loadFileAsString(), edited);
    EXPECT_TRUE(messages().isEmpty());

    // A folder that cannot be made (its parent is a file): reported, nothing claimed.
    juce::TemporaryFile blocker(".txt");
    blocker.getFile().replaceWithText("a file");
    // A path below an ordinary file can never become a folder, so this fails the same way on every
    // system and for every user.
    dialogs.answerFile(blocker.getFile().getChildFile("profile.json"));
    uievents::click(p.page.getExportButton());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("Export Profile: Unable to create the folder")) << messages()[0];
    EXPECT_EQ(blocker.getFile().loadFileAsString(), "a file");
}

TEST_F(CProfileSettingsTest, AGDTFFileIsConvertedInTheModeChosen)
{
    addProfile(2, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    Page p;
    ASSERT_TRUE(showing(p, 2));
    const auto folderBefore = CSettings::sharedInstance()->getValue("profileFolder");
    // Puts the folder setting back in its destructor, which also runs when a failed ASSERT leaves
    // the test early. An empty value is treated as not set, so the key is removed instead of
    // stored empty.
    struct RestoreFolder
    {
        juce::String value;
        ~RestoreFolder()
        {
            if (value.isEmpty())
                CSettings::sharedInstance()->removeValue("profileFolder");
            else
                CSettings::sharedInstance()->setValue("profileFolder", value);
        }
    } restore { folderBefore };
    const auto par = testData("gdtf/BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf");

    // Not a GDTF name: nothing happens. A GDTF name without readable modes: said so.
    juce::TemporaryFile notGDTF(".json");
    notGDTF.getFile().replaceWithText("{}");
    // Two answers for two clicks. The single message expected below must come from the second
    // file, since the first is passed over silently.
    dialogs.answerFile(notGDTF.getFile()).answerFile(testData("gdtf/Test@Channel_Layout_Test@v1_first_try.empty.gdtf"));
    uievents::click(p.page.getImportButton());
    uievents::click(p.page.getImportButton());
    EXPECT_EQ(dialogs.asked.front().title, "Choose GDTF File...");
    EXPECT_EQ(dialogs.asked.front().message, "*.gdtf");
    EXPECT_EQ(messages(), juce::StringArray("Error: Unable to load this profile."));
    EXPECT_EQ(p.page.getModeChooser(), nullptr);

    // Cancelled in the mode chooser: nothing added, the folder setting unchanged.
    dialogs.answerFile(par);
    uievents::click(p.page.getImportButton());
    // The chooser does not open within the click but while messages are pumped, so the page is
    // asked until it has one.
    ASSERT_TRUE(pumpUntil([&] { return p.page.getModeChooser() != nullptr; }));
    uievents::click(*uievents::findButton(*p.page.getModeChooser(), "Cancel"));
    ASSERT_TRUE(pumpUntil([&] { return p.page.getModeChooser() == nullptr; }));
    EXPECT_EQ(engine.profiles.size(), 1);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("profileFolder"), folderBefore);

    clearFlags();
    dialogs.answerFile(par);
    uievents::click(p.page.getImportButton());
    ASSERT_TRUE(pumpUntil([&] { return p.page.getModeChooser() != nullptr; }));
    // The page closes the chooser after OK, so this pointer must not be used after that click.
    auto* chooser = p.page.getModeChooser();
    EXPECT_EQ(chooser->getName(), "GDTF Info");
    EXPECT_TRUE(chooser->isCurrentlyModal());
    ASSERT_NE(chooser->getModeBox(), nullptr);
    EXPECT_EQ(chooser->getModeBox()->getText(), "Default");
    writeSnapshot(*chooser, "ProfileSettings-GDTFInfo");
    uievents::click(*uievents::findButton(*chooser, "OK"));
    // The import is registered under the largest ID plus one, 2 + 1 = 3, and selected in the list.
    ASSERT_TRUE(showing(p, 3));
    auto imported = engine.profiles.find(3);
    EXPECT_EQ(imported->getName(), "BlenderDMX: LED PAR 64 RGBW (Default)");
    EXPECT_EQ(imported->footprint, 5);
    EXPECT_TRUE(engine.projectModified.load());
    // Only a completed import remembers its folder, as the cancelled attempt above left the
    // setting alone. This write is the reason for restoring it at the end.
    EXPECT_EQ(CSettings::sharedInstance()->getValue("profileFolder"), par.getParentDirectory().getFullPathName());
    EXPECT_EQ(p.page.getProfileList().getText(), "3 - BlenderDMX: LED PAR 64 RGBW (Default)");
    writeSnapshot(p.page, "ProfileSettings-Imported");
}
