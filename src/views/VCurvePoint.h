#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The curvature handle of one curve segment: a small rotary control, dragged vertically, that sits
    on the curve in the middle of its segment. Its value is the segment's bend ratio (0.01 to 60,
    1 at the middle of the travel: straight). While it is dragged it paints nothing and the editor
    paints its live position. Message thread only. */
class VCurvePoint : public juce::Slider
{
public:
    /** The curve editor's side of a handle: the slider's own listener operations. */
    class VCurvePointListener : public juce::Slider::Listener
    {
    };

    static constexpr int kSize = 7;
    static constexpr double kMinRatio = 0.01;
    static constexpr double kMaxRatio = 60.0;
    static constexpr double kRatioStep = 0.01;

    explicit VCurvePoint(VCurvePointListener* listener);
    ~VCurvePoint() override;

    /** Sets the centre (editor pixels) and the bounds (cx - 3, cy - 3, 7, 7). */
    void setCentre(juce::Point<int> newCentre);
    juce::Point<int> getCentre() const { return centre; }
    /** False while the handle itself or any drag point is being dragged. */
    bool isIdle() const { return idle; }
    void setIdle(bool isIdle);

    void paint(juce::Graphics& g) override;
    void startedDragging() override;
    void stoppedDragging() override;

private:
    juce::Point<int> centre;
    bool idle = true;
    VCurvePointListener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VCurvePoint)
};
