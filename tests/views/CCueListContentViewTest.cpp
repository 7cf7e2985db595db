/*
 * Drives the cue table panel with simulated clicks and keys, and checks both what the table shows
 * and what changes in the cue lists behind it. A test makes lists in the engine, picks one with
 * showOption(), queues the answer to the coming dialog and only then clicks, since the dialog
 * needs its answer as it opens. deliver() then lets pending messages reach the panel before the
 * results are read. The paste board is static and outlives each panel, so TearDown() empties it;
 * the copy and paste test counts on an empty one.
 */
#include "PlaybackViewTest.h"

#include "app/CPanelFactory.h"
#include "views/CCueListContentView.h"
#include "views/CCuelistOptionDialog.h"

namespace
{
// Joins the numbers in list order, so that one comparison covers the count, the numbers and their
// order: three new cues give "1 2 3", a list without cues gives an empty string.
juce::String idsOf(CCueList& list)
{
    juce::StringArray ids;
    for (int i = 0; i < list.cues.size(); ++i)
        ids.add(list.cues.getObjectAtIndex(i)->getIDString());
    return ids.joinIntoString(" ");
}

juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}
}

class CueTableTest : public PlaybackViewTest
{
protected:
    std::unique_ptr<CCueListContentView> panel;
    std::unique_ptr<CTestWindow> window;

    void SetUp() override
    {
        PlaybackViewTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be asked for
        // here. TearDown() still runs after a skip, and then resets two pointers that are null.
        if (IsSkipped())
            return;
        panel = std::make_unique<CCueListContentView>();
        window = std::make_unique<CTestWindow>(1280, 400);
        window->show(*panel, { 0, 0, 1280, 380 }); // every column in sight
    }

    void TearDown() override
    {
        // The window was given a reference to the panel, so it goes first; the panel has to
        // outlive it.
        window.reset();
        panel.reset();
        CCueListContentView::_pasteBoard.clear();
        PlaybackViewTest::TearDown();
    }

    juce::TableListBox& table() { return panel->getTable(); }

    /** Shows the list at that option (1 = the first list). */
    void showOption(int option)
    {
        // Options count positions, not list numbers: once list 1 is deleted, option 1 means list
        // 2. Option 0 is "Selected".
        panel->optionIndexChanged(option);
        deliver();
    }

    juce::Point<int> cellCentre(int row, int columnID)
    {
        // The table takes the column before the row, the reverse of this helper. The last argument
        // asks for a position relative to the table itself, which is what the mouse events sent to
        // it need.
        return table().getCellPosition(columnID, row, true).getCentre();
    }

    void rightClickCell(int row, int columnID) { uievents::rightClick(table(), cellCentre(row, columnID)); }

    void selectRows(int first, int last)
    {
        // Both ends are included and rows count from 0, so (0, 2) selects three cues.
        table().selectRangeOfRows(first, last);
    }
};

TEST_F(CueTableTest, ShowsTheCuesOfTheChosenList)
{
    auto& first = makeList(1, { 0.2f, 0.6f, 1.0f });
    makeList(2, { 0.5f });
    EXPECT_EQ(panel->getName(), "Cue List Content");
    EXPECT_EQ(panel->getOptions().joinIntoString(","), "Selected,List 1,List 2");
    EXPECT_EQ(table().getHeader().getNumColumns(true), 15);
    EXPECT_EQ(table().getHeader().getColumnName(CCueListContentView::timingColumn(3)), "Color Timing");

    // "Selected" without a list on the main executer: no rows.
    showOption(0);
    EXPECT_EQ(table().getNumRows(), 0);

    // "Selected" follows the main executer.
    engine.getMainExecuter()->setCueListID(1);
    deliver();
    EXPECT_EQ(table().getNumRows(), 3);
    first.go();
    first.go();
    deliver();
    const juce::Colour amber(0xffffcc00);
    const auto noteCell = table().getCellPosition(CCueListContentView::kColumnNote, 1, true);
    EXPECT_EQ(pixel(table(), noteCell.getRight() - 3, noteCell.getY() + 3), amber) << "the current cue's row";
    // The sample before lies 3 pixels below the row's top edge; this one is 30 pixels higher, at 3
    // - 30 = -27, and so outside the current row. It shows that the colour does not fill the whole
    // table.
    EXPECT_NE(pixel(table(), noteCell.getRight() - 3, noteCell.getY() - 27), amber);
    writeSnapshot(*panel, "CueTable");

    engine.getMainExecuter()->setCueListID(2);
    deliver();
    EXPECT_EQ(table().getNumRows(), 1);

    // A fixed option keeps its list.
    showOption(1);
    engine.getMainExecuter()->setCueListID(0);
    deliver();
    EXPECT_EQ(table().getNumRows(), 3);
    EXPECT_EQ(panel->getCueList().get(), &first);

    // Deleting the list shown by option 1 shows the list that is now first.
    CPanelContentView* content = panel.get();
    // The list is taken straight from the engine, so the test sends the change message itself. The
    // reference first belonged to this list, and nothing below reads it.
    engine.cueLists.remove(1);
    engine.sendChangeMessage("cuelist");
    deliver();
    EXPECT_EQ(content->getOptions().joinIntoString(","), "Selected,List 2");
    EXPECT_EQ(table().getNumRows(), 1);
}

