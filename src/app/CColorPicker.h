#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A hue and saturation field: a press or drag inside it sends that colour, at full brightness, to
    the programmer, which sets it on every selected fixture through whatever colour parameters the
    fixture has. It marks where it was last pressed; it does not read the fixtures' colour back.
    The field leaves a 10-pixel frame empty around it. Message thread only. */
class CColorPicker : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kFrame = 10;

    CColorPicker() = default;

    void paint(juce::Graphics&) override;
    void resized() override {}
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;

    /** The field rectangle in picker coordinates. */
    juce::Rectangle<int> getField() const;
    /** The last point pressed inside the field; x 0 means none yet. */
    juce::Point<int> getMarker() const { return marker; }

private:
    /** Sends the colour under p when p lies inside the field. */
    void pick(juce::Point<int> p);

    /** Rendered at the first paint and kept (stretched) for the picker's life. */
    juce::Image fieldImage;
    juce::Point<int> marker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CColorPicker)
};
