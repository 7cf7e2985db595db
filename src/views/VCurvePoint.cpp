/*
 * Sets up a small vertical-drag slider for a bend ratio and draws it as a plain dot. Dragging
 * switches the idle flag, and `paint` leaves the dot out until the drag ends.
 */
#include "views/VCurvePoint.h"

VCurvePoint::VCurvePoint(VCurvePointListener* l) : listener(l)
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    setRange(kMinRatio, kMaxRatio, kRatioStep);
    // Must follow setRange, since the skew is worked out from the range: 1.0 lands at half travel
    // instead of near the bottom of 0.01 to 60.
    setSkewFactorFromMidPoint(1.0);
    setValue(1.0, juce::dontSendNotification);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    if (listener != nullptr)
        addListener(listener);
}

VCurvePoint::~VCurvePoint()
{
    if (listener != nullptr)
        removeListener(listener);
}

void VCurvePoint::setCentre(juce::Point<int> newCentre)
{
    centre = newCentre;
    setBounds(centre.x - kSize / 2, centre.y - kSize / 2, kSize, kSize);
}

void VCurvePoint::setIdle(bool isIdle)
{
    if (idle == isIdle)
        return;
    idle = isIdle;
    repaint();
}

void VCurvePoint::paint(juce::Graphics& g)
{
    // While dragged, the editor paints the handle where the curve's middle is at the moment.
    if (!idle)
        return;
    const auto w = (float) getWidth();
    g.setColour(juce::Colour(0xff96a5ba));
    g.fillEllipse(0.0f, 0.0f, w, w);
}

void VCurvePoint::startedDragging()
{
    setIdle(false);
}

void VCurvePoint::stoppedDragging()
{
    setIdle(true);
}