TEST_F(CueTableTest, TimingTextsAndTheHeaderRecord)
{
    struct Case { float fade, delay; int curve; const char* text; };
    // Fade and delay are rounded to one decimal, so 0.26 becomes 0.3. Curves 1 to 3 have their own
    // letters; 0 and the unknown curve 7 both end in L.
    const Case cases[] = {
        { 3.0f, 0.0f, 1, "3.0, 0.0, EI" }, { 0.26f, 1.5f, 2, "0.3, 1.5, EO" },
        { 10.0f, 2.0f, 3, "10.0, 2.0, EIEO" }, { 1.0f, 0.0f, 0, "1.0, 0.0, L" }, { 1.0f, 0.0f, 7, "1.0, 0.0, L" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCueListContentView::createTimingString(c.fade, c.delay, c.curve), c.text);

    // The column layout goes into the panel record and comes back.
    auto& header = table().getHeader();
    header.setColumnVisible(CCueListContentView::kColumnMIB, false);
    header.moveColumn(CCueListContentView::kColumnNote, 0);
    auto* record = new juce::DynamicObject();
    // The object is reference counted and starts with no owner. This var keeps it alive through
    // save(), which gets a raw pointer; without it, a temporary var around that pointer would
    // delete the record.
    const juce::var holder(record);
    panel->save(record);
    const auto saved = record->getProperty("header").toString();
    EXPECT_TRUE(saved.isNotEmpty());

    auto panelType = CPanelFactory::createForType("cuelistcontent");
    auto& other = dynamic_cast<CCueListContentView&>(*panelType);
    EXPECT_TRUE(other.load(holder));
    EXPECT_EQ(other.getTable().getHeader().toString(), saved);
    EXPECT_FALSE(other.getTable().getHeader().isColumnVisible(CCueListContentView::kColumnMIB));
    EXPECT_TRUE(other.load(juce::var("nonsense")));
}

TEST_F(CueTableTest, RightClickEditsTheColumnOfEverySelectedCue)
{
    auto& list = makeList(1, { 0.2f, 0.6f, 1.0f });
    showOption(1);

    // A right click on an unselected row selects it alone.
    table().selectRow(0);
    // The last argument keeps the other rows selected, so rows 0 and 2 are chosen and row 1
    // between them is not. A right click on row 1 must then drop both, or the new name would reach
    // cues 1 and 3 as well.
    table().selectRow(2, false, false);
    dialogs.answerText("Middle");
    rightClickCell(1, CCueListContentView::kColumnName);
    deliver();
    EXPECT_EQ(dialogs.last().message, "Cue Name");
    EXPECT_EQ(dialogs.last().text, "Cue 2");
    EXPECT_EQ(list.cues.getObjectAtIndex(1)->CIdentifiedObject::getName(), "Middle");
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->CIdentifiedObject::getName(), "Cue 1");
    EXPECT_EQ(panel->lastClickedColumn, CCueListContentView::kColumnName);
    EXPECT_TRUE(engine.projectModified);

    selectRows(0, 2);
    struct Step { const char* name; int column; std::function<void()> answer; std::function<bool()> holds; };
    // The steps build on each other, so their order matters: the two cancelled ones look for the
    // note and the trigger set earlier. Menu item 2 stores trigger 1, one less than its number,
    // and 0 stands for a menu closed without a choice. After an empty name cue 3 still answers to
    // "Cue 3".
    const Step steps[] = {
        { "trigger Follow", CCueListContentView::kColumnTrigger, [&] { dialogs.answerMenu(2); },
          [&] { return list.cues.getObjectAtIndex(0)->trigger == 1 && list.cues.getObjectAtIndex(2)->trigger == 1; } },
        { "script", CCueListContentView::kColumnScript, [&] { dialogs.answerText("dmx.blackOut(0);"); },
          [&] { return list.cues.getObjectAtIndex(1)->script == "dmx.blackOut(0);"; } },
        { "note", CCueListContentView::kColumnNote, [&] { dialogs.answerText("house lights"); },
          [&] { return list.cues.getObjectAtIndex(2)->note == "house lights"; } },
        { "name", CCueListContentView::kColumnName, [&] { dialogs.answerText(""); },
          [&] { return list.cues.getObjectAtIndex(2)->getName() == "Cue 3"; } },
        { "cancelled note", CCueListContentView::kColumnNote, [&] { dialogs.cancelText(); },
          [&] { return list.cues.getObjectAtIndex(0)->note == "house lights" && panel->lastClickedColumn == 0; } },
        { "dismissed trigger menu", CCueListContentView::kColumnTrigger, [&] { dialogs.answerMenu(0); },
          [&] { return list.cues.getObjectAtIndex(0)->trigger == 1 && panel->lastClickedColumn == 0; } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Cleared on each pass, so that the check below proves this step set it and not an earlier
        // one.
        engine.projectModified = false;
        s.answer();
        rightClickCell(1, s.column);
        deliver();
        EXPECT_TRUE(s.holds());
        EXPECT_TRUE(engine.projectModified) << "also when cancelled";
        EXPECT_EQ(table().getNumSelectedRows(), 3) << "a right click on a selected row keeps the selection";
    }

    // Move in black flips each selected cue.
    list.cues.getObjectAtIndex(1)->mib = 1;
    rightClickCell(0, CCueListContentView::kColumnMIB);
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->mib, 1);
    EXPECT_EQ(list.cues.getObjectAtIndex(1)->mib, 0);
    EXPECT_EQ(list.cues.getObjectAtIndex(2)->mib, 1);
    EXPECT_EQ(panel->lastClickedColumn, 0);

    // A left click only selects.
    const auto asked = dialogs.asked.size();
    uievents::click(table(), cellCentre(0, CCueListContentView::kColumnName));
    deliver();
    EXPECT_EQ(dialogs.asked.size(), asked);
    writeSnapshot(*panel, "CueTableEdited");
}

