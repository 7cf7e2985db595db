/*
 * Keeps three lists in step, the model's points, the drag point components and the curvature
 * handles, so that one index means the same point in all three. Mouse and slider events change the
 * model first; resized() then copies its positions onto the children, and notifyTableChange()
 * hands the whole curve to the listener. In the other direction, getMapDataFromAudioSide()
 * discards the children and builds new ones from the listener's curve. Methods call each other
 * while holding the lock, which works because juce::CriticalSection is re-entrant.
 */
#include "views/VCurveEditorView.h"

namespace
{
const juce::Colour kBackground { 0xff3c3d40 };
const juce::Colour kGrid { 0x1af8fafb };
const juce::Colour kCurve { 0xff0096d8 };
const juce::Colour kHandleMarker { 0xff96a5ba };
constexpr float kCurveThickness = 2.0f;
}

VCurveEditorView::VCurveEditorView(VCurveEditorListener* l, const Settings& settings)
    : listener(l), model(settings)
{
}

VCurveEditorView::~VCurveEditorView()
{
    const juce::ScopedLock sl(lock);
    removeAllChildren();
    curvePoints.clear();
    dragPoints.clear();
}

// Handles ---------------------------------------------------------------------------------------

void VCurveEditorView::sliderValueChanged(juce::Slider* slider)
{
    {
        const juce::ScopedLock sl(lock);
        model.setRatio(indexOfHandle(slider), (float) slider->getValue());
    }
    notifyTableChange();
    // There is no resized() here, so the handle component keeps its place during the drag while
    // paint() marks where the curve's middle has gone.
    repaint();
}

void VCurveEditorView::sliderDragEnded(juce::Slider* slider)
{
    const juce::ScopedLock sl(lock);
    model.recentreHandle(indexOfHandle(slider));
    notifyTableChange();
    // The handle component moves to the model's new centre only through syncChildren(), which
    // resized() calls.
    resized();
    repaint();
}

// Points ----------------------------------------------------------------------------------------

void VCurveEditorView::setDragPointPos(VDragPoint* point, int x, int y)
{
    const juce::ScopedLock sl(lock);
    // When the model reports no move, the layout stays as it is and the listener hears nothing.
    if (!model.move(getThisPointIndex(point), x, y))
        return;
    resized();
    repaint();
    notifyTableChange();
}

void VCurveEditorView::pointBeingDragged()
{
    const juce::ScopedLock sl(lock);
    // Skips the last handle, which bends no segment. Adding 1 to i, rather than taking 1 from the
    // unsigned size, keeps an empty list from wrapping round.
    for (size_t i = 0; i + 1 < curvePoints.size(); ++i)
        curvePoints[i]->setIdle(false);
    repaint();
}

void VCurveEditorView::pointDragEnded()
{
    const juce::ScopedLock sl(lock);
    for (auto& handle : curvePoints)
        handle->setIdle(true);
    resized();
    repaint();
}

void VCurveEditorView::removeDragPoint(VDragPoint* point)
{
    const juce::ScopedLock sl(lock);
    const int index = getThisPointIndex(point);
    // The model decides first; the components are touched only once it has dropped the point, so a
    // refusal leaves all three lists aligned.
    if (!model.remove(index))
        return;

    // The handle goes first, then the point, whose mouse event may still be on its way out.
    removeChildComponent(curvePoints[(size_t) index].get());
    curvePoints.erase(curvePoints.begin() + index);
    removeChildComponent(dragPoints[(size_t) index].get());
    dragPoints.erase(dragPoints.begin() + index);

    resized();
    repaint();
    notifyTableChange();
}

// The flag stays set until a plain press on free space, which mouseDown() uses up to close the
// menu instead of adding a point.
void VCurveEditorView::setShowingPopupMenu()
{
    if (showingPopupMenu)
        juce::PopupMenu::dismissAllActiveMenus();
    showingPopupMenu = true;
}

int VCurveEditorView::getThisPointIndex(VDragPoint* point)
{
    const juce::ScopedLock sl(lock);
    for (size_t i = 0; i < dragPoints.size(); ++i)
        if (dragPoints[i].get() == point)
            return (int) i;
    return -1;
}

