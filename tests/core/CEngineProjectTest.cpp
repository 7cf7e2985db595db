/*
 * Checks that a show comes through loading and saving unchanged and that damaged or extreme
 * project files are refused or read as far as they make sense. There are two ways in, the project
 * file reader and a juce::JSON tree, and two ways out, a tree and a stream; many tests run one
 * against the other and compare the resulting texts. A store has to be opened before the engine
 * loads from it, and the loading helpers clear the engine in between, so a refused file leaves the
 * current show alone. Later tests cover limits on size and depth, failed saves, lifetime during a
 * load and change announcements.
 */
#include "core/CJSONNesting.h"
#include "core/CJSONWriter.h"
#include "core/CProjectStore.h"
#include "core/EngineTestShow.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"
#include "support/FifoWatch.h"

#include <cstring>

namespace
{
/** Loads a project text as the console opens a file: through the project file reader. */
void loadText(CEngine& engine, const juce::String& text)
{
    // The store is opened before the engine is cleared. On a refused text the assertion returns
    // from this helper only: the caller goes on, with the engine as it was before.
    CProjectStore file;
    const auto r = file.open(text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE(r.wasOk()) << r.getErrorMessage() << "\n" << text;
    engine.clearAll();
    engine.load(file);
}

/** Loads a project text through juce::JSON and the parsed-value loader. */
void loadParsed(CEngine& engine, const juce::String& text)
{
    juce::var project;
    // Only an expectation, so even after a failed parse the engine is cleared and loads whatever
    // value came out.
    EXPECT_TRUE(juce::JSON::parse(text, project).wasOk()) << text;
    engine.clearAll();
    engine.load(project);
}

juce::String streamText(CEngine& engine, bool fixturesAndSettingsOnly = false)
{
    // The stream's layout may differ from the tree writer's, so the result goes through
    // canonical() before it is compared with saveText().
    juce::MemoryOutputStream out;
    EXPECT_TRUE(CProjectStore::write(out, engine, fixturesAndSettingsOnly));
    return out.toUTF8();
}

/** A text in CJSONWriter's layout, whatever layout it came in. */
juce::String canonical(const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE(juce::JSON::parse(text, v).wasOk());
    // The writer arguments have to match those in saveText(), or equal values would give different
    // texts.
    return CJSONWriter::toString(v, false, 5);
}

juce::String saveText(CEngine& engine, bool fixturesAndSettingsOnly = false)
{
    auto* project = new juce::DynamicObject();
    // The var holds a reference to the new object, which keeps it alive during the save and frees
    // it at the end.
    juce::var holder(project);
    engine.save(project, fixturesAndSettingsOnly);
    return CJSONWriter::toString(holder, false, 5);
}

// Names come in the order they are stored, which for a parsed text is the file's order, so tests
// can check the order of members too. A value that is no object gives an empty list.
juce::StringArray keysOf(const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add(p.name.toString());
    return keys;
}
}

using CEngineProjectTest = EngineTest;

TEST_F(CEngineProjectTest, MastersRatesAndTimesAreReadWithDefaultsAndClamps)
{
    struct Case { const char* name; const char* json; float master, speed, programmerTime; int rate; };
    // Out-of-range values don't all go to the nearest limit. Master 1.7 becomes 1 and -0.2 becomes
    // 0, and speed 450 becomes 300, but speed 0.5 falls back to 60 although 1 is accepted. A
    // negative programmer time becomes 0.
    const Case cases[] = {
        { "empty project opens at full", "{}", 1.0f, 60.0f, 0.0f, 40 },
        { "clamped up", R"({"master": 1.7, "speed": 450, "refreshRate": 30})", 1.0f, 300.0f, 0.0f, 30 },
        { "clamped down", R"({"master": -0.2, "speed": 0.5, "refreshRate": 0})", 0.0f, 60.0f, 0.0f, 40 },
        { "speed 1 stays", R"({"master": 0.5, "speed": 1, "refreshRate": 41})", 0.5f, 1.0f, 0.0f, 40 },
        { "wrong types", R"({"master": "x", "speed": [], "programmerTime": {}, "refreshRate": "fast"})", 1.0f, 60.0f, 0.0f, 40 },
        { "negative time", R"({"programmerTime": -3})", 1.0f, 60.0f, 0.0f, 40 },
        { "time kept", R"({"programmerTime": 2.5})", 1.0f, 60.0f, 2.5f, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every row starts from 40, so the 30 loaded by the second row can't carry over into the
        // rows after it.
        engine.setRefreshRate(40);
        loadText(engine, c.json);
        EXPECT_FLOAT_EQ(engine.masterDimmer.load(), c.master);
        EXPECT_FLOAT_EQ(engine.masterSpeed.load(), c.speed);
        EXPECT_FLOAT_EQ(engine.programmer.programmerTime, c.programmerTime);
        EXPECT_EQ(engine.getRefreshRate(), c.rate);
        EXPECT_FALSE(engine.projectLoading);
    }
}

TEST_F(CEngineProjectTest, CollectionKeysAreReadAsLeadingIntegersAndTheFirstRecordWins)
{
    loadText(engine, R"({
        "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 2,
                           "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
        "fixtures": {"12abc": {"profile": 1, "universe": 1, "address": 1, "name": "first"},
                     "7": {"profile": 1, "universe": 1, "address": 3, "name": "seven"},
                     "07": {"profile": 1, "universe": 1, "address": 5, "name": "shadow"},
                     "abc": {"profile": 1, "universe": 1, "address": 7}},
        "executers": {"999": {}},
        "cuelists": [1, 2, 3],
        "groups": "none"})");
    // "12abc" is read as 12 and "abc" as 0. "07" is read as 7, which "7" has taken earlier in the
    // file, so that record is passed over and the name stays "seven".
    EXPECT_EQ(engine.fixtures.getIDs(), juce::Array<int>({ 0, 7, 12 }));
    EXPECT_EQ(engine.fixtures.get(7)->getName(), "seven");
    // An array in place of an object of records yields no cue lists and doesn't stop the rest from
    // loading.
    EXPECT_EQ(engine.cueLists.size(), 0);
    // The record "999" adds no executer: the count is the one a saved show has as well.
    EXPECT_EQ(engine.executers.size(), 201);
}

TEST_F(CEngineProjectTest, LoadedFixturesClaimTheirAddressesInIDOrder)
{
    // The loader works the occupancy out once after the last fixture: the outcome is that of
    // patching them one by one in ID order, whatever the file order.
    loadText(engine, R"({
        "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 4,
                           "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
        "fixtures": {"2": {"profile": 1, "universe": 1, "address": 3},
                     "1": {"profile": 1, "universe": 1, "address": 1},
                     "3": {"profile": 1, "universe": 2, "address": 511}}})");
    // With a footprint of 4, fixture 1 takes addresses 1 to 4. Fixture 2 would need 3 to 6, so it
    // is in conflict and claims nothing, which is why address 5 is still free below. In file order
    // fixture 2 would have won.
    EXPECT_FALSE(engine.fixtures.get(1)->addressConflict);
    EXPECT_TRUE(engine.fixtures.get(2)->addressConflict);
    EXPECT_FALSE(engine.fixtures.get(3)->addressConflict);
    EXPECT_TRUE(engine.isAddressOccupied(1, 4));
    EXPECT_FALSE(engine.isAddressOccupied(1, 5));
    EXPECT_TRUE(engine.isAddressOccupied(3, 2)); // 511..514 runs on into universe 3
    EXPECT_FALSE(engine.isAddressOccupied(3, 3));
    // Bit 0 stands for universe 1. Universe 3 counts as patched although no fixture starts there,
    // because fixture 3 runs on into it.
    EXPECT_EQ(engine.getPatchedUniverses(), 0b111u);
    EXPECT_TRUE(engine.projectModified);
}

