/*
 * Checks the application's JUCE look by asking it for colours and sizes and by drawing single
 * widgets into off-screen images whose pixels are then read back. The images start out
 * transparent, so a pixel value of 0 means that nothing was painted there. The drawing methods are
 * called directly with made-up state, while the tab and board cases build real components and
 * paint them whole through the UI test helpers. Those two cases also write a snapshot for people
 * to look at.
 */
#include "app/CLookAndFeel.h"
#include "support/ui/UITest.h"

namespace
{
class LookAndFeelTest : public UITest
{
};

struct ColourRow
{
    int id;
    // Alpha, red, green and blue from the highest byte down: 0x4c3c3d40 has alpha 0x4c, 76 of 255,
    // so it is about 30 percent opaque.
    juce::uint32 argb;
};

// The framework colour IDs by number, so a renamed or renumbered JUCE ID cannot hide a change.
const ColourRow kColourTable[] = {
    { 0x1005800, 0xff3c3d40 }, { 0x1005700, 0xff1c252c }, { 0x1000700, 0xfff7f7f7 }, { 0x1000600, 0xff000000 },
    { 0x1000601, 0xff808080 }, { 0x1001400, 0xfff8fafb }, { 0x1001500, 0xff1b242b }, { 0x1001600, 0xffffffff },
    { 0x1008301, 0xfff8fafb }, { 0x1002800, 0xff3c3d40 }, { 0x1002820, 0xfff8fafb }, { 0x1003810, 0xff646568 },
    { 0x1003800, 0xffa9aaac }, { 0x1001810, 0xfff8fafb }, { 0x1000440, 0x4c3c3d40 }, { 0x1000200, 0xff646568 },
    { 0x1000201, 0xfff8fafb }, { 0x1000202, 0xfff8fafb }, { 0x1000203, 0xff1c252c }, { 0x1000281, 0xfff8fafb },
    { 0x1006501, 0xfff8fafb }, { 0x1006502, 0xff456a8d }, { 0x1004010, 0xfff8fafb }, { 0x1004013, 0xfff8fafb },
    { 0x1000c00, 0xff646568 }, { 0x1000e00, 0xff646568 }, { 0x1000a00, 0xfff8fafb }, { 0x1000500, 0xff1c252c },
};

// Gives one pixel as 0xAARRGGBB, ready to compare with hex constants. JUCE returns transparent
// black, 0, for a position outside the image, so a wrong coordinate looks just like an unpainted
// pixel.
juce::uint32 pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
}

TEST_F(LookAndFeelTest, SetsTheColourTable)
{
    for (const auto& row : kColourTable)
    {
        SCOPED_TRACE(juce::String::toHexString(row.id).toStdString());
        // Needed beside the value check: JUCE's findColour falls back to black for an ID that
        // nobody has set, so the 0xff000000 row would pass without it.
        EXPECT_TRUE(lookAndFeel.isColourSpecified(row.id));
        EXPECT_EQ(lookAndFeel.findColour(row.id).getARGB(), row.argb);
    }
    // The base class's dark scheme stays underneath everything else.
    EXPECT_EQ(lookAndFeel.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::windowBackground),
              juce::LookAndFeel_V4::getDarkColourScheme().getUIColour(
                  juce::LookAndFeel_V4::ColourScheme::windowBackground));
}

TEST_F(LookAndFeelTest, TextButtonOutlineFollowsItsState)
{
    juce::TextButton button("Store");
    button.setSize(120, 40);

    // Draws into a fresh image on each call, so one state cannot leave pixels for the next. The
    // red background colour passed in must not show up: the middle pixel stays 0 and only the
    // outline colour is returned.
    const auto outlineOf = [&](bool highlighted, bool down) {
        juce::Image image(juce::Image::ARGB, 120, 40, true);
        juce::Graphics g(image);
        lookAndFeel.drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
        EXPECT_EQ(pixel(image, 60, 20), 0u) << "no fill inside the outline";
        EXPECT_EQ(pixel(image, 1, 20), pixel(image, 0, 20)) << "a 2-pixel outline";
        return pixel(image, 0, 20);
    };

    EXPECT_EQ(outlineOf(false, false), 0xff456a8du);
    EXPECT_EQ(outlineOf(true, false), 0xfff8fafbu);
    // Each channel is divided by 1.4: 0x45 is 69 and gives 49 (0x31), 0x6a is 106 and gives 75
    // (0x4b), 0x8d is 141 and gives 100 (0x64).
    EXPECT_EQ(outlineOf(false, true), juce::Colour(0xff456a8d).darker(0.4f).getARGB());
    EXPECT_EQ(juce::Colour(0xff456a8d).darker(0.4f).getARGB(), 0xff314b64u); // 1/1.4, truncated

    juce::Component parent;
    parent.addChildComponent(button);
    parent.setEnabled(false);
    // Highlighted and down are both passed as true, so the grey also proves that the disabled
    // state wins over them.
    EXPECT_EQ(outlineOf(true, true), 0xff646568u) << "a disabled parent disables the button";
}

