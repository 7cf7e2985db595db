#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's dark look: the colour table of the framework's standard widgets and the program's
    own drawing of buttons, toggles, scroll bars, bar sliders, tabs, alert boxes, popup menus and
    property panels. One instance lives for the program's life as the default look-and-feel.
    Message thread only. */
class CLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Colours the program's own painting shares with this look.
    static constexpr juce::uint32 kWindowBackground = 0xff1c252c;
    static constexpr juce::uint32 kPanelBackground = 0xff3c3d40;
    static constexpr juce::uint32 kAccent = 0xff456a8d;
    static constexpr juce::uint32 kDisabled = 0xff646568;
    static constexpr juce::uint32 kSecondaryText = 0xffa9aaac;
    static constexpr juce::uint32 kText = 0xfff8fafb;
    static constexpr juce::uint32 kAmber = 0xfff8c84c;
    static constexpr juce::uint32 kBlue = 0xff0096d8;

    CLookAndFeel();
    ~CLookAndFeel() override;

    /** One-colour text of one plain font of `height` (the default typeface), word-wrapped to the
        area's width with the given justification. */
    static void drawText(juce::Graphics& g, const juce::String& text, juce::Colour colour, float height,
                         juce::Rectangle<float> area, juce::Justification justification);
    /** A plain font of the system user-interface typeface, `size` - 1 high. */
    static juce::Font getDefaultFont(int size);

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawDrawableButton(juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                            bool shouldDrawButtonAsDown) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawResizableFrame(juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawPropertyPanelSectionHeader(juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                        int height) override;
    void drawPropertyComponentBackground(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLookAndFeel)
};
