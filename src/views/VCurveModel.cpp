#include "views/VCurveModel.h"

#include "views/VCurvePoint.h"

#include <algorithm>
#include <cmath>

namespace
{
/** base^exponent as exp(log(base) * exponent): a base of 0 gives 0. */
float power(float base, float exponent)
{
    return std::exp(std::log(base) * exponent);
}

/** A ratio as the handle holds it: inside the handle's range, on its 0.01 steps; a value that is
    not a number draws straight. */
float handleRatio(float ratio)
{
    if (!std::isfinite(ratio))
        return 1.0f;
    const double lo = VCurvePoint::kMinRatio, hi = VCurvePoint::kMaxRatio, step = VCurvePoint::kRatioStep;
    const double clamped = juce::jlimit(lo, hi, (double) ratio);
    return (float) juce::jlimit(lo, hi, lo + step * std::floor((clamped - lo) / step + 0.5));
}

/** A pixel position from the model side, truncated; values far off the editor are held where an
    int still holds them and sums of two stay in range. */
int toPixel(float v)
{
    return (int) juce::jlimit(-1.0e8f, 1.0e8f, v);
}
}

VCurveModel::VCurveModel() = default;

VCurveModel::VCurveModel(const Settings& s) : settings(s) {}

void VCurveModel::setSize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
}

float VCurveModel::bentValue(float a, float b, float r, float s)
{
    if (!(s > 0.0f))
        return a;
    if (b > a)
        return r <= 1.0f ? a + (b - a) * power(s, 1.0f / r) : b + (a - b) * power(1.0f - s, r);
    return r >= 1.0f ? a + (b - a) * power(s, r) : b + (a - b) * power(1.0f - s, 1.0f / r);
}

float VCurveModel::valueOfRow(float y) const
{
    // An editor without height has no rows to tell apart; never divide by 0.
    return 1.0f - y / (float) std::max(height, 1);
}

float VCurveModel::segmentValue(int segment, float s) const
{
    const auto& p = points[(size_t) segment];
    const auto& q = points[(size_t) segment + 1];
    return bentValue(valueOfRow((float) p.y), valueOfRow((float) q.y), p.ratio, s);
}

float VCurveModel::segmentValueAtColumn(int segment, float x) const
{
    const auto& p = points[(size_t) segment];
    const auto& q = points[(size_t) segment + 1];
    const float s = q.x == p.x ? 0.0f : (x - (float) p.x) / (float) (q.x - p.x);
    return segmentValue(segment, s);
}

float VCurveModel::curvedYAtMiddle(int segment) const
{
    return (1.0f - segmentValue(segment, 0.5f)) * (float) height;
}

juce::Point<int> VCurveModel::curvedHandleCentre(int segment) const
{
    const auto& p = points[(size_t) segment];
    const auto& q = points[(size_t) segment + 1];
    return { (int) ((p.x + q.x) * 0.5), (int) curvedYAtMiddle(segment) };
}

std::vector<juce::Point<float>> VCurveModel::curveOutline() const
{
    std::vector<juce::Point<float>> outline;
    if (points.size() < 2)
        return outline;
    outline.emplace_back((float) points.front().x, (float) points.front().y);
    // Only the columns on the editor: a point far outside it (a damaged project) must not make
    // every paint walk millions of columns.
    for (int i = 0; i + 1 < size(); ++i)
        for (int c = std::max(points[(size_t) i].x, 0), end = std::min(points[(size_t) i + 1].x, width); c <= end; ++c)
            outline.emplace_back((float) c, (1.0f - segmentValueAtColumn(i, (float) c)) * (float) height);
    return outline;
}

