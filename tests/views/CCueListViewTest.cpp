/*
 * Checks the pool of cue list tiles and the options dialog of a single list from both sides: lists
 * made in the engine have to appear in their slots, and clicks, menus and drags on the tiles have
 * to change the engine's lists. The answers to dialogs are queued before the click that opens
 * them. One test puts the pool beside the cue table to see that a rename in the table is repainted
 * in the pool. The options dialog writes a click straight into the list, so those tests read the
 * list's fields at once.
 */
#include "PlaybackViewTest.h"

#include "app/CPanelFactory.h"
#include "views/CCueListCell.h"
#include "views/CCueListContentView.h"
#include "views/CCueListView.h"
#include "views/CCuelistOptionDialog.h"

class CueListPoolTest : public PlaybackViewTest
{
protected:
    // Tiles without a list are left out and the others given as slot and name, so "1:List 1 7:List
    // 7" also says that the remaining slots are empty.
    static juce::String filledSlots(CCueListView& pool)
    {
        juce::StringArray filled;
        for (auto* tile : pool.getTiles())
            if (tile->getObject() != nullptr)
                filled.add(juce::String(tile->slotID) + ":" + tile->getObject()->getName());
        return filled.joinIntoString(" ");
    }
};

TEST_F(CueListPoolTest, SlotsShowTheListsOneToSixtyFour)
{
    makeList(1, {});
    makeList(2, {});
    makeList(7, {});
    // Past the last slot: this list exists in the engine but must not appear on a tile.
    makeList(70, {});
    auto panel = CPanelFactory::createForType("cuelist");
    auto& pool = dynamic_cast<CCueListView&>(*panel);
    EXPECT_EQ(pool.getName(), "Cue List");
    EXPECT_TRUE(pool.getOptions().isEmpty());
    EXPECT_EQ(pool.getTiles().size(), 64);
    EXPECT_EQ(filledSlots(pool), "1:List 1 2:List 2 7:List 7");
    for (auto* tile : pool.getTiles())
        EXPECT_EQ(tile->getName(), "cuelist");

    CTestWindow window(520, 400);
    window.show(pool, { 0, 0, 500, 380 });
    writeSnapshot(pool, "CueListPool");

    // Deleting a list through the slot's menu rebuilds the pool.
    dialogs.answerMenu(3).answerConfirm(true);
    uievents::rightClick(*pool.findTile("cuelist", 2));
    deliver();
    EXPECT_EQ(dialogs.last().message, "Are you sure to delete this?");
    EXPECT_EQ(engine.cueLists.get(2), nullptr);
    EXPECT_EQ(filledSlots(pool), "1:List 1 7:List 7");
    EXPECT_TRUE(engine.projectModified);

    // Dragging a list onto an empty slot moves it there.
    dialogs.answerYesNo(true);
    uievents::drag(*pool.findTile("cuelist", 7), { 50, 40 }, *pool.findTile("cuelist", 3), { 50, 40 });
    deliver();
    EXPECT_EQ(filledSlots(pool), "1:List 1 3:List 7");
}

