/*
 * Drives a grid of slot tiles with simulated clicks, drags and wheel turns, and checks the layout,
 * the painting and what happens to the objects behind the slots. TestPool builds one TestTile per
 * slot, and each tile looks its object up in the shared engine by slot number, so tests set up the
 * engine and then act on the tiles. Dialog answers are queued on the scripted dialogs before the
 * gesture that needs them, and pump() then lets them arrive. Changes to the engine come back to
 * the pool as an announced type, which makes it rebuild its tiles.
 */
#include "app/CGridView.h"
#include "app/CPanelView.h"
#include "core/CEngine.h"
#include "support/ui/UITest.h"

namespace
{
/** A pool of one registry's objects, as the real pools build it. */
class TestTile : public CGridViewCell
{
public:
    // The tile's name picks the registry and slotID the object in it; any other name gives
    // nullptr. The lookup is repeated on each call, so a group added or removed after the tile was
    // built is seen without a rebuild.
    ObjectPtr getObject() override
    {
        auto& engine = *CEngine::sharedInstance();
        if (getName() == "group")
            return engine.groups.find(slotID);
        if (getName() == "cuelist")
            return engine.cueLists.find(slotID);
        if (getName() == "preset")
            return engine.presets.find(slotID);
        return nullptr;
    }
    // Counts the request and adds nothing to the engine, so the slot stays empty after a click.
    void createNewObject() override { ++created; }
    int created = 0;
};

class TestPool : public CGridView
{
public:
    // update() is virtual, but called from this constructor it runs TestPool's own version. The
    // members are initialised by then, so a new pool has its tiles and rebuilds is already 1.
    TestPool(juce::String objectType, int slotCount) : type(std::move(objectType)), slots(slotCount) { update(); }

    void update() override
    {
        clearTiles();
        for (int slot = 1; slot <= slots; ++slot)
            addTile(new TestTile(), type, slot);
        // The pool's own size has not changed, so nothing else would trigger a layout for the new
        // tiles.
        resized();
        ++rebuilds;
    }
    // Only the pool's own type causes a rebuild: a "preset" announcement leaves a "group" pool as
    // it is.
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override
    {
        if (reason == type)
            update();
    }
    juce::String getViewType() override { return type; }

    // Slots count from 1 and tiles from 0. Fetch the tile again after an update(), which puts new
    // tiles in place of the old ones.
    TestTile& tile(int slot) { return static_cast<TestTile&>(*tiles[slot - 1]); }

    juce::String type;
    int slots;
    int rebuilds = 0;
};

class GridViewTest : public UITest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();

    // The id must be free in the registry: a refused add is reported as a test failure here.
    CGroup* addGroup(int id, const juce::String& name)
    {
        auto* group = new CGroup(id);
        group->setName(name);
        EXPECT_TRUE(engine.groups.add(group));
        return engine.groups.get(id).get();
    }

    juce::String groupName(int id) const
    {
        auto group = engine.groups.get(id);
        return group != nullptr ? group->getName() : juce::String("<none>");
    }
};
}

TEST_F(GridViewTest, LaysOutColumnsOfAHundredPixels)
{
    TestPool pool("group", 16);
    pool.setSize(250, 300);
    // Two columns of 119 with a gap of 2 take 240 of the 250 pixels. Rows are 80 high with the
    // same gap, so slot 3 starts the second row at 82.
    EXPECT_EQ(pool.tile(1).getBounds(), juce::Rectangle<int>(0, 0, 119, 80));
    EXPECT_EQ(pool.tile(2).getBounds(), juce::Rectangle<int>(121, 0, 119, 80));
    EXPECT_EQ(pool.tile(3).getY(), 82);
    // 16 slots in two columns make 8 rows: 640 pixels of tiles and 14 of gaps, 654 in all.
    EXPECT_EQ(pool.getTileHolder().getHeight(), 8 * 80 + 7 * 2) << "the scroll range ends at the last row";

    pool.setSize(99, 300);
    EXPECT_EQ(pool.tile(1).getBounds(), juce::Rectangle<int>(0, 0, 89, 80)) << "one column";
    EXPECT_EQ(pool.tile(2).getY(), 82);

    // A scroll offset that is still valid survives a resize.
    pool.setSize(250, 300);
    // With 654 pixels of tiles, an offset of 200 is still in range at a height of 320, so the
    // resize has no reason to change it.
    pool.getScrollView().setViewPosition(0, 200);
    pool.setSize(260, 320);
    EXPECT_EQ(pool.getScrollView().getViewPositionY(), 200);
    EXPECT_FALSE(pool.getScrollView().isHorizontalScrollBarShown());

    // The wheel scrolls the tiles.
    CTestWindow window(400, 400);
    window.show(pool, { 0, 0, 250, 300 });
    pool.getScrollView().setViewPosition(0, 0);
    uievents::wheel(pool.tile(1), { 40, 40 }, -0.5f);
    EXPECT_GT(pool.getScrollView().getViewPositionY(), 0);
}

