#include "CCueTestShow.h"

#include "core/CChangeBroadcaster.h"
#include "core/CJSONStreamWriter.h"
#include "core/CJSONWriter.h"
#include "core/CProjectStore.h"
#include "core/CShowLinks.h"
#include "output/CScriptEngine.h"

#include <cmath>
#include <limits>
#include <thread>
#include <utility>

using namespace cuetest;

namespace
{
/** Records the reasons a broadcaster sends. */
class ReasonRecorder : public CChangeListener
{
public:
    explicit ReasonRecorder(CChangeBroadcaster& b) : broadcaster(b) { broadcaster.addChangeListener(this); }
    ~ReasonRecorder() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { reasons.add(reason); }

    CChangeBroadcaster& broadcaster;
    juce::StringArray reasons;
};

juce::var globalOfScripts(const char* name)
{
    auto* scripts = CScriptEngine::sharedInstance();
    const juce::ScopedLock sl(scripts->getLock());
    return scripts->javascriptEngine->getRootObjectProperties()[name];
}
}

class CCueListTest : public CueShowTest
{
protected:
    /** A list whose cues each set one fixture's intensity: cue n (1-based) sets the dimmer of
        fixture 3 (channel 21) to levels[n - 1] with that fade. */
    CCueList& dimmerList(int id, std::initializer_list<float> levels, float fade = 0.0f)
    {
        auto& list = makeList(id);
        int n = 1;
        for (float level : levels)
            addCue(list, cue(n++)).data.addChange(3, kDim, change(level, fade));
        return list;
    }
};

TEST_F(CCueListTest, GoAndBackPlayTheListAsATrackingStack)
{
    auto& list = makeList(1);
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f, 1.0f));
    addCue(list, cue(2)).data.addChange(2, kDim, change(1.0f, 1.0f));
    addCue(list, cue(3)).data.addChange(1, kDim, change(0.4f));

    list.go();
    tick(0);
    tick(500);
    EXPECT_EQ(dmx(1), 128);
    tick(1000);
    EXPECT_EQ(dmx(1), 255);
    EXPECT_EQ(dmx(11), 0);

    list.go();
    tick(1000);
    tick(2000);
    EXPECT_EQ(dmx(1), 255); // cue 1 tracks through cue 2
    EXPECT_EQ(dmx(11), 255);

    list.go();
    tick(2000);
    EXPECT_EQ(dmx(1), 102);
    EXPECT_EQ(list.currentCueIndex.load(), 2);

    list.back(); // cue 3 out with its own fade-out: cue 1 shows again
    tick(3000);
    EXPECT_EQ(dmx(1), 255);
    EXPECT_EQ(list.currentCueIndex.load(), 1);

    list.back(); // cue 2 out over its own second
    tick(3000);
    tick(3500);
    EXPECT_EQ(dmx(11), 128);
    tick(4000);
    EXPECT_EQ(dmx(11), 0);
    EXPECT_EQ(dmx(1), 255);

    list.back(); // on the first cue without loop: off over offTime
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    tick(4000);
    tick(4500);
    EXPECT_EQ(dmx(1), 128);
    tick(5000);
    EXPECT_EQ(dmx(1), 0);

    ASSERT_TRUE(deliverPending()); // the fades' progress
    ReasonRecorder reasons(list);
    list.back(); // off already: changes nothing, still tells
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(reasons.reasons.joinIntoString("|"), "");
    EXPECT_EQ(reasons.reasons.size(), 1);
}

TEST_F(CCueListTest, GoPastTheLastCueFadesOutOrWrapsToTheFirst)
{
    auto& list = makeList(1);
    list.offTime = 2.0f;
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f, 2.0f));
    addCue(list, cue(2)).data.addChange(2, kDim, change(1.0f, 1.0f));

    list.goToCue(cue(2), 0.0f);
    tick(0);
    ASSERT_EQ(dmx(1), 255);
    ASSERT_EQ(dmx(11), 255);

    list.go(); // no loop: the whole list over offTime, everything at once
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    tick(0);
    tick(1000);
    EXPECT_EQ(dmx(1), 128);
    EXPECT_EQ(dmx(11), 128);
    tick(2000);
    EXPECT_EQ(dmx(1), 0);

    list.loop = true;
    list.goToCue(cue(2), -1.0f);
    tick(3000);
    tick(5000);
    ASSERT_EQ(dmx(1), 255);
    ASSERT_EQ(dmx(11), 255);
    list.go(); // wraps: cue 2 out with its own fade-out, cue 1 runs its fade again from dark
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    tick(5000);
    tick(5500);
    EXPECT_EQ(dmx(11), 128);
    tick(6000);
    EXPECT_EQ(dmx(1), 128);
    EXPECT_EQ(dmx(11), 0);
    tick(7000);
    EXPECT_EQ(dmx(1), 255);

    // A looping list of one cue runs that cue again.
    auto& single = dimmerList(2, { 1.0f }, 2.0f);
    single.loop = true;
    single.go();
    tick(8000);
    tick(10000);
    ASSERT_EQ(dmx(21), 255);
    single.go();
    EXPECT_EQ(single.currentCueIndex.load(), 0);
    tick(10000);
    tick(11000);
    EXPECT_EQ(dmx(21), 128);

    // Back on the first cue of a looping list applies every cue up to the last.
    list.off(true, false);
    list.goToCue(cue(1), 0.0f);
    list.back();
    EXPECT_EQ(list.currentCueIndex.load(), 1);
    EXPECT_EQ(stackSize(2, kDim), 1);
}

