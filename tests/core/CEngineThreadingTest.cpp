// The engine used from several threads at once: objects stay alive while a thread uses them, the
// render tick never waits for a long holder, and the lock order holds on the paths that used to
// cross. Where a fault showed as one thread finishing while it should wait (or waiting while it
// should finish), the test watches the other thread with a short time-out.

#include "playback/CCueTestShow.h"

#include "core/CPreset.h"
#include "playback/CEffect.h"
#include "playback/CExecuter.h"
#include "playback/CSequence.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace cuetest;
using namespace std::chrono_literals;

namespace
{
/** Whether the task ends within the time-out. */
template <class T>
bool endsWithin(std::future<T>& task, std::chrono::milliseconds timeout)
{
    return task.wait_for(timeout) == std::future_status::ready;
}

/** A time long enough for an unblocked thread to finish; the checks that a thread does NOT finish
    wait this long. */
constexpr auto kGrace = 150ms;
/** The longest a thread that must finish may take. */
constexpr auto kDeadline = 5s;

/** Calls `whileInside` inside its callback, on the message thread. */
class CallbackProbe : public CChangeListener
{
public:
    std::function<void()> whileInside;
    void changeListenerCallback(CChangeBroadcaster*, const juce::String&) override
    {
        if (whileInside)
            whileInside();
    }
};

/** An armed sequence whose recording blocks until released, so a deletion can be started while a
    recording is in progress. */
class BlockingSequence : public CSequence
{
public:
    BlockingSequence(int id, std::promise<void>& entered, std::shared_future<void> release)
        : CSequence(id), entered(entered), release(std::move(release))
    {
    }

    void addEvent(eExecuterButtonMode, int, float) override
    {
        entered.set_value();
        release.wait();
        recordedAfterRelease = true; // a member: written into a deleted object before the mend
    }

    std::promise<void>& entered;
    std::shared_future<void> release;
    bool recordedAfterRelease = false;
};
}

class EngineThreadingTest : public CueShowTest
{
protected:
    CExecuter& executer(int page, int index) { return *engine.getExecuter(page, index).get(); }

    /** List 1 with one cue that sets fixture 3, bound to executer 1.1. */
    CCueList& boundList()
    {
        auto& list = makeList(1);
        addCue(list, cue(1)).data.addChange(3, kDim, change(1.0f));
        executer(1, 1).setCueListID(1);
        return list;
    }
};

TEST_F(EngineThreadingTest, AnExecuterHoldsItsCueListWhileItUsesIt)
{
    auto& list = boundList();
    juce::WeakReference<CCueList> weak(&list);

    auto held = executer(1, 1).getCueList();
    engine.cueLists.remove(1); // deleting the list while a Go is using it
    ASSERT_NE(weak.get(), nullptr) << "the list went while the executer held it";
    held->go(); // plays nothing: the list has left the show
    tick(10);
    EXPECT_EQ(dmx(21), 0);

    held = nullptr;
    executer(1, 1).setCueListID(0); // the binding held it too, and so do its posted messages
    EXPECT_TRUE(pumpUntil([&] { return weak.get() == nullptr; })) << "the last holder deletes the list";
}

TEST_F(EngineThreadingTest, ACueListDeletedDuringItsChangeMessageOutlivesTheCallback)
{
    auto* list = new CCueList(1);
    ASSERT_TRUE(engine.addCueList(list));
    juce::WeakReference<CCueList> weak(list);
    CallbackProbe probe;
    list->addChangeListener(&probe);

    int callbacks = 0;
    bool deletionEnded = false, aliveInCallback = false;
    probe.whileInside = [&] {
        if (++callbacks > 1)
            return;
        // Another thread deletes the list (the project worker opening a project) while its
        // message is being delivered; it neither waits for the callback nor pulls the list away.
        auto deletion = std::async(std::launch::async, [this] { engine.cueLists.remove(1); });
        deletionEnded = endsWithin(deletion, kDeadline);
        aliveInCallback = weak.get() != nullptr;
    };
    list->setName("Renamed"); // posts a change message
    ASSERT_TRUE(pumpUntil([&] { return callbacks > 0; }));
    EXPECT_TRUE(deletionEnded);
    EXPECT_TRUE(aliveInCallback) << "the list was deleted under its own change message";
    EXPECT_TRUE(pumpUntil([&] { return weak.get() == nullptr; })) << "the message holds the list until it is done";
}

