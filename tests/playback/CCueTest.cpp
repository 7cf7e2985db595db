/*
 * Tests a cue from its ID and saved record through playback to the bytes it sends out. The
 * playback tests put changes in a cue's data, apply it, step a hand-driven clock with tick() and
 * then read DMX bytes or the stack of changes on a fixture value. A fade's time starts at the
 * first render after the apply, so that tick has to come before the ones that measure it.
 * CueShowTest works on the shared engine and resets it before and after each test.
 */
#include "CCueTestShow.h"

#include "core/CJSONWriter.h"
#include "playback/CEffectUnit.h"

using namespace cuetest;

TEST(CCue, IDTextAndName)
{
    struct Case { int id; const char* name; const char* idText; const char* shown; };
    // An ID packs the major number in the upper 16 bits and the minor in the lower 16, so 65537
    // (0x10001) reads as 1.1. The minor is a whole number, not a decimal fraction: 3.10 and 3.1
    // are different cues. cue(0xffff) sets the sign bit, so the major must come out as 65535 and
    // not -1.
    const Case cases[] = {
        { cue(3), "", "3", "Cue 3" },
        { cue(3, 5), "", "3.5", "Cue 3.5" },
        { cue(3, 10), "", "3.10", "Cue 3.10" },
        { cue(3, 1), "", "3.1", "Cue 3.1" },
        { 65537, "", "1.1", "Cue 1.1" },
        { cue(0xffff), "", "65535", "Cue 65535" }, // major read unsigned
        { cue(2), "Blue wash", "2", "Blue wash" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.idText);
        CCue q(c.id, 1);
        q.setName(c.name);
        EXPECT_EQ(q.getIDString(), c.idText);
        EXPECT_EQ(q.getName(), c.shown);
    }
}

TEST_F(CueShowTest, RecordKeepsItsKeyOrderAndReadsMissingKeysAsEmpty)
{
    CCue q(cue(3), 1);
    q.trigger = CCue::kTriggerFollow;
    q.mib = 1;
    q.note = "house lights";
    q.script = "x = 1;";
    q.data.addChange(1, kDim, change(0.75f, 2.0f));
    const auto record = q.save();

    juce::StringArray keys;
    // Properties are walked in stored order, so the joined string pins both which keys are written
    // and their order.
    for (auto& p : record.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys.joinIntoString(","), "name,trigger,mib,note,script,data");

    CCue back(cue(3), 1);
    ASSERT_TRUE(back.load(juce::JSON::parse(CJSONWriter::toString(record))));
    EXPECT_EQ(back.trigger, CCue::kTriggerFollow);
    EXPECT_EQ(back.mib, 1);
    EXPECT_EQ(back.note, "house lights");
    EXPECT_EQ(back.script, "x = 1;");
    auto stored = back.data.getChange(1, kDim);
    ASSERT_NE(stored.get(), nullptr);
    EXPECT_FLOAT_EQ(stored->endValue, 0.75f);
    EXPECT_FLOAT_EQ(stored->fadeInTime, 2.0f);

    // The name is set beforehand to show that load() resets what the record lacks instead of
    // leaving old state: the missing name brings back the default "Cue 4".
    CCue bare(cue(4), 1);
    bare.setName("old");
    ASSERT_TRUE(bare.load(juce::JSON::parse(R"({"trigger": 1})")));
    EXPECT_EQ(bare.getName(), "Cue 4");
    EXPECT_EQ(bare.mib, 0);
    EXPECT_TRUE(bare.note.isEmpty());
    EXPECT_TRUE(bare.data.items.isEmpty());
    // A value that is no object still loads, as an empty record; trigger falls back to 0 from the
    // 1 loaded just before.
    ASSERT_TRUE(bare.load(juce::var("not a record")));
    EXPECT_EQ(bare.trigger, 0);
}

