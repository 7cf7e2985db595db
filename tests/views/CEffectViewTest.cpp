/*
 * Exercises the effect pool with real mouse clicks and scripted dialogs, then compares its tiles
 * with the engine's effects by object identity, so a stale tile fails even when its text looks
 * right. Creating an effect runs from the click through a text dialog to engine.effects and on to
 * the editor hook. That hook is installed through a static call and outlives a single test, so the
 * fixture clears it afterwards.
 */
#include "app/CPanelFactory.h"
#include "playback/CEffect.h"
#include "playback/CEffectEditorHook.h"
#include "views/CEffectCell.h"
#include "views/CEffectView.h"
#include "views/ViewTestShow.h"

class CEffectViewTest : public ViewTest
{
protected:
    void TearDown() override
    {
        // The creation test's hook captures that test's locals by reference, so it must not stay
        // installed once the test has returned.
        CEffectEditorHook::install(nullptr);
        ViewTest::TearDown();
    }

    // Slots count from 1 and tiles from 0, so slot 12 is tile 11. The cast is unchecked and relies
    // on the pool holding nothing but CEffectCell tiles.
    CEffectCell& cell(CEffectView& view, int slot) { return static_cast<CEffectCell&>(*view.getTiles()[slot - 1]); }
};

TEST_F(CEffectViewTest, ShowsSixtyFourSlotsAndOnlyEffectsInThem)
{
    auto* low = new CEffect(3);
    low->setName("Chase");
    engine.effects.add(low);
    // 65 is one past the last slot, so this effect must not add a tile to the 64 expected below.
    engine.effects.add(new CEffect(65));

    auto view = CPanelFactory::createForType("effect");
    auto& pool = dynamic_cast<CEffectView&>(*view);
    EXPECT_EQ(pool.getName(), "Effects");
    EXPECT_EQ(pool.getViewType(), "effect");
    ASSERT_EQ(pool.getTiles().size(), 64);
    EXPECT_EQ(cell(pool, 3).getObject(), engine.effects.get(3).get());
    EXPECT_EQ(cell(pool, 3).getName(), "effect");
    EXPECT_EQ(cell(pool, 64).slotID, 64);
    EXPECT_EQ(cell(pool, 4).getObject(), nullptr);

    // Deleted elsewhere: the slot is empty at once, and gone after the announcement.
    engine.effects.remove(3);
    EXPECT_EQ(cell(pool, 3).getObject(), nullptr);
    engine.sendChangeMessage("effect");
    pump(20);
    EXPECT_EQ(cell(pool, 3).getObject(), nullptr);
}

TEST_F(CEffectViewTest, ClickingAnEmptySlotCreatesANamedEffectWithADimmerLineAndOpensTheEditor)
{
    juce::WeakReference<CEffect> edited;
    int opened = 0;
    CEffectEditorHook::install([&](juce::WeakReference<CEffect> effect, CEffectUnit::Ptr, juce::String,
                                   CEffectEditorHook::OnOK, CEffectEditorHook::OnCancel) {
        edited = effect;
        ++opened;
    });
    CEffectView pool, other;
    CTestWindow window(820, 400);
    window.show(pool, { 0, 0, 420, 400 });

    // The answer is queued before the click because the click is what opens the dialog.
    dialogs.cancelText();
    uievents::click(cell(pool, 12));
    pump(20);
    // Cancelling must leave no trace: neither an effect in the slot nor a modified project.
    EXPECT_EQ(engine.effects.get(12).get(), nullptr);
    EXPECT_FALSE(engine.projectModified.load());

    dialogs.answerText("Strobe");
    uievents::click(cell(pool, 12));
    pumpUntil([&] { return opened == 1; });
    auto effect = engine.effects.get(12);
    ASSERT_NE(effect.get(), nullptr);
    EXPECT_EQ(effect->getName(), "Strobe");
    ASSERT_EQ(effect->units.size(), 1);
    EXPECT_EQ(effect->units[0]->targetType, "dimmer.dimmer");
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(edited.get(), effect.get());
    pump(20);
    EXPECT_EQ(cell(pool, 12).getObject(), effect.get());
    EXPECT_EQ(cell(other, 12).getObject(), effect.get()) << "every pool rebuilds";
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked[0].message, "Create new effect?");
    EXPECT_EQ(dialogs.asked[0].text, "effect");
    writeSnapshot(pool, "effect-pool");
}
