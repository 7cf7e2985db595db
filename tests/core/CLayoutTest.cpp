/*
 * Covers a layout: where fixtures stand, the zoom and offset of its view, and the record it saves
 * to and loads from. Edits go through the setters, and the shared engine's projectModified flag
 * shows whether they counted as a change, so the tests reset that flag before the step they judge.
 * Loading is tried with odd records that must be read leniently. The last test lets one thread
 * save while another edits the same layout.
 */
#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "core/CLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A text that does not parse marks the test as failed but still returns, so the caller goes on
// with whatever value was left.
juce::var parse(const juce::String& text)
{
    juce::var v;
    const auto r = juce::JSON::parse(text, v);
    EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
    return v;
}

// The engine is one shared instance, so its flag is reset before and after each test and no test
// sees the edits of another.
class CLayoutTest : public ::testing::Test
{
protected:
    CEngine& engine = *CEngine::sharedInstance();
    void SetUp() override { engine.projectModified = false; }
    void TearDown() override { engine.projectModified = false; }
};
}

TEST_F(CLayoutTest, PlacingMarksTheProjectOnlyWhenThePositionChanges)
{
    // The cases run in order on one layout. Fixture 2 is placed by the second row, and the rows
    // after it depend on where the row before left it.
    struct Case { const char* name; int fixture; juce::Point<int> to; bool modified; bool hasEntry; };
    const Case cases[] = {
        { "new fixture at (0, 0) gets no entry", 1, { 0, 0 }, false, false },
        { "new fixture elsewhere", 2, { 10, -5 }, true, true },
        { "same place again", 2, { 10, -5 }, false, true },
        { "moved", 2, { 11, -5 }, true, true },
        { "moved back to (0, 0) keeps its entry", 2, { 0, 0 }, true, true },
    };
    CLayout layout(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.projectModified = false;
        layout.setPosition(c.fixture, c.to);
        EXPECT_EQ(engine.projectModified.load(), c.modified);
        EXPECT_EQ(layout.contains(c.fixture), c.hasEntry);
        // A fixture without an entry reads as (0, 0), so the first case passes here although
        // nothing was stored.
        EXPECT_EQ(layout.getPosition(c.fixture), c.to);
    }
}