TEST_F(CueShowTest, AppliedCuePlaysItsTimesAndCurvesIntoTheUniverse)
{
    struct Case
    {
        const char* name;
        float applyFade, storedFade, storedDelay;
        int curve;
        std::vector<std::pair<int, int>> bytesAt; // ms after the apply, channel 21
    };
    // A negative applyFade plays the stored times. With a stored delay of 1 s and a given fade of
    // 4 s, 3000 ms is (3 - 1) / 4 = 0.5 of the way, and 0.5 * 255 = 127.5 rounds to 128. The curve
    // cases take their halfway byte from applyCurve(), so they check that the curve reaches the
    // output, not its shape.
    const Case cases[] = {
        { "own times: delay, then fade", -1.0f, 2.0f, 1.0f, 0, { { 0, 0 }, { 1000, 0 }, { 2000, 128 }, { 3000, 255 } } },
        { "fade 0 snaps in and drops the delay", 0.0f, 2.0f, 1.0f, 0, { { 0, 255 } } },
        { "a given fade keeps the stored delay", 4.0f, 2.0f, 1.0f, 0, { { 1000, 0 }, { 3000, 128 }, { 5000, 255 } } },
        { "ease-in curve", -1.0f, 2.0f, 0.0f, 1,
          { { 1000, byteOf(CParameterValueChange::applyCurve(1, 0.5f)) }, { 2000, 255 } } },
        { "ease-out curve", -1.0f, 2.0f, 0.0f, 2,
          { { 1000, byteOf(CParameterValueChange::applyCurve(2, 0.5f)) }, { 2000, 255 } } },
    };
    auto& list = makeList(1);
    int64_t base = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& q = addCue(list, cue(1));
        q.data.addChange(3, kDim, change(1.0f, c.storedFade, c.storedDelay, c.curve));

        // Cases start 10 s apart so the clock keeps moving forward; the closing tick at base +
        // 9000 still lies before the next base.
        base += 10000;
        clock.set(start + base);
        q.applyInternal(q.data, c.applyFade, false);
        tick(base); // the first render starts the change's clock
        for (auto [ms, expected] : c.bytesAt)
        {
            tick(base + ms);
            EXPECT_EQ(dmx(21), expected) << "at " << ms << " ms";
        }
        q.remove(0.0f, false);
        EXPECT_EQ(stackSize(3, kDim), 0);
        list.cues.remove(cue(1));
        tick(base + 9000);
    }
}

TEST_F(CueShowTest, PushedChangesAreCueChangesOfTheListWithItsPriority)
{
    auto& list = makeList(7, 60);
    auto& q = addCue(list, cue(2, 5));
    auto stored = change(0.5f, 1.0f);
    stored.sourceType = "programmer";
    stored.priority = 0;
    q.data.addChange(1, kPan, stored);
    q.applyInternal(q.data, -1.0f, false);

    auto* v = value(1, kPan);
    ASSERT_EQ(stackSize(1, kPan), 1);
    auto* pushed = v->changes.getLast();
    EXPECT_EQ(pushed->sourceType, "cue");
    EXPECT_EQ(pushed->priority, 60);
    EXPECT_EQ(pushed->ownerID, 7);
    EXPECT_EQ(pushed->ownerID2, cue(2, 5));
    EXPECT_EQ(q.data.getChange(1, kPan)->sourceType, "programmer"); // the stored change is untouched

    // Applying again replaces the copy rather than stacking a second one.
    q.apply(0.0f);
    EXPECT_EQ(stackSize(1, kPan), 1);

    // A fixture named twice in a stored set ("3" and "03") is played once: a second push would
    // release the first copy, whose release could report the cue complete at once.
    auto& twice = addCue(list, cue(3));
    // Both keys read as fixture 3 and the set keeps two items, yet one change is pushed: the
    // first, with end value 1 and not 0.5.
    twice.data.load(juce::JSON::parse(R"({"3": {"dimmer.dimmer": {"endValue": 1, "fadeInTime": 1}},
                                          "03": {"dimmer.dimmer": {"endValue": 0.5, "fadeInTime": 1}}})"));
    ASSERT_EQ(twice.data.items.size(), 2);
    twice.applyInternal(twice.data, -1.0f, false);
    EXPECT_EQ(stackSize(3, kDim), 1);
    EXPECT_EQ(value(3, kDim)->changes.getLast()->endValue, 1.0f);
    twice.remove(0.0f, false);
    EXPECT_EQ(stackSize(3, kDim), 0);

    // A cue whose list is gone plays nothing.
    CCue orphan(cue(1), 99);
    orphan.data.addChange(2, kDim, change(1.0f));
    orphan.applyInternal(orphan.data, -1.0f, false);
    EXPECT_EQ(stackSize(2, kDim), 0);
}

