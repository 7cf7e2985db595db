/*
 * Drives a whole engine through its public calls and checks the DMX it renders, the frames it
 * hands to outputs and the changes it announces. The render tests add profiles, patch fixtures and
 * push parameter changes, then run a tick at a time they choose and read the channels back. Change
 * messages arrive later on the message thread, so a test has to pump before it looks at what a
 * listener recorded. Universes and channels count from 1 when patching and reading channels, but
 * outputs and bit masks count universes from 0.
 */
#include "core/CProjectStore.h"
#include "core/EngineTestShow.h"
#include "output/CArtNetInterface.h"
#include "output/CBluetoothInterface.h"
#include "output/CSACNInterface.h"
#include "output/CSerialDMXInterface.h"
#include "playback/CCueList.h"
#include "playback/CEffectUnit.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Keeps the reasons in order of arrival, so a test can check both the sequence and that repeats
// were merged. Instances live on the test's stack and must be removed from the engine before they
// go out of scope.
struct ReasonRecorder : CChangeListener
{
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { reasons.add(reason); }
    juce::StringArray reasons;
};

// Has a real dimmer channel, so masters and blackout act on channel 1 and leave the colour
// channels alone.
const char* const kDimmerRGB = R"({"type": "dimmer.dimmer", "channel": 1},
                                  {"type": "color.red", "channel": 2},
                                  {"type": "color.green", "channel": 3},
                                  {"type": "color.blue", "channel": 4})";
// Has no dimmer channel, so intensity can only show up as scaled colour values.
const char* const kRGB = R"({"type": "color.red", "channel": 1}, {"type": "color.green", "channel": 2},
                            {"type": "color.blue", "channel": 3})";
// Pan takes two channels, coarse then fine, which exposes the 16-bit split; tilt is a single byte.
const char* const kMover = R"({"type": "pos.pan", "channel": "1,2"}, {"type": "pos.tilt", "channel": 3},
                              {"type": "dimmer.dimmer", "channel": 4})";
}

using CEngineTest = EngineTest;

TEST_F(CEngineTest, StartsWithItsExecutersOutputsAndMasters)
{
    // One main executer plus 20 groups of 10. An ID holds the group in its upper bits and the
    // number in its lower 16, so the last one is (20 << 16) + 10 = 1310730.
    EXPECT_EQ(engine.executers.size(), 201);
    EXPECT_EQ(engine.executers.getObjectAtIndex(0)->getID(), 1);
    EXPECT_EQ(engine.executers.getObjectAtIndex(1)->getID(), (1 << 16) + 1);
    EXPECT_EQ(engine.executers.getObjectAtIndex(200)->getID(), (20 << 16) + 10);
    EXPECT_EQ(engine.getExecuter(0, 1).get(), engine.getMainExecuter().get());
    // Group 0 holds just number 1, and group 21 is past the end. Both lookups must give null, not
    // a neighbouring executer.
    EXPECT_EQ(engine.getExecuter(0, 0).get(), nullptr);
    EXPECT_EQ(engine.getExecuter(21, 1).get(), nullptr);
    EXPECT_NE(engine.getExecuter(3, 7).get(), nullptr);

    ASSERT_EQ(engine.interfaces.size(), 4);
    EXPECT_EQ(engine.interfaces[0], (CDMXInterface*) engine.artNetInterface);
    EXPECT_EQ(engine.interfaces[1], (CDMXInterface*) engine.sACNInterface);
    EXPECT_EQ(engine.interfaces[2], (CDMXInterface*) engine.bluetoothInterface);
    EXPECT_EQ(engine.interfaces[3], (CDMXInterface*) engine.serialInterface);
    // The two network outputs repeat an unchanged frame once the interval has passed; the other
    // two send on change alone.
    EXPECT_TRUE(engine.artNetInterface->keepAlive && engine.sACNInterface->keepAlive);
    EXPECT_FALSE(engine.bluetoothInterface->keepAlive || engine.serialInterface->keepAlive);
    for (auto* output : engine.interfaces)
        EXPECT_EQ(output->keepAliveInterval.load(), 1000);

    EXPECT_EQ(engine.getRefreshRate(), 40);
    engine.startRenderTimer();
    EXPECT_TRUE(engine.isTimerRunning());
    // 1000 / 40 = 25 ms. At 30 per second, 33.3 is cut to a whole 33, and the running timer picks
    // up the new interval at once.
    EXPECT_EQ(engine.getTimerInterval(), 25);
    engine.setRefreshRate(30);
    EXPECT_EQ(engine.getTimerInterval(), 33);
    // Rates out of range are refused, not clamped: after 41 and 0 the rate is still 30.
    engine.setRefreshRate(41);
    engine.setRefreshRate(0);
    EXPECT_EQ(engine.getRefreshRate(), 30);
    engine.stopRenderTimer();
}

