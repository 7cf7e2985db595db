#include "views/VDragPoint.h"

VDragPoint::VDragPoint(int cx, int cy, VDragPointListener* l) : x(cx), y(cy), listener(l) {}
VDragPoint::~VDragPoint() = default;
void VDragPoint::setCentre(int newX, int newY) { x = newX; y = newY; }
void VDragPoint::paint(juce::Graphics&) {}
void VDragPoint::mouseDown(const juce::MouseEvent&) {}
void VDragPoint::mouseDrag(const juce::MouseEvent&) {}
void VDragPoint::mouseUp(const juce::MouseEvent&) {}
