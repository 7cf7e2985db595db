/*
 * Operates the fixture table through clicks and keys and checks what reaches the engine. Fixtures
 * are patched into the engine first, a Page then shows them, and replies to menus and dialogs are
 * queued before the click or key that asks for them. Edits change the engine's fixtures and raise
 * its flags, while the table and the edit outline catch up on the message loop, which is why tests
 * pump before reading them. The basic fixture class serves small shows, one derived class patches
 * sixty spots for batch and row order checks, and another deals with real keyboard focus.
 */
#include "settings/CFixtureSettings.h"

#include "settings/SettingsTestShow.h"
#include "support/ui/XEvents.h"
#include "views/CFixtureView.h"
#include "views/CPatchDialog.h"

class CFixtureSettingsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A skip in the base SetUp returns only from that function, so the state has to be asked
        // for here before going on with a setup that may be incomplete.
        if (IsSkipped())
            return;
        addProfiles();
    }

    // Keeps a page and its window together for the length of a scope. The window is declared
    // second and so is destroyed first, while the page it shows still exists.
    struct Page
    {
        CFixtureSettings page;
        CTestWindow window { 900, 600 };
        Page() { window.show(page, { 0, 0, 880, 560 }); }
    };

    void select(Page& p, std::initializer_list<int> rowsToSelect)
    {
        // Clears the table first and then adds row by row, as selectRow is told not to deselect
        // the others. The numbers are table rows counted from 0, not fixture IDs: with fixtures 1,
        // 2 and 3, rows 0 and 2 mean fixtures 1 and 3.
        p.page.getTable().deselectAllRows();
        for (int row : rowsToSelect)
            p.page.getTable().selectRow(row, false, false);
    }

    /** Right click on a cell, as an operator edits a column. */
    void rightClickCell(Page& p, const juce::String& title, int row)
    {
        auto& table = p.page.getTable();
        // The position is asked for relative to the table itself, because the click is sent to the
        // table with these coordinates. The column is looked up by its title, so the tests do not
        // depend on the order of the columns.
        const auto cell = table.getCellPosition(CFixtureSettings::columnID(title), row, true);
        uievents::rightClick(table, cell.getCentre());
    }

    // Both helpers use the fixture without checking it, so the ID must exist. Where a fixture may
    // be gone, tests look at the pointer from the engine instead.
    juce::String nameOf(int id) { return engine.fixtures.get(id)->getName(); }
    int addressOf(int id) { return engine.fixtures.get(id)->address; }
};

// A spot takes 16 channels, so fixture 1 covers addresses 1 to 16 and the wash at 10 runs into it.
// Of the two, just the later one is flagged. Fixture 3 has the same address as fixture 1 but sits
// in universe 2 and does not clash.
TEST_F(CFixtureSettingsTest, RowsShowEveryFixtureAndConflictsAreFlagged)
{
    patch(1, kSpot, 1, 1)->setName("Spot L");
    patch(2, kWash, 1, 10)->setLayer("Stage");  // overlaps fixture 1: it loses the occupancy pass
    patch(3, kSpot, 2, 1)->setPanInvert(true);
    // The conflict flags are the result of this pass, so it has to run after the last patch and
    // before they are read.
    engine.updateAddressOccupancy();
    Page p;
    pump(10);
    EXPECT_EQ(p.page.getNumRows(), 3);
    EXPECT_FALSE(engine.fixtures.get(1)->addressConflict.load());
    EXPECT_TRUE(engine.fixtures.get(2)->addressConflict.load());
    select(p, { 0 });
    writeSnapshot(p.page, "FixtureSettings");
}

