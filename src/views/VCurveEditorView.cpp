#include "views/VCurveEditorView.h"

VCurveEditorView::VCurveEditorView(VCurveEditorListener* l, const Settings& s) : listener(l), model(s) {}
VCurveEditorView::~VCurveEditorView() = default;
void VCurveEditorView::sliderValueChanged(juce::Slider*) {}
void VCurveEditorView::sliderDragEnded(juce::Slider*) {}
void VCurveEditorView::setDragPointPos(VDragPoint*, int, int) {}
void VCurveEditorView::pointBeingDragged() {}
void VCurveEditorView::pointDragEnded() {}
void VCurveEditorView::removeDragPoint(VDragPoint*) {}
void VCurveEditorView::setShowingPopupMenu() {}
int VCurveEditorView::getThisPointIndex(VDragPoint*) { return -1; }
int VCurveEditorView::getNumDragPts() { return 0; }
void VCurveEditorView::getMapDataFromAudioSide() {}
void VCurveEditorView::notifyTableChange() {}
float VCurveEditorView::getCurvedValueByDragPointIndices(int) { return 0.0f; }
bool VCurveEditorView::DragPointLessThan(const VDragPoint* a, const VDragPoint* b) { return a->getCentreX() < b->getCentreX(); }
VDragPoint* VCurveEditorView::getDragPoint(int) { return nullptr; }
void VCurveEditorView::mouseDown(const juce::MouseEvent&) {}
void VCurveEditorView::mouseDoubleClick(const juce::MouseEvent&) {}
void VCurveEditorView::paint(juce::Graphics&) {}
void VCurveEditorView::resized() {}
std::unique_ptr<VDragPoint> VCurveEditorView::makeDragPoint(int x, int y) { return std::make_unique<VDragPoint>(x, y, this); }
std::unique_ptr<VCurvePoint> VCurveEditorView::makeCurvePoint(bool, double) { return std::make_unique<VCurvePoint>(this); }
void VCurveEditorView::syncChildren() {}
int VCurveEditorView::indexOfHandle(const juce::Slider*) const { return -1; }
