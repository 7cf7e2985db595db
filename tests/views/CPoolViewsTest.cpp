/*
 * Drives the group, preset and sequence pools with simulated clicks, drags and scripted dialog
 * answers, then checks both the engine's stored objects and the tiles that show them. A click on
 * an empty slot asks for a name and creates an object for that slot; a click on a filled group
 * slot selects its fixtures. Each dialog answer is queued before the gesture that triggers the
 * question. Tiles follow the engine through messages, so the tests wait for them with pumpUntil.
 */
#include "app/CPanelFactory.h"
#include "app/CPanelView.h"
#include "views/CGroupView.h"
#include "views/CPresetView.h"
#include "views/CSequenceView.h"
#include "views/PatchedShowTest.h"

namespace
{
class PoolViewsTest : public PatchedShowTest
{
protected:
    // Slots count from 1 and the tile array from 0, so slot 5 is getTiles()[4]. The slot must lie
    // between 1 and the number of tiles, as the result is dereferenced unchecked.
    static CGridViewCell& tile(CGridView& pool, int slot) { return *pool.getTiles()[slot - 1]; }
};
}

TEST_F(PoolViewsTest, EmptyShowGivesEmptySlotsOfEachPool)
{
    CGroupView groups;
    CPresetView presets;
    CSequenceView sequences;
    EXPECT_EQ(groups.getTiles().size(), 256);
    EXPECT_EQ(presets.getTiles().size(), 64);
    EXPECT_EQ(sequences.getTiles().size(), 64);
    EXPECT_EQ(groups.getCurrentOptionIndex(), 0);
    EXPECT_EQ(sequences.getCurrentOptionIndex(), -1) << "a sequence pool has no options";
    EXPECT_EQ(presets.getOptions().size(), 9);
    // The element type is spelled out because the three addresses have different pointer types,
    // from which a plain braced list could not deduce one.
    for (auto* pool : std::initializer_list<CGridView*> { &groups, &presets, &sequences })
        for (auto* cell : pool->getTiles())
            ASSERT_EQ(cell->getObject(), nullptr);
    EXPECT_EQ(tile(groups, 7).getName(), "group");
    EXPECT_EQ(tile(presets, 7).getName(), "preset");
    EXPECT_EQ(tile(sequences, 7).getName(), "sequence");

    for (const char* type : { "group", "preset", "sequence" })
    {
        SCOPED_TRACE(type);
        auto view = CPanelFactory::createForType(type);
        EXPECT_EQ(view->getViewType(), type);
    }
}

TEST_F(PoolViewsTest, GroupCreatedFromSelectionThenAppliedAndRenamed)
{
    patchRGB(1, 4);
    CTestWindow window(800, 600);
    CGroupView pool;
    window.show(pool, { 0, 0, 420, 300 });

    // Fixture 3 goes in before 1 so that the check below can tell selection order from sorted
    // order.
    engine.programmer.addSelection(3);
    engine.programmer.addSelection(1);
    dialogs.answerText("Front");
    uievents::click(tile(pool, 5));
    pump();
    EXPECT_EQ(dialogs.asked.front().message, "Create new group?");
    EXPECT_EQ(dialogs.asked.front().label, "name");
    EXPECT_EQ(dialogs.asked.front().text, "group");
    auto group = engine.groups.get(5);
    ASSERT_NE(group.get(), nullptr);
    EXPECT_EQ(group->getName(), "Front");
    EXPECT_EQ(group->fixtureIDs, juce::Array<int>({ 3, 1 })) << "in selection order";
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(pumpUntil([&] { return tile(pool, 5).getObject().get() == group.get(); }));

    // Applying adds the group's fixtures to the selection.
    engine.programmer.clearSelection();
    // Fixture 2 is not in the group, so the result shows that it stays selected and that the
    // group's 3 and 1 are appended: 2, 3, 1.
    engine.programmer.addSelection(2);
    uievents::click(tile(pool, 5));
    EXPECT_EQ(selection(), juce::Array<int>({ 2, 3, 1 }));

    // Cancelling the prompt creates nothing; an empty name is taken as given.
    dialogs.cancelText();
    // Fixtures are still selected here, so the missing group is due to the cancelled prompt and
    // not to an empty selection.
    uievents::click(tile(pool, 6));
    pump();
    EXPECT_FALSE(engine.groups.contains(6));
    engine.programmer.clearSelection();
    dialogs.answerText("");
    uievents::click(tile(pool, 7));
    pump();
    ASSERT_TRUE(engine.groups.contains(7));
    EXPECT_EQ(engine.groups.get(7)->getName(), "");
    EXPECT_TRUE(engine.groups.get(7)->fixtureIDs.isEmpty()) << "nothing selected: an empty group";
    writeSnapshot(pool, "GroupPool");
}

