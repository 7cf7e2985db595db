/*
 * Tests the fixture table against a small patch of two spots in the layer "Truss" and one par
 * without a layer. Changes go into the engine or the table header, pump() lets the messages
 * arrive, and the rows are then read back as fixture IDs. Other tests follow a value from the
 * programmer to the cell text and a clicked row to the DMX output. The repaint limit is measured
 * on a settable clock, so its times are exact.
 */
#include "app/CPanelFactory.h"
#include "app/CPanelView.h"
#include "views/CFixtureView.h"
#include "views/CParameterView.h"
#include "views/ViewTestShow.h"

namespace
{
// A bare sequence of channel objects without surrounding brackets, so the text cannot be parsed as
// JSON by itself. The gobo has named ranges, which lets a cell show a name instead of a number.
const char* const kSpot = R"(
    {"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1},
    {"type": "pos.pan", "name": "Pan", "channel": 2},
    {"type": "pos.tilt", "name": "Tilt", "channel": 3},
    {"type": "gobo.gobo1", "name": "Gobo", "channel": 4, "options": {
        "0-127": {"name": "Open"}, "128-255": {"name": "Dots"}}})";
const char* const kPar = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})";

/** The runs of an attributed string as "text@colour" lines. */
juce::StringArray runs(const juce::AttributedString& text)
{
    juce::StringArray lines;
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute(i);
        lines.add(text.getText().substring(a.range.getStart(), a.range.getEnd()) + "@" + a.colour.toDisplayString(true));
    }
    return lines;
}
} // namespace

class CFixtureViewTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(2, 4, kSpot);
        addProfile(1, 1, kPar);
        // The arguments start with the fixture ID and its profile, and the last is the start
        // address. The spots therefore take channels 1 to 4 and 20 to 23, and the par takes
        // channel 10. The layer is set on the returned fixture.
        patch(1, 2, 1, 1)->layer = "Truss";
        patch(2, 1, 1, 10);
        patch(3, 2, 1, 20)->layer = "Truss";
        engine.fixtures.get(1)->setName("Spot left");
        engine.fixtures.get(2)->setName("Par");
        engine.fixtures.get(3)->setName("Spot right");
        pump(20);
    }

    // Lists the fixtures in displayed order, with 0 for a row that has no fixture, so such a row
    // still counts.
    juce::Array<int> rowIDs(CFixtureView& view)
    {
        juce::Array<int> ids;
        for (int row = 0; row < view.getNumRows(); ++row)
            ids.add(view.getRowFixture(row) != nullptr ? view.getRowFixture(row)->getID() : 0);
        return ids;
    }

    // The titled columns used here have the hash of their title as column ID, so renaming a column
    // in the view changes its ID and breaks these lookups.
    static int columnID(const juce::String& title) { return title.hashCode(); }

    static juce::String idsText(const juce::Array<int>& ids)
    {
        juce::StringArray texts;
        for (int id : ids)
            texts.add(juce::String(id));
        return texts.joinIntoString(" ");
    }
};

TEST_F(CFixtureViewTest, TheFactoryMakesItAndItListsLayersAsOptions)
{
    auto content = CPanelFactory::createForType("Fixture");
    auto* view = dynamic_cast<CFixtureView*>(content.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewType(), "fixture");
    EXPECT_EQ(view->getName(), "Fixture List");
    // "all" comes first and each layer appears once, although two fixtures share "Truss". The par
    // has no layer and adds no entry.
    EXPECT_EQ(view->getOptions(), juce::StringArray({ "all", "Truss" }));
    EXPECT_EQ(rowIDs(*view), juce::Array<int>({ 1, 2, 3 }));

    view->optionIndexChanged(1);
    EXPECT_EQ(rowIDs(*view), juce::Array<int>({ 1, 3 }));

    engine.clearAll();
    pump(20);
    EXPECT_EQ(view->getOptions(), juce::StringArray({ "all" }));
    EXPECT_EQ(view->getNumRows(), 0);
}

TEST_F(CFixtureViewTest, ValuesShowTheirNumberOrNameInTheColourOfTheirSource)
{
    push(1, "dimmer.dimmer", 0.5f);
    push(1, "pos.tilt", 0.25f, 0.0f, "cue", 4, 50);
    // 200 / 255 lands on DMX value 200, which lies in the range 128-255 and so shows as "Dots".
    push(1, "gobo.gobo1", 200.0f / 255.0f);
    tick();
    auto& spot = *engine.fixtures.get(1);
    EXPECT_EQ(runs(CFixtureView::parameterText(spot, 1)), juce::StringArray({ "50.0@FFFF3B30" }));
    // Only tilt was given a value. The untouched pan and the separator share one grey and form a
    // single run, followed by the tilt in the colour for a cue.
    EXPECT_EQ(runs(CFixtureView::parameterText(spot, 2)),
              juce::StringArray({ "0.0 | @FFA9AAAC", "25.0@FFFFCC00" })); // grey runs join
    EXPECT_EQ(runs(CFixtureView::parameterText(spot, 5)), juce::StringArray({ "Dots@FFFF3B30" }));
    EXPECT_TRUE(CFixtureView::parameterText(*engine.fixtures.get(2), 2).getText().isEmpty()); // the par has no position
}