int VCurveModel::add(int x, int y)
{
    if (size() + 1 > settings.maxPoints)
        return -1;

    Point added;
    added.x = std::max(1, x);
    added.y = y;
    // after the points with the same x, as appending and sorting stably would
    const auto at = std::upper_bound(points.begin(), points.end(), added,
                                     [](const Point& a, const Point& b) { return a.x < b.x; });
    const int b = (int) (at - points.begin());
    points.insert(at, added);

    const auto straightMiddle = [this](int segment) {
        const auto& p = points[(size_t) segment];
        const auto& q = points[(size_t) segment + 1];
        return juce::Point<int>((int) ((p.x + q.x) * 0.5 + 0.5), (int) ((p.y + q.y) * 0.5 + 0.5));
    };

    if (b + 1 < size())
    {
        // Splits a segment (or comes before the first point): the right part starts straight, the
        // left part keeps its ratio and moves its handle onto its shortened curve.
        points[(size_t) b].handleCentre = straightMiddle(b);
        if (b > 0)
            recentreHandle(b - 1);
    }
    else if (b > 0)
    {
        // A new last point: the previous last point's placeholder becomes a straight segment.
        points[(size_t) b - 1].ratio = 1.0f;
        points[(size_t) b - 1].handleCentre = straightMiddle(b - 1);
    }
    // else: the first point of an empty editor, which has no neighbour and no segment yet

    if (settings.linkEndValues)
        points.back().y = points.front().y;
    return b;
}

bool VCurveModel::remove(int index)
{
    if (size() <= settings.minPoints || index <= 0 || index >= size() - 1)
        return false;
    points.erase(points.begin() + index);
    recentreHandle(index - 1);
    return true;
}

bool VCurveModel::move(int index, int x, int y)
{
    if (index < 0 || index >= size())
        return false;
    const int last = size() - 1;
    auto& p = points[(size_t) index];

    const int minX = index >= 1 ? points[(size_t) index - 1].x + 1 : 2;
    const int maxX = index != last ? points[(size_t) index + 1].x - 1 : width - 2;
    int newX = x < minX ? minX : std::min(x, maxX);
    // Rows 0..height - 1; an editor of height 1 or less has only row 0.
    int newY = y < 0 ? 0 : std::max(0, std::min(y, height - 1));

    if (index == 0)
    {
        if (settings.pinFirstToLeft)
            newX = 0;
        if (settings.lockFirstValue)
            newY = p.y;
        if (settings.linkEndValues)
            points.back().y = newY;
    }
    else if (index == last)
    {
        if (settings.pinLastToRight)
            newX = width;
        if (settings.lockLastValue)
            newY = p.y;
        if (settings.linkEndValues)
            points.front().y = newY;
    }

    p.x = newX;
    p.y = newY;

    if (index != last)
        recentreHandle(index);
    if (index >= 1)
        recentreHandle(index - 1);
    if (index == 0 && settings.linkEndValues)
        recentreHandle(last - 1);
    if (index == last && settings.linkEndValues)
        recentreHandle(0);
    return true;
}

bool VCurveModel::setRatio(int index, float ratio)
{
    if (index < 0 || index >= size() - 1)
        return false;
    points[(size_t) index].ratio = handleRatio(ratio);
    return true;
}

void VCurveModel::recentreHandle(int index)
{
    if (index >= 0 && index < size() - 1)
        points[(size_t) index].handleCentre = curvedHandleCentre(index);
}

void VCurveModel::load(const std::vector<juce::Point<float>>& modelPoints, const std::vector<float>& modelRatios)
{
    points.clear();
    for (const auto& mp : modelPoints)
    {
        Point p;
        p.x = toPixel(mp.x * (float) width);
        p.y = toPixel((1.0f - mp.y) * (float) height);
        points.push_back(p);
    }
    for (int i = 0; i + 1 < size(); ++i)
    {
        // A list with fewer ratios than segments leaves the rest straight.
        points[(size_t) i].ratio = (size_t) i < modelRatios.size() ? handleRatio(modelRatios[(size_t) i]) : 1.0f;
        recentreHandle(i);
    }
}

VCurveModel::Report VCurveModel::report() const
{
    Report r;
    // Rows 0..height - 1 span the values 1..0; an editor of height 1 or less, or of no width,
    // must not divide by 0.
    const float rows = (float) std::max(height - 1, 1);
    const float columns = (float) std::max(width, 1);
    for (const auto& p : points)
    {
        r.points.emplace_back((float) p.x / columns, juce::jlimit(0.0f, 1.0f, 1.0f - (float) p.y / rows));
        r.ratios.push_back(p.ratio);
    }
    return r;
}