TEST_F(PoolViewsTest, PresetPagesStandForTheirCategory)
{
    patchRGB(1, 2);
    CTestWindow window(800, 600);
    CPresetView pool;
    window.show(pool, { 0, 0, 420, 300 });
    engine.programmer.addSelection(1);
    // One value in each of two categories, so that a page's filter shows in what its preset holds.
    engine.programmer.setValue(0.5f, "dimmer.dimmer");
    engine.programmer.setValue(0.25f, "color.red");

    struct Case { const char* name; int option; const char* initial; };
    const Case cases[] = { { "All page", 0, "" }, { "Dimmer page", 1, "Dimmer" }, { "Color page", 3, "Color" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The page is switched before the click: tile 2 would otherwise still show the preset made
        // in the previous round.
        pool.optionIndexChanged(c.option);
        dialogs.answerText(c.name);
        uievents::click(tile(pool, 2));
        pump();
        EXPECT_EQ(dialogs.last().message, "Create new preset?");
        EXPECT_EQ(dialogs.last().text, c.initial);
        // A preset's id holds its category above the low 16 bits and its slot within them. Slot 2
        // on the Dimmer page is 65536 + 2 = 65538; the All page uses category 99, giving 6488066.
        const int category = c.option == 0 ? 99 : c.option;
        auto preset = engine.presets.get((category << 16) | 2);
        ASSERT_NE(preset.get(), nullptr);
        EXPECT_EQ(preset->category, category);
        EXPECT_EQ(preset->getName(), c.name);
        EXPECT_TRUE(pumpUntil([&] { return tile(pool, 2).getObject().get() == preset.get(); }));
    }
    // Looks for a recorded change of fixture 1; null means the preset left that value out. The
    // preset must exist, which the assertion in the loop has ensured.
    const auto holds = [&](int id, const char* type) { return engine.presets.get(id)->data.getChange(1, type) != nullptr; };
    EXPECT_TRUE(holds((99 << 16) | 2, "color.red")) << "All records every category";
    EXPECT_TRUE(holds((99 << 16) | 2, "dimmer.dimmer"));
    EXPECT_TRUE(holds((1 << 16) | 2, "dimmer.dimmer"));
    EXPECT_FALSE(holds((1 << 16) | 2, "color.red")) << "a page records only its category";

    // The Gobo page shows none of them; the Dimmer page only its own.
    pool.optionIndexChanged(5);
    // Nothing is pumped first, so optionIndexChanged must have refreshed the tiles by the time it
    // returns.
    for (auto* cell : pool.getTiles())
        ASSERT_EQ(cell->getObject(), nullptr);
    pool.optionIndexChanged(1);
    EXPECT_EQ(tile(pool, 2).getObject(), engine.presets.get((1 << 16) | 2).get());
    EXPECT_EQ(tile(pool, 2).getIdentifier(), (1 << 16) | 2);
    writeSnapshot(pool, "PresetPool");
}

TEST_F(PoolViewsTest, SequenceSlotsCreateEmptyAndEmptyWhenDeletedElsewhere)
{
    CTestWindow window(800, 600);
    CSequenceView pool;
    window.show(pool, { 0, 0, 420, 300 });
    dialogs.answerText("Song");
    uievents::click(tile(pool, 3));
    pump();
    EXPECT_EQ(dialogs.last().message, "Create new sequence?");
    EXPECT_EQ(dialogs.last().text, "sequence");
    ASSERT_TRUE(engine.sequences.contains(3));
    EXPECT_TRUE(engine.sequences.get(3)->events.isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return tile(pool, 3).getObject() != nullptr; }));

    // Dragging it onto slot 9 moves it there after the question.
    dialogs.answerYesNo(true);
    uievents::drag(tile(pool, 3), { 50, 40 }, tile(pool, 9), { 50, 40 });
    pump();
    EXPECT_FALSE(engine.sequences.contains(3));
    ASSERT_TRUE(engine.sequences.contains(9));
    EXPECT_TRUE(pumpUntil([&] { return tile(pool, 9).getObject() != nullptr; }));

    // The removal bypasses the pool, which learns of it from the "sequence" message; the tile
    // empties once that is handled.
    engine.sequences.remove(9);
    engine.sendChangeMessage("sequence");
    EXPECT_TRUE(pumpUntil([&] { return tile(pool, 9).getObject() == nullptr; }));
}