TEST_F(CEngineTest, MastersClampSetFlagsAndAnnounce)
{
    // Two listeners, because a setter takes the listener that caused the change and leaves it out
    // of the announcement.
    ReasonRecorder views, fader;
    engine.addChangeListener(&views);
    engine.addChangeListener(&fader);

    struct Case { float in, dimmer, speed; };
    // The same input goes to both masters to show their different ranges: 400 becomes 1 for the
    // dimmer, which ends at 1, and 300 for the speed.
    const Case cases[] = { { 1.5f, 1.0f, 1.5f }, { -0.2f, 0.0f, 0.0f }, { 400.0f, 1.0f, 300.0f }, { 0.4f, 0.4f, 0.4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        // Cleared for every case, so that the check below proves this very call raised both flags.
        engine.dmxDirty = false;
        engine.projectModified = false;
        engine.setMasterDimmer(c.in, &fader);
        EXPECT_FLOAT_EQ(engine.masterDimmer.load(), c.dimmer);
        EXPECT_TRUE(engine.dmxDirty && engine.projectModified);
        engine.setMasterSpeed(c.in, nullptr);
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), c.speed);
    }
    // NaN compares false with every bound, so a plain clamp could let it through. The dimmer must
    // keep the 0.4 from the last case.
    engine.setMasterDimmer(std::numeric_limits<float>::quiet_NaN(), nullptr);
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.4f);

    engine.toggleBlackOut();
    EXPECT_TRUE(engine.blackOut);
    engine.toggleBlackOut();
    EXPECT_FALSE(engine.blackOut);

    // One message per reason while it waits; the fader was left out of the first four "master".
    EXPECT_TRUE(pumpUntil([&] { return views.reasons.size() == 3 && fader.reasons.size() == 3; }));
    // Pumps on after the expected count is reached, so that a surplus message would arrive and
    // spoil the comparison.
    pump(20);
    EXPECT_EQ(views.reasons.joinIntoString(","), "master,speed,BO");
    // The fader hears "master" after "speed" because its first "master" comes from the NaN call,
    // which names no source. That call announces even though the value stays put. The two blackout
    // toggles merge into one "BO".
    EXPECT_EQ(fader.reasons.joinIntoString(","), "speed,master,BO");
    engine.removeChangeListener(&views);
    engine.removeChangeListener(&fader);
}

TEST_F(CEngineTest, AFloodOfMasterMovesFromAnotherThreadEndsOnTheLastMove)
{
    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 1, 1);
    push(1, "dimmer.dimmer", 1.0f);
    // Reads the master when the message is delivered, not when it was sent. That is why one merged
    // message is enough to show the newest value.
    struct Console : CChangeListener
    {
        explicit Console(CEngine& e) : engine(e) {}
        void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override
        {
            if (reason == "master")
                shown.add(engine.masterDimmer.load());
        }
        CEngine& engine;
        juce::Array<float> shown;
    } console(engine);
    engine.addChangeListener(&console);

    // A fader box sweeping the master over and over while the message thread is busy elsewhere.
    constexpr int kMoves = 20000;
    // 20000 % 256 = 32, so the sweep ends at 32 / 255, about 0.125, well away from both ends of
    // the range.
    const float last = (float) (kMoves % 256) / 255.0f;
    std::thread faderBox([this] {
        for (int i = 1; i <= kMoves; ++i)
            engine.setMasterDimmer((float) (i % 256) / 255.0f, nullptr);
    });
    // Joining blocks the message thread until the last move is made, so nothing can be delivered
    // halfway and exactly one message is left to come.
    faderBox.join();
    EXPECT_TRUE(pumpUntil([&] { return !console.shown.isEmpty(); }));
    pump(50);
    engine.removeChangeListener(&console);
    // one message, showing the last move
    EXPECT_EQ(console.shown.size(), 1);
    EXPECT_FLOAT_EQ(console.shown.getLast(), last);

    tick();
    // The fixture's dimmer is at full, so the channel shows the master alone: 32 / 255 * 255 = 32.
    EXPECT_EQ(channel(1, 1), kMoves % 256);
    juce::TemporaryFile temp(".dmx");
    ASSERT_TRUE(CProjectStore::save(temp.getFile(), engine, false).wasOk());
    const auto saved = juce::JSON::parse(temp.getFile());
    // The default of -1 makes a missing property fail the check. The tolerance allows for the trip
    // through JSON text.
    EXPECT_NEAR((double) saved.getProperty("master", -1.0), last, 1e-5);
}

TEST_F(CEngineTest, ProjectUniqueIDIsMadeOnceAs32HexDigits)
{
    const auto id = engine.getProjectUniqueID();
    // 32 hex digits are 128 bits. The second call has to return the same text, so the ID is stored
    // and not drawn anew.
    EXPECT_EQ(id.length(), 32);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef"));
    EXPECT_EQ(engine.getProjectUniqueID(), id);
}

