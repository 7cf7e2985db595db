/*
 * Paints the standard widgets as flat shapes on a dark ground, with JUCE calling the overrides
 * whenever a widget needs painting or measuring. The constructor fills the look's colour table,
 * which stock painting and some methods here look up through findColour; the other methods use the
 * shared constants directly. Text buttons take frame and caption colour from one helper, so the
 * two stay equal in every state. Captions of text buttons, toggles and property panels go through
 * drawText, which carries its own font and colour. No state is kept between calls apart from the
 * colour table.
 */
#include "app/CLookAndFeel.h"

#include <cmath>

namespace
{
/** The framework's darker(0.4): every channel times 1/1.4, truncated, alpha kept. */
juce::Colour pressed(juce::Colour c)
{
    // For example kAccent 0xff456a8d has channels 69, 106 and 141, which become 49, 75 and 100,
    // giving 0xff314b64.
    return c.darker(0.4f);
}
}

CLookAndFeel::CLookAndFeel()
{
    // The dark base scheme first, then exactly these overrides.
    setColour(juce::TabbedComponent::backgroundColourId, juce::Colour(kPanelBackground));
    // These entries are defaults for the whole program: a component that sets the same colour id
    // on itself still wins in its own findColour.
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(kWindowBackground));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xfff7f7f7));
    setColour(juce::PopupMenu::textColourId, juce::Colours::black);
    setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(kText));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xff1b242b));
    setColour(juce::Slider::textBoxHighlightColourId, juce::Colours::white);
    setColour(juce::PropertyComponent::labelTextColourId, juce::Colour(kText));
    setColour(juce::ListBox::backgroundColourId, juce::Colour(kPanelBackground));
    setColour(juce::ListBox::textColourId, juce::Colour(kText));
    setColour(juce::TableHeaderComponent::backgroundColourId, juce::Colour(kDisabled));
    setColour(juce::TableHeaderComponent::textColourId, juce::Colour(kSecondaryText));
    setColour(juce::AlertWindow::textColourId, juce::Colour(kText));
    // The colour id does not depend on the template argument, so naming LassoComponent<int> covers
    // lassos over other item types too. The alpha 0x4c leaves the fill about 30 percent opaque.
    setColour(juce::LassoComponent<int>::lassoFillColourId, juce::Colour(0x4c3c3d40));
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(kDisabled));
    setColour(juce::TextEditor::textColourId, juce::Colour(kText));
    // Selected text is shown inverted: the highlight takes the normal text colour, so the
    // highlighted text must take a dark one to stay readable.
    setColour(juce::TextEditor::highlightColourId, juce::Colour(kText));
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(kWindowBackground));
    setColour(juce::Label::textColourId, juce::Colour(kText));
    setColour(juce::ToggleButton::textColourId, juce::Colour(kText));
    setColour(juce::ToggleButton::tickColourId, juce::Colour(kAccent));
    setColour(juce::DrawableButton::textColourId, juce::Colour(kText));
    setColour(juce::DrawableButton::textColourOnId, juce::Colour(kText));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(kDisabled));
    setColour(juce::ComboBox::arrowColourId, juce::Colour(kDisabled));
    setColour(juce::ComboBox::textColourId, juce::Colour(kText));
    setColour(juce::TreeView::backgroundColourId, juce::Colour(kWindowBackground));
}

CLookAndFeel::~CLookAndFeel() = default;

// Font and colour are attached to the string itself, so a caller need not set either on g first.
// Text too wide for the area breaks into further lines instead of being squeezed as drawFittedText
// would do.
void CLookAndFeel::drawText(juce::Graphics& g, const juce::String& text, juce::Colour colour, float height,
                            juce::Rectangle<float> area, juce::Justification justification)
{
    juce::AttributedString s;
    s.setJustification(justification);
    s.setWordWrap(juce::AttributedString::byWord);
    s.append(text, juce::Font(height), colour);
    s.draw(g, area);
}

juce::Font CLookAndFeel::getDefaultFont(int size)
{
    // The height is one less than asked for: getLabelFont passes 17 and gets a font 16 high.
    return juce::Font("system-ui", (float) (size - 1), juce::Font::plain);
}

void CLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                 bool isMouseDown)
{
    // Only a translucent thumb is painted and no track, so the bar must not be opaque: JUCE then
    // paints what lies behind it first.
    bar.setOpaque(false);
    // Hover is tested before the press, so 0xcc applies only while the button is held and the
    // pointer is not reported over the bar. The three alphas are about 60, 80 and 30 percent.
    const juce::uint8 alpha = isMouseOver ? 0x99 : (isMouseDown ? 0xcc : 0x4c);
    g.setColour(juce::Colours::white.withAlpha(alpha));
    // The thumb's start and size run along the bar; the other two sides come from the bar's own
    // area.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height);
    // A radius of 2 is half the default width of 4, so a thumb of that width gets fully rounded
    // ends.
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

int CLookAndFeel::getDefaultScrollbarWidth()
{
    return 4;
}

namespace
{
// Disabled overrules everything; otherwise hover picks the base colour and a press darkens
// whichever base was picked. A press gives 0xff314b64 without hover and 0xffb1b2b3 with it.
juce::Colour buttonColour(const juce::Component& c, bool highlighted, bool down)
{
    if (!c.isEnabled())
        return juce::Colour(CLookAndFeel::kDisabled);
    const auto base = juce::Colour(highlighted ? CLookAndFeel::kText : CLookAndFeel::kAccent);
    return down ? pressed(base) : base;
}
}

void CLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    g.setColour(buttonColour(button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    // Only a frame two pixels thick is drawn and the inside is left alone, so the parent shows
    // through. The background colour JUCE passes in is ignored.
    g.drawRect(button.getLocalBounds(), 2);
}

void CLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                  bool shouldDrawButtonAsDown)
{
    drawText(g, button.getButtonText(), buttonColour(button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown),
             16.0f, button.getLocalBounds().toFloat(), juce::Justification::centred);
}

void CLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                    bool shouldDrawButtonAsDown)
{
    const int h = button.getHeight();
    const int w = button.getWidth();
    // The box colour follows hover and press only. It does not go through buttonColour, so a
    // disabled toggle keeps its accent box and fades just its text.
    auto c = juce::Colour(shouldDrawButtonAsHighlighted ? kText : kAccent);
    if (shouldDrawButtonAsDown)
        c = pressed(c);

    g.setColour(c);
    // The box is 20 by 20 at the left edge, centred vertically: at a height of 30 it starts at y
    // 5.
    g.drawRect(0, (h - 20) / 2, 20, 20, 2);

    if (button.getToggleState())
    {
        // A toggle in a radio group shows a 10 pixel dot, inset 5 pixels on each side of the box;
        // a free-standing one shows a tick.
        if (button.getRadioGroupId() > 0)
            g.fillEllipse(5.0f, (float) ((h - 10) / 2), 10.0f, 10.0f);
        else
        {
            juce::Path tick;
            tick.startNewSubPath(1.5f, 3.0f);
            tick.lineTo(3.0f, 6.0f);
            tick.lineTo(6.0f, 0.0f);
            // The tick is laid out on a 6 by 6 grid, scaled and only then moved, so the offsets
            // are in real pixels. Its lowest point (3, 6) becomes (6.67, 13.33) and lands at
            // (9.67, 15.33) from the box's top left corner.
            tick.applyTransform(juce::AffineTransform::scale(20.0f / 9.0f)
                                    .translated(3.0f, (float) ((h - 20) / 2 + 2)));
            g.strokePath(tick, juce::PathStrokeType(2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    // Disabled: the text at half opacity.
    const auto textColour = juce::Colour(kText).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    // The font is three quarters of the height up to a limit of 16: a 20 pixel toggle gets 15. The
    // text starts 5 pixels right of the box and stops 2 pixels before the right edge.
    drawText(g, button.getButtonText(), textColour, juce::jmin(0.75f * (float) h, 16.0f),
             juce::Rectangle<float>(25.0f, 0.0f, (float) (w - 27), (float) h), juce::Justification::centredLeft);
}

void CLookAndFeel::drawDrawableButton(juce::Graphics& g, juce::DrawableButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.fillAll(button.findColour(button.getToggleState() ? juce::DrawableButton::backgroundOnColourId
                                                         : juce::DrawableButton::backgroundColourId));
    g.setFont(juce::Font(20.0f));
    g.setColour(shouldDrawButtonAsDown ? juce::Colours::white : button.findColour(juce::DrawableButton::textColourOnId));
    // The caption takes a strip 20 pixels high that ends one pixel above the bottom edge: in a
    // button 60 high it covers y 39 to 59.
    g.drawFittedText(button.getButtonText(), 2, button.getHeight() - 21, button.getWidth() - 4, 20,
                     juce::Justification::centred, 1);
}

void CLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    g.fillAll(juce::Colour(kPanelBackground));
    juce::ignoreUnused(alert);
    // The caller has already laid the text out, so it is only placed here. No icon or outline is
    // drawn.
    textLayout.draw(g, textArea.toFloat());
}

void CLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    // A fixed light fill to go with the black item text set in the constructor. It does not read
    // PopupMenu::backgroundColourId, so changing that entry leaves this fill as it is.
    g.fillAll(juce::Colours::snow);
}

juce::Font CLookAndFeel::getLabelFont(juce::Label&)
{
    // The label is not consulted, so a font given to it by setFont has no influence on this
    // result.
    return getDefaultFont(17);
}

void CLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    const float h = (float) slider.getHeight();
    // The backdrop is a vertical gradient over the slider's full height and is painted for every
    // style, before any track or bar.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1a2329), 0.0f, 0.0f, juce::Colour(kWindowBackground), 0.0f,
                                           h, false));
    g.fillAll();

    const bool horizontalBar = style == juce::Slider::LinearBar;
    const bool verticalBar = style == juce::Slider::LinearBarVertical;
    if (!horizontalBar && !verticalBar)
    {
        // Styles other than the two bars are drawn by the look's separate track and thumb methods;
        // the rest of this method is for bars only.
        drawLinearSliderBackground(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    g.setGradientFill(juce::ColourGradient(juce::Colour(kBlue), 0.0f, 0.0f, juce::Colour(0xff008dcb), 0.0f, h, false));
    // A horizontal bar fills from the left edge to sliderPos, a vertical one from sliderPos down
    // to height + 1. With height 28 and sliderPos 9 the vertical fill is 20 high and ends at 29.
    if (horizontalBar)
        g.fillRect(juce::Rectangle<float>((float) x, (float) y, sliderPos - (float) x, (float) height));
    else
        g.fillRect(juce::Rectangle<float>((float) x, sliderPos, (float) width, (float) height + 1.0f - sliderPos));

    auto line = slider.findColour(juce::Slider::thumbColourId);
    if (!slider.isEnabled())
        line = line.withMultipliedSaturation(0.5f);
    line = line.darker(0.2f);
    // Marks the value with a line at four fifths of the thumb colour's alpha, so 255 becomes 204.
    // The cast selects the overload of withAlpha that takes 0 to 255 rather than the one that
    // takes a fraction.
    line = line.withAlpha((juce::uint8) juce::jmin(255, juce::roundToInt(line.getAlpha() * 0.8f)));
    g.setColour(line);
    if (horizontalBar)
        g.fillRect(juce::Rectangle<float>(sliderPos, (float) y, 1.0f, (float) height));
    else
        g.fillRect(juce::Rectangle<float>((float) x, sliderPos, (float) width, 1.0f));
}

// Left empty so that no frame is painted around resizable windows.
void CLookAndFeel::drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}

int CLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    // Of the 15 extra pixels, 10 are used up by the slanted end that drawTabButton gives each tab.
    return juce::LookAndFeel_V2::getTabButtonBestWidth(button, tabDepth) + 15;
}

void CLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getActiveArea().toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto orientation = button.getTabbedButtonBar().getOrientation();

    juce::Path shape;
    // The tab is a rectangle with a 10 pixel triangle on its right, so the end slants: tabs at the
    // top are widest at the bottom edge, those of the other orientations at the top edge. A top
    // tab 100 wide has its body up to 90 and its lower corner at 100.
    shape.addRectangle(x, y, w - 10.0f, h);
    if (orientation == juce::TabbedButtonBar::TabsAtTop)
        shape.addTriangle(x + w - 10.0f, y, x + w - 10.0f, y + h, x + w, y + h);
    else
        shape.addTriangle(x + w, y, x + w - 10.0f, y, x + w - 10.0f, y + h);

    const auto tabColour = button.getTabBackgroundColour();
    g.setColour(button.isFrontTab() ? tabColour : juce::Colour(kAccent));
    g.fillPath(shape);

    // About 0.3 when disabled, 1 under the mouse and 0.8 at rest. It is applied to the red and the
    // automatic text colours; a colour found in the bar or in this look is used as it stands.
    const float alpha = !button.isEnabled() ? (float) 0x4c / 255.0f
                                            : ((isMouseOver || isMouseDown) ? 1.0f : (float) 0xcc / 255.0f);
    juce::Colour text;
    const auto colourID = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId
                                              : juce::TabbedButtonBar::tabTextColourId;
    // The component name serves as a flag here, set by CMainComponent::updateControlTabsColor. The
    // caption is the button's text, so renaming the component does not change what is written on
    // the tab.
    if (button.getName() == "red")
        text = juce::Colour(0xffff3b30).withAlpha(alpha);
    else if (button.getTabbedButtonBar().isColourSpecified(colourID))
        text = button.getTabbedButtonBar().findColour(colourID);
    else if (isColourSpecified(colourID))
        text = findColour(colourID);
    else
    {
        const float r = tabColour.getFloatRed(), gr = tabColour.getFloatGreen(), b = tabColour.getFloatBlue();
        // The weights add up to 1, so a grey yields its own level. kPanelBackground comes out near
        // 0.24, below 0.5, and gets white text.
        const float brightness = std::sqrt(0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
        text = (brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha(alpha);
    }

    const auto textArea = button.getTextArea().toFloat();
    float length = textArea.getWidth();
    float depth = textArea.getHeight() + 2.0f;
    // Length runs along the writing and depth across it, so they trade places on a vertical bar
    // where the text is turned.
    if (button.getTabbedButtonBar().isVertical())
        std::swap(length, depth);

    juce::TextLayout layout;
    juce::LookAndFeel_V3::createTabTextLayout(button, length, depth, text, layout);

    juce::AffineTransform t;
    // The layout is drawn from the origin, so the transform turns it and then moves it to the text
    // area. Left tabs read upwards from the bottom left corner, right tabs downwards from the top
    // right.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            t = t.rotated(juce::MathConstants<float>::pi * -0.5f).translated(textArea.getX(), textArea.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated(juce::MathConstants<float>::pi * 0.5f).translated(textArea.getRight(), textArea.getY());
            break;
        default:
            t = t.translated(textArea.getX(), textArea.getY());
            break;
    }
    // The transform stays on g, so anything painted after this point would be turned and moved as
    // well.
    g.addTransform(t);
    layout.draw(g, juce::Rectangle<float>(length, textArea.getHeight()));
}

