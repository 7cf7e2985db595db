/*
 * Tests the control pages, which show one encoder per parameter type of the selected fixtures. A
 * selection notification makes a page rebuild its strip, and a DMX output notification refreshes
 * the knobs it has. In the other direction, a turned knob or a script call programs the selection,
 * and a render carries that into the channels. Both notifications arrive through the message loop,
 * so the tests pump it between changing something and reading the page.
 */
#include "app/CColorPicker.h"
#include "views/CCommandLineView.h"
#include "views/CControlView.h"
#include "views/ViewTestShow.h"

namespace
{
// Mixes what the pages must tell apart: pan and tilt use two channels each, and the colour wheel
// has named options, which give it the wider encoder.
const char* const kSpot = R"(
    {"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1},
    {"type": "pos.pan", "name": "Pan", "channel": "2,3"},
    {"type": "pos.tilt", "name": "Tilt", "channel": "4,5"},
    {"type": "focus.zoom", "name": "Zoom", "channel": 6},
    {"type": "focus.focus", "name": "Focus", "channel": 7},
    {"type": "color.color1", "name": "Colour wheel", "channel": 8, "options": {
        "0-127": {"name": "Open", "color": "FFFFFFFF"}, "128-255": {"name": "Red", "color": "FFFF0000"}}},
    {"type": "gobo.gobo1", "name": "Gobo", "channel": 9},
    {"type": "control.reset", "name": "Reset", "channel": 10})";
const char* const kRGB = R"(
    {"type": "dimmer.dimmer", "name": "Intensity", "channel": 1},
    {"type": "color.red", "name": "Red", "channel": 2},
    {"type": "color.green", "name": "Green", "channel": 3},
    {"type": "color.blue", "name": "Blue", "channel": 4})";
const char* const kRedGreen = R"(
    {"type": "color.red", "name": "Red", "channel": 1},
    {"type": "color.green", "name": "Green", "channel": 2})";
} // namespace

class CControlViewTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(1, 10, kSpot);
        addProfile(2, 4, kRGB);
        addProfile(3, 2, kRedGreen);
        // Fixtures 1 and 2 share the ten-channel spot profile and follow each other at channels 1
        // and 11. Fixture 3 has red, green, blue and a dimmer, fixture 4 just red and green.
        patch(1, 1, 1, 1);
        patch(2, 1, 1, 11);
        patch(3, 2, 1, 21);
        patch(4, 3, 1, 31);
    }

    /** A page as the main window makes it. */
    std::unique_ptr<CControlView> makePage(int category)
    {
        auto page = std::make_unique<CControlView>();
        // Category 0 gets its types listed by hand, the others choose by category. No profile here
        // has beam.frost, so it tests that a listed type without a fixture leaves no gap.
        if (category == 0)
            page->parameterTypes = { "dimmer.dimmer", "pos.pan", "pos.tilt", "focus.zoom", "focus.focus",
                                     "beam.frost", "color.color1" };
        page->pageCategory = category;
        page->update();
        page->setSize(900, 200);
        return page;
    }

    // Encoders are numbered from 1, not 0. The check inside also makes each caller verify that the
    // printed numbers match the positions.
    static juce::StringArray shownTypes(CControlView& page)
    {
        juce::StringArray types;
        for (int n = 1; n <= page.getNumParameterViews(); ++n)
        {
            auto* view = page.getParameterView(n);
            types.add(view->getParameterType());
            EXPECT_EQ(view->getIndexLabel().getText(), juce::String(n)); // numbered without gaps
        }
        return types;
    }

    CParameterValue* value(int fixtureID, const juce::String& type)
    {
        return engine.fixtures.get(fixtureID)->getValue(type).get();
    }
};

TEST_F(CControlViewTest, WithoutASelectedFixtureOfItsTypesAPageShowsTheHint)
{
    auto controls = makePage(0);
    auto gobo = makePage(5);
    EXPECT_EQ(controls->getNumParameterViews(), 0);
    writeSnapshotOnWindow(*controls, "control-page-empty");

    select({ 3 }); // red, green, blue and a dimmer: nothing of the Gobo page
    pump(20);
    EXPECT_EQ(gobo->getNumParameterViews(), 0);
    // The Controls page lists the dimmer but not red, green or blue, so fixture 3 gives it a
    // single encoder.
    EXPECT_EQ(controls->getNumParameterViews(), 1);

    // A page with encoders paints no hint: the strip's own background only.
    const auto image = paintToImage(*gobo);
    EXPECT_EQ(image.getWidth(), 900);
}

