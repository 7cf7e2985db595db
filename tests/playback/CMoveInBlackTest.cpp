/*
 * Checks the copies that a cue with mib set leaves in the cue before it, so that its fixtures take
 * up position and colour while still dark. A test fills the cues of a list, calls updateMIB, then
 * reads mibTarget on the mib cue and mibData on the cue before. Later tests also play the list
 * with go and tick and read the DMX output. Editing a cue's fields directly is followed by
 * updateMIB, while the list's own addCue and deleteCue are expected to rebuild the copies
 * themselves.
 */
#include "CCueTestShow.h"

using namespace cuetest;

namespace
{
/** The end value of a change in a set, or -1 when it holds none. */
float endIn(CChangeData& set, int fixtureID, const juce::String& type)
{
    auto c = set.getChange(fixtureID, type);
    return c != nullptr ? c->endValue : -1.0f;
}

// Adds up the changes inside each item, so an item holding pan and red counts as 2, not 1.
int changesIn(CChangeData& set)
{
    int n = 0;
    for (auto* item : set.items)
        n += (int) item->changes.size();
    return n;
}
}

class CMoveInBlackTest : public CueShowTest
{
protected:
    /** Cue 2 of the list is a mib cue bringing fixture 1 up with pan 0.4 and red 1. */
    CCue& mibCue(CCueList& list, float fade = 0.0f)
    {
        auto& m = addCue(list, cue(2));
        m.mib = 1;
        // Intensity is part of the cue but not of its copies, so a successful move yields 2
        // changes, pan and red.
        m.data.addChange(1, kDim, change(1.0f, fade));
        m.data.addChange(1, kPan, change(0.4f, fade));
        m.data.addChange(1, kRed, change(1.0f, fade));
        return m;
    }
};

TEST_F(CMoveInBlackTest, CopiesGoIntoTheCueBeforeOnlyWhenItLeavesTheFixturesDark)
{
    struct Case { const char* name; std::function<void(CChangeData&)> before; bool moved; };
    const Case cases[] = {
        { "dark in the cue before", [](CChangeData& d) { d.addChange(1, kDim, change(0.0f)); }, true },
        { "not named in the cue before", [](CChangeData& d) { d.addChange(2, kDim, change(1.0f)); }, true },
        { "lit in the cue before", [](CChangeData& d) { d.addChange(1, kDim, change(0.5f)); }, false },
        { "the cue before sets its pan", [](CChangeData& d) {
              d.addChange(1, kDim, change(0.0f));
              // Cue 1 leaves the fixture dark, but its own pan of 0.5 clashes with the 0.4 to be
              // copied. That stops the red as well.
              d.addChange(1, kPan, change(0.5f));
          }, false },
        { "the cue before sets only what is not moved", [](CChangeData& d) {
              d.addChange(1, kDim, change(0.0f));
              d.addChange(1, kIris, change(0.5f));
          }, true },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a list with its own ID, so copies from one case cannot show up in the
        // next.
        auto& list = makeList(id++);
        auto& p = addCue(list, cue(1));
        c.before(p.data);
        auto& m = mibCue(list);
        list.updateMIB();

        if (c.moved)
        {
            EXPECT_EQ(m.mibTarget, "1");
            EXPECT_EQ(changesIn(p.mibData), 2);
            EXPECT_FLOAT_EQ(endIn(p.mibData, 1, kPan), 0.4f);
            EXPECT_FLOAT_EQ(endIn(p.mibData, 1, kRed), 1.0f);
            auto copy = p.mibData.getChange(1, kPan);
            EXPECT_EQ(copy->fadeInTime, 0.0f);
            EXPECT_EQ(copy->fadeOutTime, 0.0f);
            EXPECT_EQ(copy->delayInTime, 1.0f);
            EXPECT_EQ(copy->delayOutTime, 1.0f);
        }
        else
        {
            EXPECT_TRUE(m.mibTarget.isEmpty());
            EXPECT_TRUE(p.mibData.items.isEmpty());
        }
        // Holds for both outcomes: copies belong to the cue before, so the mib cue's own set stays
        // empty.
        EXPECT_TRUE(m.mibData.items.isEmpty());
    }
}