TEST_F(CLayoutTest, ViewZoomAndOffsetMarkTheProjectOnlyWhenTheyChange)
{
    CLayout layout(1);
    struct Case { const char* name; float zoom; juce::Point<int> offset; bool modified; };
    // Each row gives both values but changes at most one of them against the row before, so the
    // flag can be traced to that one.
    const Case cases[] = {
        { "as new", 1.0f, { 0, 0 }, false },
        { "zoomed", 2.0f, { 0, 0 }, true },
        { "scrolled", 2.0f, { -20, 5 }, true },
        { "unchanged", 2.0f, { -20, 5 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.projectModified = false;
        layout.setZoom(c.zoom);
        layout.setOffset(c.offset);
        EXPECT_EQ(engine.projectModified.load(), c.modified);
        EXPECT_EQ(layout.getZoom(), c.zoom);
        EXPECT_EQ(layout.getOffset(), c.offset);
    }
}

TEST_F(CLayoutTest, RecordKeepsItsKeyOrderAndReadsBack)
{
    CLayout layout(3);
    layout.setName("Stage left");
    layout.setZoom(1.5f);
    layout.setOffset({ 120, -40 });
    layout.setPosition(7, { 30, 40 });

    // The order of the keys is part of the check, and positions are written as text, "x, y", under
    // the fixture's ID.
    EXPECT_EQ(CJSONWriter::toString(layout.save(), true),
              R"({"name": "Stage left", "zoom": 1.5, "offset": "120, -40", "map": {"7": "30, 40"}})");

    // A second layout reads the multi-line text, so nothing can be left over from the one that was
    // saved.
    CLayout copy(3);
    EXPECT_TRUE(copy.load(parse(CJSONWriter::toString(layout.save()))));
    EXPECT_EQ(copy.getName(), "Stage left");
    EXPECT_FLOAT_EQ(copy.getZoom(), 1.5f);
    EXPECT_EQ(copy.getOffset(), juce::Point<int>(120, -40));
    EXPECT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.getPosition(7), juce::Point<int>(30, 40));
}

TEST_F(CLayoutTest, LoadReadsOffsetAndMapLeniently)
{
    struct Case
    {
        const char* name;
        const char* record;
        juce::Point<int> offset;
        float zoom;
        const char* entries; // "id:x,y" separated by blanks, sorted by ID
        bool modified;
    };
    // An offset needs exactly two numbers, else it reads as (0, 0). A record without a usable zoom
    // gives 0, not the 1.0 a new layout starts with. The flag is set only in the rows where a
    // position was really stored.
    const Case cases[] = {
        { "offset of one number", R"({"zoom": 2, "offset": "15"})", { 0, 0 }, 2.0f, "", false },
        { "offset of three numbers", R"({"offset": "1,2,3"})", { 0, 0 }, 0.0f, "", false },
        { "offset without blank", R"({"offset": "-3,4"})", { -3, 4 }, 0.0f, "", false },
        { "map entry at (0, 0) is not stored", R"({"map": {"7": "0, 0"}})", { 0, 0 }, 0.0f, "", false },
        { "stored entries mark the project", R"({"map": {"7": "5, 6", "2": "1, 1"}})", { 0, 0 }, 0.0f,
          "2:1,1 7:5,6", true },
        { "keys read like atoi", R"({"map": {"12abc": "1, 2", "abc": "3, 4"}})", { 0, 0 }, 0.0f,
          "0:3,4 12:1,2", true },
        { "bad position text", R"({"map": {"4": "1;2"}})", { 0, 0 }, 0.0f, "", false },
        { "map that is no object", R"({"map": [1, 2]})", { 0, 0 }, 0.0f, "", false },
        { "zoom beyond a float reads as missing", R"({"zoom": 1e300})", { 0, 0 }, 0.0f, "", false },
        { "zoom as text", R"({"zoom": "0.5"})", { 0, 0 }, 0.5f, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reset for each record, as a load that stores positions sets it.
        engine.projectModified = false;
        CLayout layout(1);
        EXPECT_TRUE(layout.load(parse(c.record)));
        EXPECT_EQ(layout.getOffset(), c.offset);
        EXPECT_FLOAT_EQ(layout.getZoom(), c.zoom);
        EXPECT_EQ(engine.projectModified.load(), c.modified);

        juce::StringArray entries;
        // The IDs come sorted, so the record with "7" before "2" is listed as "2:1,1 7:5,6".
        for (int id : layout.getFixtureIDs())
            entries.add(juce::String(id) + ":" + juce::String(layout.getPosition(id).x) + ","
                        + juce::String(layout.getPosition(id).y));
        EXPECT_EQ(entries.joinIntoString(" "), juce::String(c.entries));
    }
}

TEST_F(CLayoutTest, ASaveWalksTheLayoutWhileTheViewEditsIt)
{
    // The layout view places, drags and removes fixtures on the message thread while a save on the
    // project worker walks the same layout: every record the save writes is whole.
    const CLayout::Ptr layout(new CLayout(1));
    constexpr int kFixtures = 300;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, torn { 0 };
    std::thread saver([&] {
        while (!stop.load())
        {
            const auto record = layout->save();
            auto* entries = record["map"].getDynamicObject();
            // A record without a map object gives -1 and counts as torn; 0 to 300 entries are all
            // possible while the other thread adds and removes.
            const int n = entries != nullptr ? entries->getProperties().size() : -1;
            if (n < 0 || n > kFixtures)
                ++torn;
            ++saves;
        }
    });
    // At least 40 rounds, and on until the saver has walked the layout a few times: on a busy
    // machine its thread may not start before the rounds are over.
    for (int round = 1; round <= 40 || saves.load() < 3; ++round)
    {
        // IDs and rounds start at 1, so no position is (0, 0), which would get no entry for a new
        // fixture.
        for (int id = 1; id <= kFixtures; ++id)
            layout->setPosition(id, { id, round });
        // Every round ends with an empty layout, which the size check at the end relies on.
        for (int id = 1; id <= kFixtures; ++id)
            layout->removeFixture(id);
    }
    // Must come before the join, as the saver loops until it sees it.
    stop = true;
    saver.join();
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(layout->size(), 0);
}