TEST_F(CueShowTest, FirstChangeWithTheLongestFadePlusDelayReportsProgress)
{
    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    // Collects the types whose changes on fixture 1 carry the progress flag. A single name in the
    // result means one reporter among the three. Each stack is read under its value's lock.
    auto reporters = [&] {
        juce::StringArray r;
        for (auto* type : { &kDim, &kPan, &kRed })
        {
            auto* v = value(1, *type);
            const juce::ScopedLock sl(v->getLock());
            for (auto* c : v->changes)
                if (c->reportsProgress)
                    r.add(*type);
        }
        return r.joinIntoString(",");
    };

    // (fade 2, delay 0), (fade 1, delay 2), (fade 3, delay 0): ties keep the earlier change.
    q.data.addChange(1, kDim, change(1.0f, 2.0f));
    q.data.addChange(1, kPan, change(1.0f, 1.0f, 2.0f));
    q.data.addChange(1, kRed, change(1.0f, 3.0f));
    // The sums are 2, 3 and 3 s: pan beats the dimmer, and red ties with pan but comes later, so
    // pan reports.
    q.applyInternal(q.data, -1.0f, false);
    EXPECT_EQ(reporters(), kPan);

    // With one fade for all, the first pushed change reports.
    q.apply(0.0f);
    // A fade of 0 drops pan's delay too, so the sums are equal and the tie goes to the dimmer as
    // the earliest change.
    EXPECT_EQ(reporters(), kDim);

    // Quiet pushes (move-in-black copies) report nothing.
    q.remove(0.0f, false);
    q.applyInternal(q.data, -1.0f, true);
    EXPECT_EQ(reporters(), "");
}

TEST_F(CueShowTest, RemoveReleasesOrDeletesAndDarkFirstTakesIntensityOutBeforeTheRest)
{
    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    q.data.addChange(1, kDim, change(1.0f));
    q.data.addChange(1, kPan, change(1.0f));
    q.apply(0.0f);
    tick(0);
    ASSERT_EQ(dmx(1), 255);
    ASSERT_EQ(dmx(2), 255);

    clock.set(start + 100);
    q.remove(1.0f, true);
    // The release clock starts at the tick at 100 ms, so intensity is halfway at 600 and gone at
    // 1100. Pan waits 1 + 0.5 s and starts at 1600; at 1850 it has done 0.25 of its 0.5 s, which
    // gives 127.5, rounded to 128.
    const std::pair<int, std::pair<int, int>> timeline[] = {
        { 100, { 255, 255 } },  // release clock starts
        { 600, { 128, 255 } },  // intensity half out, pan holds
        { 1100, { 0, 255 } },   // dark; pan still holds
        { 1600, { 0, 255 } },   // pan waits fade + 0.5 s
        { 1850, { 0, 128 } },   // then moves over 0.5 s
        { 2100, { 0, 0 } },
    };
    for (auto& [ms, bytes] : timeline)
    {
        tick(ms);
        EXPECT_EQ(dmx(1), bytes.first) << "intensity at " << ms;
        EXPECT_EQ(dmx(2), bytes.second) << "pan at " << ms;
    }
    EXPECT_EQ(stackSize(1, kPan), 0);

    // Fade 0 deletes at once.
    q.apply(0.0f);
    ASSERT_EQ(stackSize(1, kDim), 1);
    q.remove(0.0f, false);
    EXPECT_EQ(stackSize(1, kDim), 0);
    EXPECT_EQ(stackSize(1, kPan), 0);
}