TEST_F(GridViewTest, PaintsFilledEmptyAndHighlightedSlots)
{
    addGroup(1, "Front wash");
    CPanelView frame;
    auto* content = new TestPool("group", 8);
    content->setName("Groups");
    content->setSize(420, 200);
    frame.commonInit(content);
    writeSnapshot(frame, "GridView");
    auto& pool = *content;

    auto& filled = pool.tile(1);
    auto& empty = pool.tile(2);
    // Samples the fill 3 pixels in from the bottom right corner, clear of the outline that edge()
    // reads in the middle of the top row.
    const auto corner = [](CGridViewCell& tile) {
        return paintToImage(tile).getPixelAt(tile.getWidth() - 3, tile.getHeight() - 3);
    };
    const auto edge = [](CGridViewCell& tile) { return paintToImage(tile).getPixelAt(tile.getWidth() / 2, 0); };
    EXPECT_EQ(corner(empty).getARGB(), 0xff1c252cu);
    EXPECT_EQ(corner(filled).getAlpha(), 0x80);
    const auto fill = corner(filled).withAlpha(1.0f); // premultiplied storage rounds by a step or two
    EXPECT_NEAR(fill.getRed(), 0x45, 3);
    EXPECT_NEAR(fill.getGreen(), 0x6a, 3);
    EXPECT_NEAR(fill.getBlue(), 0x8d, 3);
    EXPECT_EQ(edge(empty).getARGB(), 0xff1c252cu) << "no outline at rest";

    // The flags are set directly, without a mouse. hover stays on when pressed is added, so the
    // last check also shows that the pressed outline wins over the hover one.
    empty.hover = true;
    EXPECT_EQ(edge(empty).getARGB(), 0xff0096d8u);
    empty.pressed = true;
    EXPECT_EQ(edge(empty).getARGB(), 0xfff8c84cu);
}

TEST_F(GridViewTest, ClickAppliesOrCreates)
{
    CTestWindow window(600, 400);
    TestPool pool("group", 8);
    window.show(pool);
    addGroup(1, "All");
    // Gives the group a fixture to lose. Were it empty from the start, the isEmpty() check below
    // would pass even if Update did nothing.
    engine.groups.get(1)->fixtureIDs = { 7 };

    uievents::click(pool.tile(2));
    EXPECT_EQ(pool.tile(2).created, 1) << "an empty slot creates";
    uievents::rightClick(pool.tile(2));
    EXPECT_TRUE(dialogs.asked.empty()) << "an empty slot has no menu";

    // Update through the menu: asks first, then captures the (empty) selection.
    dialogs.answerMenu(1).answerConfirm(true);
    uievents::rightClick(pool.tile(1));
    // Only the menu has been asked for so far; its answer, and with it the confirmation, comes
    // with the pump() below.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.last().menu, juce::StringArray({ "# All", "1 Update", "2 Rename...", "3 Delete..." }));
    pump();
    EXPECT_EQ(dialogs.last().title, "Update group");
    EXPECT_EQ(dialogs.last().message, "Do you really want to update this group?");
    EXPECT_TRUE(engine.groups.get(1)->fixtureIDs.isEmpty());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(pool.tile(1).created, 0);
}

TEST_F(GridViewTest, RenameAndDeleteWorkOnTheSlotsObject)
{
    CTestWindow window(600, 400);
    TestPool pool("group", 8);
    window.show(pool);
    addGroup(3, "Old");

    // Two answers are queued for two steps: the first pump() brings the menu choice and opens the
    // prompt, the second makes sure the entered text has arrived.
    dialogs.answerMenu(2).answerText("");
    uievents::rightClick(pool.tile(3));
    pump();
    EXPECT_EQ(dialogs.last().message, "Rename");
    EXPECT_EQ(dialogs.last().label, "name");
    EXPECT_EQ(dialogs.last().text, "Old");
    pump();
    EXPECT_EQ(groupName(3), "") << "an empty name is taken as given";
    EXPECT_TRUE(engine.projectModified.load());

    // The rename has set this flag, so it is cleared to let the check after the deletion prove
    // something.
    engine.projectModified = false;
    dialogs.answerMenu(3).answerConfirm(false);
    uievents::rightClick(pool.tile(3));
    pump();
    EXPECT_EQ(dialogs.last().message, "Are you sure to delete this?");
    EXPECT_TRUE(engine.groups.contains(3));

    // Taken before the deletion, because the announcement may arrive during pump() or later.
    const int rebuilds = pool.rebuilds;
    dialogs.answerMenu(3).answerConfirm(true);
    uievents::rightClick(pool.tile(3));
    pump();
    EXPECT_FALSE(engine.groups.contains(3));
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(pumpUntil([&] { return pool.rebuilds > rebuilds; })) << "the type is announced";
}

