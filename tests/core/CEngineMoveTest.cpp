#include "EngineTestShow.h"

#include "playback/CCue.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"

namespace
{
const juce::String kDim { "dimmer.dimmer" };
}

/** Two dimmers on channels 1 and 2; cue list 3 lights the first and cue list 4 the second, each
    from one cue, bound to executers 1.1 and 1.2. */
class CEngineMoveTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        addProfile(1, 1, R"({"name": "Dim", "type": "dimmer.dimmer", "channel": 1})");
        patch(1, 1, 1, 1);
        patch(2, 1, 1, 2);
        engine.updateAddressOccupancy();
    }

    CCueList& makeList(int id, int fixtureID, float level)
    {
        EXPECT_TRUE(engine.addCueList(new CCueList(id)));
        auto& list = *engine.cueLists.get(id);
        auto* cue = new CCue(1 << 16, id);
        CParameterValueChange change;
        change.endValue = level;
        change.sourceType = kParameterValueChangeSource_Cue;
        cue->data.addChange(fixtureID, kDim, change);
        EXPECT_TRUE(list.cues.add(cue));
        return list;
    }

    CExecuter& executer(int index) { return *engine.getExecuter(1, index); }

    int stackSize(int fixtureID)
    {
        auto value = engine.fixtures.get(fixtureID)->getValue(kDim);
        const juce::ScopedLock sl(value->getLock());
        return value->changes.size();
    }
};

TEST_F(CEngineMoveTest, AMovedRunningCueListKeepsItsExecutersAndCanStillBeReleased)
{
    struct Case { const char* name; int toID; int secondListID; };
    const Case cases[] = {
        { "moved to a free ID", 9, 4 },
        { "exchanged with the other list", 4, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        SetUp();
        auto& first = makeList(3, 1, 1.0f);
        auto& second = makeList(4, 2, 0.8f);
        executer(1).setCueListID(3);
        executer(2).setCueListID(4);
        first.setDimmer(0.5f);
        executer(1).buttonDown(0); // Go
        executer(2).buttonDown(0);
        tick();
        EXPECT_EQ(channel(1, 1), 128);
        EXPECT_EQ(channel(1, 2), 204);

        engine.moveObject("cuelist", 3, c.toID, true);

        // Both executers still drive the list they were bound to, under its new number.
        EXPECT_EQ(first.getID(), c.toID);
        EXPECT_EQ(executer(1).cueListID.load(), c.toID);
        EXPECT_EQ(executer(1).getCueList().get(), &first);
        EXPECT_EQ(executer(2).cueListID.load(), c.secondListID);
        EXPECT_EQ(executer(2).getCueList().get(), &second);
        for (int i = 0; i < first.cues.size(); ++i)
            EXPECT_EQ(first.cues.getObjectAtIndex(i)->cueListID, c.toID);

        // The running changes still carry the list's dimmer...
        tick(25);
        EXPECT_EQ(channel(1, 1), 128);

        // ...and Off finds and fades them: half way after half the off time, gone after it.
        executer(1).buttonDown(2);
        tick();
        EXPECT_EQ(channel(1, 1), 128);
        tick(500);
        EXPECT_EQ(channel(1, 1), 64);
        tick(500);
        tick();
        EXPECT_EQ(channel(1, 1), 0);
        EXPECT_EQ(stackSize(1), 0);
        EXPECT_EQ(first.currentCueIndex.load(), -1);

        // The other list plays on and still goes off through its own executer.
        EXPECT_EQ(channel(1, 2), 204);
        executer(2).buttonDown(2);
        tick();
        tick(1000);
        tick();
        EXPECT_EQ(channel(1, 2), 0);
        EXPECT_EQ(stackSize(2), 0);
    }
}