TEST_F(CFixtureSettingsTest, DeletingAsksFirstAndTheLightsFollowAtOnce)
{
    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    patch(3, kSpot, 1, 33);
    Page p;

    // an empty selection asks nothing
    clearFlags();
    uievents::pressKey(p.page.getTable(), juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_TRUE(dialogs.asked.empty());

    select(p, { 0, 2 });
    // The refusal comes first and must leave both the fixtures and the modified flag untouched.
    // Only then does the same key with a confirming answer show what deletion does.
    dialogs.answerConfirm(false);
    uievents::pressKey(p.page.getTable(), juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(engine.fixtures.size(), 3);
    EXPECT_FALSE(engine.projectModified.load());

    dialogs.answerConfirm(true);
    uievents::pressKey(p.page.getTable(), juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(dialogs.asked.back().message, "Are you sure to delete selected fixtures?");
    EXPECT_EQ(engine.fixtures.get(1), nullptr);
    EXPECT_NE(engine.fixtures.get(2), nullptr);
    EXPECT_EQ(engine.fixtures.get(3), nullptr);
    EXPECT_TRUE(engine.projectModified.load());
    // Read before the message loop runs, so the request for new output has to come from the
    // deletion itself. The row count of the table, in contrast, is checked after the pump.
    EXPECT_TRUE(engine.dmxDirty.load());
    pump(10);
    EXPECT_EQ(p.page.getNumRows(), 1);
}

TEST_F(CFixtureSettingsTest, BackspaceWithOrWithoutTheCommandKeyRemovesAsTheHintSays)
{
    struct Case { const char* name; juce::KeyPress key; bool removes; };
    const Case cases[] = {
        { "ctrl + backspace", juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0), true },
        { "backspace", juce::KeyPress(juce::KeyPress::backspaceKey), true },
        { "ctrl + x", juce::KeyPress('x', juce::ModifierKeys::commandModifier, 0), false },
    };
    int id = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++id;
        // Every round patches a fixture of its own and builds a new page, so the fixture under
        // test is in row 0 each time.
        patch(id, kSpot, 1, id * 16);
        Page p;
        auto& table = p.page.getTable();
        uievents::click(table, table.getCellPosition(CFixtureSettings::columnID(kColumn_Name), 0, true).getCentre());
        const auto asked = dialogs.asked.size();
        // An answer is queued only if a question is expected. One left over from a key that asks
        // nothing would still be waiting when a later dialog opens.
        if (c.removes)
            dialogs.answerConfirm(true);
        uievents::pressKey(table, c.key);
        EXPECT_EQ(dialogs.asked.size(), asked + (c.removes ? 1 : 0));
        EXPECT_EQ(engine.fixtures.get(id) == nullptr, c.removes);
        // Clears away the fixture that survived the key that does not remove. Otherwise a round
        // added after it would find that fixture in the table as well.
        engine.removeFixtures({ id });
    }
}

TEST_F(CFixtureSettingsTest, LeftClicksOnlySelectAndCancelRemovesTheOutline)
{
    patch(1, kSpot, 1, 1);
    Page p;
    clearFlags();
    auto& table = p.page.getTable();
    uievents::click(table, table.getCellPosition(CFixtureSettings::columnID(kColumn_Name), 0, true).getCentre());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(engine.projectModified.load());

    dialogs.cancelText();
    // The outline goes up and the project is marked as soon as the editing starts, before the
    // cancelled reply is handled. After the pump the column is back to 0, which means that none is
    // being edited.
    rightClickCell(p, kColumn_Name, 0);
    EXPECT_EQ(p.page.getEditColumn(), CFixtureSettings::columnID(kColumn_Name));
    EXPECT_TRUE(engine.projectModified.load());
    pump(10);
    EXPECT_EQ(p.page.getEditColumn(), 0);
    EXPECT_EQ(nameOf(1), engine.fixtures.get(1)->getName());
}

TEST_F(CFixtureSettingsTest, NamesCountUpFromTheTypedNumber)
{
    // The cases give the numbering rules. A trailing number is where counting starts, a missing
    // number or a 0 starts at 1, and the number is set off by one space even when typed without
    // it, so "Wash10" for two fixtures gives "Wash 10" and "Wash 11".
    struct Case { const char* text; int count; std::vector<const char*> names; };
    const Case cases[] = {
        { "Spot 1", 1, { "Spot 1" } },        { "Spot", 3, { "Spot 1", "Spot 2", "Spot 3" } },
        { "Front 0", 2, { "Front 1", "Front 2" } }, { "Spot 5", 2, { "Spot 5", "Spot 6" } },
        { "Wash10", 2, { "Wash 10", "Wash 11" } },
    };
    for (const auto& c : cases)
    {
        const auto names = CFixtureSettings::numberedNames(c.text, c.count);
        // Stops the test if the sizes differ, because the loop below reads both lists by the same
        // index.
        ASSERT_EQ(names.size(), (int) c.names.size()) << c.text;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(names[(int) i], c.names[i]) << c.text;
    }

    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    patch(3, kSpot, 1, 33);
    Page p;
    select(p, { 0, 1, 2 });
    dialogs.answerText("Spot");
    // The click lands on the middle row, yet the numbering starts at the first selected row:
    // fixture 1 becomes "Spot 1" and fixture 3 "Spot 3". After a successful edit the column stays
    // outlined, unlike after a cancelled one.
    rightClickCell(p, kColumn_Name, 1);
    pump(10);
    EXPECT_EQ(nameOf(1), "Spot 1");
    EXPECT_EQ(nameOf(3), "Spot 3");
    EXPECT_EQ(p.page.getEditColumn(), CFixtureSettings::columnID(kColumn_Name));
}

TEST_F(CFixtureSettingsTest, IDsRenumberByExchangeFromTheTypedNumber)
{
    patch(1, kSpot, 1, 1)->setName("A");
    patch(2, kSpot, 1, 17)->setName("B");
    Page p;
    select(p, { 0, 1 });
    // The first fixture is sent to ID 2 while the second still holds it, so neither may overwrite
    // the other. In the end A has 2, B has 3 and ID 1 is free; the names serve to follow the
    // fixtures while their IDs change.
    dialogs.answerText("2");
    rightClickCell(p, kColumn_ID, 0);
    pump(10);
    EXPECT_EQ(dialogs.asked.back().message, "Make sure the ID is not already used by other fixtures");
    EXPECT_EQ(nameOf(2), "A");
    EXPECT_EQ(nameOf(3), "B");
    EXPECT_EQ(engine.fixtures.get(1), nullptr);
}

TEST_F(CFixtureSettingsTest, UniverseAndAddressEditsMoveTheLightsAtOnce)
{
    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    patch(3, kSpot, 1, 33);
    Page p;
    select(p, { 0, 1, 2 });

    struct Case { const char* text; int a1, a2, a3; };
    // Each number goes to the selected fixture at its place, and a place left out or blank gets
    // the address packed from the first number in steps of 16. "5" gives 5, 21, 37. "1 100" gives
    // 1, 100 and 1 + 2 * 16 = 33. The two spaces in "1  50" leave the second place blank, hence 1,
    // 17, 50. "600" does not fit in a universe and changes nothing, so that row repeats the values
    // before it.
    const Case addresses[] = { { "5", 5, 21, 37 }, { "1 100", 1, 100, 33 }, { "1  50", 1, 17, 50 }, { "600", 1, 17, 50 } };
    for (const auto& c : addresses)
    {
        dialogs.answerText(c.text);
        rightClickCell(p, kColumn_Address, 0);
        clearFlags();
        EXPECT_EQ(addressOf(1), c.a1) << c.text;
        EXPECT_EQ(addressOf(2), c.a2) << c.text;
        EXPECT_EQ(addressOf(3), c.a3) << c.text;
    }

    // 0 and 17 lie just outside the accepted universes and "x" is no number. Each must leave the
    // universe at 1, without falling back to the nearest valid value.
    for (const char* refused : { "17", "0", "x" })
    {
        dialogs.answerText(refused);
        rightClickCell(p, kColumn_Universe, 0);
        pump(10);
        EXPECT_EQ(engine.fixtures.get(1)->universe, 1) << refused;
    }
    dialogs.answerText("3");
    rightClickCell(p, kColumn_Universe, 0);
    // Reset after the click, so the flag found below was raised while the message loop ran. The
    // universe is read from fixture 2 although row 0 was clicked, because the edit covers the
    // whole selection.
    engine.dmxDirty = false;
    pump(10);
    EXPECT_EQ(engine.fixtures.get(2)->universe, 3);
    EXPECT_TRUE(engine.dmxDirty.load());
}

TEST_F(CFixtureSettingsTest, ATypeChangeAsksAndRebuildsTheValues)
{
    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    // Gives the fixture a value under its old type. After the change its list must be empty, since
    // the values are built anew for the new type and not carried over.
    push(1, "dimmer.dimmer", 1.0f);
    Page p;
    select(p, { 0 });
    // The replies are queued in the order of the questions, first the type from the menu and then
    // the confirmation.
    dialogs.answerMenu(kWash).answerConfirm(true);
    rightClickCell(p, kColumn_Type, 0);
    pump(10);
    EXPECT_EQ(engine.fixtures.get(1)->profileID, kWash);
    EXPECT_EQ(engine.fixtures.get(1)->getValue("dimmer.dimmer")->changes.size(), 0);
    EXPECT_TRUE(engine.fixtures.get(2)->addressConflict.load()); // 32 channels now reach fixture 2

    // A result of 0 is what a menu gives when it is dismissed without a choice. The page must then
    // end the editing and take the outline away.
    dialogs.answerMenu(0);
    rightClickCell(p, kColumn_Type, 0);
    pump(10);
    EXPECT_EQ(p.page.getEditColumn(), 0);
}

TEST_F(CFixtureSettingsTest, InvertColumnsToggleEachFixtureOnItsOwn)
{
    // The two fixtures start with opposite settings, so after one click they must be opposite
    // again, the other way round. Setting both to the value of the clicked row would fail here.
    patch(1, kSpot, 1, 1)->setPanInvert(true);
    patch(2, kSpot, 1, 17);
    Page p;
    select(p, { 0, 1 });
    clearFlags();
    rightClickCell(p, CFixtureSettings::panInvertTitle(), 0);
    EXPECT_FALSE(engine.fixtures.get(1)->panInvert);
    EXPECT_TRUE(engine.fixtures.get(2)->panInvert);
    EXPECT_TRUE(engine.dmxDirty.load());
}

TEST_F(CFixtureSettingsTest, PatchingSelectsTheNewRowsBesideTheOldSelection)
{
    patch(1, kSpot, 1, 1);
    patch(2, kSpot, 1, 17);
    Page p;
    select(p, { 0 });
    uievents::click(p.page.getPatchButton());
    pump(10);
    auto* window = p.page.getPatchWindow();
    ASSERT_NE(window, nullptr);
    auto* form = dynamic_cast<CPatchDialog*>(window->getContentComponent());
    ASSERT_NE(form, nullptr);
    // IDs 10 to 12 sort after the existing 1 and 2, so the new fixtures take rows 2 to 4.
    form->getIDEditor().setText("10");
    form->getQuantityEditor().setText("3");
    form->getUniverseEditor().setText("2");
    form->getAddressEditor().setText("1");
    ASSERT_TRUE(form->patch());
    pump(20);
    EXPECT_EQ(engine.fixtures.size(), 5);
    const auto selected = p.page.getTable().getSelectedRows();
    // Four rows are the old selection, row 0, plus the three new ones. Row 1 was not selected
    // before and must not become so.
    EXPECT_EQ(selected.size(), 4);
    EXPECT_TRUE(selected.contains(0));
    EXPECT_TRUE(selected.contains(4));
}

namespace
{
/** Counts the engine's announcements of one reason. */
struct AnnouncementCounter : CChangeListener
{
    // Listens from construction to destruction, so only what is announced after the counter was
    // created counts. Tests create it after the setup and the first pump, which keeps the patching
    // of the show out of the number.
    explicit AnnouncementCounter(juce::String r) : reason(std::move(r)) { CEngine::sharedInstance()->addChangeListener(this); }
    ~AnnouncementCounter() override { CEngine::sharedInstance()->removeChangeListener(this); }
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& r) override { count += r == reason ? 1 : 0; }
    juce::String reason;
    int count = 0;
};
} // namespace