TEST_F(CEngineTest, FindsFixturesByLayerAndByID)
{
    addProfile(1, 4, kDimmerRGB);
    // Patched in the order 3, 5, 4, while the lookup by layer must return them sorted by ID.
    patch(3, 1, 1, 1)->setLayer("stage");
    patch(5, 1, 1, 5);
    patch(4, 1, 1, 9)->setLayer("stage");

    auto ids = [](const juce::Array<juce::WeakReference<CFixture>>& fixtures) {
        juce::StringArray out;
        for (auto& f : fixtures)
            out.add(f != nullptr ? juce::String(f->getID()) : "null");
        return out.joinIntoString(",");
    };
    EXPECT_EQ(ids(engine.getFixtures(juce::String())), "3,4,5");
    EXPECT_EQ(ids(engine.getFixtures(juce::String("stage"))), "3,4");
    // Layer names are matched with regard to case.
    EXPECT_EQ(ids(engine.getFixtures(juce::String("Stage"))), "");
    juce::Array<int, juce::CriticalSection> wanted;
    // A lookup by ID keeps the order asked for and puts null where an ID is absent, so callers can
    // pair results with their request by index.
    wanted.addArray({ 3, 0, 99, 5 });
    EXPECT_EQ(ids(engine.getFixtures(wanted)), "3,null,null,5");
}

TEST_F(CEngineTest, ClearAllEmptiesTheShowAndAnnouncesEveryType)
{
    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 1, 1);
    engine.addCueList(new CCueList(2));
    auto executer = engine.getExecuter(1, 1);
    executer->setMode(eExecuterControlMode_CueList);
    executer->setButtonOnlyMode(true);
    engine.setMasterDimmer(0.5f, nullptr);
    // Flushes the messages caused by the setup, so that the recorder added next sees those of
    // clearAll() alone.
    pump(20);

    ReasonRecorder recorder;
    engine.addChangeListener(&recorder);
    engine.projectModified = false;
    engine.clearAll();
    ASSERT_TRUE(pumpUntil([&] { return recorder.reasons.size() == 8; }));
    EXPECT_EQ(recorder.reasons.joinIntoString(","), "layout,sequence,effect,cuelist,group,preset,fixture,profile");
    engine.removeChangeListener(&recorder);

    EXPECT_EQ(engine.fixtures.size() + engine.profiles.size() + engine.cueLists.size(), 0);
    // Executers are reset, not removed: the handle taken before the clear shows mode and button
    // flag back at their defaults. The master dimmer is left as it was, and the clear does not
    // mark the project as modified.
    EXPECT_EQ(engine.executers.size(), 201);
    EXPECT_EQ(executer->controlMode, eExecuterControlMode_None);
    EXPECT_FALSE(executer->buttonOnly);
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.5f);
    EXPECT_FALSE(engine.projectModified);
    EXPECT_EQ(engine.getPatchedUniverses(), 0u);
}

TEST_F(CEngineTest, OccupancyFlagsOverlapsOnceAndTreatsCellsAsOneFixture)
{
    addProfile(1, 4, kDimmerRGB);
    addProfile(2, 8, R"({"type": "dimmer.dimmer", "channel": 1},
                        {"type": "color.red", "cell": 0, "channel": 2}, {"type": "color.red", "cell": 1, "channel": 5})", 2);

    // The claims run in patch order. Fixture a takes 1..4; b wants 3..6, is flagged and claims
    // nothing; c wants 6..9 and finds them free.
    auto* a = patch(1, 1, 1, 1);   // 1..4
    auto* b = patch(2, 1, 1, 3);   // overlaps a
    auto* c = patch(3, 1, 1, 6);   // overlaps only b, which claimed nothing
    auto* main = patch(10, 2, 2, 1);
    // A main part and its cells share one address and count as one fixture, as long as each cell
    // index appears once.
    auto* cell0 = patch(11, 2, 2, 1, 0);
    auto* cell1 = patch(12, 2, 2, 1, 1);
    auto* again = patch(13, 2, 2, 1, 1); // the same cell twice is a conflict
    // Takes 511 and 512 in universe 3, then 1 and 2 in universe 4, so the next fixture, at 2..5,
    // collides on channel 2.
    auto* tail = patch(20, 1, 3, 511);   // 511..514: runs on into universe 4
    auto* next = patch(21, 1, 4, 2);     // overlaps the tail's spill
    auto* bad = patch(22, 1, 17, 1);     // no place in the output

    EXPECT_FALSE(a->addressConflict);
    EXPECT_TRUE(b->addressConflict);
    EXPECT_FALSE(c->addressConflict);
    EXPECT_FALSE(main->addressConflict || cell0->addressConflict || cell1->addressConflict);
    EXPECT_TRUE(again->addressConflict);
    EXPECT_FALSE(tail->addressConflict);
    EXPECT_TRUE(next->addressConflict);
    EXPECT_FALSE(bad->isPatchValid());

    EXPECT_TRUE(engine.isAddressOccupied(1, 4));
    // Channel 5 lies between a, which ends at 4, and c, which starts at 6. It would be taken only
    // if the flagged b had claimed its range.
    EXPECT_FALSE(engine.isAddressOccupied(1, 5));
    EXPECT_TRUE(engine.isAddressOccupied(4, 2));
    // Bit 0 stands for universe 1, so the four set bits are universes 1 to 4. The fixture in
    // universe 17 adds nothing.
    EXPECT_EQ(engine.getPatchedUniverses(), 0b1111u);
}