TEST_F(CEngineProjectTest, SavingClearingLoadingAndSavingAgainGivesTheSameBytes)
{
    addProfile(1, 4, R"({"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2})");
    patch(3, 1, 1, 1)->setName(juce::String::fromUTF8("Bühne links"));
    patch(4, 1, 2, 11)->setLayer("truss");
    auto* list = new CCueList(5);
    auto* cue = new CCue(1 << 16, 5);
    // Several types per fixture: their order in the file must not depend on the order they arrived in.
    for (int fixtureID : { 3, 4 })
        for (const char* type : { "dimmer.dimmer", "color.red", "color.green", "color.blue", "pos.pan", "pos.tilt",
                                  "focus.zoom", "gobo.gobo1" })
        {
            CParameterValueChange change;
            change.endValue = 0.5f;
            change.fadeInTime = 1.25f;
            change.sourceType = "cue";
            cue->data.addChange(fixtureID, type, change);
        }
    // The raw pointers are handed over here and below: the cue to its list, the list and the
    // sequence to the engine. The test deletes none of them.
    list->cues.add(cue);
    engine.addCueList(list);
    auto* sequence = new CSequence(2, "Intro");
    sequence->load(parse(R"({"midiInput": "MTC", "zoomFactor": 80, "events": [
        {"time": 1.5, "y": 0.7, "executerID": 65537, "arguemnt": 0, "buttonMode": 1, "faderMode": 0},
        {"time": 4.25, "y": 0.7, "executerID": 65537, "arguemnt": 0.62, "buttonMode": 0, "faderMode": 1,
         "timedValues": "0.00,0.500 0.25,0.620"}]})"));
    ASSERT_TRUE(engine.sequences.add(sequence));
    engine.setMasterDimmer(0.75f, nullptr);
    engine.setMasterSpeed(120.0f, nullptr);
    engine.programmer.cueTime = 2.0f;
    engine.setProjectName("Tour");

    const auto first = saveText(engine);
    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(first, parsed).wasOk());
    // The order of members is part of the format these tests hold fixed. A new or moved member has
    // to be entered here.
    EXPECT_EQ(keysOf(parsed).joinIntoString(","),
              "master,speed,programmerTime,cueTime,projectName,projectUniqueID,refreshRate,settings,profiles,"
              "fixtures,groups,presets,effects,sequences,cuelists,executers,layouts,scripts");
    EXPECT_EQ(keysOf(parsed["scripts"]["controllers"]).joinIntoString(","), "playbackWing");
    EXPECT_EQ(keysOf(parsed["settings"]).joinIntoString(","), "artnet,sACN,BLE,Serial");
    EXPECT_EQ(keysOf(parsed["executers"]).size(), 201);

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        // Both rounds load the first text and not the latest save. The second round thus also
        // shows that nothing left from the previous load gets into the result.
        loadParsed(engine, first);
        EXPECT_EQ(saveText(engine), first) << "after load " << cycle + 1;
    }

    // The project file: streamed, the same values as the tree; saved, opened and saved again, the
    // same bytes.
    EXPECT_EQ(canonical(streamText(engine)), first);
    juce::TemporaryFile temp(".dmx");
    const auto file = temp.getFile();
    ASSERT_TRUE(CProjectStore::save(file, engine, false).wasOk());
    juce::MemoryBlock saved;
    ASSERT_TRUE(file.loadFileAsData(saved));
    // Each round opens the file written by the round before and compares with the very first save,
    // so a small drift would add up and show.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        CProjectStore project;
        ASSERT_TRUE(project.open(file).wasOk());
        engine.clearAll();
        engine.load(project);
        ASSERT_TRUE(CProjectStore::save(file, engine, false).wasOk());
        juce::MemoryBlock again;
        ASSERT_TRUE(file.loadFileAsData(again));
        EXPECT_TRUE(again == saved) << "after open " << cycle + 1;
    }
    EXPECT_EQ(saveText(engine), first);
    // Equal texts would not reveal a value damaged the same way in every save, so the engine's own
    // values are looked at as well.
    EXPECT_EQ(engine.fixtures.get(3)->getName(), juce::String::fromUTF8("Bühne links"));
    EXPECT_EQ(engine.sequences.get(2)->events.size(), 2);
}