TEST_F(EngineThreadingTest, TheRenderTickDoesNotWaitForASave)
{
    auto& list = boundList();
    // A save stuck in one cue list (a large one, or one a Go holds) stands for a long save.
    std::future<void> save;
    std::future<void> render;
    {
        const juce::ScopedLock pl(list.getPlaybackLock());
        save = std::async(std::launch::async, [this] {
            juce::DynamicObject::Ptr project(new juce::DynamicObject());
            engine.save(project.get(), false);
        });
        EXPECT_FALSE(endsWithin(save, kGrace)) << "the save did not reach the held list";
        render = std::async(std::launch::async, [this] {
            engine.dmxDirty = true;
            engine.renderTick(clock.nowMs());
        });
        EXPECT_TRUE(endsWithin(render, 1s)) << "the tick waited for the save";
    }
    EXPECT_TRUE(endsWithin(save, kDeadline));
    EXPECT_TRUE(endsWithin(render, kDeadline));
}

TEST_F(EngineThreadingTest, StackEditsAndRebuildsRunWhileTheRenderReadsTheFixtures)
{
    // The render reads each fixture's values and their changes from the fixture's own storage while
    // other threads push and release changes there (growing it past its first block) and rebuild
    // the values of a fixture that has changes on them.
    std::atomic<bool> done { false };
    auto render = std::async(std::launch::async, [&] {
        int64_t now = clock.nowMs();
        int ticks = 0;
        while (!done.load() || ticks < 10)
        {
            now += 25;
            engine.dmxDirty = true;
            engine.renderTick(now);
            ++ticks;
        }
        return ticks;
    });
    auto rebuild = std::async(std::launch::async, [&] {
        for (int round = 0; round < 100 && !done.load(); ++round)
            if (auto fixture = engine.fixtures.find(1))
                fixture->createValues();
    });
    for (int round = 0; round < 300; ++round)
        for (int id : { 1, 2, 3 })
            if (auto fixture = engine.fixtures.find(id))
            {
                // Keeps the values while they are used: another thread may rebuild them.
                const juce::ScopedLock fl(fixture->getValuesLock());
                for (auto* value : fixture->values)
                {
                    auto* pushed = new CParameterValueChange(change((float) (round % 11) / 10.0f, 0.05f));
                    pushed->ownerID = 1 + round % 5;
                    pushed->ownerID2 = round;
                    value->addChange(pushed, round % 3 == 0);
                    if (round % 4 == 3)
                        value->removeChangesFromSource("cue", 1 + round % 5, 0, 0.05f, 0.0f);
                    if (round % 50 == 49)
                        value->removeChangesFromSource("cue", 0, 0, 0.0f, 0.0f);
                }
            }
    done = true;
    ASSERT_TRUE(endsWithin(rebuild, kDeadline));
    ASSERT_TRUE(endsWithin(render, kDeadline));
    EXPECT_GE(render.get(), 10);

    // Whatever was left on the stacks renders as it would on a quiet show.
    for (int id : { 1, 2, 3 })
        for (auto& value : engine.fixtures.find(id)->getValues())
            value->removeChangesFromSource("cue", 0, 0, 0.0f, 0.0f);
    engine.dmxDirty = true;
    tick(100000);
    for (int channel = 0; channel < 21; ++channel)
        EXPECT_EQ(engine.getRenderBlock()[channel], 0) << channel;
}