/** Sixty spots, IDs 1 to 60, 32 to a universe from universe 1: enough rows that a sort which
    finds every pair equal shuffles them. */
class CFixtureSettingsShowTest : public CFixtureSettingsTest
{
protected:
    void SetUp() override
    {
        CFixtureSettingsTest::SetUp();
        if (IsSkipped())
            return;
        // Spots are packed without gaps. ID 32 gets universe 1, address 497, ID 33 starts universe
        // 2 at address 1, and ID 60 ends up at 1 + 27 * 16 = 433.
        for (int id = 1; id <= 60; ++id)
            patch(id, kSpot, 1 + (id - 1) / 32, 1 + ((id - 1) % 32) * 16);
        pump(10);
    }

    // Reads the order of the rows by selecting them one at a time and asking the page which
    // fixture that is. A row that does not yield exactly one fixture appears as 0. The selection
    // is lost on the way, so a test that also checks the selection has to do that first.
    static juce::Array<int> rowIDs(Page& p)
    {
        juce::Array<int> ids;
        for (int row = 0; row < p.page.getNumRows(); ++row)
        {
            p.page.getTable().selectRow(row, false, true);
            const auto selected = p.page.getSelectedFixtures();
            ids.add(selected.size() == 1 && selected[0] != nullptr ? selected[0]->getID() : 0);
        }
        p.page.getTable().deselectAllRows();
        return ids;
    }