TEST_F(CueTableTest, RenumberingKeepsTheCurrentCueAndRefusesNumbersOutOfRange)
{
    auto& list = makeList(1, { 0.2f, 0.6f, 1.0f });
    showOption(1);
    list.go();
    list.go();
    auto* current = list.cues.getObjectAtIndex(1).get();

    struct Case { const char* text; const char* ids; };
    // The cases run on one list, so a refused number leaves the result of the case before. The
    // part after the dot is a whole number: .05 is read as 5 and .10 as ten. With three cues the
    // third decides the range: 32766 would need 32768 and is refused, while 32765 ends at 32767
    // and fits. Likewise 2.65533 ends at 2.65535, but 32767.65534 would need 65536.
    const Case cases[] = {
        { "5", "5 6 7" },          { "5.1", "5.1 5.2 5.3" }, { "3.05", "3.5 3.6 3.7" }, { "0", "3.5 3.6 3.7" },
        { "abc", "3.5 3.6 3.7" },  { "7.10", "7.10 7.11 7.12" },
        // Past the largest parts: refused, never carried into the major part or made negative.
        { "32767.65534", "7.10 7.11 7.12" }, { "32766", "7.10 7.11 7.12" }, { "99999999999", "7.10 7.11 7.12" },
        { "32765", "32765 32766 32767" }, { "2.65533", "2.65533 2.65534 2.65535" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        selectRows(0, 2);
        dialogs.answerText(c.text);
        rightClickCell(0, CCueListContentView::kColumnID);
        deliver();
        EXPECT_EQ(idsOf(list), c.ids);
        EXPECT_EQ(list.cues.getObjectAtIndex(list.currentCueIndex.load()).get(), current);
    }

    // Two cues renumbered onto each other exchange their numbers and stay in order.
    auto& pair = makeList(2, { 0.1f, 0.2f });
    showOption(2);
    pair.go();
    pair.go();
    auto* second = pair.cues.getObjectAtIndex(1).get();
    selectRows(0, 1);
    dialogs.answerText("2");
    rightClickCell(0, CCueListContentView::kColumnID);
    deliver();
    EXPECT_EQ(idsOf(pair), "2 3");
    EXPECT_EQ(pair.cues.getObjectAtIndex(pair.currentCueIndex.load()).get(), second);
}

TEST_F(CueTableTest, TimingDialogSetsFadeDelayAndCurveOfACategory)
{
    auto& list = makeList(1, { 0.2f, 0.6f });
    showOption(1);
    selectRows(0, 1);

    rightClickCell(0, CCueListContentView::timingColumn(eParameterCategoryDimmer));
    auto* dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Timing");
    EXPECT_EQ(dialog->getTextEditorContents("fade"), "0.0");
    writeSnapshot(*dialog, "CueTimingDialog");
    dialog->getTextEditor("fade")->setText("2");
    dialog->getTextEditor("delay")->setText("700");
    // Item 3 of the box stores curve 2, since a combo box cannot use 0 as an item's ID. The
    // notification is synchronous, so that a listener has run before OK is clicked.
    dialog->getComboBoxComponent("curve")->setSelectedId(3, juce::sendNotificationSync);
    uievents::click(*uievents::findButton(*dialog, "OK"));
    deliver();
    // Both cues were selected, so both change although the click was on the first. One fade time
    // sets the way in and the way out; the delay of 700 is refused alone, and the other two fields
    // still count.
    for (int i = 0; i < 2; ++i)
    {
        auto change = list.cues.getObjectAtIndex(i)->data.getChange(1, kDim);
        EXPECT_EQ(change->fadeInTime, 2.0f);
        EXPECT_EQ(change->fadeOutTime, 2.0f);
        EXPECT_EQ(change->delayInTime, 0.0f) << "700 s is out of range";
        EXPECT_EQ(change->curve, 2);
    }
    EXPECT_EQ(panel->lastClickedColumn, CCueListContentView::timingColumn(eParameterCategoryDimmer));

    // On "Timing" a delay in range is taken; Cancel changes nothing.
    rightClickCell(1, CCueListContentView::kColumnTiming);
    dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("delay")->setText("1.5");
    uievents::click(*uievents::findButton(*dialog, "OK"));
    deliver();
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->data.getChange(1, kDim)->delayInTime, 1.5f);
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->data.getDelayTime(eParameterCategoryAll), 1.5f) << "caches cleared";

    engine.projectModified = false;
    rightClickCell(1, CCueListContentView::timingColumn(eParameterCategoryPosition));
    dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("fade"), "-1.0") << "no position changes";
    // Cancel sets the clicked column back to 0, where OK left it in place, and still marks the
    // project as modified. The fade time of 2 from the first dialog has to survive.
    uievents::click(*uievents::findButton(*dialog, "Cancel"));
    deliver();
    EXPECT_EQ(panel->lastClickedColumn, 0);
    EXPECT_TRUE(engine.projectModified);
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->data.getChange(1, kDim)->fadeInTime, 2.0f);
}