TEST_F(CCueListTest, GoToCueAppliesEveryCueOnTheWayAndReleasesOnTheWayBack)
{
    auto& list = makeList(1);
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f));
    addCue(list, cue(2)).data.addChange(2, kDim, change(1.0f));
    addCue(list, cue(2, 5)).data.addChange(3, kDim, change(1.0f));
    addCue(list, cue(3)).data.addChange(1, kPan, change(1.0f));
    ReasonRecorder reasons(list);

    list.goToCue(cue(3), 2.0f); // every cue up to cue 3, each with the same fade
    tick(0);
    tick(1000);
    for (int channel : { 1, 2, 11, 21 })
        EXPECT_EQ(dmx(channel), 128) << "channel " << channel;
    EXPECT_EQ(list.currentCueIndex.load(), 3);

    list.goToCue(cue(1), 0.0f); // three cues back, released at once; cue 1 untouched
    tick(1000);
    EXPECT_EQ(dmx(1), 128);
    for (int channel : { 2, 11, 21 })
        EXPECT_EQ(dmx(channel), 0) << "channel " << channel;
    EXPECT_EQ(stackSize(1, kDim), 1);
    EXPECT_EQ(list.currentCueIndex.load(), 0);

    ASSERT_TRUE(deliverPending());
    reasons.reasons.clear();
    list.goToCue(cue(1), 0.0f); // the current cue: nothing moves, the refresh still goes out
    EXPECT_EQ(stackSize(1, kDim), 1);
    ASSERT_TRUE(deliverPending());
    reasons.reasons.removeString("progress");
    EXPECT_EQ(reasons.reasons, juce::StringArray({ "" }));
    list.goToCue(cue(9), 0.0f); // unknown: nothing at all
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    ASSERT_TRUE(deliverPending());
    reasons.reasons.removeString("progress");
    EXPECT_EQ(reasons.reasons.size(), 1);
}

TEST_F(CCueListTest, HighestIntensityWinsBetweenHTPListsAndTheLatestWithLTP)
{
    auto& a = dimmerList(1, { 0.6f });
    auto& b = dimmerList(2, { 0.4f, 0.8f });
    a.go();
    b.go();
    tick(0);
    EXPECT_EQ(dmx(21), byteOf(0.6f));

    b.go();
    tick(10);
    EXPECT_EQ(dmx(21), byteOf(0.8f));

    a.setDimmer(0.25f);
    b.off(true, false);
    tick(20);
    EXPECT_EQ(dmx(21), 38); // 0.6 scaled by its list's dimmer 0.25

    // A list without HTP on top takes the parameter even when it is lower.
    a.setDimmer(1.0f);
    b.htp = false;
    b.goToCue(cue(1), 0.0f);
    tick(30);
    EXPECT_EQ(dmx(21), byteOf(0.4f));
}

TEST_F(CCueListTest, OnlyAListOfPriorityHundredShinesThroughBlackout)
{
    struct Case { int priority; int expected; };
    const Case cases[] = { { 100, 255 }, { 60, 0 }, { 50, 0 } };
    engine.blackOut = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.priority);
        auto& list = dimmerList(c.priority, { 1.0f });
        list.priority = c.priority;
        list.go();
        tick(0);
        EXPECT_EQ(dmx(21), c.expected);
        list.off(true, false);
        engine.cueLists.remove(list.getID());
        tick(10);
    }
    engine.blackOut = false;
}

// The render takes the lists' mixes once per tick into room made beforehand; a show with more
// lists than that room looks each list up instead, and every list still scales its cues.
TEST_F(CCueListTest, AListsDimmerScalesItsCuesInAShowOfMoreListsThanTheRenderTakesAtOnce)
{
    for (int id = 2; id <= (int) CShowLinks::kMixCapacity + 1; ++id)
        makeList(id);
    auto& list = makeList((int) CShowLinks::kMixCapacity + 2);
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f));
    list.go();
    list.setDimmer(0.5f);
    tick(0);
    EXPECT_EQ(dmx(1), 128);
}