TEST_F(EngineThreadingTest, TheOccupancyPassDoesNotDeadlockWithAFixtureListHolder)
{
    std::future<void> pass, question;
    {
        // A caller that walks the fixtures and asks about the occupancy as it goes.
        const juce::ScopedLock fl(engine.fixtures.objects.getLock());
        pass = std::async(std::launch::async, [this] { engine.updateAddressOccupancy(); });
        EXPECT_FALSE(endsWithin(pass, kGrace));
        question = std::async(std::launch::async, [this] { (void) engine.isAddressOccupied(1, 1); });
        EXPECT_TRUE(endsWithin(question, 1s)) << "the occupancy lock was held across the fixture walk";
    }
    EXPECT_TRUE(endsWithin(pass, kDeadline));
    EXPECT_TRUE(endsWithin(question, kDeadline));
    EXPECT_TRUE(engine.isAddressOccupied(1, 21));
}

TEST_F(EngineThreadingTest, SaveGoAndAddingCueListsRunTogether)
{
    // Save (lists, then a list's playback), Go (playback, then the registries) and adding lists
    // (index, then list) used to take their locks in orders that closed a circle.
    boundList();
    for (int id = 2; id <= 4; ++id)
        addCue(makeList(id), cue(1)).data.addChange(1, kDim, change(0.5f));

    std::atomic<bool> stop { false };
    auto saver = std::async(std::launch::async, [&] {
        while (!stop.load())
        {
            juce::DynamicObject::Ptr project(new juce::DynamicObject());
            engine.save(project.get(), false);
        }
    });
    auto player = std::async(std::launch::async, [&] {
        while (!stop.load())
            for (int index = 1; index <= 2; ++index)
                executer(1, index).buttonDown(eExecuterButtonMode_Go, false);
    });
    auto adder = std::async(std::launch::async, [&] {
        for (int id = 100; !stop.load(); id = id < 140 ? id + 1 : 100)
        {
            if (!engine.addCueList(new CCueList(id)))
                engine.cueLists.remove(id);
            executer(1, 2).setCueListID(id);
        }
    });
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until)
        tick(10);
    stop = true;
    for (auto* task : { &saver, &player, &adder })
        ASSERT_TRUE(endsWithin(*task, kDeadline)) << "deadlock";
    pump(10);
}

TEST_F(EngineThreadingTest, ASequenceDeletedWhileAnExecuterRecordsIntoItWaitsForTheRecording)
{
    boundList();
    std::promise<void> entered, release;
    auto* sequence = new BlockingSequence(1, entered, release.get_future().share());
    ASSERT_TRUE(engine.sequences.add(sequence));
    engine.setRecordingSequence(sequence);

    auto press = std::async(std::launch::async, [this] { executer(1, 1).buttonDown(eExecuterButtonMode_Go, false); });
    ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);
    auto deletion = std::async(std::launch::async, [this] { engine.sequences.remove(1); });
    EXPECT_FALSE(endsWithin(deletion, kGrace)) << "the sequence was deleted under the recording";
    release.set_value();
    EXPECT_TRUE(endsWithin(press, kDeadline));
    EXPECT_TRUE(endsWithin(deletion, kDeadline));
    EXPECT_EQ(engine.getRecordingSequence(), nullptr);

    // Disarmed with it: the next press records nowhere.
    executer(1, 1).buttonDown(eExecuterButtonMode_Go, false);
}

TEST_F(EngineThreadingTest, ClearingTheShowOffTheMessageThreadDeletesSequencesOnIt)
{
    // A sequence's clock timer calls it on the message thread: deleting it on the project worker
    // could pull it away from under a running callback.
    ASSERT_TRUE(engine.sequences.add(new CSequence(1)));
    juce::WeakReference<CSequence> weak = engine.sequences.get(1);
    std::thread([this] { engine.clearAll(); }).join();
    EXPECT_FALSE(engine.sequences.contains(1));
    EXPECT_NE(weak.get(), nullptr) << "deleted on the worker";
    EXPECT_TRUE(pumpUntil([&] { return weak.get() == nullptr; }));
}