TEST_F(CEngineProjectTest, FixturesAndSettingsExportLeavesThePlaybackOut)
{
    addProfile(1, 2, R"({"type": "dimmer.dimmer", "channel": 1})");
    patch(1, 1, 1, 1);
    // With no project name the projectName member is not written at all, which is why it is absent
    // from the expected list.
    engine.setProjectName({});
    // Tree and stream must leave out the same members: groups, presets, effects, sequences, cue
    // lists, executers and layouts. The scripts stay.
    for (const auto& text : { saveText(engine, true), streamText(engine, true) })
    {
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(text, parsed).wasOk());
        EXPECT_EQ(keysOf(parsed).joinIntoString(","),
                  "master,speed,programmerTime,cueTime,projectUniqueID,refreshRate,settings,profiles,fixtures,scripts");
    }
}

TEST_F(CEngineProjectTest, HostileRecordsLoadWhatIsSoundAndNeverCrash)
{
    // The texts mix wrong types, numbers beyond the range of int or float, IDs outside the usual
    // range, and paths where a plain name or ID is expected. The last two are valid JSON but no
    // object.
    const char* const projects[] = {
        R"({"profiles": {"1": 5, "2": [], "3": {"footprint": 1e30, "parameters": "x"}}, "fixtures": {"1": {"profile": 1e99, "universe": -4, "address": 99999}}})",
        R"({"fixtures": {"-1": {"profile": 2}, "2147483648": null}, "cuelists": {"1": {"cues": {"x": 7}}}, "executers": {"1": [1, 2]}})",
        R"({"settings": {"artnet": {"enabled": "yes", "address": "../../etc"}, "sACN": 3, "Serial": {"name": "/dev/../dev/null"}}})",
        R"({"projectUniqueID": "../../../../tmp/evil", "refreshRate": 1e400})",
        R"({"sequences": {"1": {"audioFile": "../../../../../../dev/zero", "zoomFactor": -3, "events": [{"time": 1e400}, 7,
            {"time": 2, "executerID": 1e20, "buttonMode": 99, "timedValues": "1e400,1 0.5"}]}, "2": [], "3": "x"}})",
        R"([1, 2, 3])",
        R"("just text")",
    };
    for (auto* text : projects)
        for (const bool throughFile : { false, true })
        {
            SCOPED_TRACE(juce::String(text) + (throughFile ? " (file reader)" : " (parsed)"));
            CProjectStore file;
            // A text the reader refuses, such as the array, takes the parsed route in this round
            // too, so the engine has to cope with every text both times.
            if (throughFile && file.open(text, std::strlen(text)).wasOk())
            {
                engine.clearAll();
                engine.load(file);
            }
            else
            {
                juce::var project;
                // The result is left unchecked on purpose: the engine must accept whatever value a
                // failed parse leaves behind.
                juce::JSON::parse(text, project);
                engine.clearAll();
                engine.load(project);
            }
            EXPECT_FALSE(engine.projectLoading);
            // The ID from the file is kept only in the form of 32 hex digits. The path given as an
            // ID above must have been replaced by the time it is read here.
            const auto id = engine.getProjectUniqueID();
            EXPECT_TRUE(id.length() == 32 && id.containsOnly("0123456789abcdefABCDEF")) << id;
            // Both writers walk through everything that was taken in, so a bad value kept by the
            // loader would surface here. The texts themselves don't matter.
            saveText(engine);
            streamText(engine);
        }
}