TEST_F(CueShowTest, OneShotEffectStartsFromItsBeginningEachTimeTheCueIsApplied)
{
    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->oneShot = true;
    auto stored = change(1.0f);
    stored.sourceSubType = "effect";
    stored.effectUnit = unit;
    q.data.addChange(1, kDim, stored);

    // Two rounds show that the flags are reset at each apply and not just at the first. The unit
    // is shared with the stored change, so a finished one-shot would otherwise stay done.
    for (int round = 0; round < 2; ++round)
    {
        unit->effectRunning = true; // as left by the last run
        unit->effectDone = true;
        q.apply(0.0f);
        EXPECT_FALSE(unit->effectRunning.load());
        EXPECT_FALSE(unit->effectDone.load());
        auto* v = value(1, kDim);
        EXPECT_EQ(v->changes.getLast()->effectUnit.get(), unit.get()); // shared, not copied
    }

    // A stored change that names a pool effect and its line finds the line when applied.
    auto* effect = new CEffect(4);
    auto line = effect->createUnit(kPan);
    ASSERT_TRUE(engine.effects.add(effect));
    // This change holds no unit pointer, just the effect ID 4 and the unit's number; the unit has
    // to be looked up in the engine's effect pool.
    auto byReference = change(1.0f);
    byReference.sourceSubType = "effect";
    byReference.sourceID = 4;
    byReference.sourceID2 = line->unitID;
    q.data.addChange(1, kPan, byReference);
    q.apply(0.0f);
    EXPECT_EQ(value(1, kPan)->changes.getLast()->effectUnit.get(), line.get());
}

TEST_F(CueShowTest, RecordedCuePlaysBackWhatTheProgrammerHeld)
{
    auto& programmer = engine.programmer;
    programmer.addSelection(1);
    programmer.addSelection(2);
    programmer.setValue(0.8f, kDim);
    programmer.setValue(0.3f, kPan);
    programmer.cueTime = 2.0f;

    auto& list = makeList(1);
    ASSERT_TRUE(list.addCue());
    auto& recorded = *list.cues.get(cue(1));
    for (int fixtureID : { 1, 2 })
    {
        SCOPED_TRACE(fixtureID);
        auto dim = recorded.data.getChange(fixtureID, kDim);
        ASSERT_NE(dim.get(), nullptr);
        EXPECT_FLOAT_EQ(dim->endValue, 0.8f);
        EXPECT_EQ(dim->sourceType, "cue");
        EXPECT_EQ(dim->priority, 0);
        EXPECT_EQ(dim->startValue, 0.0f);
        EXPECT_FLOAT_EQ(dim->fadeInTime, 2.0f); // recorded without times: the cue time
        EXPECT_FLOAT_EQ(recorded.data.getChange(fixtureID, kPan)->endValue, 0.3f);
        EXPECT_EQ(recorded.data.getChange(fixtureID, kRed).get(), nullptr); // not programmed
    }

    // Clearing goes in steps, the selection before the values, so it takes two calls. The dark
    // channel below then shows that later light comes from the cue and not from the programmer.
    programmer.clear();
    programmer.clear();
    tick(0);
    ASSERT_EQ(dmx(1), 0);

    list.go();
    tick(0);
    // Halfway through the 2 s fade the values are half of 0.8 and 0.3. Channels 11 and 12 are the
    // dimmer and pan of fixture 2, which sits at address 11.
    tick(1000);
    EXPECT_EQ(dmx(1), byteOf(0.4f));
    EXPECT_EQ(dmx(11), byteOf(0.4f));
    EXPECT_EQ(dmx(2), byteOf(0.15f));
    tick(2000);
    EXPECT_EQ(dmx(1), byteOf(0.8f));
    EXPECT_EQ(dmx(12), byteOf(0.3f));

    // A cue recorded with any fade keeps its times.
    programmer.programmerTime = 0.5f;
    programmer.addSelection(3);
    programmer.setValue(1.0f, kDim);
    ASSERT_TRUE(list.addCue());
    EXPECT_FLOAT_EQ(list.cues.get(cue(2))->data.getChange(3, kDim)->fadeInTime, 0.5f);
}