TEST_F(EngineThreadingTest, AProfileReachedThroughAFixtureStaysAliveWhileItIsUsed)
{
    // A clear (an open on the worker) may drop the profile from the registry while the fixture
    // still reads it: the reference the fixture hands out keeps it alive until it is let go.
    addProfile(7, 2, R"({"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2})");
    patch(9, 7, 100);
    auto* fixture = engine.fixtures.get(9).get();
    const auto held = fixture->getProfile();
    engine.profiles.clear();
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(held->footprint, 2);
    EXPECT_EQ(held->parameters.size(), 2);
    EXPECT_EQ(fixture->getProfile(), nullptr);
}

TEST_F(EngineThreadingTest, ReprofilingWhileTheShowIsClearedReadsNoFreedProfile)
{
    // Re-profiling copies the profile's parameters while a clear on another thread deletes the
    // profiles; under AddressSanitizer a read of a freed profile fails the run.
    juce::StringArray parameters;
    for (int c = 1; c <= 64; ++c)
        parameters.add(R"({"type": "color.red", "channel": )" + juce::String(c) + "}");
    const auto list = parameters.joinIntoString(", ");
    for (int round = 0; round < 200; ++round)
    {
        engine.clearAll();
        addProfile(1, 64, list);
        addProfile(2, 64, list);
        std::vector<juce::ReferenceCountedObjectPtr<CFixture>> fixtures;
        for (int id = 1; id <= 4; ++id)
        {
            patch(id, 1, 1 + 64 * id);
            fixtures.push_back(engine.fixtures.find(id));
        }
        std::atomic<bool> go { false };
        auto reprofile = std::async(std::launch::async, [&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 20; ++i)
                for (auto& f : fixtures)
                    f->setProfile(1 + (i % 2), -1);
        });
        go = true;
        engine.clearAll();
        ASSERT_TRUE(endsWithin(reprofile, kDeadline));
        reprofile.get();
        for (auto& f : fixtures)
            f->createValues(); // no profile left: no values, no crash
        EXPECT_EQ(fixtures.front()->getValue("color.red"), nullptr);
    }
}

TEST_F(EngineThreadingTest, ApplyingACueLeavesItsStoredChangesAlone)
{
    // A save may read the cue's stored changes while a Go applies it: the apply only reads them.
    auto* effect = new CEffect(7);
    ASSERT_TRUE(engine.effects.add(effect));
    auto unit = effect->createUnit(kDim);

    auto& list = boundList();
    auto stored = change(1.0f);
    stored.sourceSubType = kParameterValueChangeSource_Effect;
    stored.sourceID = 7;
    stored.sourceID2 = unit->unitID;
    list.cues.get(cue(1))->data.addChange(1, kDim, stored);

    list.go();
    EXPECT_EQ(list.cues.get(cue(1))->data.getChange(1, kDim)->effectUnit, nullptr);
    auto* pushed = value(1, kDim);
    ASSERT_NE(pushed, nullptr);
    const juce::ScopedLock vl(pushed->getLock());
    ASSERT_GT(pushed->changes.size(), 0);
    EXPECT_EQ(pushed->changes.getLast()->effectUnit.get(), unit.get()) << "the running copy runs the unit";
}

TEST_F(EngineThreadingTest, ACuePlayingAPresetReadsItUnderThePresetsLock)
{
    auto* preset = new CPreset(1);
    ASSERT_TRUE(engine.presets.add(preset));
    preset->data.addChange(3, kDim, change(0.6f));

    auto& list = boundList();
    auto stored = change(0.2f);
    stored.sourceSubType = kParameterValueChangeSource_Preset;
    stored.sourceID = 1;
    list.cues.get(cue(1))->data.addChange(3, kDim, stored);

    std::future<void> go;
    {
        // An edit of the preset in progress holds the cue off until it is done.
        const juce::ScopedLock dl(preset->getDataLock());
        go = std::async(std::launch::async, [&list] { list.go(); });
        EXPECT_FALSE(endsWithin(go, kGrace));
    }
    EXPECT_TRUE(endsWithin(go, kDeadline));
    tick(10);
    EXPECT_EQ(dmx(21), byteOf(0.6f));
}

