/*
 * Checks the project file format: which parsed files are accepted, what the built-in template
 * holds, which keys a save and an export write and in what order, how backup files are named, and
 * which files open refuses. Saving takes the show from the shared CEngine and the window side from
 * a UIState, while opening fills a CProjectStore. The tests therefore clear the engine before
 * writing and use a fresh store for reading.
 */
#include "app/CProjectFile.h"
#include "core/CProjectStore.h"

#include "core/CEngine.h"

#include <gtest/gtest.h>

namespace
{
juce::var object(const juce::String& json)
{
    // Text that does not parse gives a void var and no exception, so a slip in a case's JSON would
    // look like a refused project.
    return juce::JSON::parse(json);
}
}

TEST(CProjectFile, AcceptsOnlyItsOwnCookieAndNoNewerVersion)
{
    struct Case { const char* json; bool accepted; };
    const Case cases[] = {
        { R"({"cookie": "kelvadmx", "version": 198145})", true },
        { R"({"cookie": "kelvadmx"})", true },                       // no version counts as 0
        { R"({"cookie": "kelvadmx", "version": 30})", true },
        { R"({"cookie": "kelvadmx", "version": 198146})", false },
        { R"({"cookie": "KelvaDMX", "version": 1})", false },        // case matters
        { R"({"cookie": "kelvadmx-profile", "version": 1})", false },
        { R"({"version": 1})", false },
        { R"([1, 2])", false },
        { R"("kelvadmx")", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProjectFile::isAcceptable(object(c.json)), c.accepted) << c.json;
    // A void var, which a failed parse yields, can be passed in directly and is refused.
    EXPECT_FALSE(CProjectFile::isAcceptable(juce::var()));
}

TEST(CProjectFile, TemplateHoldsOneDimmerProfileAndFourPanels)
{
    const auto& text = CProjectFile::getTemplateText();
    EXPECT_TRUE(text.contains("\r\n"));
    // With all CRLF pairs taken out, a line feed still there had no carriage return before it:
    // "a\r\nb\nc" becomes "ab\nc" and would fail.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));

    const auto project = CProjectFile::parseTemplate();
    ASSERT_TRUE(CProjectFile::isAcceptable(project));
    EXPECT_EQ(project["window"].toString(), "140 45 1160 850");
    EXPECT_EQ(project["profiles"]["1"]["model"].toString(), "Dimmer");
    EXPECT_EQ(project["profiles"]["1"]["parameters"][0]["type"].toString(), "dimmer.dimmer");

    const auto panels = project["workspace"][0]["panel"];
    // Must stop the test on failure, since getArray() below returns null for anything but an
    // array.
    ASSERT_EQ(panels.size(), 4);
    juce::StringArray types;
    for (auto& p : *panels.getArray())
        types.add(p["type"].toString() + "@" + p["bounds"].toString());
    // Joined into one string, so the order of the panels is checked along with their types and
    // bounds.
    EXPECT_EQ(types.joinIntoString(","),
              "cuelistcontent@20 333 500 226,group@542 334 500 224,fixture@20 18 500 300,preset@540 18 500 300");
    for (auto key : { "audio", "audioGain", "currentWorkspace", "refreshRate", "projectUniqueID", "fixtures" })
        EXPECT_FALSE(project.hasProperty(key)) << key;
}

TEST(CProjectFile, WritesKeysInOrderAndTheExportLeavesThePlaybackOut)
{
    // The engine is shared by the whole process and may still hold a show from an earlier test.
    CEngine::sharedInstance()->clearAll();
    CProjectFile::UIState ui;
    ui.window = "10 20 1160 810";
    ui.audioGain = -3.0f;
    // The juce::var made from it below takes over this reference-counted object, so nothing
    // deletes it here.
    auto* ws = new juce::DynamicObject();
    ws->setProperty("name", "Main");
    ui.workspaces.add(juce::var(ws));
    ui.currentWorkspace = 0;

    // Properties keep their order through writing and parsing, so the joined names show the order
    // of the keys in the file.
    auto keysOf = [](const juce::var& v) {
        juce::StringArray keys;
        for (auto& p : v.getDynamicObject()->getProperties())
            keys.add(p.name.toString());
        return keys.joinIntoString(",");
    };

    const auto file = juce::File::createTempFile(".dmx");
    auto written = [&](bool exportOnly) {
        EXPECT_TRUE(CProjectFile::save(file, ui, exportOnly).wasOk());
        return juce::JSON::parse(file);
    };

    const auto full = written(false);
    // No audio key yet, as ui.audio has not been set; once it is, the key appears between
    // fullscreen and audioGain.
    EXPECT_EQ(keysOf(full), "cookie,version,window,fullscreen,audioGain,master,speed,programmerTime,cueTime,"
                            "projectUniqueID,refreshRate,settings,profiles,fixtures,groups,presets,effects,"
                            "sequences,cuelists,executers,layouts,scripts,workspace,currentWorkspace");
    EXPECT_EQ((int) full["version"], 198145);

    // Quotes and CRLF line ends have to be escaped in JSON; the text must come back unchanged
    // below.
    ui.audio = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DEVICESETUP/>\r\n";
    const auto exported = written(true);
    // Compared with the full save, groups, presets, effects, sequences, cuelists, executers and
    // layouts are gone, while scripts stay.
    EXPECT_EQ(keysOf(exported), "cookie,version,window,fullscreen,audio,audioGain,master,speed,programmerTime,"
                                "cueTime,projectUniqueID,refreshRate,settings,profiles,fixtures,scripts,workspace,"
                                "currentWorkspace");

    // What is written reads back to the same UI state, as the loader sees it.
    EXPECT_EQ(exported["workspace"][0]["name"].toString(), "Main");
    EXPECT_EQ(exported["window"].toString(), "10 20 1160 810");
    EXPECT_EQ(exported["audio"].toString(), ui.audio);
    EXPECT_GT(file.loadFileAsString().containsChar('\n'), 0);
    CProjectStore store;
    ASSERT_TRUE(CProjectFile::open(store, file).wasOk());
    // These are the keys the store hands back as other members; master, settings, profiles and the
    // like are not among them.
    EXPECT_EQ(keysOf(store.getOtherMembers()), "cookie,version,window,fullscreen,audio,audioGain,workspace,currentWorkspace");
    file.deleteFile();
}

TEST(CProjectFile, ABackupIsNamedOnlyByThirtyTwoHexDigits)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("backup");
    EXPECT_EQ(CProjectFile::backupFileFor(folder, "0123456789abcdef0123456789ABCDEF"),
              folder.getChildFile("0123456789abcdef0123456789ABCDEF.dmx"));
    // In turn: empty, a path climbing out of the folder, 31 digits, 33 digits, 32 characters with
    // a slash among them, and 32 with a "g". An empty File is the refusal.
    for (auto bad : { "", "../../../../etc/passwd", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                      "0123456789abcdef/123456789abcdef", "0123456789abcdef0123456789abcdeg" })
        EXPECT_EQ(CProjectFile::backupFileFor(folder, bad), juce::File()) << bad;
}

TEST(CProjectFile, OpenIgnoresATrailingZeroByteAndRefusesJunkAndOtherFiles)
{
    auto file = juce::File::createTempFile(".dmx");
    auto opens = [&file] {
        CProjectStore store;
        return CProjectFile::open(store, file).wasOk();
    };
    // The length 22 leaves out the literal's own terminator, so the zero byte appended next is the
    // single one in the file.
    juce::MemoryBlock data("{\"cookie\": \"kelvadmx\"}", 22);
    data.append("\0", 1);
    file.replaceWithData(data.getData(), data.getSize());
    EXPECT_TRUE(opens());

    // In turn: an object cut off before its closing brace, a foreign cookie, a version one too
    // new, and an array.
    for (auto text : { "{\"cookie\": \"kelvadmx\"", "{\"cookie\": \"other\"}", "{\"cookie\": \"kelvadmx\", \"version\": 198146}", "[1]" })
    {
        file.replaceWithText(text);
        EXPECT_FALSE(opens()) << text;
    }
    file.deleteFile();
    // A file that is not there gives a failed result too.
    EXPECT_FALSE(opens());
}
