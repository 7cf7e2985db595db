#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VCurvePoint;

/** One point of the curve editor: an 11 x 11 white dot centred on the point, which the operator
    drags. The editor registers as its mouse listener (presses and double clicks reach the editor
    too) and does the moving. Message thread only. */
class VDragPoint : public juce::Component
{
public:
    /** The curve editor's side of a point. */
    class VDragPointListener : public juce::MouseListener
    {
    public:
        /** Asks to move the point's centre to (x, y) in editor pixels; the editor clamps. */
        virtual void setDragPointPos(VDragPoint* point, int x, int y) = 0;
        virtual void pointBeingDragged() = 0;
        virtual void pointDragEnded() = 0;
        virtual void removeDragPoint(VDragPoint* point) = 0;
        /** The point's index in the editor, or -1. */
        virtual int getThisPointIndex(VDragPoint* point) = 0;
        virtual int getNumDragPts() = 0;
        virtual void setShowingPopupMenu() = 0;
    };

    static constexpr int kSize = 11;

    /** A point centred on (x, y) in editor pixels; the editor is `listener` and its mouse listener. */
    VDragPoint(int x, int y, VDragPointListener* listener);
    ~VDragPoint() override;

    /** Sets the centre and the bounds (x - 5, y - 5, 11, 11). */
    void setCentre(int newX, int newY);
    int getCentreX() const { return x; }
    int getCentreY() const { return y; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    /** The handle of the segment from this point to the next (for the last point, a hidden
        placeholder). Owned by the editor. */
    VCurvePoint* curvePoint = nullptr;

private:
    int x = 0;
    int y = 0;
    VDragPointListener* listener = nullptr;
    /** The last press or release, in editor coordinates. */
    juce::Point<int> mouseDownPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VDragPoint)
};