TEST_F(CEngineProjectTest, TheFileReaderMeansWhatTheParsedValueMeans)
{
    // Odd records read through the project file reader give the show juce::JSON and the
    // parsed-value loader give.
    addProfile(1, 4, R"({"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2})");
    // Most of the oddities are repeated keys. "3" and "03" name the same fixture, "3" appears
    // twice within one cue, and cue "65536" and the member "cues" are repeated as well. A parsed
    // object holds one value per key, while a reader going through the file meets each one in
    // turn, so it has to reach the same outcome by its own means. The rest are wrong types and
    // numbers in strings.
    const char* const cueLists[] = {
        R"({"1": {"name": "Main", "priority": "70", "dimmer": 0.5, "cues": {"65536": {"name": "a", "data": {
            "3": {"color.red": {"endValue": 0.25, "sourceType": "cue", "fadeInTime": "2"}, "dimmer.dimmer": 7},
            "03": {"dimmer.dimmer": {"endValue": 0.75}},
            "4": [1], "5": "x", "6": {"color.red": {"endValue": 1e400, "delayInTime": -1, "priority": 2147483648}},
            "3": {"dimmer.dimmer": {"endValue": 0.5}, "color.red": {"endValue": 0.1}, "color.red": {"endValue": 0.2}},
            "7": 1, "7": {"dimmer.dimmer": {"endValue": 1, "curve": 2.9}}}},
          "131072": [], "0x5": {"trigger": true, "mib": "1", "note": "caf\u00e9 \"x\"", "data": null},
          "65536": {"name": "replaced", "data": {"9": {"dimmer.dimmer": {"endValue": 0.125}}}},
          "196608": {"data": {"8": {"dimmer.dimmer": {"endValue": 0.1}}, "9": {"dimmer.dimmer": {"endValue": 0.2}},
            "8": 1, "10": {"color.red": {"endValue": 0.3}}, "8": {"dimmer.dimmer": {"endValue": 0.4}}, "10": "x",
            "11": [2], "11": {"dimmer.dimmer": {"endValue": 0.5}}, "9": [], "012": {"dimmer.dimmer": {"endValue": 0.6}},
            "12": {"dimmer.dimmer": {"endValue": 0.7}}, "3": {"dimmer.dimmer": {"endValue": 0.8}}}}}},
          "2": {"cues": {"1": {"data": {}}}, "cues": {"2": {"name": "second"}}, "loop": true},
          "3": 5})",
        R"({"4": {"currentCueIndex": 0, "cues": {"65536": {"data": {"3": {"dimmer.dimmer": {"endValue": 1}}}}}}})",
    };
    for (auto* lists : cueLists)
    {
        SCOPED_TRACE(lists);
        // The fixed project ID keeps the two saves comparable: an ID made up during a load would
        // differ between them.
        const auto text = juce::String(R"({"master": 0.5, "fixtures": {"3": {"profile": 1, "universe": 1, "address": 1}},
            "projectUniqueID": "0123456789abcdef0123456789abcdef", "cuelists": )") + lists + "}";
        loadParsed(engine, text);
        // The expected text comes from the parsed loader and is not written out by hand. The test
        // demands that both ways agree, not what a given odd record should mean.
        const auto expected = saveText(engine);
        loadText(engine, text);
        EXPECT_EQ(saveText(engine), expected);
    }
}

