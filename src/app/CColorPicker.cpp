/*
 * Draws a colour field and turns mouse positions in it into hue and saturation. Presses and drags
 * both go through pick, which stores the marker, asks for a repaint and passes the colour to the
 * engine's programmer. Painting and picking use the same rectangle and formulas, so a change to
 * one mapping must be made in the other.
 */
#include "app/CColorPicker.h"

#include "core/CEngine.h"

juce::Rectangle<int> CColorPicker::getField() const
{
    return { kFrame, kFrame, juce::jmax(0, getWidth() - 2 * kFrame), juce::jmax(0, getHeight() - 2 * kFrame) };
}

void CColorPicker::paint(juce::Graphics& g)
{
    const auto field = getField();
    if (fieldImage.isNull() && !field.isEmpty())
    {
        fieldImage = juce::Image(juce::Image::ARGB, field.getWidth(), field.getHeight(), false);
        const float fw = (float) field.getWidth(), fh = (float) field.getHeight();
        juce::Image::BitmapData pixels(fieldImage, juce::Image::BitmapData::writeOnly);
        for (int i = 0; i < field.getHeight(); ++i)
            for (int j = 0; j < field.getWidth(); ++j)
                pixels.setPixelColour(j, i, juce::Colour::fromHSV((float) j / fw, 1.0f - (float) i / fh, 1.0f, 1.0f));
    }

    g.setOpacity(1.0f);
    if (fieldImage.isValid())
        g.drawImage(fieldImage, field.toFloat());

    // A stored marker has an x of at least kFrame, so 0 can stand for none.
    if (marker.x != 0)
    {
        g.setColour(juce::Colours::black);
        g.fillRect(marker.x - 4, marker.y, 9, 1);
        g.fillRect(marker.x, marker.y - 4, 1, 9);
    }
}

void CColorPicker::mouseDown(const juce::MouseEvent& e)
{
    pick(e.position.roundToInt());
}

void CColorPicker::mouseDrag(const juce::MouseEvent& e)
{
    pick(e.position.roundToInt());
}

void CColorPicker::pick(juce::Point<int> p)
{
    const auto field = getField();
    if (!field.contains(p))
        return;
    marker = p;
    repaint();
    // In a 220 by 120 picker the field is 200 by 100, so a press at (110, 35) gives hue 0.5 and
    // saturation 0.75. The contains test above also rules out an empty field, and so a division by
    // zero.
    const float hue = (float) (p.x - field.getX()) / (float) field.getWidth();
    const float saturation = 1.0f - (float) (p.y - field.getY()) / (float) field.getHeight();
    CEngine::sharedInstance()->programmer.setColor(hue, saturation);
}
