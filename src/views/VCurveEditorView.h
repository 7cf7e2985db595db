#pragma once

#include "views/VCurveModel.h"
#include "views/VCurvePoint.h"
#include "views/VDragPoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Edits a curve over the unit square: drag points ordered by x, and on every segment between two
    neighbours a curvature handle that bends it. A press on free space adds a point, a double click
    on an inner point removes it, dragging a point moves it and dragging a handle up or down bends
    its segment. The curve is read from the listener (the model side) and every change the operator
    makes is handed back to it whole. Message thread only. */
class VCurveEditorView : public juce::Component,
                         public VCurvePoint::VCurvePointListener,
                         public VDragPoint::VDragPointListener
{
public:
    /** The model side of the editor. */
    class VCurveEditorListener
    {
    public:
        virtual ~VCurveEditorListener() = default;
        /** The editor's complete curve after a change by the operator: points in 0..1 with y
            upwards, one ratio per point (the last one 1, it belongs to no segment). */
        virtual void setNeed2UpdateDragPointMap(VCurveEditorView* view, std::vector<juce::Point<float>>& points,
                                                std::vector<float>& ratios) = 0;
        /** The model's points, 0..1 with y upwards, ordered by x. */
        virtual std::vector<juce::Point<float>> getAudioSideDragPoints(VCurveEditorView* view) = 0;
        /** The model's ratios, one per point. */
        virtual std::vector<float> getAudioSideCurveRatios(VCurveEditorView* view) = 0;
        /** Whether the editor paints its background and grid. */
        virtual bool needBackground(VCurveEditorView*) { return true; }
    };

    using Settings = VCurveModel::Settings;

    /** An empty editor; call getMapDataFromAudioSide once it has its size. */
    explicit VCurveEditorView(VCurveEditorListener* listener = nullptr, const Settings& settings = {});
    ~VCurveEditorView() override;

    void setListener(VCurveEditorListener* newListener) { listener = newListener; }

    // juce::Slider::Listener (the handles)
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider* slider) override;

    // VDragPoint::VDragPointListener
    void setDragPointPos(VDragPoint* point, int x, int y) override;
    void pointBeingDragged() override;
    void pointDragEnded() override;
    void removeDragPoint(VDragPoint* point) override;
    void setShowingPopupMenu() override;
    int getThisPointIndex(VDragPoint* point) override;
    int getNumDragPts() override;

    /** Rebuilds the points and handles from the listener's curve; reports nothing back. */
    virtual void getMapDataFromAudioSide();
    /** Hands the complete curve to the listener. */
    virtual void notifyTableChange();

    /** The pixel y of the curve in the middle of the segment that starts at point `segment`. */
    float getCurvedValueByDragPointIndices(int segment);
    /** The order of the points: by x. */
    static bool DragPointLessThan(const VDragPoint* a, const VDragPoint* b);

    /** The point at `index` (null when out of range) and the curve arithmetic, for callers that
        look at the editor. */
    VDragPoint* getDragPoint(int index);
    const VCurveModel& getModel() const { return model; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<VDragPoint> makeDragPoint(int x, int y);
    std::unique_ptr<VCurvePoint> makeCurvePoint(bool visible, double ratio);
    /** Copies the model's positions and handle centres onto the child components. */
    void syncChildren();
    int indexOfHandle(const juce::Slider* slider) const;

    bool showingPopupMenu = false;
    VCurveEditorListener* listener = nullptr;
    /** Guards dragPoints, curvePoints and the model. */
    juce::CriticalSection lock;
    /** Sorted by x, in step with the model's points. */
    std::vector<std::unique_ptr<VDragPoint>> dragPoints;
    /** The handle of each point, in the same order (the last one a hidden placeholder). */
    std::vector<std::unique_ptr<VCurvePoint>> curvePoints;
    VCurveModel model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VCurveEditorView)
};