TEST_F(CMoveInBlackTest, OneLitOrConflictingFixtureMovesNothingAtAll)
{
    auto& list = makeList(1);
    auto& p = addCue(list, cue(1));
    p.data.addChange(1, kDim, change(0.0f));
    p.data.addChange(2, kDim, change(0.7f));
    auto& m = mibCue(list);
    // This pan draws fixture 2 into the check. Cue 1 leaves it lit at 0.7, so fixture 1 is not
    // moved either, although it is dark.
    m.data.addChange(2, kPan, change(0.9f));
    list.updateMIB();
    EXPECT_TRUE(m.mibTarget.isEmpty());
    EXPECT_TRUE(p.mibData.items.isEmpty());
}

TEST_F(CMoveInBlackTest, OnlyPositionColourFocusAndGoboAreMoved)
{
    auto& list = makeList(1);
    auto& p = addCue(list, cue(1));
    auto& m = addCue(list, cue(2));
    m.mib = 1;
    m.data.addChange(1, kDim, change(1.0f));
    m.data.addChange(1, kIris, change(0.5f)); // beam
    auto effect = change(0.3f);
    // A change marked as an effect is not copied, even though pan is otherwise a type that moves.
    effect.sourceSubType = "effect";
    m.data.addChange(1, kPan, effect);
    m.data.addChange(99, kPan, change(0.2f)); // no such fixture
    list.updateMIB();
    EXPECT_EQ(m.mibTarget, "1"); // the cue before passes, but there is nothing to move
    EXPECT_TRUE(p.mibData.items.isEmpty());

    m.data.addChange(1, kZoom, change(0.6f));
    m.data.addChange(1, kGobo, change(0.25f));
    list.updateMIB();
    // Only zoom and gobo count: intensity, iris, the effect on pan and the unknown fixture 99 stay
    // behind.
    EXPECT_EQ(changesIn(p.mibData), 2);
    EXPECT_FLOAT_EQ(endIn(p.mibData, 1, kZoom), 0.6f);
    EXPECT_FLOAT_EQ(endIn(p.mibData, 1, kGobo), 0.25f);
    EXPECT_EQ(endIn(p.mibData, 99, kPan), -1.0f);

    // The first cue of a list has no cue before it.
    auto& solo = makeList(2);
    auto& first = addCue(solo, cue(1));
    first.mib = 1;
    first.data.addChange(1, kPan, change(0.5f));
    solo.updateMIB();
    EXPECT_TRUE(first.mibTarget.isEmpty());
    EXPECT_TRUE(first.mibData.items.isEmpty());
}

TEST_F(CMoveInBlackTest, EditsOfTheListRebuildEveryCuesCopies)
{
    auto& list = makeList(1);
    auto& p = addCue(list, cue(1));
    p.data.addChange(1, kDim, change(0.0f));
    auto& m = mibCue(list);
    list.updateMIB();
    ASSERT_EQ(changesIn(p.mibData), 2);

    // A cue added between them becomes the target; cue 1 loses its copies.
    list.currentCueIndex = 0;
    // Cue 1 is current and 2 is taken, so the new cue gets 1.1. No updateMIB call follows, because
    // adding a cue has to rebuild the copies.
    ASSERT_TRUE(list.addCue());
    auto* between = list.cues.get(cue(1, 1)).get();
    ASSERT_NE(between, nullptr);
    EXPECT_TRUE(p.mibData.items.isEmpty());
    EXPECT_EQ(m.mibTarget, "1.1");
    EXPECT_EQ(changesIn(between->mibData), 2);

    list.currentCueIndex = -1;
    list.deleteCue(cue(1, 1));
    EXPECT_EQ(m.mibTarget, "1");
    EXPECT_EQ(changesIn(p.mibData), 2);

    m.mib = 0;
    list.updateMIB();
    EXPECT_TRUE(p.mibData.items.isEmpty());
    EXPECT_TRUE(m.mibTarget.isEmpty());
}