    // Takes the fixtures in the order in which the page returns them, so a comparison with a range
    // covers the order as well as the content.
    static juce::Array<int> selectedIDs(Page& p)
    {
        juce::Array<int> ids;
        for (auto& f : p.page.getSelectedFixtures())
            ids.add(f != nullptr ? f->getID() : 0);
        return ids;
    }

    // Joins the IDs into text, so a failed comparison prints both lists in readable form.
    static juce::String idsText(const juce::Array<int>& ids)
    {
        juce::StringArray texts;
        for (int id : ids)
            texts.add(juce::String(id));
        return texts.joinIntoString(" ");
    }

    // Includes both ends, and gives an empty list when the last ID is below the first.
    static juce::Array<int> range(int first, int last)
    {
        juce::Array<int> ids;
        for (int id = first; id <= last; ++id)
            ids.add(id);
        return ids;
    }
};

TEST_F(CFixtureSettingsShowTest, WithoutASortColumnRowsFollowTheIDsAndPatchingHighlightsTheNewOnes)
{
    Page p;
    pump(10);
    EXPECT_EQ(idsText(rowIDs(p)), idsText(range(1, 60)));

    AnnouncementCounter fixtureNews("fixture");
    uievents::click(p.page.getPatchButton());
    pump(10);
    auto* window = p.page.getPatchWindow();
    ASSERT_NE(window, nullptr);
    auto* form = dynamic_cast<CPatchDialog*>(window->getContentComponent());
    ASSERT_NE(form, nullptr);
    // The notification is sent at once, so the dialog has dealt with the new type before the other
    // fields are filled in and the patch is made.
    form->getTypeCombo().setSelectedId(kWash, juce::sendNotificationSync);
    form->getIDEditor().setText("61");
    form->getQuantityEditor().setText("4");
    form->getUniverseEditor().setText("3");
    form->getAddressEditor().setText("1");
    ASSERT_TRUE(form->patch());
    pump(20);

    EXPECT_EQ(fixtureNews.count, 1); // the batch is announced once
    EXPECT_EQ(idsText(selectedIDs(p)), idsText(range(61, 64))); // the rows highlighted are the new fixtures
    for (int id = 61; id <= 64; ++id)
    {
        SCOPED_TRACE(id);
        auto f = engine.fixtures.get(id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->profileID.load(), kWash);
        EXPECT_EQ(f->universe, 3);
        EXPECT_EQ(f->address, 1 + (id - 61) * 32);
        EXPECT_FALSE(f->addressConflict.load());
    }
    // Four washes of 32 channels start at 1, 33, 65 and 97 and so end at 128. The next address
    // must still be free.
    EXPECT_TRUE(engine.isAddressOccupied(3, 128));
    EXPECT_FALSE(engine.isAddressOccupied(3, 129));
    EXPECT_EQ(idsText(rowIDs(p)), idsText(range(1, 64)));
    writeSnapshot(p.page, "FixtureSettings-after-batch");
}