TEST_F(CFixtureViewTest, ClickingARowTogglesTheFixtureInTheSelection)
{
    CTestWindow window(1000, 400);
    CFixtureView view;
    window.show(view, { 0, 0, 1000, 300 });
    auto& table = view.getTable();
    auto rowCentre = [&](int row) {
        return juce::Point<int>(120, table.getHeaderComponent()->getHeight() + row * CFixtureView::kRowHeight + 14);
    };

    uievents::click(table, rowCentre(1));
    EXPECT_EQ(selection(), juce::Array<int>({ 2 }));
    uievents::click(table, rowCentre(2));
    EXPECT_EQ(selection(), juce::Array<int>({ 2, 3 }));
    // What is selected in the table is what an encoder programs, down to the output.
    CParameterView dimmer("dimmer.dimmer", holdObjects(engine.fixtures, engine.programmer.selection), 1);
    dimmer.getKnob().setValue(100.0, juce::sendNotificationSync);
    tick();
    // Channels 10 and 20 are the dimmers of the selected fixtures 2 and 3. Channel 1 belongs to
    // fixture 1, which was not clicked and has to stay dark.
    EXPECT_EQ(channel(1, 10), 255);
    EXPECT_EQ(channel(1, 20), 255);
    EXPECT_EQ(channel(1, 1), 0);
    pump(150);
    writeSnapshot(window, "fixture-table");

    // The selected row has the selection background, the others not (sampled away from text).
    auto image = paintToImage(table);
    const int x = table.getWidth() - 20;
    // The selection colour has alpha 0xcc, so the expected blue is 0xcc / 0xff of its own blue
    // plus the remaining 0x33 / 0xff of the panel background. Integer division matches this only
    // as long as both colours stay as they are.
    EXPECT_EQ(image.getPixelAt(x, rowCentre(1).y).getBlue(), juce::Colour(0xcc0161dc).getBlue() * 0xcc / 0xff
                                                               + juce::Colour(CLookAndFeel::kPanelBackground).getBlue() * 0x33 / 0xff);
    EXPECT_NE(image.getPixelAt(x, rowCentre(0).y), image.getPixelAt(x, rowCentre(1).y));

    uievents::click(table, rowCentre(1));
    EXPECT_EQ(selection(), juce::Array<int>({ 3 }));

    // A selection made elsewhere shows too.
    engine.programmer.addSelection(1);
    pump(20);
    image = paintToImage(table);
    // Fixture 3 is still selected from the clicks and fixture 1 was added through the programmer,
    // so both rows must now have the same background.
    EXPECT_EQ(image.getPixelAt(x, rowCentre(0).y), image.getPixelAt(x, rowCentre(2).y));
}

TEST_F(CFixtureViewTest, SortingByTypeGroupsByProfileIDAndSelectPutsTheSelectedLast)
{
    CFixtureView view;
    auto& header = view.getTable().getHeader();
    header.setSortColumnId(columnID("Type"), true);
    pump(20);
    EXPECT_EQ(rowIDs(view).getFirst(), 2); // profile 1 before profile 2, whatever the models say
    header.setSortColumnId(columnID("Name"), false);
    pump(20);
    EXPECT_EQ(rowIDs(view), juce::Array<int>({ 3, 1, 2 })); // "Spot right", "Spot left", "Par"

    engine.programmer.addSelection(1);
    header.setSortColumnId(columnID("Select"), true);
    pump(20);
    // Fixture 1 has the lowest ID, so it can come last only because selected rows sort after the
    // others.
    EXPECT_EQ(rowIDs(view).getLast(), 1);
}

TEST_F(CFixtureViewTest, TheHeaderLayoutTravelsWithThePanelRecord)
{
    juce::String saved;
    {
        CFixtureView view;
        auto& header = view.getTable().getHeader();
        header.setColumnWidth(columnID("Name"), 222);
        header.setColumnVisible(3, false); // Color
        header.moveColumn(columnID("ID"), 0);
        header.setSortColumnId(columnID("ID"), false);
        juce::DynamicObject::Ptr record = new juce::DynamicObject();
        view.save(record.get());
        saved = record->getProperty("header").toString();
        EXPECT_EQ(saved, header.toString());
    }
    CFixtureView restored;
    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty("header", saved);
    EXPECT_TRUE(restored.load(juce::var(record.get())));
    auto& header = restored.getTable().getHeader();
    EXPECT_EQ(header.getColumnWidth(columnID("Name")), 222);
    EXPECT_FALSE(header.isColumnVisible(3));
    EXPECT_EQ(header.getColumnIdOfIndex(0, false), columnID("ID"));
    EXPECT_EQ(header.getSortColumnId(), columnID("ID"));
    EXPECT_FALSE(header.isSortedForwards());

    // A record without "header" keeps the default columns.
    CFixtureView plain;
    const auto defaults = plain.getTable().getHeader().toString();
    EXPECT_TRUE(plain.load(juce::var(new juce::DynamicObject())));
    EXPECT_EQ(plain.getTable().getHeader().toString(), defaults);
}

