/*
 * Checks how the programmer records, updates, removes and loads cues, and how each operation obeys
 * the operator's answer. A scripted dialog service is installed for every test of the fixture:
 * answers are queued before the operation, which takes them as it asks, and the logged questions
 * are compared afterwards. Record, update and remove work on the cue list bound to the main
 * executer, so a test binds one first. Programmer values can cover what a list plays, so tests
 * release them before reading the list's own output from the stage.
 */
#include "CCueTestShow.h"

#include "core/CDialogService.h"
#include "playback/CExecuter.h"
#include "playback/CProgrammer.h"

#include <deque>
#include <functional>
#include <memory>
#include <thread>

using namespace cuetest;

namespace
{
/** Answers OK/Cancel questions from a script and writes down each one as "title | message".
    `whileAsked` runs inside the question, where a real box would run its modal loop. An
    unscripted question is answered Cancel. */
class ScriptedDialogs : public CDialogService
{
public:
    bool confirm(const juce::String& title, const juce::String& message) override
    {
        asked.add(title + " | " + message);
        // The hook runs after the question is logged and before an answer is taken, so it can
        // change the show as if the box were still open.
        if (whileAsked)
            whileAsked();
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The remaining kinds of question are refused without being logged, so they would not appear
    // in asked.
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kCancel; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }

    std::deque<bool> answers;
    juce::StringArray asked;
    std::function<void()> whileAsked;
};

/** Records the reasons a broadcaster sends. */
class Reasons : public CChangeListener
{
public:
    // Listens from construction to destruction, so the broadcaster has to outlive this object.
    explicit Reasons(CChangeBroadcaster& b) : broadcaster(b) { broadcaster.addChangeListener(this); }
    ~Reasons() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { received.add(reason); }

    CChangeBroadcaster& broadcaster;
    juce::StringArray received;
};

/** Whether another thread can take the lock right now. */
bool freeForOtherThreads(const juce::CriticalSection& lock)
{
    bool taken = false;
    // A juce::CriticalSection is re-entrant: tryEnter on the calling thread would succeed even
    // while that thread holds the lock. Only a second thread can tell whether it is free.
    std::thread probe([&] {
        taken = lock.tryEnter();
        if (taken)
            lock.exit();
    });
    // The join must come before taken is read, because the probe writes it through a reference.
    probe.join();
    return taken;
}

// None queues nothing and is meant for cases that expect no question. Should one come up after
// all, it is answered Cancel and appears in asked.
enum class Answer { None, OK, Cancel };
}

class CProgrammerRecordTest : public CueShowTest
{
protected:
    // Bound once when the test object is built, so it relies on engine staying the same object
    // when freshShow runs SetUp again.
    CProgrammer& programmer = engine.programmer;
    ScriptedDialogs dialogs;

    void SetUp() override
    {
        CueShowTest::SetUp();
        bindMainExecuter(0);
        CDialogService::install(&dialogs);
    }

    void TearDown() override
    {
        // The service is a member of this test object, so it must be uninstalled before the object
        // is destroyed.
        CDialogService::install(nullptr);
        bindMainExecuter(0);
        CueShowTest::TearDown();
    }

    /** The show of SetUp again, with no cue list on the main executer and no questions pending. */
    void freshShow()
    {
        // Runs without a TearDown in between, so the dialog service stays installed. whileAsked is
        // not reset here: a test that sets it has to replace or clear it itself.
        CueShowTest::SetUp();
        bindMainExecuter(0);
        dialogs.asked.clear();
        dialogs.answers.clear();
    }

    void bindMainExecuter(int cueListID)
    {
        auto executer = engine.getMainExecuter();
        // ASSERT leaves only this helper, not the calling test, and compiles only because the
        // helper returns void.
        ASSERT_NE(executer.get(), nullptr);
        executer->cueListID = cueListID;
    }

    void script(Answer answer)
    {
        if (answer != Answer::None)
            dialogs.answers.push_back(answer == Answer::OK);
    }