TEST_F(CEngineTest, RenderWritesMergedValuesThroughMasters)
{
    addProfile(1, 4, kDimmerRGB);
    addProfile(2, 3, kRGB);
    addProfile(3, 4, kMover);
    patch(1, 1, 1, 1);
    patch(2, 2, 1, 11);    // colour only: virtual dimmer
    patch(3, 3, 1, 21);
    engine.fixtures.get(3)->setPanInvert(true);
    auto* list = new CCueList(7);
    // Matches the priority of the change pushed for the mover's dimmer below, which is what
    // exempts that channel from master and blackout.
    list->priority = 100;
    engine.addCueList(list);

    push(1, "dimmer.dimmer", 1.0f);
    push(1, "color.red", 0.5f);
    push(2, "color.red", 1.0f);
    push(2, "dimmer.dimmer", 0.5f);
    push(3, "pos.pan", 0.5f);
    push(3, "pos.tilt", 0.25f);
    push(3, "dimmer.dimmer", 0.8f, 0.0f, "cue", 7, 100);

    struct Case { const char* name; float master; bool blackout; int ch; int expected; };
    // Values are scaled to 255 and rounded: red 0.5 gives 127.5, so 128. Fixture 2 has red 1.0
    // times dimmer 0.5, also 128, and with the master at 0.5 it drops to 63.75, so 64. In 16 bits,
    // 0.5 is split into 127 and 128 / 256, which add up to the same 127.5. The exempt dimmer stays
    // at 0.8 * 255 = 204.
    const Case cases[] = {
        { "8-bit dimmer", 1.0f, false, 1, 255 },
        { "red rounds half away from zero", 1.0f, false, 2, 128 },
        { "virtual dimmer scales colour", 1.0f, false, 11, 128 },
        { "16-bit coarse", 1.0f, false, 21, 127 },
        { "16-bit fine", 1.0f, false, 22, 128 },
        { "tilt not inverted", 1.0f, false, 23, 64 },
        { "master halves the dimmer", 0.5f, false, 1, 128 },
        { "master leaves colour alone", 0.5f, false, 2, 128 },
        { "master scales virtually dimmed colour", 0.5f, false, 11, 64 },
        { "priority-100 cue ignores the master", 0.5f, false, 24, 204 },
        { "blackout darkens the dimmer", 1.0f, true, 1, 0 },
        { "blackout darkens virtually dimmed colour", 1.0f, true, 11, 0 },
        { "blackout spares colour with a real dimmer", 1.0f, true, 2, 128 },
        { "priority-100 cue ignores blackout", 1.0f, true, 24, 204 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.masterDimmer = c.master;
        engine.blackOut = c.blackout;
        tick();
        EXPECT_EQ(channel(1, c.ch), c.expected);
    }
    // A pan of 0.5 inverts to itself, so the channel reads 127 either way. An off-centre pan is
    // checked in the next test.
    engine.fixtures.get(3)->setPanInvert(false);
    tick();
    EXPECT_EQ(channel(1, 21), 127);
    EXPECT_FLOAT_EQ(engine.fixtures.get(3)->getValue("pos.pan")->output.load(), 0.5f);
}

TEST_F(CEngineTest, PanInvertAndCueListDimmer)
{
    addProfile(3, 4, kMover);
    addProfile(1, 4, kDimmerRGB);
    patch(3, 3, 1, 1)->setPanInvert(true);
    patch(4, 1, 1, 11);
    auto* list = new CCueList(8);
    list->setDimmer(0.5f);
    list->htp = false;
    engine.addCueList(list);
    push(3, "pos.pan", 0.25f);
    push(4, "dimmer.dimmer", 1.0f, 0.0f, "cue", 8, 50);
    push(4, "color.red", 1.0f, 0.0f, "cue", 8, 50);
    tick();
    EXPECT_EQ(channel(1, 1), 191); // 0.75 in 16 bits: coarse
    // Inversion is applied on the way to the channel only: 1 - 0.25 = 0.75 gives 191, while the
    // value's own output stays at 0.25.
    EXPECT_FLOAT_EQ(engine.fixtures.get(3)->getValue("pos.pan")->output.load(), 0.25f);
    // 1.0 * 0.5 * 255 = 127.5, rounded to 128; with the list at 0.25 it becomes 63.75, so 64.
    EXPECT_EQ(channel(1, 11), 128); // the list's dimmer scales intensity
    EXPECT_EQ(channel(1, 12), 255); // but not colour

    list->setDimmer(0.25f); // the next tick reads the list anew
    tick();
    EXPECT_EQ(channel(1, 11), 64);
    engine.cueLists.remove(8); // its changes now count as from a vanished list: unscaled
    tick();
    EXPECT_EQ(channel(1, 11), 255);
}

TEST_F(CEngineTest, FadesAcrossTicksAndStopsRenderingWhenStill)
{
    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 1, 1);
    push(1, "dimmer.dimmer", 1.0f, 2.0f);
    engine.renderTick(clock.nowMs());
    struct Step { int64_t advance; int expected; };
    // The fade takes 2000 ms, so after 500, 1000 and 2000 ms in total it stands at 0.25, 0.5 and
    // 1.0, which makes 64, 128 and 255.
    const Step steps[] = { { 500, 64 }, { 500, 128 }, { 1000, 255 } };
    for (const auto& s : steps)
    {
        clock.advance(s.advance);
        // Checked before the tick, so it tells what the previous tick left behind: a moving value
        // must ask for another render itself, since nothing else raises the flag here.
        EXPECT_TRUE(engine.dmxDirty) << "a running fade keeps the tick rendering";
        engine.renderTick(clock.nowMs());
        EXPECT_EQ(channel(1, 1), s.expected);
    }
    EXPECT_FALSE(engine.dmxDirty) << "nothing moves any more";
}