TEST_F(CFixtureViewTest, AFixtureWithoutItsProfileKeepsAnEmptyRow)
{
    CFixtureView view;
    view.setSize(1000, 300);
    // Paints one cell into a fully transparent image and counts the pixels that received any
    // alpha. A result of 0 means that nothing was drawn at all.
    auto paintName = [&](int row) {
        juce::Image image(juce::Image::ARGB, 150, 28, true);
        juce::Graphics g(image);
        view.paintCell(g, row, columnID("Name"), 150, 28, false);
        int inked = 0;
        for (int x = 0; x < 150; ++x)
            for (int y = 0; y < 28; ++y)
                inked += image.getPixelAt(x, y).getAlpha() > 0;
        return inked;
    };
    EXPECT_GT(paintName(1), 0);
    // Fixture 2 in row 1 uses profile 1. No messages are pumped after the removal, so the view has
    // to cope with the missing profile at once, and it keeps the row rather than dropping it.
    engine.profiles.remove(1);
    EXPECT_EQ(view.getNumRows(), 3);
    EXPECT_EQ(paintName(1), 0);
}

TEST_F(CFixtureViewTest, NewFixturesAppearAndTheFrameRefreshesItsOptions)
{
    CTestWindow window(800, 400);
    CPanelView frame;
    // release() gives up ownership of the content, so from here on the frame is responsible for
    // it.
    frame.commonInit(CPanelFactory::createForType("fixture").release());
    window.show(frame, { 0, 0, 700, 350 });
    auto* view = dynamic_cast<CFixtureView*>(frame.getContent());
    ASSERT_NE(view, nullptr);
    pump(20);
    EXPECT_EQ(frame.getOptionBox()->getNumItems(), 2);

    auto* front = new CFixture(4, 1, 2, 1, -1);
    // The layer is set before the fixture is added, so it is already there when the engine
    // announces the change and the options are rebuilt.
    front->layer = "Front";
    engine.addFixture(front);
    ASSERT_TRUE(pumpUntil([&] { return frame.getOptionBox()->getNumItems() == 3; }));
    EXPECT_EQ(view->getNumRows(), 4);

    // The options are now "all", "Truss" and "Front": the new layer follows the existing one
    // instead of being sorted by name, which makes it index 2.
    frame.getOptionBox()->setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(rowIDs(*view), juce::Array<int>({ 4 }));
    writeSnapshot(frame, "fixture-panel-front-layer");
}

TEST_F(CFixtureViewTest, RendersRepaintTheTableAtMostEveryHundredMilliseconds)
{
    CFixtureView view;
    clock.set(10000);
    engine.sendChangeMessage("dmxOutput");
    pump(10);
    EXPECT_EQ(view.getLastRepaintMs(), 10000); // idle for long: at once
    EXPECT_TRUE(view.isTimerRunning());

    clock.advance(50);
    // At 10050 only 50 ms have passed since the last repaint, so these five renders must not
    // repaint by themselves. They are covered by the timer that is already running.
    for (int i = 0; i < 5; ++i)
        engine.sendChangeMessage("dmxOutput");
    pump(10);
    EXPECT_EQ(view.getLastRepaintMs(), 10000); // busy: left to the one timer
    clock.advance(10);
    ASSERT_TRUE(pumpUntil([&] { return !view.isTimerRunning(); }));
    // The timer runs in real time, but the repaint is stamped from the test clock, which stands at
    // 10000 + 50 + 10. One repaint at 10060 thus answers all five renders.
    EXPECT_EQ(view.getLastRepaintMs(), 10060);
}

TEST_F(CFixtureViewTest, WithoutASortColumnRowsFollowTheIDsAndTiesInAColumnToo)
{
    // Enough rows that a sort which finds every pair equal shuffles them.
    for (int id = 4; id <= 80; ++id)
        patch(id, 1, 2, id);
    CFixtureView view;
    view.setSize(800, 400);
    pump(20);
    juce::Array<int> byID;
    for (int id = 1; id <= 80; ++id)
        byID.add(id);
    EXPECT_EQ(idsText(rowIDs(view)), idsText(byID));

    // By type: profile 1 (fixture 2 and the new ones), then profile 2 (fixtures 1 and 3), each by ID.
    view.getTable().getHeader().setSortColumnId(columnID("Type"), true);
    pump(20);
    juce::Array<int> byType { 2 };
    for (int id = 4; id <= 80; ++id)
        byType.add(id);
    byType.addArray(juce::Array<int> { 1, 3 });
    EXPECT_EQ(idsText(rowIDs(view)), idsText(byType));

    // Back to no sort column: by ID again.
    view.getTable().getHeader().setSortColumnId(0, true);
    pump(20);
    EXPECT_EQ(idsText(rowIDs(view)), idsText(byID));
}