TEST_F(CCueListTest, DimmerScalesOnlyIntensityAndIsAlwaysBetweenZeroAndOne)
{
    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    q.data.addChange(1, kDim, change(1.0f));
    q.data.addChange(1, kPan, change(1.0f));
    list.go();
    tick(0);

    engine.dmxDirty = false;
    engine.projectModified = false;
    list.setDimmer(0.5f);
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_TRUE(engine.projectModified.load());
    tick(10);
    EXPECT_EQ(dmx(1), 128);
    EXPECT_EQ(dmx(2), 255);

    struct Case { const char* name; float set; float expected; };
    const Case cases[] = {
        { "above full", 1.5f, 1.0f },
        { "below dark", -0.2f, 0.0f },
        { "NaN refused", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "infinity", std::numeric_limits<float>::infinity(), 1.0f },
        { "in range", 0.3f, 0.3f },
    };
    list.autoOff = false;
    list.autoStart = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        list.setDimmer(c.set);
        EXPECT_FLOAT_EQ(list.dimmer.load(), c.expected);
    }

    struct FileCase { const char* record; float expected; };
    const FileCase files[] = { { R"({"dimmer": 7})", 1.0f }, { R"({"dimmer": -3})", 0.0f }, { R"({"dimmer": 0.4})", 0.4f } };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.record);
        CCueList loaded(50);
        loaded.load(juce::JSON::parse(f.record));
        EXPECT_FLOAT_EQ(loaded.dimmer.load(), f.expected);
    }
}

TEST_F(CCueListTest, DimmerFaderStartsAnOffListAndSwitchesARunningListOff)
{
    auto& list = dimmerList(1, { 1.0f });
    list.autoStart = false;
    list.setDimmer(0.0f);
    list.setDimmer(0.2f);
    list.autoStart = true;
    list.setDimmer(0.5f); // not from zero: stays off
    EXPECT_EQ(list.currentCueIndex.load(), -1);

    list.autoOff = false;
    list.setDimmer(0.0f);
    list.autoOff = true;
    list.setDimmer(0.5f); // from zero: starts
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    tick(0);
    EXPECT_EQ(dmx(21), 128);

    list.setDimmer(0.0f); // to zero: off over offTime
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    tick(0);
    tick(1000);
    EXPECT_EQ(stackSize(3, kDim), 0);
}

TEST_F(CCueListTest, FlashSnapsTheFirstCueInAtFullAndReleasesIt)
{
    auto& list = dimmerList(1, { 1.0f, 0.5f }, 3.0f);
    list.autoStart = false;
    list.setDimmer(0.3f);

    list.flash(true);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 1.0f);
    tick(0);
    EXPECT_EQ(dmx(21), 255); // snapped in, not faded

    list.flash(false);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 0.3f);
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    tick(10);
    EXPECT_EQ(dmx(21), 0);

    // On a running list Flash only raises the dimmer while held.
    list.goToCue(cue(2), 0.0f);
    list.flash(true);
    tick(20);
    EXPECT_EQ(dmx(21), byteOf(0.5f));
    list.flash(false);
    EXPECT_EQ(list.currentCueIndex.load(), 1);
    tick(30);
    EXPECT_EQ(dmx(21), byteOf(0.15f));
}

TEST_F(CCueListTest, OverlappingFlashesRestoreTheListOnlyAfterTheLastRelease)
{
    auto& list = dimmerList(1, { 1.0f, 0.5f });
    list.autoStart = false;

    // A running list at 0.4: two presses, then two releases.
    list.goToCue(cue(2), 0.0f);
    list.setDimmer(0.4f);
    list.flash(true);
    list.flash(true);
    list.flash(false);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 1.0f); // still held by the other press
    tick(0);
    EXPECT_EQ(dmx(21), byteOf(0.5f));
    list.flash(false);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 0.4f);
    EXPECT_EQ(list.currentCueIndex.load(), 1);
    tick(10);
    EXPECT_EQ(dmx(21), byteOf(0.2f));

    // An off list: on at full while any press holds it, off and at its dimmer after the last.
    list.off(true, false);
    list.flash(true);
    list.flash(true);
    list.flash(false);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    list.flash(false);
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 0.4f);
    tick(20);
    EXPECT_EQ(dmx(21), 0);

    // A release more than there were presses changes nothing.
    list.flash(false);
    EXPECT_EQ(list.currentCueIndex.load(), -1);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 0.4f);
}

TEST_F(CCueListTest, FlashOnAListWithoutCuesChangesNothing)
{
    auto& list = makeList(1);
    list.flash(true);
    list.flash(false);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 1.0f);

    // Cues added later play at full, not dark.
    addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f));
    list.go();
    tick(0);
    EXPECT_EQ(dmx(21), 255);

    // A release without a press restores nothing.
    list.flash(false);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_FLOAT_EQ(list.dimmer.load(), 1.0f);
}