TEST_F(CMoveInBlackTest, LightsDoNotVisiblyMoveWhenTheMibCueComesUp)
{
    auto& list = makeList(1);
    auto& p = addCue(list, cue(1));
    p.data.addChange(1, kDim, change(0.0f, 1.0f));
    // Fixture 3 is lit, but the mib cue does not name it, so it does not block the move.
    p.data.addChange(3, kDim, change(1.0f, 1.0f));
    // With a 2 s fade, pan and red would visibly travel after the second go if the copies had not
    // set them beforehand.
    mibCue(list, 2.0f);
    list.updateMIB();

    list.go();
    tick(0);
    tick(500);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(dmx(2), 0); // nothing moves before cue 1 has completed

    tick(1000); // cue 1 completes: its copies snap in while fixture 1 is dark
    ASSERT_TRUE(deliverPending());
    tick(1010);
    EXPECT_EQ(dmx(1), 0);
    EXPECT_EQ(dmx(2), byteOf(0.4f));
    EXPECT_EQ(dmx(3), 255);

    list.go(); // only the intensity fades; position and colour are already there
    // The fade starts at 1010 ms, so these are its start, middle and end.
    for (int ms : { 1010, 2010, 3010 })
    {
        tick(ms);
        EXPECT_EQ(dmx(2), byteOf(0.4f)) << "pan at " << ms;
        EXPECT_EQ(dmx(3), 255) << "red at " << ms;
    }
    EXPECT_EQ(dmx(1), 255);

    // The copies leave with cue 1.
    list.off(true, false);
    EXPECT_EQ(stackSize(1, kPan), 0);
    EXPECT_EQ(stackSize(1, kRed), 0);
}

TEST_F(CMoveInBlackTest, CopiesOnStageLeaveWithOffAfterTheListsCopiesAreRebuilt)
{
    struct Case { const char* name; std::function<void(CCueList&, CCue&)> edit; };
    const Case cases[] = {
        { "the mib cue deleted", [](CCueList& list, CCue&) { list.deleteCue(cue(2)); } },
        { "its mib switched off", [](CCueList& list, CCue& m) { m.mib = 0; list.updateMIB(); } },
        { "a cue recorded into the running list", [](CCueList& list, CCue&) { EXPECT_TRUE(list.addCue()); } },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& list = makeList(id++, 70);
        addCue(list, cue(1)).data.addChange(1, kDim, change(0.0f));
        auto& m = mibCue(list);
        list.updateMIB();

        list.go();
        tick(0); // cue 1 completes at once: its copies snap in
        ASSERT_TRUE(deliverPending());
        tick(10);
        ASSERT_EQ(dmx(2), byteOf(0.4f));
        ASSERT_EQ(dmx(3), 255);

        c.edit(list, m);
        list.off(true, false);
        tick(20);
        EXPECT_EQ(stackSize(1, kPan), 0);
        EXPECT_EQ(stackSize(1, kRed), 0);
        EXPECT_EQ(dmx(2), 0);
        EXPECT_EQ(dmx(3), 0);
    }
}

TEST_F(CMoveInBlackTest, GoBeforeTheCueBeforeCompletesMovesNothing)
{
    auto& list = makeList(1);
    auto& p = addCue(list, cue(1));
    // Cue 1 does not light fixture 1, so copies are allowed. The 1 s fade on fixture 3 keeps the
    // cue from completing before 1000 ms.
    p.data.addChange(3, kDim, change(1.0f, 1.0f));
    mibCue(list, 2.0f);
    list.updateMIB();

    list.go();
    tick(0);
    tick(500);
    list.go(); // cue 2 fades its own pan from where it is
    tick(500);
    tick(1500);
    ASSERT_TRUE(deliverPending());
    // Cue 2 started at 500 ms, so 1500 ms is halfway through its 2 s: pan is at 0.2 of 0.4 and
    // intensity at 0.5, which is 128. A copy snapped in at 1000 ms would have shown 0.4.
    EXPECT_EQ(dmx(2), byteOf(0.2f));
    EXPECT_EQ(dmx(1), 128);
}