TEST_F(EngineThreadingTest, NoShowEditHoldsTheFixtureListWhileItWaitsForAFixture)
{
    // The render walks the fixtures under their list lock. An edit that held that lock while it
    // waited for one fixture's values lock (held here, as by a thread applying a cue) stalled every
    // tick behind whatever that fixture's holder waited for.
    auto* preset = new CPreset(99 << 16);
    preset->category = 99;
    ASSERT_TRUE(engine.presets.add(preset));
    preset->data.addChange(2, kDim, change(0.4f));
    makeList(1);
    engine.fixtures.get(2)->setLayer("stage");
    auto& programmer = engine.programmer;

    struct Case
    {
        const char* name;
        std::function<void()> before, edit;
    };
    const Case cases[] = {
        { "programmer value on a selection", [&] { programmer.addSelection(1); programmer.addSelection(2); },
          [&] { programmer.setValue(0.5f, kDim); } },
        { "clearing the programmer's values", [&] { programmer.addSelection(2); programmer.setValue(0.5f, kDim); programmer.clearSelection(); },
          [&] { programmer.clear(); } },
        { "recording a preset", [&] { programmer.addSelection(2); programmer.setValue(0.5f, kDim); }, [&] { preset->update(); } },
        { "playing a preset", [&] { programmer.addSelection(2); }, [&] { preset->apply(); } },
        { "fixtures of a layer", [] {}, [&] { engine.getFixtures("stage"); } },
        { "renumbering a cue list", [] {}, [&] { engine.moveObject("cuelist", 1, 5, true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        auto fixture = engine.fixtures.find(2);
        std::future<void> edit;
        bool listFree = false;
        {
            const juce::ScopedLock held(fixture->getValuesLock());
            edit = std::async(std::launch::async, c.edit);
            EXPECT_FALSE(endsWithin(edit, kGrace)) << "the edit did not reach the held fixture";
            listFree = engine.fixtures.objects.getLock().tryEnter();
            if (listFree)
                engine.fixtures.objects.getLock().exit();
        }
        EXPECT_TRUE(listFree) << "the edit held the fixture list while it waited";
        EXPECT_TRUE(endsWithin(edit, kDeadline));
        programmer.clear();
        programmer.clear();
        programmer.clearSelection();
    }
}

TEST_F(EngineThreadingTest, ExecutersOutsideTheIDsRangeAreNone)
{
    // Page and index come from scripts; each is one 16-bit half of the ID.
    EXPECT_NE(engine.getExecuter(1, 1).get(), nullptr);
    EXPECT_NE(engine.getExecuter(20, 10).get(), nullptr);
    for (auto [page, index] : { std::pair { -1, 1 }, { 1, -1 }, { 65537, 1 }, { 1, 65537 }, { 0x8000, 1 },
                                { std::numeric_limits<int>::min(), 1 }, { 0, 0 } })
        EXPECT_EQ(engine.getExecuter(page, index).get(), nullptr) << page << "." << index;
}

TEST_F(EngineThreadingTest, ProgrammerEditsOfTheSelectionNeverWaitForTheFixtureList)
{
    // The render holds the fixture list while it walks the show; the programmer works through the
    // selection one fixture at a time and must not need that lock across it.
    auto& programmer = engine.programmer;
    for (int id : { 1, 2, 3 })
        programmer.addSelection(id, false);
    std::future<void> edit;
    {
        const juce::ScopedLock fl(engine.fixtures.objects.getLock());
        edit = std::async(std::launch::async, [&programmer] {
            programmer.setValue(0.4f, kDim);
            programmer.incrementValue(true, kDim, 0.1f);
        });
        EXPECT_TRUE(endsWithin(edit, kDeadline)) << "the programmer waited for the fixture list";
    }
    EXPECT_TRUE(endsWithin(edit, kDeadline));
    for (int id : { 1, 2, 3 })
        EXPECT_NEAR(engine.fixtures.find(id)->getValue(kDim)->getNominalValue(), 0.5f, 1e-5f) << id;
    programmer.clearSelection();
    while (programmer.clear())
        ;
    pump(10);
}