/** Needs the X server's input focus: runs alone (see tests/CMakeLists.txt). */
class CueTableFocusTest : public CueTableTest
{
};

TEST_F(CueTableFocusTest, TimingDialogTakesTypedKeysInItsFadeFieldEveryTime)
{
    // A window manager shows a new window, and gives it the focus, only some time after the program
    // asked: the focus asked for before that is lost. Losing it here (whatever the server) stands
    // for that.
    auto& list = makeList(1, { 0.2f });
    showOption(1);
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        SCOPED_TRACE("dialog " + juce::String(attempt + 1));
        selectRows(0, 0);
        rightClickCell(0, CCueListContentView::timingColumn(eParameterCategoryDimmer));
        // Turns null once the dialog is deleted, which is how the loop sees that Return has closed
        // it. The field pointer below is valid only until then.
        juce::Component::SafePointer<juce::AlertWindow> dialog(modalAlert());
        ASSERT_NE(dialog.getComponent(), nullptr);
        auto* fade = dialog->getTextEditor("fade");
        if (attempt % 2 == 1)
            juce::Component::unfocusAllComponents();
        pump(); // no one types before the window is drawn
        EXPECT_TRUE(pumpUntil([&] { return fade->hasKeyboardFocus(false); })) << "typed times would go nowhere";

        // Typed as on a keyboard: the field's whole text is replaced, Return answers OK.
        const auto typed = juce::String(attempt + 1) + ".5";
        // Keys go to the window and from there to the component that has the focus, so the text
        // arrives only if that is the fade field. On the first pass "1.5" must replace the old
        // text, not be added to it.
        for (auto c : typed)
            dialog->getPeer()->handleKeyPress(juce::KeyPress(c, {}, c));
        EXPECT_EQ(fade->getText(), typed);
        dialog->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(pumpUntil([&] { return dialog == nullptr; }));
        deliver();
        EXPECT_EQ(list.cues.getObjectAtIndex(0)->data.getFadeTime(eParameterCategoryDimmer), typed.getFloatValue());
        // A dialog still open after a failed check would be the one modalAlert() finds on the next
        // pass, so it is cancelled.
        if (dialog != nullptr)
            uievents::findButton(*dialog, "Cancel")->triggerClick();
    }
}