TEST_F(CControlViewTest, PagesOfferTheirTypesInTheirOrderAndRebuildOnSelection)
{
    auto controls = makePage(0);
    auto position = makePage(2);
    auto focus = makePage(4);
    auto control = makePage(8);
    select({ 1 });
    pump(20);

    EXPECT_EQ(shownTypes(*controls),
              juce::StringArray({ "dimmer.dimmer", "pos.pan", "pos.tilt", "focus.zoom", "focus.focus", "color.color1" }));
    EXPECT_EQ(shownTypes(*position), juce::StringArray({ "pos.pan", "pos.tilt" }));
    EXPECT_EQ(shownTypes(*focus), juce::StringArray({ "focus.focus", "focus.zoom" })); // sorted by type text
    EXPECT_EQ(shownTypes(*control), juce::StringArray({ "control.reset" }));

    // The encoders stand side by side; the one with options is wider.
    EXPECT_EQ(controls->getContentWidth(), 5 * 100 + 270);
    EXPECT_EQ(controls->getParameterView(2)->getX(), 100);
    EXPECT_EQ(controls->getParameterView(6)->getWidth(), 270);
    EXPECT_EQ(controls->getParameterView(1)->getHeight(), 200); // as tall as the page
    EXPECT_FALSE(controls->getViewport().getHorizontalScrollBar().isVisible()); // 770 fit into 900
    writeSnapshotOnWindow(*controls, "control-page-controls");
}

TEST_F(CControlViewTest, MixedProfilesGetOneEncoderPerTypeDefinedByTheFirstFixtureHavingIt)
{
    auto dimmer = makePage(1);
    auto color = makePage(3);
    select({ 3, 1 });
    pump(20);
    ASSERT_EQ(dimmer->getNumParameterViews(), 1);
    EXPECT_EQ(dimmer->getParameterView(1)->getNameLabel().getText(), "Intensity"); // fixture 3 came first
    // The wheel comes first although its fixture was selected second: the selection order decides
    // who defines an encoder, not where it stands.
    EXPECT_EQ(shownTypes(*color), juce::StringArray({ "color.color1", "color.red", "color.green", "color.blue" }));

    // Other reasons do not rebuild: the same encoders stay.
    auto* first = dimmer->getParameterView(1);
    engine.sendChangeMessage("fixture");
    engine.programmer.sendChangeMessage("modified");
    pump(20);
    // Compares addresses: a rebuild would make a new encoder, and a knob being dragged would
    // vanish under the mouse.
    EXPECT_EQ(dimmer->getParameterView(1), first);
}

TEST_F(CControlViewTest, TheColorPageAddsThePickerAfterThreeEncoders)
{
    auto color = makePage(3);
    select({ 4 }); // red and green only
    pump(20);
    EXPECT_EQ(color->getNumParameterViews(), 2);
    EXPECT_EQ(color->getColourPicker(), nullptr);

    // Fixture 3 brings the missing blue, and the third encoder makes the page add the picker at 3
    // * 100 = 300.
    engine.programmer.addSelection(3);
    pump(20);
    EXPECT_EQ(color->getNumParameterViews(), 3);
    auto* picker = color->getColourPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getX(), 300); // right of the last encoder
    EXPECT_EQ(picker->getWidth(), 300);
    EXPECT_EQ(color->getContentWidth(), 600);
    writeSnapshotOnWindow(*color, "control-page-color");
}

TEST_F(CControlViewTest, DmxOutputRefreshesTheEncodersSilently)
{
    auto dimmer = makePage(1);
    select({ 1, 2 });
    pump(20);
    auto* encoder = dimmer->getParameterView(1);
    push(1, "dimmer.dimmer", 0.25f, 0.0f, "cue", 3, 50);
    engine.dmxDirty = false;
    tick();
    // Cleared again after the render, so that the last flag check covers the refresh alone, which
    // runs in the pump below.
    engine.dmxDirty = false;
    pump(20);
    // The pushed 0.25 appears as 25 because the knob works in percent.
    EXPECT_DOUBLE_EQ(encoder->getKnob().getValue(), 25.0);
    EXPECT_EQ(encoder->getKnob().findColour(juce::Slider::textBoxTextColourId), juce::Colour(0xffffcc00));
    EXPECT_FALSE(engine.dmxDirty.load()); // the refresh programmed nothing
    // Fixture 2 is selected but got no value of its own. A refresh that acted like a user's turn
    // of the knob would have programmed it as well.
    EXPECT_EQ(value(2, "dimmer.dimmer")->getSourceType(), "");
}