int VCurveEditorView::getNumDragPts()
{
    const juce::ScopedLock sl(lock);
    return (int) dragPoints.size();
}

// Model side ------------------------------------------------------------------------------------

void VCurveEditorView::getMapDataFromAudioSide()
{
    // The listener is asked before the lock is taken here. Without a listener both lists stay
    // empty and the model is loaded with nothing.
    std::vector<juce::Point<float>> points;
    std::vector<float> ratios;
    if (listener != nullptr)
    {
        points = listener->getAudioSideDragPoints(this);
        ratios = listener->getAudioSideCurveRatios(this);
    }

    const juce::ScopedLock sl(lock);
    removeAllChildren();
    curvePoints.clear();
    dragPoints.clear();

    // The listener's points lie in 0..1 while the model's are used as pixels below, so the model
    // needs the size before it loads them.
    model.setSize(getWidth(), getHeight());
    model.load(points, ratios);
    for (int i = 0; i < model.size(); ++i)
    {
        // With 3 points, handles 0 and 1 are visible and handle 2 is the hidden one.
        const bool last = i == model.size() - 1;
        dragPoints.push_back(makeDragPoint(model[i].x, model[i].y));
        curvePoints.push_back(makeCurvePoint(!last, model[i].ratio));
    }
    resized();
    repaint();
}

void VCurveEditorView::notifyTableChange()
{
    if (listener == nullptr)
        return;
    // The listener gets references to this copy, so changing the lists does not alter the model.
    // The inner block ends this method's own hold on the lock, but callers such as
    // setDragPointPos() still hold theirs during the callback.
    VCurveModel::Report report;
    {
        const juce::ScopedLock sl(lock);
        report = model.report();
    }
    listener->setNeed2UpdateDragPointMap(this, report.points, report.ratios);
}

float VCurveEditorView::getCurvedValueByDragPointIndices(int segment)
{
    const juce::ScopedLock sl(lock);
    // There is one segment fewer than points: 3 points allow 0 and 1. Other values return 0, which
    // is also the pixel y of the top edge, so the result alone does not tell a bad index.
    if (segment < 0 || segment >= model.size() - 1)
        return 0.0f;
    return model.curvedYAtMiddle(segment);
}

bool VCurveEditorView::DragPointLessThan(const VDragPoint* a, const VDragPoint* b)
{
    return a->getCentreX() < b->getCentreX();
}

VDragPoint* VCurveEditorView::getDragPoint(int index)
{
    const juce::ScopedLock sl(lock);
    return index >= 0 && index < (int) dragPoints.size() ? dragPoints[(size_t) index].get() : nullptr;
}

// Mouse -----------------------------------------------------------------------------------------

void VCurveEditorView::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    const juce::ScopedLock sl(lock);
    // Presses on a point reach the editor as the point's mouse listener: those move the point.
    for (auto& point : dragPoints)
        if (e.eventComponent == point.get())
            return;
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;
    if (showingPopupMenu)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        showingPopupMenu = false;
        return;
    }

    const auto at = e.getEventRelativeTo(this).getPosition();
    // The result is the index the new point took in x order, or negative when the model added
    // none.
    const int b = model.add(at.x, at.y);
    if (b < 0)
        return;

    // Both lists take their new entry at the model's index. A press between points 0 and 1 gives b
    // = 1, and the old entries from 1 on move up by one.
    dragPoints.insert(dragPoints.begin() + b, makeDragPoint(model[b].x, model[b].y));
    curvePoints.insert(curvePoints.begin() + b, makeCurvePoint(b + 1 < model.size(), model[b].ratio));
    // True only when the point was appended: with 3 points before, b is 3 and the size 4, so
    // handle 2 now has a segment to bend. The first point of an empty curve has no predecessor and
    // is left out by b > 0.
    if (b > 0 && b + 1 == model.size())
    {
        // The previous last point's hidden placeholder gives way to the new segment's handle.
        removeChildComponent(curvePoints[(size_t) b - 1].get());
        curvePoints[(size_t) b - 1] = makeCurvePoint(true, model[b - 1].ratio);
    }

    resized();
    repaint();
    notifyTableChange();
}

