#include "views/VCurveModel.h"

VCurveModel::VCurveModel() = default;

VCurveModel::VCurveModel(const Settings& s) : settings(s) {}

void VCurveModel::setSize(int w, int h) { width = w; height = h; }
float VCurveModel::bentValue(float a, float, float, float) { return a; }
float VCurveModel::valueOfRow(float) const { return 0.0f; }
float VCurveModel::segmentValue(int, float) const { return 0.0f; }
float VCurveModel::segmentValueAtColumn(int, float) const { return 0.0f; }
float VCurveModel::curvedYAtMiddle(int) const { return 0.0f; }
juce::Point<int> VCurveModel::curvedHandleCentre(int) const { return {}; }
std::vector<juce::Point<float>> VCurveModel::curveOutline() const { return {}; }
int VCurveModel::add(int, int) { return -1; }
bool VCurveModel::remove(int) { return false; }
bool VCurveModel::move(int, int, int) { return false; }
bool VCurveModel::setRatio(int, float) { return false; }
void VCurveModel::recentreHandle(int) {}
void VCurveModel::load(const std::vector<juce::Point<float>>&, const std::vector<float>&) {}
VCurveModel::Report VCurveModel::report() const { return {}; }