TEST_F(CEngineProjectTest, AFileThatIsNotOneJSONObjectIsRefusedBeforeTheShowIsTouched)
{
    addProfile(1, 2, R"({"type": "dimmer.dimmer", "channel": 1})");
    patch(1, 1, 1, 1);
    const auto whole = streamText(engine);
    // Among these are a show cut off half way and an array at the top level: one is broken JSON,
    // the other valid JSON of the wrong kind.
    const juce::String texts[] = { whole.substring(0, whole.length() / 2), whole.replace("\"fixtures\"", "\"\""),
                                   "[1, 2]", "", "{\"a\": \"\\u0000\"}" };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text.substring(0, 60));
        CProjectStore file;
        // Only open() is called, so the refusal has to come before the engine is involved at all.
        EXPECT_TRUE(file.open(text.toRawUTF8(), text.getNumBytesAsUTF8()).failed());
        juce::var ignored;
        // Guards against the reader being stricter than before: each refused text must also be one
        // that juce::JSON can't read or doesn't read as an object.
        EXPECT_TRUE(juce::JSON::parse(text, ignored).failed() || ignored.getDynamicObject() == nullptr) << "juce::JSON refuses it too";
    }
    // What juce::JSON has always read (the new-project template ends a record with a comma) still opens.
    loadText(engine, "{\"master\": 0.25, \"profiles\": {\"1\": {\"cookie\": \"kelvadmx-profile\", \"footprint\": 1,},},}");
    EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.25f);
    EXPECT_EQ(engine.profiles.size(), 1);

    CProjectStore missing;
    EXPECT_TRUE(missing.open(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("no-such.dmx")).failed());
}