TEST_F(CCueListTest, AddCueNumbersAfterTheReferenceCue)
{
    struct Case { const char* name; std::vector<int> cues; int current; int expected; };
    const Case cases[] = {
        { "empty list", {}, -1, cue(1) },
        { "next whole number", { cue(3) }, 0, cue(4) },
        { "point one when the next is taken", { cue(3), cue(4) }, 0, cue(3, 1) },
        { "both taken", { cue(3), cue(3, 1), cue(4) }, 0, 0 },
        { "after a point cue", { cue(3, 5) }, 0, cue(3, 6) },
        { "point cue taken", { cue(3, 5), cue(3, 6) }, 0, 0 },
        { "off: after the last", { cue(1), cue(2) }, -1, cue(3) },
        { "reference cue 0", { 0 }, 0, cue(1) },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& list = makeList(id++);
        for (int cueID : c.cues)
            addCue(list, cueID);
        list.currentCueIndex = c.current;
        engine.projectModified = false;
        const bool added = list.addCue();
        EXPECT_EQ(added, c.expected != 0);
        EXPECT_EQ(list.cues.size(), (int) c.cues.size() + (added ? 1 : 0));
        if (added)
        {
            EXPECT_TRUE(list.cues.contains(c.expected));
            EXPECT_EQ(list.cues.get(c.expected)->cueListID, list.getID());
            EXPECT_TRUE(engine.projectModified.load());
        }
        EXPECT_EQ(list.currentCueIndex.load(), c.current); // the new cue is not played
    }
}

TEST_F(CCueListTest, DeletingACueKeepsTheCurrentCueAndLeavesNothingBehind)
{
    auto ownersOnStack = [&](int fixtureID) {
        juce::Array<int> owners;
        auto* v = value(fixtureID, kDim);
        const juce::ScopedLock sl(v->getLock());
        for (auto* c : v->changes)
            owners.add(c->ownerID2);
        return owners;
    };

    // The current cue: Back first, its own fade-out.
    auto& a = makeList(1);
    addCue(a, cue(1)).data.addChange(1, kDim, change(1.0f));
    addCue(a, cue(2)).data.addChange(2, kDim, change(1.0f, 2.0f));
    addCue(a, cue(3)).data.addChange(3, kDim, change(1.0f));
    a.goToCue(cue(2), -1.0f);
    tick(0);
    tick(2000);
    a.deleteCue(cue(2));
    EXPECT_EQ(a.currentCueIndex.load(), 0);
    tick(2000);
    tick(3000);
    EXPECT_EQ(dmx(11), 128);

    // An earlier cue: its changes go at once, the same cue stays current.
    a.goToCue(cue(3), 0.0f);
    a.deleteCue(cue(1));
    EXPECT_EQ(stackSize(1, kDim), 0);
    EXPECT_EQ(a.currentCueIndex.load(), 0);
    EXPECT_EQ(a.cues.getObjectAtIndex(0)->getID(), cue(3));
    a.deleteCue(cue(9)); // unknown: nothing
    EXPECT_EQ(a.cues.size(), 1);

    // The current first cue of a looping list: Back goes round to the last cue; the deleted
    // cue's changes must not stay on the stacks under it.
    auto& b = makeList(2);
    b.loop = true;
    addCue(b, cue(1)).data.addChange(2, kDim, change(0.5f));
    addCue(b, cue(2)).data.addChange(2, kDim, change(1.0f));
    addCue(b, cue(3)).data.addChange(1, kDim, change(1.0f));
    b.go();
    b.deleteCue(cue(1));
    EXPECT_FALSE(ownersOnStack(2).contains(cue(1)));
    EXPECT_EQ(b.cues.getObjectAtIndex(b.currentCueIndex.load())->getID(), cue(3));
    b.off(true, false);
    tick(5000);
    EXPECT_EQ(dmx(11), 0);
    EXPECT_EQ(dmx(1), 0);

    // The only cue of a looping list: the list ends up off and dark.
    a.off(true, false);
    auto& c = dimmerList(3, { 1.0f });
    c.loop = true;
    c.go();
    c.deleteCue(cue(1));
    EXPECT_EQ(c.currentCueIndex.load(), -1);
    tick(6000);
    EXPECT_EQ(dmx(21), 0);
}

TEST_F(CCueListTest, ChangeIDRenumbersAndReappliesAnActiveCue)
{
    auto& list = dimmerList(1, { 0.2f, 0.6f, 1.0f });
    list.goToCue(cue(2), 0.0f);

    list.changeID(cue(2), cue(2, 5));
    auto* v = value(3, kDim);
    EXPECT_EQ(v->changes.getLast()->ownerID2, cue(2, 5));
    EXPECT_EQ(list.cues.getIDs(), (juce::Array<int> { cue(1), cue(2, 5), cue(3) }));
    tick(0);
    EXPECT_EQ(dmx(21), byteOf(0.6f));

    list.changeID(cue(3), cue(1)); // exchange
    EXPECT_EQ(list.cues.get(cue(1))->data.getChange(3, kDim)->endValue, 1.0f);
    EXPECT_EQ(list.cues.get(cue(3))->data.getChange(3, kDim)->endValue, 0.2f);
    list.changeID(cue(7), cue(8)); // unknown: nothing
    EXPECT_EQ(list.cues.size(), 3);
}