TEST_F(GridViewTest, AnswersAfterARebuildFindTheSlotAgainOrNothing)
{
    CTestWindow window(600, 400);
    // Held by pointer so that the pool can be destroyed in the middle of the test, while a menu
    // answer is outstanding.
    auto pool = std::make_unique<TestPool>("group", 8);
    window.show(*pool);
    addGroup(2, "Before");

    // The pool rebuilds (its type announced) while the rename prompt is open: the new tile of the
    // same slot is renamed.
    dialogs.answerMenu(2).answerText("After");
    uievents::rightClick(pool->tile(2));
    // No pump() comes between the click and this rebuild, so the answers arrive after the clicked
    // tile has been replaced. The rename must therefore go by the slot, not by the old tile.
    pool->update();
    pump();
    EXPECT_EQ(groupName(2), "After");

    // The pool is gone before the menu answer arrives: nothing happens, nothing crashes.
    dialogs.answerMenu(3);
    uievents::rightClick(pool->tile(2));
    pool.reset();
    pump();
    EXPECT_TRUE(engine.groups.contains(2));
}

TEST_F(GridViewTest, DeletingACueListUnbindsItsExecuters)
{
    CTestWindow window(600, 400);
    TestPool pool("cuelist", 4);
    window.show(pool);
    ASSERT_TRUE(engine.addCueList(new CCueList(2)));
    auto executer = engine.getExecuter(1, 3);
    ASSERT_NE(executer.get(), nullptr);
    // Both the id and the mode are set, so that the reset of each shows: 2 becomes 0 and the cue
    // list mode becomes none.
    executer->setCueListID(2);
    executer->setMode(eExecuterControlMode_CueList);

    dialogs.answerMenu(3).answerConfirm(true);
    uievents::rightClick(pool.tile(2));
    pump();
    EXPECT_FALSE(engine.cueLists.contains(2));
    EXPECT_EQ(executer->cueListID.load(), 0);
    EXPECT_EQ(executer->controlMode.load(), eExecuterControlMode_None);
}

TEST_F(GridViewTest, DraggingMovesOrExchangesThroughTheEngine)
{
    CTestWindow window(700, 400);
    TestPool pool("group", 8);
    TestPool presets("preset", 4);
    window.show(pool, { 0, 0, 420, 200 });
    window.show(presets, { 0, 210, 420, 180 });
    addGroup(1, "One");
    addGroup(2, "Two");

    // One drag from slot to slot, the answer to the question, and the names expected in slots 1, 2
    // and 5 afterwards.
    struct Case
    {
        int from, to;
        bool yes;
        const char* at1;
        const char* at2;
        const char* at5;
    };
    const Case cases[] = {
        { 1, 5, false, "One", "Two", "<none>" }, // "No": nothing moves
        { 1, 5, true, "<none>", "Two", "One" },  // onto an empty slot: moved
        { 2, 5, true, "<none>", "One", "Two" },  // onto an occupied slot: exchanged
    };
    // The cases build on each other, so their order matters. The second leaves "One" in slot 5,
    // which is what makes the third, dragging "Two" there, an exchange that puts "One" into slot
    // 2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.from) + " to " + juce::String(c.to));
        dialogs.answerYesNo(c.yes, c.yes);
        uievents::drag(pool.tile(c.from), { 40, 40 }, pool.tile(c.to), { 40, 40 });
        ASSERT_FALSE(dialogs.asked.empty()) << "the drop asks";
        EXPECT_EQ(dialogs.last().title, "Confirm");
        EXPECT_EQ(dialogs.last().message, "Move object?");
        EXPECT_EQ(dialogs.last().label, "Update other references") << "the box offers the toggle";
        // The drag has to be over before the next case starts another one from the same pool.
        pumpUntil([&] { return !pool.isDragAndDropActive(); });
        pump();
        EXPECT_EQ(groupName(1), c.at1);
        EXPECT_EQ(groupName(2), c.at2);
        EXPECT_EQ(groupName(5), c.at5);
    }
    EXPECT_TRUE(engine.projectModified.load());

    // Onto a preset slot, or back onto itself: refused, nothing asked.
    const auto asked = dialogs.asked.size();
    uievents::drag(pool.tile(5), { 40, 40 }, presets.tile(1), { 40, 40 });
    pump();
    // The drop point lies 20 and 10 pixels away from the start, so the mouse does move although
    // the slot stays the same.
    uievents::drag(pool.tile(5), { 40, 40 }, pool.tile(5), { 60, 50 });
    pump();
    EXPECT_EQ(dialogs.asked.size(), asked);
    EXPECT_EQ(groupName(5), "Two");
    // An empty slot cannot be dragged.
    uievents::drag(pool.tile(3), { 40, 40 }, pool.tile(5), { 40, 40 });
    pump();
    EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(GridViewTest, MovingACueListTakesItsExecutersAlong)
{
    CTestWindow window(600, 400);
    TestPool pool("cuelist", 8);
    window.show(pool);
    ASSERT_TRUE(engine.addCueList(new CCueList(1)));
    auto executer = engine.getExecuter(1, 1);
    executer->setCueListID(1);

    dialogs.answerYesNo(true);
    uievents::drag(pool.tile(1), { 40, 40 }, pool.tile(6), { 40, 40 });
    pump();
    EXPECT_TRUE(engine.cueLists.contains(6));
    // The executer was bound to 1. Left at that number it would point to the slot the cue list has
    // just moved out of.
    EXPECT_EQ(executer->cueListID.load(), 6);
}