TEST_F(CEngineProjectTest, APipeIsRefusedWithoutWaitingForAWriter)
{
    // Opening a FIFO for reading waits until something writes to it: the project queue with it.
    const auto folder = juce::File::createTempFile("kelvadmx-project-pipe");
    ASSERT_TRUE(folder.createDirectory());
    {
        FifoWatch pipe(folder.getChildFile("show.dmx"));
        ASSERT_TRUE(pipe.wasMade());
        CProjectStore file;
        EXPECT_TRUE(file.open(pipe.file()).failed());
        // A failed result alone would also fit an open that hung first and gave up later, so the
        // watch is asked whether it had to step in.
        EXPECT_FALSE(pipe.hadToRelease());
    }
    // The watch and the store end with the block above, so neither still uses the pipe when its
    // folder is deleted.
    folder.deleteRecursively();
}

TEST_F(CEngineProjectTest, AProfileOfMoreParametersThanItsFootprintCarriesIsRefusedAndTheRestLoads)
{
    // Every fixture keeps a value per parameter of its profile: a few kilobytes of file patched a
    // few hundred times would otherwise take gigabytes.
    struct Case { const char* name; int parameters, footprint; };
    // Each row is over the limit in its own way. A footprint of 4 may carry 4 plus
    // kMaxParametersBeyondFootprint parameters, and the last row has exactly one more than that.
    const Case cases[] = {
        { "more than the largest footprint carries", CProfile::kMaxParameters + 1, CProfile::kMaxFootprint },
        { "thousands on a footprint of one channel", 8192, 1 },
        { "a footprint of 4 and one more than it carries", 4 + CProfile::kMaxParametersBeyondFootprint + 1, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray many;
        // All parameters share channel 1, which every footprint here contains. It is their number
        // that gets the profile refused, not a channel out of range.
        for (int i = 0; i < c.parameters; ++i)
            many.add(R"({"type": "dimmer.dimmer", "channel": 1})");
        const auto text = R"({"master": 0.5, "profiles": {
            "1": {"cookie": "kelvadmx-profile", "version": 3, "footprint": )" + juce::String(c.footprint)
                          + R"(, "parameters": [)" + many.joinIntoString(",") + R"(]},
            "2": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 1, "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
            "fixtures": {"1": {"profile": 1, "universe": 1, "address": 1}, "2": {"profile": 2, "universe": 1, "address": 2}}})";
        loadText(engine, text);
        // The refused profile keeps its ID but has no footprint and no parameters. Fixture 1,
        // which refers to it, therefore still loads, and both fixtures are counted below.
        ASSERT_NE(engine.profiles.get(1).get(), nullptr);
        EXPECT_EQ(engine.profiles.get(1)->footprint, 0); // refused, as any unusable profile
        EXPECT_TRUE(engine.profiles.get(1)->parameters.isEmpty());
        ASSERT_NE(engine.profiles.get(2).get(), nullptr);
        EXPECT_EQ(engine.profiles.get(2)->parameters.size(), 1);
        EXPECT_EQ(engine.fixtures.size(), 2);
        EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.5f);
    }
}