TEST_F(CFixtureSettingsShowTest, DeletingAManyRowSelectionTakesItAwayInOneStep)
{
    Page p;
    pump(10);
    // Rows count from 0 and both ends are included, so these are the 40 fixtures from 11 to 50.
    p.page.getTable().selectRangeOfRows(10, 49); // fixtures 11 to 50
    AnnouncementCounter fixtureNews("fixture");
    clearFlags();
    dialogs.answerConfirm(true);
    uievents::pressKey(p.page.getTable(), juce::KeyPress(juce::KeyPress::deleteKey));
    pump(20);

    // One announcement for the 40 fixtures shows that they went as a batch. One for each would
    // make every listener update 40 times.
    EXPECT_EQ(fixtureNews.count, 1);
    auto kept = range(1, 10);
    kept.addArray(range(51, 60));
    EXPECT_EQ(idsText(engine.fixtures.getIDs()), idsText(kept));
    EXPECT_EQ(idsText(rowIDs(p)), idsText(kept));
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    // Fixture 11 sat at universe 1, address 161; fixture 10 at 145 stays.
    EXPECT_FALSE(engine.isAddressOccupied(1, 161));
    EXPECT_TRUE(engine.isAddressOccupied(1, 160));
    // Fixtures 51 to 60 keep universe 2 from address 289.
    EXPECT_FALSE(engine.isAddressOccupied(2, 288));
    EXPECT_TRUE(engine.isAddressOccupied(2, 289));
}

