#include "views/VCurvePoint.h"

VCurvePoint::VCurvePoint(VCurvePointListener* l) : listener(l) {}
VCurvePoint::~VCurvePoint() = default;
void VCurvePoint::setCentre(juce::Point<int> c) { centre = c; }
void VCurvePoint::setIdle(bool i) { idle = i; }
void VCurvePoint::paint(juce::Graphics&) {}
void VCurvePoint::startedDragging() {}
void VCurvePoint::stoppedDragging() {}