void CLookAndFeel::drawPropertyPanelSectionHeader(juce::Graphics& g, const juce::String& name, bool isOpen, int width,
                                                  int height)
{
    g.fillAll(juce::Colour(kAccent));
    g.setColour(juce::Colour(0xff282d36));
    g.fillRect(0, height - 1, width, 1);

    // The box is three quarters of the height with equal margins: a height of 24 gives a side of
    // 18 and an indent of 3, and the text then starts at x 26.
    const float side = 0.75f * (float) height;
    const float indent = ((float) height - side) / 2.0f;
    juce::LookAndFeel_V3::drawTreeviewPlusMinusBox(g, juce::Rectangle<float>(indent, indent, side, side),
                                                   juce::Colours::white, isOpen, false);

    const int textX = (int) (2.0f * indent + side + 2.0f);
    drawText(g, name, juce::Colour(kText), 0.7f * (float) height,
             juce::Rectangle<float>((float) textX, 0.0f, (float) (width - 4 - textX), (float) height),
             juce::Justification::centredLeft);
}

void CLookAndFeel::drawPropertyComponentBackground(juce::Graphics& g, int width, int height, juce::PropertyComponent&)
{
    g.setColour(juce::Colour(kPanelBackground));
    // The lowest pixel row is left unpainted, so whatever is behind shows as a thin divider
    // between rows.
    g.fillRect(0, 0, width, height - 1);
}

void CLookAndFeel::drawPropertyComponentLabel(juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    // The label gets the space left of the property's editor, from x 3 to 2 pixels before it. Its
    // font stops growing at a row height of 24, which gives 15.6, and it sits at the top of taller
    // rows.
    const auto r = juce::LookAndFeel_V4::getPropertyComponentContentPosition(component);
    drawText(g, component.getName(), juce::Colour(kText), (float) juce::jmin(height, 24) * 0.65f,
             juce::Rectangle<float>(3.0f, (float) (r.getY() + 3), (float) (r.getX() - 5), (float) r.getHeight()),
             juce::Justification::topLeft);
}