TEST_F(CCueListTest, RenumberingCuesOfARunningListKeepsTheCurrentCueAndOffLeavesNothing)
{
    // Cue 1 lights fixture 1, cue 2 fixture 2, cue 3 fixture 3; cue 2 is current.
    struct Case { const char* name; int from, to; int current; bool lit1, lit2, lit3; };
    const Case cases[] = {
        { "exchanging two active cues", cue(1), cue(2), cue(1), false, true, false },
        { "moving an active cue past the current one", cue(1), cue(5), cue(2), false, true, false },
        { "moving a later cue before the current one", cue(3), cue(1, 5), cue(2), true, true, true },
        { "moving the current cue past a later one", cue(2), cue(5), cue(5), true, true, true },
        { "exchanging the current cue with a later one", cue(2), cue(3), cue(3), true, true, true },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& list = makeList(id++);
        for (int n = 1; n <= 3; ++n)
            addCue(list, cue(n)).data.addChange(n, kDim, change(1.0f));
        list.goToCue(cue(2), 0.0f);

        list.changeID(c.from, c.to);
        auto current = list.cues.getObjectAtIndex(list.currentCueIndex.load());
        ASSERT_NE(current.get(), nullptr);
        EXPECT_EQ(current->getID(), c.current);
        EXPECT_NE(current->data.getChange(2, kDim), nullptr); // the cue that was current
        tick(0);
        EXPECT_EQ(dmx(1), c.lit1 ? 255 : 0);
        EXPECT_EQ(dmx(11), c.lit2 ? 255 : 0);
        EXPECT_EQ(dmx(21), c.lit3 ? 255 : 0);

        list.off(true, false);
        tick(10);
        for (int fixture = 1; fixture <= 3; ++fixture)
            EXPECT_EQ(stackSize(fixture, kDim), 0) << "fixture " << fixture;
        EXPECT_EQ(dmx(1) + dmx(11) + dmx(21), 0);
    }
}

TEST_F(CCueListTest, CompletedCueRunsItsScriptAndGoesOnToAFollowCue)
{
    CScriptEngine::sharedInstance()->execute("cueTestGlobal = 0;");
    auto& list = makeList(1);
    auto& first = addCue(list, cue(1));
    first.data.addChange(3, kDim, change(1.0f, 1.0f));
    first.script = "cueTestGlobal = cueTestGlobal + 42;";
    auto& follow = addCue(list, cue(2));
    follow.trigger = CCue::kTriggerFollow;
    follow.data.addChange(3, kDim, change(0.2f));
    addCue(list, cue(3)).data.addChange(3, kDim, change(0.6f));

    list.go();
    tick(0);
    tick(500);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_EQ((int) globalOfScripts("cueTestGlobal"), 0);
    EXPECT_NEAR(list.cues.get(cue(1))->progress.load(), 0.5f, 0.01f);

    tick(1000); // the fade completes: the step is posted
    ASSERT_TRUE(pumpUntil([&] { return list.currentCueIndex.load() == 1; }));
    EXPECT_EQ((int) globalOfScripts("cueTestGlobal"), 42);
    tick(1010);
    EXPECT_EQ(dmx(21), byteOf(0.2f));

    // Cue 2 completes too, but cue 3 waits for a Go.
    tick(1020);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(list.currentCueIndex.load(), 1);
    EXPECT_EQ((int) globalOfScripts("cueTestGlobal"), 42);
}

TEST_F(CCueListTest, EveryWayOfReachingACueEndsInItsCompletionStep)
{
    // Cue 1 fades in over half a second; cue 2 follows it.
    struct Case { const char* name; bool buildCues; std::function<void(CCueList&)> reach; };
    const Case cases[] = {
        { "Go", true, [](CCueList& l) { l.go(); } },
        { "Flash on an off list", true, [](CCueList& l) { l.flash(true); } },
        { "restored on load", false, [](CCueList& l) {
              l.load(juce::JSON::parse(R"({"currentCueIndex": 0, "cues": {"65536": {"data": {"3": {"dimmer.dimmer": {"endValue": 1}}}},
                                          "131072": {"trigger": 1, "data": {"3": {"dimmer.dimmer": {"endValue": 0.4}}}}}})"));
          } },
        { "wrapping round a looping list to a Follow first cue", true, [](CCueList& l) {
              l.loop = true;
              l.cues.get(cue(2))->trigger = CCue::kTriggerGo;
              l.cues.get(cue(1))->trigger = CCue::kTriggerFollow;
              l.goToCue(cue(2), 0.0f);
          } },
    };
    int id = 1;
    int64_t t = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& list = makeList(id++);
        if (c.buildCues)
        {
            addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f, 0.5f));
            auto& next = addCue(list, cue(2));
            next.trigger = CCue::kTriggerFollow;
            next.data.addChange(3, kDim, change(0.4f));
        }
        c.reach(list);
        const int reached = list.currentCueIndex.load();
        t += 1000;
        tick(t);
        tick(t + 500);
        ASSERT_TRUE(pumpUntil([&] { return list.currentCueIndex.load() != reached; })) << "no Follow after the cue";
        EXPECT_EQ(list.currentCueIndex.load(), (reached + 1) % 2);
        list.off(true, false);
        tick(t + 600);
    }
}