TEST_F(CueTableTest, CopyAndPasteNumberTheNewCuesAfterTheCurrentOne)
{
    auto& a = makeList(1, { 0.2f, 0.6f, 1.0f });
    auto& b = makeList(2, {});
    showOption(1);

    juce::Array<juce::CommandID> commands;
    panel->getAllCommands(commands);
    EXPECT_EQ(commands, juce::Array<juce::CommandID>({ 7, 8 }));
    juce::ApplicationCommandInfo info(7);
    panel->getCommandInfo(7, info);
    EXPECT_EQ(info.shortName, "Copy selected cues");
    EXPECT_EQ(info.categoryName, "Edit");

    // 7 copies and 8 pastes. With false the command runs before invoke() returns, so the cues can
    // be checked at once. The result is true even when nothing is copied or pasted.
    const auto command = [this](int id) { return panel->invoke(juce::ApplicationCommandTarget::InvocationInfo(id), false); };

    // Nothing selected: the paste board stays empty and a paste does nothing.
    EXPECT_TRUE(command(7));
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(a), "1 2 3");

    // Two cues pasted after cue 1 become 1.1 and 1.2, selected.
    selectRows(1, 2);
    EXPECT_TRUE(command(7));
    a.go();
    deliver();
    engine.projectModified = false;
    // The copies are cues 2 and 3. The whole number after the current cue 1 is 2, which is taken,
    // so they get minor numbers.
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(a), "1 1.1 1.2 2 3");
    EXPECT_EQ(table().getNumSelectedRows(), 2);
    EXPECT_TRUE(table().isRowSelected(1) && table().isRowSelected(2));
    EXPECT_EQ(a.cues.getObjectAtIndex(1)->data.getChange(1, kDim)->endValue, 0.6f) << "the copied content";
    EXPECT_TRUE(engine.projectModified);

    // In another list: its own numbering, the source untouched.
    showOption(2);
    // The board keeps its cues after a paste, so they can go into a second list. That one has no
    // current cue, and numbering starts at 1.
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(b), "1 2");
    EXPECT_EQ(idsOf(a), "1 1.1 1.2 2 3");

    // With cue 3 current a second paste of one cue finds 4 taken and takes 3.1.
    showOption(1);
    table().selectRow(0);
    EXPECT_TRUE(command(7));
    a.goToCue(cueID(3), 0.0f);
    EXPECT_TRUE(command(8));
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(a), "1 1.1 1.2 2 3 3.1 4");

    // The paste board holds references: a deleted source pastes nothing.
    a.deleteCue(cueID(1));
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(a), "1.1 1.2 2 3 3.1 4");

    // The last cue number pastes nothing past it.
    auto& top = makeList(3, {});
    // The largest major and the largest minor part: the next cue could be neither 32768 nor
    // 32767.65536, so no number is left after it.
    top.cues.add(new CCue(cueID(32767, 65535), 3));
    top.goToCue(cueID(32767, 65535), 0.0f);
    showOption(3);
    table().selectRow(0);
    EXPECT_TRUE(command(7));
    EXPECT_TRUE(command(8));
    EXPECT_EQ(idsOf(top), "32767.65535");
}