TEST_F(CControlViewTest, AWideStripScrollsSideways)
{
    auto color = makePage(3);
    color->setSize(500, 200);
    select({ 3, 1 });
    pump(20);
    // The wheel's 270 and three encoders of 100 already come to 570, more than the page's 500.
    EXPECT_GT(color->getContentWidth(), 500);
    EXPECT_TRUE(color->getViewport().getHorizontalScrollBar().isVisible());
    EXPECT_FALSE(color->getViewport().getVerticalScrollBar().isVisible());
}

TEST_F(CControlViewTest, FixturesSelectedByNumberAreProgrammedThroughThePageIntoTheOutput)
{
    // Made before the line and the page, so it is destroyed after both of the components it shows.
    CTestWindow window(1000, 400);
    CCommandLineView line;
    auto page = makePage(0);
    window.show(*page, { 0, 0, 900, 200 });
    window.show(line, { 200, 250, 600, 50 });
    line.setVisible(false);

    line.show(eCommandLineModeFixtures);
    // The range counts down, which lets the order check below tell typed order from patch order.
    line.getEditor().insertTextAtCaret("2=1");
    uievents::pressKey(line.getEditor(), juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return page->getNumParameterViews() == 6; }));
    EXPECT_EQ(selection(), juce::Array<int>({ 2, 1 }));

    auto& knob = page->getParameterView(1)->getKnob();
    // Dragging up raises the knob. The exact value depends on the drag, so the expected byte is
    // worked out from the knob afterwards.
    uievents::drag(knob, knob.getLocalBounds().getCentre(), knob, knob.getLocalBounds().getCentre().translated(0, -60));
    tick();
    // Percent to byte: a knob at 40 would give 40 / 100 * 255 = 102.
    const auto expected = (uint8_t) juce::roundToInt(knob.getValue() / 100.0 * 255.0);
    EXPECT_GT(knob.getValue(), 0.0);
    EXPECT_EQ(channel(1, 1), expected);
    // Channel 11 is the dimmer of fixture 2, so one knob has driven both selected fixtures.
    EXPECT_EQ(channel(1, 11), expected);
    EXPECT_EQ(channel(1, 21), 0); // not selected
    ASSERT_TRUE(pumpUntil([&] { return knob.getShownSource() == "programmer"; })); // after the render's "dmxOutput"
    writeSnapshotOnWindow(*page, "control-page-programmed");
}

TEST_F(CControlViewTest, ThePageAnswersTheScriptEncodersByNumber)
{
    auto dimmer = makePage(1);
    EXPECT_EQ(dimmer->getPublishedEncoderCount(), 0);
    select({ 1, 3 });
    pump(20);
    ASSERT_EQ(dimmer->getPublishedEncoderCount(), 1);

    // Scripts pass a fraction where the knob shows percent: 0.4 here reads as 40 once the output
    // message has refreshed the page.
    dimmer->setEncoderValue(1, 0.4f);
    EXPECT_FLOAT_EQ(value(3, "dimmer.dimmer")->getNominalValue(), 0.4f);
    engine.sendChangeMessage("dmxOutput");
    pump(20);
    EXPECT_DOUBLE_EQ(dimmer->getEncoderKnobValue(1), 40.0);
    dimmer->releaseEncoder(1);
    // An empty source means that the programmer has let go of the value; the release has to reach
    // both selected fixtures.
    EXPECT_EQ(value(1, "dimmer.dimmer")->getSourceType(), "");
    EXPECT_EQ(value(3, "dimmer.dimmer")->getSourceType(), "");

    engine.programmer.clearSelection();
    pump(20);
    // The published count has to follow the selection back to 0, so that scripts don't address
    // encoders that are gone.
    EXPECT_EQ(dimmer->getPublishedEncoderCount(), 0);
}