    /** Programmer values on fixture 1: intensity and pan. */
    void programFixture1(float dim, float pan)
    {
        programmer.addSelection(1);
        programmer.setValue(dim, kDim);
        programmer.setValue(pan, kPan);
        // Only the selection goes; the values just set stay in the programmer.
        programmer.clearSelection();
    }

    /** Releases every programmer value (stepping, selection, then the values). */
    void releaseProgrammer()
    {
        for (int level = 0; level < 3; ++level)
            programmer.clear();
    }

    /** List 1 on the main executer with cue 1 (named "Opening": fixture 1 at 0.4) live on stage. */
    CCueList& listWithCurrentCue()
    {
        auto& list = makeList(1);
        auto& first = addCue(list, cue(1));
        first.setName("Opening");
        first.data.addChange(1, kDim, change(0.4f));
        bindMainExecuter(1);
        list.go();
        tick(0);
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(dmx(1), byteOf(0.4f));
        return list;
    }

    // Returns the last entry of the stack, which is the one on top, or null when the fixture has
    // no such value. The lock covers the lookup only, so callers read through the pointer before
    // the next tick.
    CParameterValueChange* topOf(int fixtureID, const juce::String& type)
    {
        auto* v = value(fixtureID, type);
        if (v == nullptr)
            return nullptr;
        const juce::ScopedLock sl(v->getLock());
        return v->changes.getLast();
    }

    int modifiedCount()
    {
        return programmer.modified.size();
    }
};

TEST_F(CProgrammerRecordTest, RecordedCueIsPlayedByGoWithTheRecordedValues)
{
    auto& list = makeList(1);
    bindMainExecuter(1);
    programFixture1(0.6f, 0.25f);
    // Cleared after the setup, so that only record can be what sets it again.
    engine.projectModified = false;

    ASSERT_TRUE(programmer.record());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_TRUE(engine.projectModified.load());
    ASSERT_EQ(list.cues.size(), 1);
    EXPECT_EQ(list.cues.getObjectAtIndex(0)->getID(), cue(1));
    EXPECT_EQ(list.currentCueIndex.load(), -1); // recorded, not played

    // Without this the stage would go on showing the programmer's values, and the playback of the
    // new cue could not be told apart from them.
    releaseProgrammer();
    tick(0);
    ASSERT_EQ(dmx(1), 0);
    ASSERT_EQ(dmx(2), 0);

    list.go(); // the new cue fades in over the programmer's cue time (1 s)
    tick(0);
    tick(500);
    // Halfway through the one-second fade from 0 to 0.6.
    EXPECT_EQ(dmx(1), byteOf(0.3f));
    tick(1000);
    EXPECT_EQ(dmx(1), byteOf(0.6f));
    EXPECT_EQ(dmx(2), byteOf(0.25f));
    EXPECT_EQ(dmx(11), 0); // fixture 2 was never programmed
}