TEST_F(CCueListTest, StaleOrForeignCompletionsPostNothing)
{
    auto& list = makeList(1);
    addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f, 1.0f));
    addCue(list, cue(2)).data.addChange(3, kDim, change(0.5f, 1.0f));
    auto& third = addCue(list, cue(3));
    third.trigger = CCue::kTriggerFollow;
    third.script = "cueTestStale = 1;";
    list.cues.get(cue(1))->script = "cueTestStale = 1;";
    CScriptEngine::sharedInstance()->execute("cueTestStale = 0;");

    // Progress 1 of a cue that is not current.
    list.go();
    list.reportTimingProgress(cue(2), 1.0f);
    list.reportTimingProgress(cue(9), 1.0f); // unknown cue
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_FLOAT_EQ(list.cues.get(cue(2))->progress.load(), 1.0f);

    // Cue 1 completes, but Go reaches cue 2 before the step runs: the step belongs to a cue that
    // no longer plays, so it neither runs cue 1's script nor starts cue 3 early.
    list.reportTimingProgress(cue(1), 1.0f);
    list.go();
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(list.currentCueIndex.load(), 1);
    EXPECT_EQ((int) globalOfScripts("cueTestStale"), 0);

    // A step whose list was deleted meanwhile does nothing.
    list.reportTimingProgress(cue(2), 1.0f);
    engine.cueLists.remove(1);
    ASSERT_TRUE(deliverPending());
}

TEST_F(CCueListTest, RecordKeepsItsKeyOrderAndRestoresTheStoredCue)
{
    auto& list = makeList(4);
    list.setName("Front");
    list.offTime = 2.5f;
    list.priority = 60;
    list.loop = true;
    list.htp = false;
    for (int n : { 1, 2, 3 })
        addCue(list, cue(n)).data.addChange(n, kDim, change(1.0f, 3.0f));
    addCue(list, cue(3, 5)).data.addChange(1, kPan, change(1.0f, 3.0f));
    list.goToCue(cue(3), 0.0f);
    const auto record = list.save();

    juce::StringArray keys, cueKeys;
    for (auto& p : record.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    for (auto& p : record["cues"].getDynamicObject()->getProperties())
        cueKeys.add(p.name.toString());
    EXPECT_EQ(keys.joinIntoString(","), "name,autoStart,autoOff,offTime,priority,htp,loop,dimmer,currentCueIndex,cues");
    EXPECT_EQ(cueKeys.joinIntoString(","), "65536,131072,196608,196613");
    EXPECT_EQ((int) record["currentCueIndex"], 2);

    // Restored into a fresh show: cues 0 to 2 at once, whatever their fades; 3.5 not played.
    list.off(true, false);
    engine.cueLists.remove(4);
    auto& copy = makeList(4);
    ASSERT_TRUE(copy.load(juce::JSON::parse(CJSONWriter::toString(record))));
    EXPECT_EQ(copy.getName(), "Front");
    EXPECT_FLOAT_EQ(copy.offTime.load(), 2.5f);
    EXPECT_EQ(copy.priority.load(), 60);
    EXPECT_TRUE(copy.loop.load());
    EXPECT_FALSE(copy.htp.load());
    EXPECT_EQ(copy.currentCueIndex.load(), 2);
    tick(0);
    for (int channel : { 1, 11, 21 })
        EXPECT_EQ(dmx(channel), 255) << "channel " << channel;
    EXPECT_EQ(dmx(2), 0);
    EXPECT_TRUE(CJSONWriter::toString(copy.save()) == CJSONWriter::toString(record));

    struct Case { const char* name; const char* record; int current; float offTime; int cues; };
    const Case cases[] = {
        { "no index: off", R"({"cues": {"65536": {}}})", -1, 0.0f, 1 },
        { "index -1: off", R"({"currentCueIndex": -1, "cues": {"65536": {}}})", -1, 0.0f, 1 },
        { "index past the cues: off", R"({"currentCueIndex": 4, "cues": {"65536": {}}})", -1, 0.0f, 1 },
        { "negative time", R"({"offTime": -2})", -1, 0.0f, 0 },
        { "time as text", R"({"offTime": "soon"})", -1, 0.0f, 0 },
        { "keys read like atoi; the first of an ID wins", R"({"cues": {"65536": {"name": "a"}, "65536x": {"name": "b"}, "abc": {}}})", -1, 0.0f, 2 },
        { "cues not an object", R"({"cues": [1, 2]})", -1, 0.0f, 0 },
    };
    int id = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& l = makeList(id++);
        ASSERT_TRUE(l.load(juce::JSON::parse(c.record)));
        EXPECT_EQ(l.currentCueIndex.load(), c.current);
        EXPECT_FLOAT_EQ(l.offTime.load(), c.offTime);
        EXPECT_EQ(l.cues.size(), c.cues);
        EXPECT_TRUE(l.getName().isEmpty());
    }
    auto* byAtoi = engine.cueLists.get(15).get();
    EXPECT_EQ(byAtoi->cues.get(cue(1))->getName(), "a");
    EXPECT_TRUE(byAtoi->cues.contains(0));
}

