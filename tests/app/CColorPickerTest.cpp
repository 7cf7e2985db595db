/*
 * Clicks and drags on a colour picker shown at a fixed size, then checks the values written to the
 * selected fixtures, the marker position and the painted pixels. Setup patches one fixture of each
 * of two profiles and selects both before the picker appears, so a single press has to serve a hue
 * and saturation fixture and an RGB one. The expected numbers come from a field inset by 10
 * pixels, 280 wide and 130 high.
 */
#include "app/CColorPicker.h"
#include "views/ViewTestShow.h"

namespace
{
const char* const kHueSaturation = R"({"type": "color.hue", "name": "Hue", "channel": 1},
                                       {"type": "color.saturation", "name": "Saturation", "channel": 2})";
const char* const kRGB = R"({"type": "color.red", "name": "Red", "channel": 1},
                            {"type": "color.green", "name": "Green", "channel": 2},
                            {"type": "color.blue", "name": "Blue", "channel": 3},
                            {"type": "dimmer.dimmer", "name": "Dimmer", "channel": 4})";
} // namespace

class CColorPickerTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        addProfile(1, 2, kHueSaturation);
        addProfile(2, 4, kRGB);
        patch(1, 1, 1, 1);
        // Fixture 2 starts at 11, which is why its red, green and blue are later read from
        // channels 11, 12 and 13.
        patch(2, 2, 1, 11);
        select({ 1, 2 });
        window.show(picker, { 0, 0, 300, 150 });
    }

    float nominal(int fixtureID, const juce::String& type)
    {
        auto value = engine.fixtures.get(fixtureID)->getValue(type);
        return value->getNominalValue();
    }
    juce::String source(int fixtureID, const juce::String& type)
    {
        return engine.fixtures.get(fixtureID)->getValue(type)->getSourceType();
    }

    void press(int x, int y)
    {
        uievents::mouseDown(picker, { x, y });
        uievents::mouseUp(picker, { x, y });
    }

    // Declared before the picker, so the picker is destroyed first, while the window that shows it
    // still exists.
    CTestWindow window { 400, 300 };
    CColorPicker picker;
};

TEST_F(CColorPickerTest, APressSendsHueAndSaturationOfThePointToEverySelectedFixture)
{
    press(10, 10);
    EXPECT_FLOAT_EQ(nominal(1, "color.hue"), 0.0f);
    EXPECT_FLOAT_EQ(nominal(1, "color.saturation"), 1.0f);
    EXPECT_EQ(source(1, "color.hue"), "programmer");

    press(150, 75);
    EXPECT_FLOAT_EQ(nominal(1, "color.hue"), 0.5f);             // 140 / 280
    EXPECT_FLOAT_EQ(nominal(1, "color.saturation"), 0.5f);      // 1 - 65 / 130
    EXPECT_EQ(picker.getMarker(), juce::Point<int>(150, 75));

    // The RGB fixture gets the same colour through its own channels, and it reaches the output.
    engine.programmer.setValue(1.0f, "dimmer.dimmer");
    tick();
    // Hue 0.5 at saturation 0.5 and full brightness is a pale cyan: about half red, with green and
    // blue at full.
    const auto expected = juce::Colour(0.5f, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(channel(1, 11), expected.getRed());
    EXPECT_EQ(channel(1, 12), expected.getGreen());
    EXPECT_EQ(channel(1, 13), expected.getBlue());
}

TEST_F(CColorPickerTest, PressesOutsideTheFieldSendNothingAndKeepTheMarker)
{
    // Sets a known start of hue 90 / 280, about 0.32, which none of the later points would give
    // even if clamped to the field.
    press(100, 100);
    const float hue = nominal(1, "color.hue");
    // The right and bottom edges are exclusive: x runs from 10 to 289 and y from 10 to 139, so 290
    // and 140 already miss.
    for (auto p : { juce::Point<int>(9, 50), juce::Point<int>(50, 9), juce::Point<int>(290, 50),
                    juce::Point<int>(50, 140), juce::Point<int>(299, 149) })
    {
        SCOPED_TRACE(p.toString());
        press(p.x, p.y);
        EXPECT_EQ(picker.getMarker(), juce::Point<int>(100, 100));
        EXPECT_FLOAT_EQ(nominal(1, "color.hue"), hue);
    }
}

TEST_F(CColorPickerTest, ADragSendsOnlyWhileThePointerIsInsideTheField)
{
    uievents::mouseDown(picker, { 20, 20 });
    uievents::mouseDrag(picker, { 150, 20 });
    EXPECT_FLOAT_EQ(nominal(1, "color.hue"), 0.5f);
    uievents::mouseDrag(picker, { 295, 20 }); // past the right edge: not clamped, nothing sent
    EXPECT_FLOAT_EQ(nominal(1, "color.hue"), 0.5f);
    EXPECT_EQ(picker.getMarker(), juce::Point<int>(150, 20));
    // The same drag resumes without a new press: (220 - 10) / 280 = 0.75.
    uievents::mouseDrag(picker, { 220, 20 }); // back inside
    uievents::mouseUp(picker, { 220, 20 });
    EXPECT_FLOAT_EQ(nominal(1, "color.hue"), 0.75f);
}

TEST_F(CColorPickerTest, TheFieldShowsHueAcrossAndSaturationDownAndACrossWhereItWasPressed)
{
    auto image = paintToImage(picker);
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);      // empty frame
    const auto topLeft = image.getPixelAt(10, 10);         // hue 0, saturation 1: red
    EXPECT_GT(topLeft.getRed(), 240);
    EXPECT_LT(topLeft.getGreen(), 20);
    const auto bottom = image.getPixelAt(150, 139);        // saturation near 0: nearly white
    EXPECT_GT(bottom.getGreen(), 240);
    EXPECT_GT(bottom.getBlue(), 240);
    EXPECT_NE(image.getPixelAt(100, 60), juce::Colours::black); // no cross before the first press

    press(100, 60);
    image = paintToImage(picker);
    // The arms reach 4 pixels from the pressed point, so x 96 and 104 are black and 105 is not.
    for (auto p : { juce::Point<int>(96, 60), juce::Point<int>(104, 60), juce::Point<int>(100, 56), juce::Point<int>(100, 64) })
        EXPECT_EQ(image.getPixelAt(p.x, p.y), juce::Colours::black) << p.toString();
    EXPECT_NE(image.getPixelAt(105, 60), juce::Colours::black);
    writeSnapshot(picker, "colour-picker-pressed");
}