TEST_F(CEngineProjectTest, AFileNestedTooDeeplyIsRefusedBeforeAnythingRecursesThroughIt)
{
    // Reading a value recurses once per level, and so do juce::JSON and deleting what was read: a
    // file of brackets a few hundred kilobytes long would run the stack out.
    const auto nested = [](int levels, const juce::String& open, const juce::String& inner, const juce::String& close) {
        // Repeats the opening text once per level around the inner text and closes it as often, so
        // the result is balanced and only its depth can be the reason for a refusal.
        return juce::String::repeatedString(open, levels) + inner + juce::String::repeatedString(close, levels);
    };
    const int kDeep = 100000;
    // The depth sits in a different place each time: in a member the engine doesn't know, in a
    // fixture, in a cue list's cues and in an array of cue lists. Each place may be read by
    // different code, and all of them have to be covered. The last text goes just past the limit,
    // with kMaxDepth + 1 arrays inside the outer object.
    const juce::String refused[] = {
        "{\"projectName\": \"deep\", \"other\": " + nested(kDeep, "[", "", "]") + "}",
        "{\"fixtures\": {\"1\": " + nested(kDeep, "{\"a\": ", "1", "}") + "}}",
        "{\"cuelists\": {\"1\": {\"cues\": " + nested(kDeep, "{\"a\": ", "1", "}") + "}}}",
        "{\"cuelists\": [" + nested(kDeep, "[", "", "]") + "]}",
        // a trailing comma sends the file to juce::JSON, which reads what strict JSON refuses
        "{\"other\": " + nested(kDeep, "[", "", "]") + ",}",
        "{\"other\": " + nested(CJSONNesting::kMaxDepth + 1, "[", "", "]") + "}",
    };
    for (const auto& text : refused)
    {
        SCOPED_TRACE(text.substring(0, 40));
        CProjectStore file;
        EXPECT_TRUE(file.open(text.toRawUTF8(), text.getNumBytesAsUTF8()).failed());
    }
    // Asks the depth check directly, so the refusals above can't all be due to some other rule.
    EXPECT_FALSE(CJSONNesting::isWithin(refused[0]));

    // Nesting far deeper than the console writes still opens, strict or lenient, and brackets in
    // strings do not count.
    const auto brackets = juce::String::repeatedString("[{", 20000);
    // The first ending is strict JSON. The second adds a comma and so takes the lenient route
    // through juce::JSON, which has to accept the same 200 levels.
    for (const juce::String& ending : { "}", ",}" })
    {
        SCOPED_TRACE(ending);
        loadText(engine, "{\"master\": 0.25, \"projectName\": \"" + brackets + "\", \"other\": "
                             + nested(200, "[", "", "]") + ending);
        EXPECT_FLOAT_EQ(engine.masterDimmer.load(), 0.25f);
        EXPECT_EQ(engine.getProjectName(), brackets);
    }
    // The escaped quote after the brackets must not end the string, and a string in single quotes
    // has to be skipped like one in double quotes.
    EXPECT_TRUE(CJSONNesting::isWithin("{\"a\": \"" + brackets + "\\\"\", 'b': '" + brackets + "'}"));
}

TEST_F(CEngineProjectTest, TheFileKeepsTheShellsMembersAroundTheEngineAndAFailedSaveKeepsTheOldFile)
{
    auto* leading = new juce::DynamicObject();
    leading->setProperty("cookie", "kelvadmx");
    leading->setProperty("version", 198145);
    auto* trailing = new juce::DynamicObject();
    trailing->setProperty("currentWorkspace", 2);
    juce::TemporaryFile temp(".dmx");
    // The two objects go around the engine's members: the first is written before them and the
    // second after them. The vars made here take over the raw pointers.
    ASSERT_TRUE(CProjectStore::save(temp.getFile(), engine, false, juce::var(leading), juce::var(trailing)).wasOk());

    CProjectStore file;
    ASSERT_TRUE(file.open(temp.getFile()).wasOk());
    const auto others = file.getOtherMembers();
    // Only the members that are not the engine's come back, in file order, so the leading ones
    // stand before the trailing one.
    EXPECT_EQ(keysOf(others).joinIntoString(","), "cookie,version,currentWorkspace");
    EXPECT_EQ((int) others["version"], 198145);
    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(temp.getFile().loadFileAsString(), parsed).wasOk());
    EXPECT_EQ(keysOf(parsed)[0], "cookie");
    EXPECT_EQ(keysOf(parsed)[keysOf(parsed).size() - 1], "currentWorkspace");

    // A target that cannot be written: reported, and the file beside it is left whole.
    const auto before = temp.getFile().loadFileAsString();
    // The target's parent is a regular file and not a folder, so nothing can be created there and
    // the save must report it.
    EXPECT_TRUE(CProjectStore::save(temp.getFile().getChildFile("inside-a-file.dmx"), engine, false).failed());
    EXPECT_EQ(temp.getFile().loadFileAsString(), before);
}