TEST_F(CCueListTest, EditsMarkTheProjectAndOutputChangesTheRender)
{
    auto& list = dimmerList(1, { 1.0f, 0.5f });
    struct Case { const char* name; std::function<void()> edit; bool output; };
    const Case cases[] = {
        { "rename", [&] { list.setName("Stage"); }, false },
        { "go", [&] { list.go(); }, true },
        { "go on", [&] { list.go(); }, true },
        { "back", [&] { list.back(); }, true },
        { "off", [&] { list.off(true, false); }, true },
        { "dimmer", [&] { list.setDimmer(0.7f); }, true },
        { "add a cue", [&] { list.addCue(); }, false },
        { "delete a cue", [&] { list.deleteCue(cue(3)); }, false },
        { "renumber a cue", [&] { list.changeID(cue(2), cue(5)); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.projectModified = false;
        engine.dmxDirty = false;
        c.edit();
        EXPECT_TRUE(engine.projectModified.load());
        if (c.output)
        {
            EXPECT_TRUE(engine.dmxDirty.load());
        }
    }
}

namespace
{
/** Writes through to another writer; runs `hook` once, as the first cue's change set of the
    "cuelists" member begins, that is while the save is writing a cue list. */
class HookedWriter : public CRecordWriter
{
public:
    HookedWriter(CRecordWriter& t, std::function<void()> h) : target(t), hook(std::move(h)) {}

    void beginObject(juce::StringRef key, bool oneLine) override
    {
        const juce::String k(key);
        inCueLists = inCueLists || k == "cuelists";
        if (inCueLists && k == "data" && hook != nullptr)
            std::exchange(hook, nullptr)();
        target.beginObject(key, oneLine);
    }
    void endObject() override { target.endObject(); }
    void writeInt(juce::StringRef key, int value) override { target.writeInt(key, value); }
    void writeDouble(juce::StringRef key, double value) override { target.writeDouble(key, value); }
    void writeBool(juce::StringRef key, bool value) override { target.writeBool(key, value); }
    void writeString(juce::StringRef key, const juce::String& value) override { target.writeString(key, value); }
    void writeVar(juce::StringRef key, const juce::var& value) override { target.writeVar(key, value); }

private:
    CRecordWriter& target;
    std::function<void()> hook;
    bool inCueLists = false;
};

/** The project text the engine writes; `hook` (if any) runs while the cue lists are written. */
juce::String projectText(CEngine& engine, std::function<void()> hook = nullptr)
{
    juce::MemoryOutputStream stream;
    {
        CJSONStreamWriter json(stream, 5);
        HookedWriter out(json, std::move(hook));
        json.beginRoot();
        engine.save(out, false);
        json.endRoot();
    }
    return stream.toUTF8();
}

/** A list's record as text. */
juce::String recordText(const CCueList::Record& record)
{
    juce::MemoryOutputStream stream;
    {
        CJSONStreamWriter json(stream, 5);
        json.beginRoot();
        record.write(json);
        json.endRoot();
    }
    return stream.toUTF8();
}
}

TEST_F(CCueListTest, GoActsWhileASaveWritesTheListAndTheFileHoldsTheListAsCopied)
{
    auto& list = dimmerList(1, { 1.0f, 0.5f, 0.25f });
    list.go();
    const auto before = projectText(engine);

    // While the cue list is being written, another thread (a MIDI Go, a fader) finds the playback
    // lock free, plays on and edits the list; what is written is the list as it was copied.
    bool lockWasFree = false;
    const auto during = projectText(engine, [&] {
        std::thread other([&] {
            if (!list.getPlaybackLock().tryEnter())
                return;
            lockWasFree = true;
            list.go();
            list.deleteCue(cue(3));
            list.cues.get(cue(1))->data.addChange(3, kDim, change(0.75f));
            list.setName("Edited");
            list.getPlaybackLock().exit();
        });
        other.join();
    });
    EXPECT_TRUE(lockWasFree) << "the save held the cue list's playback lock while writing";
    EXPECT_EQ(during, before);

    if (lockWasFree)
    {
        EXPECT_EQ(list.currentCueIndex.load(), 1);
        tick(0);
        EXPECT_EQ(dmx(21), byteOf(0.5f));
        const auto after = projectText(engine);
        EXPECT_TRUE(after.contains("\"name\": \"Edited\""));
        EXPECT_FALSE(after.contains("\"" + juce::String(cue(3)) + "\""));
        EXPECT_TRUE(after.contains("\"currentCueIndex\": 1"));
    }
}

TEST_F(CCueListTest, ACopyThatCuesAreAddedToRemovedFromOrRenumberedInStartsAgain)
{
    // The copy lets go of the playback lock between cues. Each row edits the list once, right after
    // the first cue's copy; the record must be one the list really held: its cues, their IDs and
    // the current cue as they stood together.
    struct Case { const char* name; std::function<void(CCueList&)> edit; bool every; };
    const Case cases[] = {
        { "delete a later cue", [](CCueList& l) { l.deleteCue(cue(3)); }, false },
        { "delete the copied cue", [](CCueList& l) { l.deleteCue(cue(1)); }, false },
        { "add a cue", [](CCueList& l) { l.addCue(); }, false },
        { "renumber two cues", [](CCueList& l) { l.changeID(cue(1), cue(2)); }, false },
        { "go", [](CCueList& l) { l.go(); }, false },
        { "an edit after every cue", [](CCueList& l) { l.addCue(); }, true },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& list = dimmerList(id++, { 1.0f, 0.5f, 0.25f });
        list.go();
        int edits = 0;
        list.afterCueCopied = [&](int) {
            if (c.every || edits == 0)
            {
                ++edits;
                c.edit(list);
            }
        };
        const auto record = list.record();
        list.afterCueCopied = nullptr;
        EXPECT_GT(edits, 0);
        EXPECT_EQ(recordText(record), recordText(list.record()));
        juce::Array<int> ids;
        for (auto& entry : record.cues)
            ids.add(entry.first);
        EXPECT_EQ(ids, list.cues.getIDs());
        EXPECT_EQ(record.currentCueIndex, list.currentCueIndex.load());
    }
}

TEST_F(CCueListTest, ASavedShowKeepsTheBytesOfItsPresetsAndCueLists)
{
    // A show with what cue lists and change sets can hold: every member of a change, an effect
    // carried by a change, items out of fixture order, one fixture under two keys ("2" and "02"),
    // a cue without changes, texts that need escaping. Its presets and cue lists must be written
    // as they always were; the expected text was written by the earlier writer.
    const juce::File data(KELVADMX_TESTDATA_DIR);
    CProjectStore project;
    ASSERT_TRUE(project.open(data.getChildFile("projects/cue-show.dmx")).wasOk());
    engine.clearAll();
    engine.load(project);
    juce::MemoryOutputStream out;
    ASSERT_TRUE(CProjectStore::write(out, engine, false, project.getOtherMembers()));
    const auto text = out.toUTF8();
    const int from = text.indexOf("\n  \"presets\": "), to = text.indexOf("\n  \"executers\": ");
    ASSERT_TRUE(from > 0 && to > from);
    EXPECT_EQ(text.substring(from + 1, to + 1), data.getChildFile("projects/cue-show.saved-playback.txt").loadFileAsString());
}

TEST_F(CCueListTest, ARecordReusedForListAfterListHoldsNothingOfTheListsBefore)
{
    // A save copies every list into one record. Whatever an earlier list left in it (more cues,
    // more changes, other texts, a name, a note) must not show in the next list's copy.
    auto& large = makeList(1);
    for (int n = 1; n <= 4; ++n)
    {
        auto& c = addCue(large, cue(n));
        c.setName("Look " + juce::String(n));
        c.note = "note " + juce::String(n);
        c.script = "dmx.go(1);";
        c.trigger = CCue::kTriggerFollow;
        for (int f = 1; f <= 4; ++f)
            for (const auto& type : { kDim, kPan, kRed, kZoom })
            {
                auto ch = change(0.1f * (float) f, 1.5f, 0.5f, 2);
                ch.sourceSubType = "preset";
                ch.sourceID = 7;
                ch.priority = 60;
                c.data.addChange(f, type, ch);
            }
    }
    large.go();
    auto& small = dimmerList(2, { 1.0f, 0.5f });
    auto& mixed = makeList(3);
    addCue(mixed, cue(1)).data.addChange(2, kGobo, change(0.3f));
    addCue(mixed, cue(2));
    addCue(mixed, cue(3)).data.addChange(1, kIris, change(0.7f, 3.0f));
    auto& empty = makeList(4);

    CCueList::Record scratch;
    for (auto* list : { &large, &small, &mixed, &empty, &mixed, &large, &small })
    {
        SCOPED_TRACE(list->getID());
        list->record(scratch);
        EXPECT_EQ(recordText(scratch), recordText(list->record()));
    }
}