TEST_F(CEngineTest, MainPartNeverBlanksItsCells)
{
    addProfile(2, 6, R"({"type": "dimmer.dimmer", "channel": 1},
                        {"type": "color.red", "cell": 0, "channel": 2}, {"type": "color.red", "cell": 1, "channel": 3})", 2);
    // Cells with lower IDs than the main part, as after a renumbering.
    patch(1, 2, 1, 1, 0);
    patch(2, 2, 1, 1, 1);
    // The main part has the highest ID but shares the cells' address. If it wrote zeros for the
    // colour channels that belong to cells, channels 2 and 3 would go dark.
    patch(9, 2, 1, 1);
    for (int cell : { 1, 2 })
        push(cell, "dimmer.dimmer", 1.0f); // colour-only cells dim through their virtual dimmers
    push(1, "color.red", 1.0f);
    push(2, "color.red", 0.5f);
    push(9, "dimmer.dimmer", 1.0f);
    tick();
    EXPECT_EQ(channel(1, 1), 255);
    EXPECT_EQ(channel(1, 2), 255);
    EXPECT_EQ(channel(1, 3), 128);
}

// The tick on one thread while another pushes and releases changes, moves cue-list settings, adds
// and removes cue lists and edits a running effect: run under ThreadSanitizer.
TEST_F(CEngineTest, TicksWhileTheShowIsEditedFromAnotherThread)
{
    addProfile(1, 4, kDimmerRGB);
    addProfile(2, 3, kRGB);
    // Even IDs have a real dimmer and odd ones a virtual dimmer, so both render paths run.
    // Addresses step by 4, from 1 up to 29, without overlap.
    for (int id = 1; id <= 8; ++id)
        patch(id, id % 2 == 0 ? 1 : 2, 1, 1 + (id - 1) * 4);
    for (int id : { 1, 2 })
        engine.addCueList(new CCueList(id));
    // One unit is shared by every effect change pushed below, so the render thread reads its
    // phases, targets and curve while this thread alters them.
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->phases.add(1.0f);
    for (int id = 1; id <= 8; ++id)
        unit->targetFixtures.add(id);

    std::atomic<bool> done { false };
    std::atomic<int> ticks { 0 };
    std::thread render([&] {
        int64_t t = clock.nowMs();
        while (!done)
        {
            // Raised before every tick, so that each one really renders and does not skip because
            // nothing moved.
            engine.dmxDirty = true;
            engine.renderTick(t += 25);
            ++ticks;
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        const int id = 1 + round % 8;
        push(id, "dimmer.dimmer", 0.1f * (float) (round % 10), 0.05f, "cue", 1 + round % 2, 50);
        auto value = engine.fixtures.get(id)->getValue("dimmer.dimmer");
        // Filled in completely before addChange(), because from then on the render thread can see
        // it.
        auto* fx = new CParameterValueChange();
        fx->sourceType = "programmer";
        fx->sourceSubType = "effect";
        fx->priority = 99;
        fx->endValue = 1.0f;
        fx->effectUnit = unit;
        value->addChange(fx, false);
        if (round % 3 == 0)
            value->removeChangesFromSource("programmer", 0, 0, 0.1f, -1.0f);
        if (auto list = engine.cueLists.get(1 + round % 2))
            list->setDimmer((float) (round % 5) / 4.0f);
        // List 2 is absent from rounds 0 to 5, 10 to 15 and so on, while odd rounds still push
        // changes that name it. The render must cope with a source list that has vanished, and the
        // lookup above has to test for null.
        if (round % 10 == 0)
            engine.cueLists.remove(2);
        else if (round % 10 == 5)
            engine.addCueList(new CCueList(2));
        unit->targetFixtures.swap(round % 8, (round + 3) % 8);
        if (round % 7 == 0)
            unit->phases.add(0.5f);
        unit->setCurve({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f + (float) (round % 3), 1.0f });
        if (round % 50 == 49)
            pump(1);
    }
    // A tick already under way may have begun before the last edit. Waiting for three more makes
    // sure the final state is rendered too.
    const int seen = ticks.load();
    while (ticks.load() < seen + 3)
        std::this_thread::yield();
    done = true;
    // The lambda holds references to locals of this test, so the thread has to end before they do.
    // Nothing is asserted on values: the test passes if it neither crashes nor hangs.
    render.join();
    pump(10);
}

namespace
{
/** An output that records what the render tick hands it. */
struct RecordingOutput : CDMXInterface
{
    // Starts out enabled and ready, so the engine can send to it without a real device being
    // opened.
    explicit RecordingOutput(bool withKeepAlive)
    {
        keepAlive = withKeepAlive;
        enabled = true;
        ready = true;
    }
    bool sendDMXData(juce::MemoryBlock& data, int universe) override
    {
        // The first byte is enough, as these tests watch a dimmer on channel 1. The universe is
        // stored as received, counted from 0.
        sent.push_back({ universe, (uint8_t) data[0] });
        recordSent(universe);
        return true;
    }
    // The argument is a bit mask: bit 2 is universe 3.
    void releaseUniverses(uint32_t universes) override { released.push_back(universes); }
    struct Send { int universe; uint8_t first; };
    std::vector<Send> sent;
    std::vector<uint32_t> released;
};
}

TEST_F(CEngineTest, AnOutputWithoutKeepAliveGetsTheWholeFrameAsSoonAsItCanSend)
{
    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 1, 1);
    patch(2, 1, 3, 1);
    push(1, "dimmer.dimmer", 1.0f);
    push(2, "dimmer.dimmer", 0.4f);
    auto* widget = new RecordingOutput(false);
    widget->enabled = false;
    engine.interfaces.add(widget);
    engine.renderTick(clock.nowMs()); // the frame goes out before the output can take it

    // Each step leaves every channel as it is: only becoming able to send, or being told that
    // what it sends changed, hands the output the frame.
    struct Case { const char* name; std::function<void()> step; size_t sends; };
    // Two sends mean a full frame, one for each patched universe. In the third case a tick runs
    // while the output is not ready, so the engine sees it come back. In the fourth it goes down
    // and up between two ticks, which no tick can observe, so frameDue has to tell.
    const Case cases[] = {
        { "switched on", [&] { widget->enabled = true; }, 2 },
        { "nothing changed", [] {}, 0 },
        { "ready again after an error", [&] { widget->ready = false; engine.renderTick(clock.nowMs()); widget->ready = true; }, 2 },
        { "reopened between two ticks", [&] { widget->ready = false; widget->frameDue = true; widget->ready = true; }, 2 },
        { "its universe changed", [&] { widget->frameDue = true; }, 2 },
        { "switched off", [&] { widget->enabled = false; }, 0 },
        { "switched on again", [&] { widget->enabled = true; }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        widget->sent.clear();
        c.step();
        clock.advance(25);
        engine.renderTick(clock.nowMs());
        ASSERT_EQ(widget->sent.size(), c.sends);
        if (c.sends == 2)
        {
            EXPECT_EQ(widget->sent[0].universe, 0);
            EXPECT_EQ(widget->sent[0].first, 255);
            EXPECT_EQ(widget->sent[1].universe, 2);
            // 0.4 * 255 = 102, the level of the fixture in universe 3.
            EXPECT_EQ(widget->sent[1].first, 102);
        }
    }

    // A universe no longer patched is released once; one patched again goes out even unchanged.
    engine.fixtures.remove(2);
    // The fixture was taken straight out of the store, so the test itself must rebuild the
    // occupancy and ask for a render. The second tick below shows that the release is not
    // repeated.
    engine.updateAddressOccupancy();
    engine.dmxDirty = true;
    engine.renderTick(clock.nowMs());
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(widget->released, std::vector<uint32_t>({ 1u << 2 }));
    widget->sent.clear();
    patch(3, 1, 3, 1);
    push(3, "dimmer.dimmer", 0.4f); // the same frame as was last handed out for it
    engine.renderTick(clock.nowMs());
    // A single send: universe 1 did not change and stays silent, while universe 3 goes out because
    // it is patched again.
    ASSERT_EQ(widget->sent.size(), 1u);
    EXPECT_EQ(widget->sent[0].universe, 2);

    engine.interfaces.removeObject(widget);
}

TEST_F(CEngineTest, SendsChangedUniversesAndKeepAliveOnlyWherePatched)
{
    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 2, 1);
    // Three outputs side by side: one that repeats unchanged frames, one that sends on change
    // only, and one that is switched off and must stay empty throughout.
    auto* artnetLike = new RecordingOutput(true);
    auto* serialLike = new RecordingOutput(false);
    auto* disabled = new RecordingOutput(true);
    disabled->enabled = false;
    engine.interfaces.add(artnetLike);
    engine.interfaces.add(serialLike);
    engine.interfaces.add(disabled);

    push(1, "dimmer.dimmer", 1.0f);
    engine.renderTick(clock.nowMs());
    ASSERT_EQ(artnetLike->sent.size(), 1u);
    EXPECT_EQ(artnetLike->sent[0].universe, 1); // universe 2 is index 1; universe 1 has nothing patched
    EXPECT_EQ(artnetLike->sent[0].first, 255);
    EXPECT_EQ(serialLike->sent.size(), 1u);

    // One millisecond short of the 1000 ms interval, then exactly on it, to pin down the limit.
    clock.advance(999);
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(artnetLike->sent.size(), 1u); // unchanged, keep-alive not yet due
    clock.advance(1);
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(artnetLike->sent.size(), 2u); // 1000 ms since the last send
    EXPECT_EQ(serialLike->sent.size(), 1u); // only on change

    // While a project loads nothing goes out, neither the changed value nor the keep-alive,
    // overdue after 2000 ms. The change is not lost: the first tick after loading sends it.
    engine.projectLoading = true;
    push(1, "dimmer.dimmer", 0.0f);
    clock.advance(2000);
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(artnetLike->sent.size(), 2u);
    EXPECT_EQ(serialLike->sent.size(), 1u);
    engine.projectLoading = false;
    engine.renderTick(clock.nowMs());
    EXPECT_EQ(serialLike->sent.size(), 2u);
    EXPECT_EQ(serialLike->sent.back().first, 0);
    EXPECT_TRUE(disabled->sent.empty());
    EXPECT_EQ(engine.getLastSentUniverse(1)[0], 0);

    engine.interfaces.removeObject(artnetLike);
    engine.interfaces.removeObject(serialLike);
    engine.interfaces.removeObject(disabled);
}

TEST_F(CEngineTest, PatchedValueReachesAnArtNetReceiverOnLoopback)
{
    const auto pid = (unsigned) getpid();
    // The address comes from the process ID, so that test processes running side by side rarely
    // meet on the fixed port. For ID 0x1234 the last two bytes are 18 and 53. The remainder plus 1
    // keeps the last byte within 1..254.
    const juce::String receiverAddress = "127.78." + juce::String((pid >> 8) & 0xff) + "." + juce::String(1 + (pid & 0xff) % 254);
    juce::DatagramSocket receiver;
    // Bound before anything is sent, as a UDP datagram without a waiting socket is simply lost.
    ASSERT_TRUE(receiver.bindToPort(CArtNetInterface::kPort, receiverAddress));

    addProfile(1, 4, kDimmerRGB);
    patch(1, 1, 3, 10);
    auto* artnet = engine.artNetInterface;
    artnet->setAddress(receiverAddress);
    artnet->bind("127.0.0.1");
    artnet->setEnabled(true);
    ASSERT_TRUE(artnet->ready);

    push(1, "dimmer.dimmer", 1.0f);
    push(1, "color.green", 0.2f);
    engine.renderTick(clock.nowMs());

    std::vector<uint8_t> packet(1024);
    ASSERT_EQ(receiver.waitUntilReady(true, 2000), 1);
    packet.resize((size_t) receiver.read(packet.data(), (int) packet.size(), false));
    // 18 header bytes plus 512 channels. Channel n therefore sits at offset 18 + n - 1, and green,
    // third in a fixture at 10, is channel 12.
    ASSERT_EQ(packet.size(), 530u);
    EXPECT_EQ(juce::String((const char*) packet.data()), "Art-Net");
    EXPECT_EQ(packet[14], 2);       // SubUni: universe index 2
    EXPECT_EQ(packet[18 + 9], 255);  // channel 10
    EXPECT_EQ(packet[18 + 11], 51);  // channel 12: round(0.2 * 255)

    artnet->setEnabled(false);
    artnet->close();
}

TEST_F(CEngineTest, BatchesOfFixturesComeAndGoInOneStep)
{
    addProfile(1, 4, kDimmerRGB);
    patch(2, 1, 1, 5); // where the batch's own fixture 2 would go
    ReasonRecorder views;
    engine.addChangeListener(&views);
    engine.projectModified = false;

    // Out of order, one ID taken by the show and one repeated in the batch: those two are refused.
    juce::Array<CFixture*> batch;
    for (int id : { 5, 1, 2, 4, 3, 4 })
        batch.add(new CFixture(id, 1, 1, (uint16_t) (1 + (id - 1) * 4), -1));
    // Six are offered: 5, 1, the first 4 and 3 get in, while 2 and the second 4 are refused. A
    // refused fixture does not hold up the rest of the batch.
    EXPECT_EQ(engine.addFixtures(batch), 4);
    EXPECT_EQ(engine.fixtures.getIDs(), juce::Array<int>({ 1, 2, 3, 4, 5 }));
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(engine.fixtures.get(id)->address, 1 + (id - 1) * 4) << id;
    // Fixture 5 starts at 1 + 4 * 4 = 17 and takes 17..20, so 21 is the first free channel.
    EXPECT_TRUE(engine.isAddressOccupied(1, 20));
    EXPECT_FALSE(engine.isAddressOccupied(1, 21));
    EXPECT_TRUE(engine.projectModified && engine.dmxDirty);
    pump(10);
    // One message for the whole batch, not one for each fixture.
    EXPECT_EQ(views.reasons.joinIntoString(" "), "fixture");

    // Absent IDs are ignored; what goes frees its channels.
    views.reasons.clear();
    EXPECT_EQ(engine.removeFixtures({ 2, 4, 9 }), 2);
    EXPECT_EQ(engine.fixtures.getIDs(), juce::Array<int>({ 1, 3, 5 }));
    EXPECT_EQ(engine.fixtures.get(4), nullptr);
    // Channel 5 belonged to fixture 2 and is free again; channel 9 belongs to fixture 3, which
    // stays.
    EXPECT_FALSE(engine.isAddressOccupied(1, 5));
    EXPECT_TRUE(engine.isAddressOccupied(1, 9));
    EXPECT_EQ(engine.removeFixtures({ 9 }), 0);
    pump(10);
    EXPECT_EQ(views.reasons.joinIntoString(" "), "fixture");
    engine.removeChangeListener(&views);
}

// A test's record of the render's own timing: each tick says when it was due, when the timer's wait
// returned, when it began and ended, and a restarted timer says that no interval ends at its first
// tick. The wake-up is the timer's own, taken before the tick: what the observer does when told of
// it falls between the two.
TEST_F(CEngineTest, TheTickObserverSeesWhenEachTickWasDueWokeBeganAndEnded)
{
    // All times are in milliseconds. The last field is the recorder's own reading, taken when it
    // was told of the wake-up, to compare with the one the timer reports.
    struct Tick
    {
        double due, woke, start, end;
        bool first;
        double toldWoken;
    };
    // The engine calls it from the render side while the test polls count(), so the list is
    // locked. A call to tickEnded() completes the entry that the latest tickStarted() added.
    struct Recorder : CEngine::TickObserver
    {
        std::mutex lock;
        std::vector<Tick> ticks;
        double toldWoken = 0.0;
        void timerWoke() override { toldWoken = juce::Time::getMillisecondCounterHiRes(); }
        void tickStarted(double due, double woke, double start, bool first) override
        {
            const std::lock_guard<std::mutex> l(lock);
            ticks.push_back({ due, woke, start, 0.0, first, toldWoken });
        }
        void tickEnded(double end) override
        {
            const std::lock_guard<std::mutex> l(lock);
            ticks.back().end = end;
        }
        size_t count()
        {
            const std::lock_guard<std::mutex> l(lock);
            return ticks.size();
        }
    } recorder;

    engine.setTickObserver(&recorder);
    const double before = juce::Time::getMillisecondCounterHiRes();
    engine.startRenderTimer();
    ASSERT_TRUE(pumpUntil([&] { return recorder.count() >= 4; }));
    // Changes the period from 25 to 50 ms while running, which must flag the next tick as a first
    // one.
    engine.setRefreshRate(20); // restarts the timer
    ASSERT_TRUE(pumpUntil([&] { return recorder.count() >= 7; }));
    // The timer is stopped before the observer is detached. The last tick must have ended by then,
    // or its end would still be 0.0 and fail the check against its start.
    engine.stopRenderTimer();
    engine.setTickObserver(nullptr);

    const std::lock_guard<std::mutex> l(recorder.lock);
    int restarts = 0;
    for (size_t i = 0; i < recorder.ticks.size(); ++i)
    {
        const auto& t = recorder.ticks[i];
        SCOPED_TRACE(i);
        // The same clock as the high-resolution counter: a tick is due after the timer started and
        // begins no earlier than it is due.
        EXPECT_GT(t.due, before);
        // The small allowance covers rounding between clock readings.
        EXPECT_GE(t.woke, t.due - 0.01);
        EXPECT_LE(t.woke, t.toldWoken);
        EXPECT_LE(t.toldWoken, t.start);
        EXPECT_GE(t.end, t.start);
        if (i > 0)
        {
            // Ticks never overlap: the timer wakes for the next one after the previous has ended.
            EXPECT_GT(t.woke, recorder.ticks[i - 1].end);
        }
        if (i > 0 && t.first)
            ++restarts;
        else if (i > 0)
        {
            // Deadlines fall on the grid of the period (whole periods are skipped after a stall).
            const double steps = (t.due - recorder.ticks[i - 1].due) / 25.0;
            // Measured in steps of 25 ms, which fits both rates: a regular tick is one step at 40
            // per second and two at 20. A first tick has no interval before it and is counted as a
            // restart instead.
            EXPECT_NEAR(steps, std::round(steps), 0.01);
            EXPECT_GE(std::round(steps), 1.0);
        }
    }
    EXPECT_TRUE(recorder.ticks.front().first);
    // The loop leaves out the very first tick, so the one restart is that of setRefreshRate().
    EXPECT_EQ(restarts, 1);
}