void VCurveEditorView::mouseDoubleClick(const juce::MouseEvent& e)
{
    const juce::ScopedLock sl(lock);
    // Two points are the fewest that still form a segment, so neither of them can be removed this
    // way.
    if (dragPoints.size() <= 2)
        return;
    for (auto& point : dragPoints)
        if (e.eventComponent == point.get())
        {
            // This erases from the list being looped over, so the loop must be left at once.
            removeDragPoint(point.get());
            return;
        }
}

// Painting and layout ---------------------------------------------------------------------------

void VCurveEditorView::paint(juce::Graphics& g)
{
    const juce::ScopedLock sl(lock);
    const int w = getWidth(), h = getHeight();

    if (listener == nullptr || listener->needBackground(this))
    {
        g.fillAll(kBackground);
        g.setColour(kGrid);
        if (w > 0)
            g.fillRect(0, h / 2, w, 1);
        if (h > 0)
        {
            // The quarter is rounded down before it is multiplied: a width of 203 puts the lines
            // at 50, 101 and 150.
            g.fillRect(w / 4, 0, 1, h);
            g.fillRect(w / 2, 0, 1, h);
            g.fillRect((w / 4) * 3, 0, 1, h);
        }
    }

    const auto outline = model.curveOutline();
    if (!outline.empty())
    {
        juce::Path curve;
        curve.startNewSubPath(outline.front());
        for (size_t i = 1; i < outline.size(); ++i)
            curve.lineTo(outline[i]);
        g.setColour(kCurve);
        g.strokePath(curve, juce::PathStrokeType(kCurveThickness, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));
    }

    // A handle being dragged (or every handle while a point moves) shows where the curve's
    // middle is now.
    g.setColour(kHandleMarker);
    for (int i = 0; i + 1 < model.size(); ++i)
        if (!curvePoints[(size_t) i]->isIdle())
        {
            // The sum is halved as a float, so points at x 100 and 131 put the marker's centre at
            // 115.5.
            const float mx = (float) (model[i].x + model[i + 1].x) * 0.5f;
            const float my = model.curvedYAtMiddle(i);
            const float r = (float) (VCurvePoint::kSize / 2);
            g.fillEllipse(mx - r, my - r, (float) VCurvePoint::kSize, (float) VCurvePoint::kSize);
        }
}

void VCurveEditorView::resized()
{
    const juce::ScopedLock sl(lock);
    // The model must know the new size before its positions are copied to the children.
    model.setSize(getWidth(), getHeight());
    syncChildren();
}

// Children --------------------------------------------------------------------------------------

std::unique_ptr<VDragPoint> VCurveEditorView::makeDragPoint(int x, int y)
{
    auto point = std::make_unique<VDragPoint>(x, y, this);
    addAndMakeVisible(*point);
    return point;
}

std::unique_ptr<VCurvePoint> VCurveEditorView::makeCurvePoint(bool visible, double ratio)
{
    auto handle = std::make_unique<VCurvePoint>(this);
    // A notification here could reach sliderValueChanged() before the handle is in curvePoints,
    // where indexOfHandle() would find no index for it.
    handle->setValue(ratio, juce::dontSendNotification);
    addChildComponent(*handle);
    handle->setVisible(visible);
    return handle;
}

void VCurveEditorView::syncChildren()
{
    // Indexes both component lists by the model's size, so callers add or remove the components
    // before they ask for a layout.
    for (int i = 0; i < model.size(); ++i)
    {
        auto& point = *dragPoints[(size_t) i];
        auto& handle = *curvePoints[(size_t) i];
        point.setCentre(model[i].x, model[i].y);
        // Linked again on every layout, because inserting, removing or replacing handles changes
        // which one belongs to a point, and an old pointer could outlive its handle.
        point.curvePoint = &handle;
        if (i + 1 < model.size())
            handle.setCentre(model[i].handleCentre);
    }
}

int VCurveEditorView::indexOfHandle(const juce::Slider* slider) const
{
    for (size_t i = 0; i < curvePoints.size(); ++i)
        if (curvePoints[i].get() == slider)
            return (int) i;
    return -1;
}