// Needs the X server's input focus, which a window of any test running beside it can take: a
// suite of its own, run alone.
class CFixtureSettingsFocusTest : public CFixtureSettingsTest
{
protected:
    /** A key as the X server delivers it: to the window that has the server's focus. False when
        no window of the console has it, or nothing used the key. */
    static bool typeKey(const juce::KeyPress& key)
    {
        // Looks for the window by its peer's focus and not by the component that the test has in
        // mind. A key sent straight to the table would arrive even if the window had lost the
        // focus.
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer(i); peer->isFocused())
                return peer->handleKeyPress(key);
        return false;
    }
};

TEST_F(CFixtureSettingsFocusTest, TheTableTakesTheNextKeyRightAfterThePatchDialogHasClosed)
{
    // On a bare X server (no window manager) the Patch window going hands the focus to the root
    // window: the table took no key until it was clicked again.
    patch(1, kSpot, 1, 1);
    Page p;
    auto& table = p.page.getTable();
    struct Case
    {
        const char* name;
        juce::KeyPress closing;
        juce::KeyPress arrow;
        juce::SparseSet<int> selectedAfterArrow;
    };
    // The ranges exclude their end, so { 0, 1 } is row 0 alone and { 1, 2 } is row 1 alone.
    juce::SparseSet<int> first, second;
    first.addRange({ 0, 1 });
    second.addRange({ 1, 2 });
    // The order matters: the first case patches fixture 10 and so creates row 1, which the Down
    // key of the second case needs to move to.
    const Case cases[] = {
        // Patched: fixture 10 is selected beside fixture 1, and Up keeps only the row above it.
        { "patched with Return", juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::upKey), first },
        // Closed: the table has the keys it had.
        { "closed with Escape", juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress(juce::KeyPress::downKey), second },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the selection back to row 0 alone and gives the table the focus, so both rounds
        // start alike whatever the one before left behind.
        uievents::click(table, table.getCellPosition(CFixtureSettings::columnID(kColumn_Name), 0, true).getCentre());
        ASSERT_TRUE(handleXEventsSoFar());
        ASSERT_TRUE(p.window.getPeer()->isFocused());
        ASSERT_TRUE(table.hasKeyboardFocus(true));

        uievents::click(p.page.getPatchButton());
        // Becomes null once the window is deleted. The wait for the closing below relies on that,
        // and a plain pointer would dangle there.
        juce::Component::SafePointer<juce::DialogWindow> patchWindow(p.page.getPatchWindow());
        ASSERT_NE(patchWindow.getComponent(), nullptr);
        // The focus is granted by the X server some time after the window shows, so its events are
        // handled repeatedly until the window's peer reports it.
        ASSERT_TRUE(pumpUntil([&] {
            return handleXEventsSoFar() && patchWindow != nullptr && patchWindow->getPeer()->isFocused();
        })) << "the Patch window takes the focus as it shows";
        auto* form = dynamic_cast<CPatchDialog*>(patchWindow->getContentComponent());
        ASSERT_NE(form, nullptr);
        form->getIDEditor().setText("10");
        form->getAddressEditor().setText("100");
        EXPECT_TRUE(uievents::pressKey(form->getIDEditor(), c.closing));
        ASSERT_TRUE(pumpUntil([&] { return patchWindow == nullptr; }));
        ASSERT_TRUE(handleXEventsSoFar());

        // Right away, without a click: Backspace asks to remove the selection, an arrow moves it.
        EXPECT_TRUE(p.window.getPeer()->isFocused());
        EXPECT_TRUE(table.hasKeyboardFocus(true));
        // Declined on purpose: the question alone proves that the key arrived, and the fixtures
        // and the selection are still needed for the arrow key that follows.
        dialogs.answerConfirm(false);
        const auto asked = dialogs.asked.size();
        EXPECT_TRUE(typeKey(juce::KeyPress(juce::KeyPress::backspaceKey)));
        ASSERT_EQ(dialogs.asked.size(), asked + 1);
        EXPECT_EQ(dialogs.last().message, "Are you sure to delete selected fixtures?");
        EXPECT_TRUE(typeKey(c.arrow));
        EXPECT_EQ(table.getSelectedRows(), c.selectedAfterArrow);
    }
    // Fixture 10 was patched in the first round and has to outlast the refused removals of both
    // rounds.
    EXPECT_NE(engine.fixtures.get(10), nullptr);
}