TEST_F(CProgrammerRecordTest, RecordAsksOnlyForAnEmptyCue)
{
    struct Case { const char* name; int boundList; bool programmed; Answer answer; bool result; const char* asked; int cues; };
    // List 1 exists in every case, and boundList says which list the executer points to. Without a
    // list to record into, the call fails before asking, even when the programmer is empty.
    const Case cases[] = {
        { "programmer content: inserted without a question", 1, true, Answer::None, true, "", 1 },
        { "empty programmer, OK: an empty cue", 1, false, Answer::OK, true,
          "Add new empty cue? | Are you sure to add an empty cue in Cuelist 1?", 1 },
        { "empty programmer, Cancel: nothing", 1, false, Answer::Cancel, false,
          "Add new empty cue? | Are you sure to add an empty cue in Cuelist 1?", 0 },
        { "main executer without a cue list", 0, true, Answer::None, false, "", 0 },
        { "main executer without a cue list, empty programmer", 0, false, Answer::None, false, "", 0 },
        { "main executer bound to a list that no longer exists", 7, false, Answer::None, false, "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshShow();
        auto& list = makeList(1);
        bindMainExecuter(c.boundList);
        if (c.programmed)
            programFixture1(0.6f, 0.25f);
        script(c.answer);

        EXPECT_EQ(programmer.record(), c.result);
        EXPECT_EQ(dialogs.asked.joinIntoString("\n"), c.asked);
        EXPECT_EQ(list.cues.size(), c.cues);
        if (c.cues == 1 && !c.programmed)
        {
            // An empty cue must really hold no items, not just count as a cue.
            EXPECT_TRUE(list.cues.getObjectAtIndex(0)->data.items.isEmpty());
        }
    }
}

TEST_F(CProgrammerRecordTest, RecordPassesOnARefusedCueID)
{
    auto& list = makeList(1);
    addCue(list, cue(1));
    addCue(list, cue(2));
    bindMainExecuter(1);
    list.goToCue(cue(1), 0.0f); // the next cue would be 2, which is taken; 1.1 is free
    programFixture1(0.6f, 0.25f);
    EXPECT_TRUE(programmer.record());
    EXPECT_TRUE(list.cues.contains(cue(1, 1)));

    addCue(list, cue(1, 2));
    // From 1.1 the next ID is 1.2. Unlike the step from 1 to 1.1 above, no deeper ID is tried, so
    // record reports failure.
    list.goToCue(cue(1, 1), 0.0f); // 1.2 is taken
    EXPECT_FALSE(programmer.record());
    // These are 1, 1.1, 1.2 and 2; the refused record added nothing.
    EXPECT_EQ(list.cues.size(), 4);
}

TEST_F(CProgrammerRecordTest, UpdateRecordsTheProgrammerIntoTheCurrentCueAndShowsItAtOnce)
{
    // asked and result are separate because Cancel asks and still returns false, while an empty
    // programmer or a missing current cue returns false without asking.
    struct Case { const char* name; bool programmed, current; Answer answer; bool result; bool asked; float shown; };
    const Case cases[] = {
        { "OK: the cue holds the new level and shows it without a fade", true, true, Answer::OK, true, true, 0.8f },
        { "Cancel: the cue as it was", true, true, Answer::Cancel, false, true, 0.4f },
        { "empty programmer: no question even with a current cue", false, true, Answer::None, false, false, 0.4f },
        { "no current cue: no question", true, false, Answer::None, false, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshShow();
        auto& list = listWithCurrentCue();
        list.cues.get(cue(1))->data.setFadeTime(eParameterCategoryAll, 2.0f); // yet an update shows at once
        if (!c.current)
            list.off(true, false);
        if (c.programmed)
            programFixture1(0.8f, 0.5f);
        script(c.answer);
        engine.projectModified = false;

        EXPECT_EQ(programmer.update(), c.result);
        EXPECT_EQ(dialogs.asked.joinIntoString("\n"),
                  c.asked ? "Update cue? | Are you sure to update Opening in Cuelist 1?" : "");
        EXPECT_EQ(engine.projectModified.load(), c.result);

        auto stored = list.cues.get(cue(1))->data.getChange(1, kDim);
        ASSERT_NE(stored.get(), nullptr);
        // The stored level is checked apart from the stage: with no current cue the cue still
        // holds 0.4 although the stage is at 0.
        EXPECT_FLOAT_EQ(stored->endValue, c.result ? 0.8f : 0.4f);

        // with the programmer out of the way the stage shows what the cue list plays
        releaseProgrammer();
        tick(0);
        EXPECT_EQ(dmx(1), byteOf(c.shown));
    }
}

TEST_F(CProgrammerRecordTest, UpdateRebuildsMoveInBlackOfTheList)
{
    // Cue 2 moves fixture 1's pan in black, which cue 1 prevents while it keeps fixture 1 lit.
    auto& list = listWithCurrentCue();
    auto& second = addCue(list, cue(2));
    second.mib = 1;
    second.data.addChange(1, kDim, change(1.0f));
    second.data.addChange(1, kPan, change(0.7f));
    list.updateMIB();
    // Cue 1 holds fixture 1 at 0.4, so there is no dark moment to move in and no target is set.
    ASSERT_EQ(second.mibTarget, "");

    programmer.addSelection(1);
    // Once update stores this 0 in cue 1, fixture 1 is dark before cue 2. No updateMIB call
    // follows, so the new target below shows that update rebuilds the copies itself.
    programmer.setValue(0.0f, kDim);
    script(Answer::OK);
    ASSERT_TRUE(programmer.update());

    EXPECT_EQ(second.mibTarget, "1");
    auto moved = list.cues.get(cue(1))->mibData.getChange(1, kPan);
    ASSERT_NE(moved.get(), nullptr);
    EXPECT_FLOAT_EQ(moved->endValue, 0.7f);
}

TEST_F(CProgrammerRecordTest, RemoveDeletesTheCurrentCueWhateverTheProgrammerHolds)
{
    struct Case { const char* name; bool current; Answer answer; bool result; bool asked; int cues; float shown; };
    // The programmer is empty in all of these cases. Unlike update, remove still asks as long as a
    // cue is current.
    const Case cases[] = {
        { "OK: deleted and released", true, Answer::OK, true, true, 0, 0.0f },
        { "Cancel: kept on stage", true, Answer::Cancel, false, true, 1, 0.4f },
        { "no current cue: no question", false, Answer::None, false, false, 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshShow();
        auto& list = listWithCurrentCue();
        if (!c.current)
            list.off(true, false);
        script(c.answer);
        engine.projectModified = false;

        EXPECT_EQ(programmer.remove(), c.result);
        EXPECT_EQ(dialogs.asked.joinIntoString("\n"),
                  c.asked ? "Delete cue? | Are you sure to delete Opening in Cuelist 1?" : "");
        EXPECT_EQ(list.cues.size(), c.cues);
        EXPECT_EQ(engine.projectModified.load(), c.result);
        tick(0);
        tick(5000); // past any release
        EXPECT_EQ(dmx(1), byteOf(c.shown));
    }
}

TEST_F(CProgrammerRecordTest, LoadChangeBringsACueIntoTheProgrammerWithItsOwnTimes)
{
    // What a cue stored: fixture 3 is a plain dimmer now, so its red has nowhere to go; fixture 9
    // is not patched.
    CChangeData set;
    set.addChange(1, kDim, change(0.8f, 2.0f));
    set.addChange(1, kPan, change(0.5f, 2.0f, 0.0f, eParameterValueChangeCurve_EaseIn));
    set.addChange(9, kDim, change(1.0f));
    set.addChange(3, kDim, change(0.4f, 2.0f));
    set.addChange(3, kRed, change(1.0f));
    auto zoom = change(0.9f, 0.0f, 1.5f);
    // Differs from the 1.5 s delay in, so mixing up the two delays would be noticed.
    zoom.delayOutTime = 0.5f;
    zoom.sourceSubType = kParameterValueChangeSource_Preset;
    zoom.sourceID = 4;
    zoom.sourceID2 = 7;
    set.addChange(1, kZoom, zoom);
    {
        // a second item of fixture 1 (as a record with keys "1" and "01" reads): only the first counts
        auto* later = new CChangeDataItem();
        later->fixtureID = 1;
        // The level of 0.3 differs from the first item's 0.8, so the output at 2000 ms tells which
        // of the two items was loaded.
        later->changes[kDim] = std::make_unique<CParameterValueChange>(change(0.3f));
        set.items.add(later);
    }
    // Differs from the 2 s stored in the set, so the fade time checked below shows whose time was
    // used.
    programmer.programmerTime = 3.0f;

    // Cancel has to come first: its checks expect an empty programmer, and the checks after the
    // loop use the values that OK loaded.
    for (const auto answer : { Answer::Cancel, Answer::OK })
    {
        const bool ok = answer == Answer::OK;
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        dialogs.asked.clear();
        Reasons reasons(programmer);
        engine.dmxDirty = false;
        script(answer);

        EXPECT_EQ(programmer.loadChange(set), ok);
        EXPECT_EQ(dialogs.asked.joinIntoString("\n"), "Load Cue? | Load current cue into programmer?");
        // The listener is called from the pending messages, so these are delivered before its
        // reasons are compared.
        ASSERT_TRUE(deliverPending());
        EXPECT_EQ(reasons.received.joinIntoString(","), ok ? "modified" : "");
        EXPECT_EQ(engine.dmxDirty.load(), ok);
        // Fixtures 1 and 3 count, while fixture 9 is not patched and is left out.
        EXPECT_EQ(modifiedCount(), ok ? 2 : 0);
        if (!ok)
        {
            EXPECT_EQ(stackSize(1, kDim), 0);
            EXPECT_EQ(stackSize(3, kDim), 0);
            continue;
        }
        EXPECT_EQ(programmer.modified[0], 1);
        EXPECT_EQ(programmer.modified[1], 3);

        auto* pan = topOf(1, kPan);
        ASSERT_NE(pan, nullptr);
        EXPECT_EQ(pan->sourceType, kParameterValueChangeSource_Programmer);
        EXPECT_EQ(pan->priority, 99);
        EXPECT_FLOAT_EQ(pan->fadeInTime, 2.0f); // the cue's, not the programmer's 3 s
        EXPECT_EQ(pan->curve, (int) eParameterValueChangeCurve_EaseIn);
        auto* loadedZoom = topOf(1, kZoom);
        ASSERT_NE(loadedZoom, nullptr);
        EXPECT_FLOAT_EQ(loadedZoom->delayInTime, 1.5f);
        EXPECT_FLOAT_EQ(loadedZoom->delayOutTime, 0.5f);
        // The preset reference travels with the value, while sourceType is replaced: the loaded
        // change belongs to the programmer.
        EXPECT_EQ(loadedZoom->sourceSubType, kParameterValueChangeSource_Preset);
        EXPECT_EQ(loadedZoom->sourceID, 4);
        EXPECT_EQ(loadedZoom->sourceID2, 7);
        EXPECT_EQ(loadedZoom->sourceType, kParameterValueChangeSource_Programmer);
        // One entry each: the second item of fixture 1 did not add another intensity change.
        EXPECT_EQ(stackSize(1, kDim), 1);
        EXPECT_EQ(stackSize(3, kDim), 1);
    }

    tick(0);
    tick(1000);
    // Halfway through the 2 s fades: 0.8 gives 0.4 on fixture 1, and 0.4 gives 0.2 on fixture 3,
    // which starts at channel 21.
    EXPECT_EQ(dmx(1), byteOf(0.4f));
    EXPECT_EQ(dmx(21), byteOf(0.2f));
    tick(2000);
    EXPECT_EQ(dmx(1), byteOf(0.8f));
    EXPECT_EQ(dmx(2), byteOf(0.5f));
    EXPECT_EQ(dmx(21), byteOf(0.4f));
    EXPECT_EQ(dmx(3), 0); // fixture 1's red was not in the cue

    // loaded values are programmer values: recording them makes a cue of them
    auto& list = makeList(1);
    bindMainExecuter(1);
    ASSERT_TRUE(programmer.record());
    auto recorded = list.cues.getObjectAtIndex(0);
    ASSERT_NE(recorded.get(), nullptr);
    EXPECT_NE(recorded->data.getChange(3, kDim).get(), nullptr);
    EXPECT_EQ(recorded->data.getChange(3, kRed).get(), nullptr);
}

TEST_F(CProgrammerRecordTest, ChangeDataMirrorsTheLiveProgrammerChangesOnTopOfTheirStacks)
{
    EXPECT_TRUE(programmer.getChangeData().items.isEmpty());

    programFixture1(0.6f, 0.25f);
    programmer.addSelection(2);
    programmer.setValue(0.7f, kDim);
    programmer.clearSelection();

    auto& set = programmer.getChangeData();
    EXPECT_EQ(set.items.size(), 2);
    // Compares addresses, not values: the set has to hold the running change itself, not a copy of
    // it.
    EXPECT_EQ(set.getChange(1, kDim).get(), topOf(1, kDim));
    EXPECT_EQ(set.getChange(1, kPan).get(), topOf(1, kPan));
    EXPECT_EQ(set.getChange(2, kDim).get(), topOf(2, kDim));
    EXPECT_EQ(set.getChange(1, kRed).get(), nullptr);

    // a priority-100 list covers fixture 1's intensity; fixture 2's intensity is released
    auto& list = makeList(5, 100);
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f));
    list.go();
    value(2, kDim)->removeChangesFromSource(kParameterValueChangeSource_Programmer, 0, 0, 2.0f, -1.0f);
    tick(0);

    // Fetched again because the stacks have changed since the first call.
    auto& after = programmer.getChangeData();
    // The programmer's change has priority 99 and now lies under the list's 100. Only a change on
    // top of its stack belongs in the set.
    EXPECT_EQ(after.getChange(1, kDim).get(), nullptr);
    EXPECT_EQ(after.getChange(1, kPan).get(), topOf(1, kPan));
    EXPECT_EQ(after.getChange(2, kDim).get(), nullptr);

    // editing through the set edits the running programmer change
    after.setFadeTime(eParameterCategoryPosition, 4.0f);
    EXPECT_FLOAT_EQ(topOf(1, kPan)->fadeInTime, 4.0f);
}

TEST_F(CProgrammerRecordTest, NoLockIsHeldWhileTheOperatorIsAsked)
{
    struct Case { const char* name; bool programmed; std::function<bool(CProgrammer&)> operation; };
    // Declared outside the loop because the load case captures it by reference.
    CChangeData set;
    set.addChange(1, kDim, change(0.5f));
    const Case cases[] = {
        { "load", false, [&set](CProgrammer& p) { return p.loadChange(set); } },
        { "record an empty cue", false, [](CProgrammer& p) { return p.record(); } },
        { "update", true, [](CProgrammer& p) { return p.update(); } },
        { "remove", false, [](CProgrammer& p) { return p.remove(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshShow();
        auto& list = listWithCurrentCue();
        // Update asks only when the programmer holds something, whereas record asks only when it
        // is empty. A wrong setting here would mean that no question comes up.
        if (c.programmed)
            programFixture1(0.8f, 0.5f);

        juce::StringArray heldLocks;
        // Runs inside the question on the thread that asks, so any lock the operation still holds
        // is seen as taken by the probe thread.
        dialogs.whileAsked = [&] {
            const std::pair<const char*, const juce::CriticalSection*> locks[] = {
                { "programmer", &programmer.getLock() },
                { "modified", &programmer.modified.getLock() },
                { "playback", &list.getPlaybackLock() },
                { "cues", &list.cues.objects.getLock() },
                { "fixtures", &engine.fixtures.objects.getLock() },
            };
            for (auto& [name, lock] : locks)
                if (!freeForOtherThreads(*lock))
                    heldLocks.add(name);
        };
        script(Answer::OK);

        EXPECT_TRUE(c.operation(programmer));
        // Exactly one question proves that the hook ran. Without it an empty heldLocks would say
        // nothing.
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(heldLocks.joinIntoString(","), "");
        // The hook refers to locals of this pass, so it is dropped before they go out of scope.
        dialogs.whileAsked = nullptr;
    }
}

TEST_F(CProgrammerRecordTest, ShowChangedWhileTheQuestionWasOpen)
{
    // Other work runs while a box is open: what was asked about may be gone or off stage by the
    // time the operator answers.
    {
        SCOPED_TRACE("the loaded cue is deleted");
        auto owner = std::make_unique<CChangeData>();
        owner->addChange(1, kDim, change(0.5f));
        // Destroys the set that loadChange received by reference. The call has to take what it
        // needs before it asks.
        dialogs.whileAsked = [&owner] { owner.reset(); };
        script(Answer::OK);
        EXPECT_TRUE(programmer.loadChange(*owner));
        tick(0);
        EXPECT_EQ(dmx(1), byteOf(0.5f));
    }
    {
        SCOPED_TRACE("the list is switched off before the update");
        freshShow();
        auto& list = listWithCurrentCue();
        programFixture1(0.8f, 0.5f);
        // Replaces the hook of the block above, which refers to a local that is gone by now.
        // Nothing may ask a question before this line.
        dialogs.whileAsked = [&list] { list.off(true, false); };
        script(Answer::OK);
        // Still succeeds: the answer concerns the cue that was named in the question, and that cue
        // exists even though the list is off.
        EXPECT_TRUE(programmer.update());
        EXPECT_FLOAT_EQ(list.cues.get(cue(1))->data.getChange(1, kDim)->endValue, 0.8f);
        releaseProgrammer();
        tick(0);
        EXPECT_EQ(dmx(1), 0); // nothing of the updated cue stuck on stage
        EXPECT_EQ(stackSize(1, kDim), 0);
    }
    {
        SCOPED_TRACE("the programmer is released before the update");
        freshShow();
        auto& list = listWithCurrentCue();
        programFixture1(0.8f, 0.5f);
        dialogs.whileAsked = [this] { releaseProgrammer(); };
        script(Answer::OK);
        engine.projectModified = false;
        // By the time OK arrives there is nothing left to store, so the cue keeps its 0.4, gains
        // no pan and the project is not marked as modified.
        EXPECT_FALSE(programmer.update());
        EXPECT_FLOAT_EQ(list.cues.get(cue(1))->data.getChange(1, kDim)->endValue, 0.4f);
        EXPECT_EQ(list.cues.get(cue(1))->data.getChange(1, kPan).get(), nullptr);
        EXPECT_FALSE(engine.projectModified.load());
    }
    {
        SCOPED_TRACE("the cue is deleted before its removal");
        freshShow();
        auto& list = listWithCurrentCue();
        // A second cue makes a wrong deletion visible: remove must not take cue 2 in place of the
        // cue it asked about.
        addCue(list, cue(2));
        dialogs.whileAsked = [&list] { list.deleteCue(cue(1)); };
        script(Answer::OK);
        EXPECT_FALSE(programmer.remove());
        EXPECT_EQ(list.cues.size(), 1);
        EXPECT_TRUE(list.cues.contains(cue(2)));
    }
    {
        SCOPED_TRACE("the list is deleted before an empty cue is added");
        freshShow();
        makeList(1);
        bindMainExecuter(1);
        // The list disappears between question and answer, so record has to notice that and return
        // false despite the OK.
        dialogs.whileAsked = [this] { engine.cueLists.remove(1); };
        script(Answer::OK);
        EXPECT_FALSE(programmer.record());
    }
    dialogs.whileAsked = nullptr;
}

TEST(CDialogService, WithoutAnInstalledServiceNothingIsConfirmed)
{
    CDialogService::install(nullptr);
    // With nothing installed, get still returns a service that can be called; it declines each
    // question and chooses no file.
    auto& dialogs = CDialogService::get();
    juce::String text = "kept";
    EXPECT_FALSE(dialogs.confirm("Delete cue?", "Are you sure?"));
    EXPECT_EQ(dialogs.askYesNoCancel("Save?", "Save changes?"), CDialogService::kCancel);
    EXPECT_FALSE(dialogs.askText("Name", "Enter a name", "Name", text));
    EXPECT_EQ(dialogs.chooseFile("Open", juce::File(), "*.dmx", false), juce::File());
}