namespace
{
/** A project source that empties the cue-list registry while a list it was handed is being read,
    as a New or a restored backup on the message thread did while the worker opened a file. */
class ClearingSource : public CProjectSource
{
public:
    // Holds the engine by reference, since it has to change the registry in the middle of that
    // engine's own load.
    explicit ClearingSource(CEngine& e) : engine(e) {}
    // No members and no records are offered, so the cue list handed out below is all that this
    // load gets.
    juce::var getMember(const char*) override { return {}; }
    void forEachRecord(const char*, const std::function<void(int, const juce::var&)>&) override {}
    void forEachCueList(const std::function<CCueListPtr(int)>& make) override
    {
        // This pointer is the only hold on the list that the source has. The test is about whether
        // it is enough once the registry lets go.
        auto list = make(7);
        // A weak reference doesn't keep the list alive. It turns null when the list is deleted,
        // which makes the deletion visible without touching the list.
        const juce::WeakReference<CCueList> watched(&*list);
        engine.cueLists.clear();
        stillAlive = watched != nullptr;
        // Without this condition, a list that had been deleted would crash the whole test run
        // here. This way it only fails the expectation on stillAlive.
        if (stillAlive)
            list->load(juce::JSON::parse(R"({"name": "read after the clear", "cues": {"1": {"name": "one"}}})"));
    }
    CEngine& engine;
    bool stillAlive = false;
};
}

TEST_F(CEngineProjectTest, AListBeingReadOutlivesAClearOfTheRegistry)
{
    ClearingSource source(engine);
    engine.load(source);
    EXPECT_TRUE(source.stillAlive);
    // The list was read to its end after the clear, but that must not bring it back into the
    // registry.
    EXPECT_EQ(engine.cueLists.size(), 0);
}

TEST_F(CEngineProjectTest, OpeningAShowAnnouncesEachCollectionOnce)
{
    // Views rebuild from the whole registry on each announcement: one per record would rebuild a
    // table of thousands of rows thousands of times.
    juce::String fixtures, groups;
    // Fixture n sits at address n with a footprint of 1, so the 40 fixtures fill addresses 1 to 40
    // without a conflict.
    for (int id = 1; id <= 40; ++id)
    {
        fixtures << (id > 1 ? ", " : "") << "\"" << id << "\": {\"profile\": 1, \"universe\": 1, \"address\": " << id << "}";
        groups << (id > 1 ? ", " : "") << "\"" << id << "\": {\"name\": \"g" << id << "\"}";
    }
    struct Recorder : CChangeListener
    {
        void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { reasons.add(reason); }
        juce::StringArray reasons;
    } views;
    const juce::String text = R"({
        "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 1,
                           "parameters": [{"type": "dimmer.dimmer", "channel": 1}]},
                     "2": {"cookie": "kelvadmx-profile", "version": 3, "footprint": 1,
                           "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
        "fixtures": {)" + fixtures + R"(},
        "groups": {)" + groups + "}}";
    CProjectStore file;
    ASSERT_TRUE(file.open(text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk());
    engine.clearAll();
    // Lets the announcements made by clearAll() go out before the recorder is added, so that only
    // those of the load are counted.
    pump(10);
    engine.addChangeListener(&views);
    engine.load(file);
    // Announcements arrive through the message loop. They have to be pumped before the recorder is
    // removed, since a removed listener no longer gets what is still waiting.
    pump(20);
    engine.removeChangeListener(&views);
    EXPECT_EQ(engine.fixtures.size(), 40);
    EXPECT_EQ(engine.groups.size(), 40);
    // Two profiles, 40 fixtures and 40 groups must each lead to exactly one message. None at all
    // fails too, as views would then miss the new show. Other reasons may come as well and are not
    // counted.
    for (auto* reason : { "profile", "fixture", "group" })
    {
        int count = 0;
        for (auto& r : views.reasons)
            count += r == reason ? 1 : 0;
        EXPECT_EQ(count, 1) << reason;
    }
}
