#include "views/VDragPoint.h"

VDragPoint::VDragPoint(int cx, int cy, VDragPointListener* l) : listener(l)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setCentre(cx, cy);
    if (listener != nullptr)
        addMouseListener(listener, false);
}

VDragPoint::~VDragPoint()
{
    if (listener != nullptr)
        removeMouseListener(listener);
}

void VDragPoint::setCentre(int newX, int newY)
{
    x = newX;
    y = newY;
    setBounds(x - kSize / 2, y - kSize / 2, kSize, kSize);
}

void VDragPoint::paint(juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const juce::Rectangle<float> dot(1.0f, 1.0f, w - 2.0f, w - 2.0f);
    g.setColour(juce::Colours::white);
    g.fillEllipse(dot);
    g.setColour(juce::Colour(0xff464646));
    g.drawEllipse(dot, 1.0f);
}

namespace
{
/** Where the mouse is, in the coordinates of the point's editor. */
juce::Point<int> inEditor(const juce::Component& point, const juce::MouseEvent& e)
{
    const auto screen = e.getScreenPosition();
    if (auto* editor = point.getParentComponent())
        return editor->getLocalPoint(nullptr, screen);
    return point.getLocalPoint(nullptr, screen);
}
}

void VDragPoint::mouseDown(const juce::MouseEvent& e)
{
    mouseDownPosition = inEditor(*this, e);
    repaint();
}

void VDragPoint::mouseDrag(const juce::MouseEvent& e)
{
    auto* editor = getParentComponent();
    const auto c = inEditor(*this, e);
    if (editor == nullptr || listener == nullptr || c == mouseDownPosition)
        return;
    const double w = editor->getWidth(), h = editor->getHeight();
    if (w <= 0.0 || h <= 0.0)
        return;

    // The press may have been anywhere on the dot: the point follows the mouse with an offset that
    // runs from half a dot left of it at the left edge to half a dot right at the right edge.
    const auto d = mouseDownPosition;
    const int newX = d.x - kSize / 2 + (int) (c.x - d.x * (w - kSize) / w);
    const int newY = d.y - kSize / 2 + (int) (c.y - d.y * (h - kSize) / h);
    // The model side hears of the move at once and may rebuild the editor, this point with it.
    juce::Component::SafePointer<VDragPoint> self(this);
    auto* l = listener;
    l->setDragPointPos(this, newX, newY);
    if (self != nullptr)
        l->pointBeingDragged();
}

void VDragPoint::mouseUp(const juce::MouseEvent& e)
{
    mouseDownPosition = inEditor(*this, e);
    if (listener != nullptr)
        listener->pointDragEnded();
    repaint();
}