TEST_F(CueTableTest, DeleteNeedsTheCommandKeyAndAConfirmation)
{
    auto& list = makeList(1, { 0.2f, 0.6f, 1.0f });
    showOption(1);
    table().selectRow(1);

    uievents::pressKey(table(), juce::KeyPress(juce::KeyPress::backspaceKey));
    deliver();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(idsOf(list), "1 2 3");

    dialogs.answerConfirm(false);
    // The question is asked while the key press is handled, so the result can be read without
    // deliver(). Refused, it leaves cue 2 in place.
    uievents::pressKey(table(), juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(dialogs.last().title, "Confirm");
    EXPECT_EQ(dialogs.last().message, "Are you sure to delete the selected cues?");
    EXPECT_EQ(idsOf(list), "1 2 3");

    engine.projectModified = false;
    table().selectRangeOfRows(1, 2);
    dialogs.answerConfirm(true);
    uievents::pressKey(table(), juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0));
    deliver();
    EXPECT_EQ(idsOf(list), "1");
    EXPECT_EQ(table().getNumRows(), 1);
    EXPECT_TRUE(engine.projectModified);
}

TEST_F(CueTableTest, ReturnAndDoubleClickGoToACue)
{
    auto& list = makeList(1, { 0.2f, 0.6f, 1.0f });
    showOption(1);
    table().selectRow(2);
    uievents::pressKey(table(), juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(list.currentCueIndex.load(), 2);
    // The third cue's level of 1.0 comes out as 255. Going back to the first cue has to bring it
    // down to the byte for 0.2.
    tick(10);
    EXPECT_EQ(dmx(1), 255);

    const auto at = cellCentre(0, CCueListContentView::kColumnTrigger);
    uievents::doubleClick(table(), at);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    tick(5000);
    EXPECT_EQ(dmx(1), byteOf(0.2f)) << "the later cues are released";
}

TEST_F(CueTableTest, RenameAndOptionsActOnTheShownList)
{
    auto& list = makeList(1, {});
    showOption(0);
    uievents::click(panel->getRenameButton());
    uievents::click(panel->getOptionsButton());
    deliver();
    EXPECT_TRUE(dialogs.asked.empty()) << "no list shown: the buttons do nothing";

    showOption(1);
    // The button ends 5 pixels from the panel's right edge, 1190 + 85 = 1275 of 1280, and flush
    // with its bottom, 355 + 25 = 380. A new panel size in SetUp() changes these numbers.
    EXPECT_EQ(panel->getRenameButton().getBounds(), juce::Rectangle<int>(1190, 355, 85, 25));
    dialogs.answerText("");
    uievents::click(panel->getRenameButton());
    deliver();
    EXPECT_EQ(dialogs.last().message, "Cuelist Name");
    EXPECT_EQ(dialogs.last().text, "List 1");
    EXPECT_EQ(list.getName(), "");
    EXPECT_TRUE(engine.projectModified);

    list.setName("Act 1");
    uievents::click(panel->getOptionsButton());
    deliver();
    juce::DialogWindow* options = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            options = w;
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->getName(), "Cuelist Options - Act 1");
    EXPECT_NE(dynamic_cast<CCuelistOptionDialog*>(options->getContentComponent()), nullptr);
    // The modal state ends before the test deletes the window, which would otherwise stay on the
    // desktop and could be found by a later search like the one above.
    options->exitModalState(0);
    delete options;
}