TEST_F(CueShowTest, UpdateMergesTheProgrammerWithTheCuesOwnTimesAndCurves)
{
    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    // Fixture 2 gets a red value without a fade of its own further down, and update() gives it the
    // 3 s and curve 2 that the cue already uses for red here.
    q.data.addChange(1, kRed, change(1.0f, 3.0f, 0.0f, 2));
    q.data.addChange(1, kDim, change(0.6f));

    auto& programmer = engine.programmer;
    programmer.addSelection(2);
    programmer.setValue(0.5f, kRed); // no fade of its own
    programmer.programmerTime = 1.5f;
    programmer.setValue(0.7f, kPan); // its own fade
    q.update();

    auto red = q.data.getChange(2, kRed);
    ASSERT_NE(red.get(), nullptr);
    EXPECT_FLOAT_EQ(red->fadeInTime, 3.0f);
    EXPECT_FLOAT_EQ(red->fadeOutTime, 3.0f);
    EXPECT_EQ(red->curve, 2);
    EXPECT_FLOAT_EQ(q.data.getChange(2, kPan)->fadeInTime, 1.5f);
    EXPECT_FLOAT_EQ(q.data.getChange(1, kDim)->endValue, 0.6f); // what the programmer does not hold stays
    EXPECT_TRUE(engine.projectModified.load());

    // A programmer value covered by a higher cue list is not recorded.
    auto& super = makeList(2, 100);
    addCue(super, cue(1)).data.addChange(2, kPan, change(0.1f));
    super.go();
    CCue fresh(cue(5), 1);
    fresh.update();
    EXPECT_EQ(fresh.data.getChange(2, kPan).get(), nullptr);
    EXPECT_NE(fresh.data.getChange(2, kRed).get(), nullptr);
}

TEST_F(CueShowTest, PresetChangesPlayThePresetsCurrentValueWithTheCuesTimes)
{
    const int presetID = (eParameterCategoryPosition << 16) | 1;
    auto* preset = new CPreset(presetID);
    preset->data.addChange(1, kPan, change(0.6f));
    ASSERT_TRUE(engine.presets.add(preset));

    auto& list = makeList(1);
    auto& q = addCue(list, cue(1));
    // Stored 0.1 and preset 0.6 differ so that the output tells them apart: halfway through the
    // cue's 2 s the preset gives 0.3, where the stored value would give 0.05.
    auto stored = change(0.1f, 2.0f);
    stored.sourceSubType = "preset";
    stored.sourceID = presetID;
    q.data.addChange(2, kPan, stored);

    // Fixture 2 is not in the preset: the value stored for fixture 1 (same profile) plays.
    q.applyInternal(q.data, -1.0f, false);
    tick(0);
    tick(1000);
    EXPECT_EQ(dmx(12), byteOf(0.3f));
    auto* pushed = value(2, kPan)->changes.getLast();
    EXPECT_EQ(pushed->sourceSubType, "preset");
    EXPECT_EQ(pushed->sourceID, presetID);
    EXPECT_EQ(preset->data.getChange(1, kPan)->fadeInTime, 0.0f); // the preset keeps its own times

    // Editing the preset changes what the cue plays.
    preset->data.addChange(2, kPan, change(0.9f));
    // Fixture 2 now has its own value in the preset, which goes before the one borrowed from
    // fixture 1. The preset is read at apply time, so 0.9 plays though the cue's data is
    // unchanged.
    q.apply(0.0f);
    tick(1010);
    EXPECT_EQ(dmx(12), byteOf(0.9f));

    // Without the preset the cue plays what it stored.
    engine.presets.remove(presetID);
    q.apply(0.0f);
    tick(1020);
    EXPECT_EQ(dmx(12), byteOf(0.1f));
}