TEST_F(CueListPoolTest, AListRenamedInTheCueTableShowsItsNewNameOnItsTileAtOnce)
{
    auto& list = makeList(2, { 1.0f });
    CTestWindow window(1200, 760);
    CCueListContentView table;
    CCueListView pool;
    window.show(table, { 0, 0, 1200, 380 });
    window.show(pool, { 0, 400, 500, 340 });
    table.optionIndexChanged(1); // the first list: list 2
    deliver();

    // What the window shows on the screen in the tile's place is what the tile paints now: a
    // tile that was not repainted still shows the old name.
    auto* tile = pool.findTile("cuelist", 2);
    ASSERT_NE(tile, nullptr);
    const auto area = window.getLocalArea(tile, tile->getLocalBounds());
    // Compares the real screen with a fresh painting of the same window, within the tile's area.
    // An invalid or too small snapshot counts as a mismatch, so that pumpUntil() tries again. The
    // mask leaves out alpha and compares colour alone.
    auto screenShowsTheTileAsItPaints = [&] {
        const auto screen = juce::createSnapshotOfNativeWindow(window.getPeer()->getNativeHandle());
        const auto painted = paintToImage(window);
        if (!screen.isValid() || !screen.getBounds().contains(area))
            return false;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if ((screen.getPixelAt(x, y).getARGB() & 0xffffffu) != (painted.getPixelAt(x, y).getARGB() & 0xffffffu))
                    return false;
        return true;
    };
    // The old name has to be on the screen before the rename; otherwise the first drawing could
    // bring the new name and hide a missing repaint.
    ASSERT_TRUE(pumpUntil(screenShowsTheTileAsItPaints)) << "the tile as first shown";
    const auto before = paintToImage(*tile);

    dialogs.answerText("Encore");
    uievents::click(table.getRenameButton());
    deliver();
    EXPECT_EQ(dialogs.last().message, "Cuelist Name");
    ASSERT_EQ(list.getName(), "Encore");
    // The screen check alone would also pass if the tile did not paint the name at all, so its
    // picture is first shown to change. The loops stop at the first pixel that differs.
    const auto after = paintToImage(*tile);
    bool differs = false;
    for (int y = 0; y < after.getHeight() && !differs; ++y)
        for (int x = 0; x < after.getWidth() && !differs; ++x)
            differs = after.getPixelAt(x, y) != before.getPixelAt(x, y);
    EXPECT_TRUE(differs) << "the tile paints the list's name";
    EXPECT_TRUE(pumpUntil(screenShowsTheTileAsItPaints)) << "the pool still shows the old name";
    EXPECT_EQ(filledSlots(pool), "2:Encore");
    writeSnapshot(pool, "CueListPool-after-rename");
}

TEST_F(CueListPoolTest, AnEmptySlotCreatesANamedListWithTheProgrammersValues)
{
    CCueListView pool;
    CTestWindow window(520, 400);
    window.show(pool, { 0, 0, 500, 380 });

    // Cancelled: nothing.
    dialogs.cancelText();
    uievents::click(*pool.findTile("cuelist", 3));
    deliver();
    EXPECT_EQ(dialogs.last().message, "Create new cuelist?");
    EXPECT_EQ(dialogs.last().label, "name");
    EXPECT_EQ(dialogs.last().text, "cuelist 3");
    EXPECT_EQ(engine.cueLists.size(), 0);

    // An empty programmer: an empty list with the typed name.
    dialogs.answerText("Intro");
    uievents::click(*pool.findTile("cuelist", 3));
    deliver();
    ASSERT_NE(engine.cueLists.get(3), nullptr);
    EXPECT_EQ(engine.cueLists.get(3)->getName(), "Intro");
    EXPECT_EQ(engine.cueLists.get(3)->cues.size(), 0);
    EXPECT_TRUE(engine.projectModified);
    EXPECT_EQ(filledSlots(pool), "3:Intro");

    // With values in the programmer they become the first cue.
    engine.programmer.addSelection(2);
    engine.programmer.setValue(0.7f, kDim);
    dialogs.answerText("Verse");
    uievents::click(*pool.findTile("cuelist", 4));
    deliver();
    ASSERT_NE(engine.cueLists.get(4), nullptr);
    ASSERT_EQ(engine.cueLists.get(4)->cues.size(), 1);
    auto first = engine.cueLists.get(4)->cues.getObjectAtIndex(0);
    ASSERT_NE(first->data.getChange(2, kDim), nullptr);
    EXPECT_FLOAT_EQ(first->data.getChange(2, kDim)->endValue, 0.7f);
}

class CueListOptionsTest : public PlaybackViewTest
{
};