TEST_F(LookAndFeelTest, ToggleBoxSitsCentredInItsRow)
{
    juce::ToggleButton toggle("Loop");
    toggle.setSize(200, 30);
    toggle.setToggleState(true, juce::dontSendNotification);
    juce::Image image(juce::Image::ARGB, 200, 30, true);
    juce::Graphics g(image);
    lookAndFeel.drawToggleButton(g, toggle, false, false);

    // The box is 20 pixels high in a row of 30, which leaves (30 - 20) / 2 = 5 above it. It covers
    // y 5 to 24, so 4 and 25 must stay unpainted.
    EXPECT_EQ(pixel(image, 10, 5), 0xff456a8du) << "box top edge at y 5";
    EXPECT_EQ(pixel(image, 10, 24), 0xff456a8du) << "box bottom edge at y 24";
    EXPECT_EQ(pixel(image, 10, 4), 0u);
    EXPECT_EQ(pixel(image, 10, 25), 0u);
}

TEST_F(LookAndFeelTest, BarSliderFillsUpToItsPosition)
{
    juce::Slider slider(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setSize(200, 20);

    // The position is in pixels, not in slider values: with limits of 0 and 200, a position of 100
    // is the middle of the bar. The slider's own value is not set and plays no part in the
    // expectations.
    const auto draw = [&](float position) {
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        lookAndFeel.drawLinearSlider(g, 0, 0, 200, 20, position, 0.0f, 200.0f, juce::Slider::LinearBar, slider);
        return image;
    };

    const auto empty = draw(0.0f);
    // At the minimum the line sits at x 0, so x 100 shows plain background and serves as the
    // reference.
    EXPECT_NE(pixel(empty, 0, 10), pixel(empty, 100, 10)) << "the position line at the left edge";
    const auto background = juce::Colour(pixel(empty, 100, 10));
    EXPECT_LT(background.getBlue(), 0x40) << "no blue bar at the minimum";

    const auto half = draw(100.0f);
    const auto bar = juce::Colour(pixel(half, 50, 1));
    EXPECT_EQ(bar.getRed(), 0);
    EXPECT_GT(bar.getBlue(), 0xc0) << "blue bar left of the position";
    EXPECT_LT(juce::Colour(pixel(half, 150, 10)).getBlue(), 0x40) << "background right of it";
}

TEST_F(LookAndFeelTest, PopupMenusAreLightAndScrollBarsThin)
{
    juce::Image image(juce::Image::ARGB, 50, 50, true);
    juce::Graphics g(image);
    lookAndFeel.drawPopupMenuBackground(g, 50, 50);
    EXPECT_EQ(pixel(image, 25, 25), 0xfffffafau);
    EXPECT_EQ(lookAndFeel.getDefaultScrollbarWidth(), 4);

    juce::Label label;
    EXPECT_FLOAT_EQ(lookAndFeel.getLabelFont(label).getHeight(), 16.0f);
}

TEST_F(LookAndFeelTest, TabTextColourFollowsTheTabColour)
{
    juce::TabbedComponent tabs(juce::TabbedButtonBar::TabsAtTop);
    tabs.setSize(600, 200);
    tabs.setTabBarDepth(35);
    // The true hands the content component over to the TabbedComponent, which deletes it; hence
    // the bare new.
    tabs.addTab("Dark", juce::Colour(0xff1c252c), new juce::Component(), true);
    tabs.addTab("Light", juce::Colour(0xffeeeeee), new juce::Component(), true);
    tabs.addTab("Alarm", juce::Colour(0xff1c252c), new juce::Component(), true);
    // Only the component name changes, the drawn text stays "Alarm". The look takes this name as
    // the signal for red text.
    tabs.getTabbedButtonBar().getTabButton(2)->setName("red");
    // Makes "Light" the front tab, so tabs 0 and 2 are drawn as back tabs.
    tabs.setCurrentTabIndex(1);
    writeSnapshot(tabs, "LookAndFeel-tabs");

    // Text pixels are told apart by their extremes, not by exact colours: fonts differ between machines.
    const auto image = paintToImage(tabs);
    // Searches a tab's inner area for one matching pixel. The area is relative to the button bar,
    // which lies at the top left of the component, so it can be used on the image unchanged.
    // Trimming keeps the tab's edges out of the search.
    const auto anyPixel = [&](int tab, std::function<bool(juce::Colour)> matches) {
        const auto area = tabs.getTabbedButtonBar().getTabButton(tab)->getBoundsInParent().withTrimmedRight(12).reduced(2);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (matches(image.getPixelAt(x, y)))
                    return true;
        return false;
    };
    EXPECT_TRUE(anyPixel(0, [](juce::Colour c) { return c.getBrightness() > 0.75f; }))
        << "a back tab on the dark colour: white text on the accent";
    EXPECT_TRUE(anyPixel(1, [](juce::Colour c) { return c.getBrightness() < 0.35f; }))
        << "the front tab on a light colour: black text";
    // The counterpart of the "red" check: a tab without that name must have no pixel whose red
    // exceeds its green by more than 60.
    EXPECT_FALSE(anyPixel(1, [](juce::Colour c) { return c.getRed() > c.getGreen() + 60; }));
    EXPECT_TRUE(anyPixel(2, [](juce::Colour c) { return c.getRed() > 0xb0 && c.getGreen() < 0x80; }))
        << "a tab named \"red\" draws red text";
}

TEST_F(LookAndFeelTest, StandardWidgetsTogether)
{
    // One board of the framework's widgets in this look, for people to look at.
    juce::Component board;
    // The board is declared before its children and so is destroyed after them; each child takes
    // itself out of it first.
    board.setSize(640, 330);
    juce::TextButton store("Store"), disabled("Disabled");
    disabled.setEnabled(false);
    juce::ToggleButton loop("Loop"), off("Off"), radio("Radio");
    loop.setToggleState(true, juce::dontSendNotification);
    radio.setRadioGroupId(1);
    radio.setToggleState(true, juce::dontSendNotification);
    juce::Slider bar(juce::Slider::LinearBar, juce::Slider::NoTextBox), column(juce::Slider::LinearBarVertical,
                                                                              juce::Slider::NoTextBox);
    for (auto* s : { &bar, &column })
    {
        s->setRange(0.0, 1.0);
        s->setValue(0.6, juce::dontSendNotification);
    }
    juce::Label label("label", "Fade time");
    juce::TextEditor editor;
    editor.setText("3.5");
    juce::ComboBox combo;
    combo.addItem("Universe 1", 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    juce::PropertyPanel properties;
    juce::Array<juce::PropertyComponent*> section;
    juce::Value name("Front wash"), count(4);
    // The panel takes ownership of the property components in addSection, so they are not deleted
    // here.
    section.add(new juce::TextPropertyComponent(name, "Name", 40, false));
    section.add(new juce::SliderPropertyComponent(count, "Count", 0.0, 10.0, 1.0));
    properties.addSection("Group", section);

    store.setBounds(10, 10, 120, 36);
    disabled.setBounds(140, 10, 120, 36);
    loop.setBounds(10, 60, 120, 30);
    off.setBounds(140, 60, 120, 30);
    radio.setBounds(270, 60, 120, 30);
    bar.setBounds(10, 100, 250, 24);
    column.setBounds(600, 10, 24, 120);
    label.setBounds(10, 135, 120, 24);
    editor.setBounds(140, 135, 120, 24);
    combo.setBounds(270, 135, 160, 24);
    properties.setBounds(10, 170, 420, 150);
    for (auto* c : std::initializer_list<juce::Component*> { &store, &disabled, &loop, &off, &radio, &bar, &column,
                                                             &label, &editor, &combo, &properties })
        board.addAndMakeVisible(c);
    writeSnapshot(board, "LookAndFeel-widgets");

    const auto image = paintToImage(board);
    // Row 28 is the middle of the buttons, 10 + 36 / 2. The disabled one is read at its first
    // column, 140, and the enabled one at its second, 11, which is still within the 2-pixel
    // outline.
    EXPECT_EQ(image.getPixelAt(140, 28).getARGB(), 0xff646568u) << "disabled button outline";
    EXPECT_EQ(image.getPixelAt(11, 28).getARGB(), 0xff456a8du) << "button outline";
}