TEST_F(CueListOptionsTest, ShowsAndWritesEveryOption)
{
    auto& list = makeList(1, { 1.0f });
    // The dialog gets the engine's lists and a number, not the list itself, so it can be used
    // after the list is gone, as the next test does.
    auto dialog = std::make_unique<CCuelistOptionDialog>(CObjectRef<CCueList>(engine.cueLists, 1));
    CTestWindow window(420, 320);
    window.show(*dialog, { 0, 0, 400, 300 });
    EXPECT_TRUE(dialog->autoStartToggle->getToggleState());
    EXPECT_TRUE(dialog->autoOffToggle->getToggleState());
    EXPECT_TRUE(dialog->htpToggle->getToggleState());
    EXPECT_FALSE(dialog->loopToggle->getToggleState());
    EXPECT_EQ(dialog->offTimeSlider->getValue(), 1.0);
    EXPECT_TRUE(dialog->normalButton->getToggleState());
    EXPECT_EQ(dialog->offTimeSlider->getBounds(), juce::Rectangle<int>(70, 130, 250, 30));
    writeSnapshot(*dialog, "CuelistOptionDialog");

    struct Step { const char* name; juce::Button* button; std::function<bool()> holds; };
    // Each toggle starts from the default checked above, so one click flips it. The three
    // priorities share one field and run last; the super button ends with 100, the value the saved
    // record has to show.
    const Step steps[] = {
        { "auto start off", dialog->autoStartToggle.get(), [&] { return !list.autoStart.load(); } },
        { "auto off off", dialog->autoOffToggle.get(), [&] { return !list.autoOff.load(); } },
        { "htp off", dialog->htpToggle.get(), [&] { return !list.htp.load(); } },
        { "loop on", dialog->loopToggle.get(), [&] { return list.loop.load(); } },
        { "high", dialog->highButton.get(), [&] { return list.priority.load() == 60; } },
        { "low", dialog->lowButton.get(), [&] { return list.priority.load() == 10; } },
        { "super", dialog->superButton.get(), [&] { return list.priority.load() == 100; } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        engine.projectModified = false;
        uievents::click(*s.button);
        EXPECT_TRUE(s.holds());
        EXPECT_TRUE(engine.projectModified);
    }
    EXPECT_FALSE(dialog->highButton->getToggleState()) << "one priority at a time";

    // The slider's right end is 30 seconds.
    engine.projectModified = false;
    auto& slider = *dialog->offTimeSlider;
    // The drag ends 40 pixels beyond the slider's right edge, so the value has to stop at 30 and
    // not run on.
    uievents::drag(slider, { 5, 15 }, slider, { slider.getWidth() + 40, 15 });
    EXPECT_FLOAT_EQ(list.offTime.load(), 30.0f);
    EXPECT_TRUE(engine.projectModified);

    // Kept with the list.
    const auto record = list.save();
    EXPECT_EQ((int) record["priority"], 100);
    EXPECT_EQ((bool) record["loop"], true);
    EXPECT_EQ((bool) record["htp"], false);
}

TEST_F(CueListOptionsTest, AnOddPriorityShowsNoButtonAndAGoneListChangesNothing)
{
    auto& list = makeList(1, {});
    // No button stands for 75: it lies between the high button's 60 and the super button's 100.
    // Clicking high then replaces it.
    list.priority = 75;
    CCuelistOptionDialog dialog(CObjectRef<CCueList>(engine.cueLists, 1));
    CTestWindow window(420, 320);
    window.show(dialog, { 0, 0, 400, 300 });
    for (auto* b : { dialog.lowButton.get(), dialog.normalButton.get(), dialog.highButton.get(), dialog.superButton.get() })
        EXPECT_FALSE(b->getToggleState());
    uievents::click(*dialog.highButton);
    EXPECT_EQ(list.priority.load(), 60);

    // The list is gone from here on, so list is not read again, and the modified flag staying
    // false is what shows that the clicks did nothing.
    engine.cueLists.remove(1);
    engine.projectModified = false;
    uievents::click(*dialog.loopToggle);
    uievents::click(*dialog.superButton);
    EXPECT_FALSE(engine.projectModified);
}
