/*
 * Holds one effect line's settings, turns them into a record and back, and evaluates the waveform.
 * Lists are changed and read under their own locks, with points and ratios sharing one. For
 * rendering, viewForPass compares the live lists with a private copy once per pass serial and
 * refreshes what differs; the view's waveformAt and firstSlotOf then work on that copy without
 * locking. Both waveformAt methods go through waveformOf, so they agree for equal curves.
 */
#include "playback/CEffectUnit.h"

#include "core/CUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// A number from a file: anything that is not a finite number reads as 0, like a missing key, so
// one bad value cannot poison the effect's position for the rest of the show.
float finiteFloat(const juce::var& v)
{
    const double d = (double) v;
    return std::isfinite(d) ? (float) d : 0.0f;
}

// Runs of separators leave no blank pieces, so an empty text gives an empty list rather than one
// entry that would read as 0.
juce::StringArray piecesOf(const juce::String& text, const char* separators)
{
    juce::StringArray pieces;
    pieces.addTokens(text, separators, "");
    pieces.removeEmptyStrings();
    return pieces;
}

// u^p as exp(p·ln u), in single precision, for u in 0..1 and p > 0 (p may overflow to infinity
// for a tiny ratio: the ends are answered directly so that 0·inf never makes a NaN).
float bend(float u, float p)
{
    if (u <= 0.0f)
        return 0.0f;
    if (u >= 1.0f)
        return 1.0f;
    // For example u = 0.5 with p = 2 gives about 0.25, and an infinite p gives 0, because ln u is
    // negative here.
    return std::exp(std::log(u) * p);
}

// The caller keeps both lists unchanged during the call, by holding curveLock or by passing the
// render view's copy. Ratio i bends the segment from point i to point i + 1. With fewer than two
// points, or x outside every segment, the result is 0.
float waveformOf(const std::vector<juce::Point<float>>& points, const std::vector<float>& ratios, float x)
{
    float w = 0.0f;
    const size_t n = points.size();
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const float x0 = points[i].x, y0 = points[i].y;
        const float x1 = points[i + 1].x, y1 = points[i + 1].y;
        // Written as a negation so that a NaN in x or in an end point skips the segment too.
        if (!(x0 <= x && x <= x1))
            continue;

        // later segments override earlier ones: at a shared end point the next segment starts
        w = y0;
        const float width = x1 - x0;
        if (!(width > 0.0f))
            continue; // a vertical step: its start value, never 0/0
        const float u = (x - x0) / width;
        // At the very start of the segment w already holds y0.
        if (!(u > 0.0f))
            continue;

        float r = i < ratios.size() ? ratios[i] : 1.0f;
        if (!(r > 0.0f) || !std::isfinite(r))
            r = 1.0f;

        // The branches keep the exponent at 1 or more and make a ratio above 1 bulge upwards on
        // rising and falling segments alike. Halfway from 0 to 1, ratio 2 gives 1 - 0.25 = 0.75
        // and ratio 0.5 gives 0.25; halfway from 1 to 0 the same ratios again give 0.75 and 0.25.
        if (y1 > y0)
            w = r <= 1.0f ? y0 + (y1 - y0) * bend(u, 1.0f / r) : y1 + (y0 - y1) * bend(1.0f - u, r);
        else
            w = r >= 1.0f ? y0 + (y1 - y0) * bend(u, r) : y1 + (y0 - y1) * bend(1.0f - u, 1.0f / r);
    }
    return w;
}

// Stamps of render-view lists: one counter for every unit, so a stamp never recurs, not even on
// another unit that a change is given later.
std::atomic<uint64_t> nextViewStamp { 1 };
}

CEffectUnit::CEffectUnit()
{
    // A new unit has a single phase of 0 and a straight rise from 0 to 1.
    phases.add(0.0f);
    points = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    ratios = { 1.0f };
}

CEffectUnit::CEffectUnit(const CEffectUnit& other)
    : juce::ReferenceCountedObject(),
      targetFixtures(other.targetFixtures),
      targetType(other.targetType),
      sourceType(other.sourceType.load()),
      direction(other.direction.load()),
      bounce(other.bounce.load()),
      sourceHighValue(other.sourceHighValue.load()),
      sourceLowValue(other.sourceLowValue.load()),
      speed(other.speed.load()),
      useSpeedMaster(other.useSpeedMaster.load()),
      rate(other.rate.load()),
      oneShot(other.oneShot.load()),
      relative(other.relative.load()),
      group(other.group.load()),
      block(other.block.load()),
      symmetric(other.symmetric.load()),
      phases(other.phases)
{
    // Copied here rather than in the initialiser list, because points and ratios must come from
    // one hold of the lock to belong together.
    const juce::ScopedLock sl(other.curveLock);
    points = other.points;
    ratios = other.ratios;
}

CEffectUnit::~CEffectUnit() = default;

void CEffectUnit::setCurve(std::vector<juce::Point<float>> newPoints, std::vector<float> newRatios)
{
    // Only storage changes hands under the lock, so a render waiting for it is held up briefly
    // however long the lists are.
    const juce::ScopedLock sl(curveLock);
    points.swap(newPoints);
    ratios.swap(newRatios);
    // the old lists are freed after the lock is released
}

bool CEffectUnit::load(const juce::var& record)
{
    // Replaces the number addUnit gave the unit, which is why CEffect::load works out its counter
    // again afterwards.
    unitID = (int) record["unitID"];
    targetType = record["targetType"].toString();
    speed = finiteFloat(record["speed"]);
    rate = finiteFloat(record["rate"]);
    useSpeedMaster = (bool) record["useSpeedMaster"];
    sourceType = (int) record["sourceType"];
    sourceLowValue = finiteFloat(record["sourceLowValue"]);
    sourceHighValue = finiteFloat(record["sourceHighValue"]);
    oneShot = (bool) record["oneShot"];
    block = (int) record["block"];
    group = (int) record["group"];
    relative = (bool) record["relative"];
    symmetric = (bool) record["symmetric"];
    direction = (int) record["direction"];
    bounce = (bool) record["bounce"];

    // Built aside and swapped in whole, so a reader holding the lock never meets a half-filled
    // list. A missing key leaves no phases at all, not the constructor's single 0.
    juce::Array<float, juce::CriticalSection> newPhases;
    for (const auto& piece : piecesOf(record["phases"].toString(), " "))
    {
        const float phase = piece.getFloatValue();
        // A bad phase becomes 0 instead of being dropped, so those after it keep their positions.
        newPhases.add(std::isfinite(phase) ? phase : 0.0f);
    }
    phases.swapWith(newPhases);

    juce::Array<int, juce::CriticalSection> newTargets;
    for (const auto& piece : piecesOf(record["targetFixtures"].toString(), " "))
        newTargets.add(CUtil::parseLeadingInt(piece));
    targetFixtures.swapWith(newTargets);

    const juce::var pointList = record["points"];
    const juce::var ratioList = record["ratios"];
    // Otherwise the unit keeps the curve it has, which for a new unit is the straight rise.
    if (pointList.isArray() && ratioList.isArray())
    {
        std::vector<juce::Point<float>> newPoints;
        newPoints.reserve((size_t) pointList.size());
        for (const auto& p : *pointList.getArray())
        {
            const auto xy = piecesOf(p.toString(), " \t\r\n");
            // A missing coordinate reads as 0: StringArray returns an empty string for an index
            // past its end.
            const float x = xy[0].getFloatValue(), y = xy[1].getFloatValue();
            newPoints.push_back({ std::isfinite(x) ? x : 0.0f, std::isfinite(y) ? y : 0.0f });
        }
        std::vector<float> newRatios;
        newRatios.reserve((size_t) ratioList.size());
        // A ratio read as 0 is later evaluated as 1, a straight segment.
        for (const auto& r : *ratioList.getArray())
            newRatios.push_back(finiteFloat(r));
        setCurve(std::move(newPoints), std::move(newRatios));
    }
    return true;
}

juce::var CEffectUnit::save() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty("unitID", unitID);
    o->setProperty("targetType", targetType);
    o->setProperty("speed", speed.load());
    o->setProperty("rate", rate.load());
    o->setProperty("useSpeedMaster", useSpeedMaster.load());
    o->setProperty("sourceType", sourceType.load());
    o->setProperty("sourceLowValue", sourceLowValue.load());
    o->setProperty("sourceHighValue", sourceHighValue.load());
    o->setProperty("oneShot", oneShot.load());
    o->setProperty("block", block.load());
    o->setProperty("group", group.load());
    o->setProperty("symmetric", symmetric.load());
    o->setProperty("relative", relative.load());
    o->setProperty("direction", direction.load());
    o->setProperty("bounce", bounce.load());

    juce::StringArray phaseTexts;
    {
        const juce::ScopedLock sl(phases.getLock());
        for (auto phase : phases)
            phaseTexts.add(juce::String(phase));
    }
    o->setProperty("phases", phaseTexts.joinIntoString(" "));

    // Targets 3 and 7 become the text "3 7", which load splits at the space.
    juce::StringArray targetTexts;
    {
        const juce::ScopedLock sl(targetFixtures.getLock());
        for (auto id : targetFixtures)
            targetTexts.add(juce::String(id));
    }
    o->setProperty("targetFixtures", targetTexts.joinIntoString(" "));

    juce::Array<juce::var> pointTexts, ratioTexts;
    {
        const juce::ScopedLock sl(curveLock);
        // Four decimals are kept, so 0.33333 is stored as 0.3333.
        for (const auto& p : points)
            pointTexts.add(juce::String(p.x, 4) + " " + juce::String(p.y, 4));
        for (auto r : ratios)
            ratioTexts.add(juce::String(r, 4));
    }
    o->setProperty("points", pointTexts);
    o->setProperty("ratios", ratioTexts);
    return juce::var(o);
}

float CEffectUnit::waveformAt(float x) const
{
    const juce::ScopedLock sl(curveLock);
    return waveformOf(points, ratios, x);
}

float CEffectUnit::RenderView::waveformAt(float x) const
{
    return waveformOf(points, ratios, x);
}

int CEffectUnit::RenderView::firstSlotOf(int fixtureID) const
{
    // Sorted by ID, then position: the first entry of an ID holds its first position.
    const auto it = std::lower_bound(slots.begin(), slots.end(), std::make_pair(fixtureID, std::numeric_limits<int>::min()));
    // With targets 7, 3, 7 the search for 7 finds (7, 0) and returns 0; a search for 5 also stops
    // at (7, 0), but the ID differs, so it returns -1.
    return it != slots.end() && it->first == fixtureID ? it->second : -1;
}

const CEffectUnit::RenderView& CEffectUnit::viewForPass(uint64_t pass)
{
    RenderView& view = renderView;
    // Later calls in the same pass return here without locking, so an edit made during a render
    // shows from the next pass on.
    if (pass != 0 && pass == view.pass)
        return view;
    view.pass = pass;

    {
        const juce::ScopedLock sl(targetFixtures.getLock());
        const int* ids = targetFixtures.begin();
        const size_t n = (size_t) targetFixtures.size();
        // Order counts as content: 3, 7 changed to 7, 3 is a difference. The test for n > 0 keeps
        // memcmp away from the pointers of empty lists.
        if (n != view.targets.size() || (n > 0 && std::memcmp(ids, view.targets.data(), n * sizeof(int)) != 0))
        {
            view.targets.assign(ids, ids + n);
            view.targetsStamp = nextViewStamp.fetch_add(1);
            view.slots.clear();
            for (size_t i = 0; i < n; ++i)
                view.slots.emplace_back(ids[i], (int) i);
            // Targets 7, 3, 7 sort to (3, 1), (7, 0), (7, 2); firstSlotOf relies on this order for
            // its binary search.
            std::sort(view.slots.begin(), view.slots.end());
        }
    }
    {
        const juce::ScopedLock sl(phases.getLock());
        const float* values = phases.begin();
        const size_t n = (size_t) phases.size();
        if (n != view.phases.size() || (n > 0 && std::memcmp(values, view.phases.data(), n * sizeof(float)) != 0))
        {
            view.phases.assign(values, values + n);
            // A new stamp is drawn only when the contents differ, so work a change derived from
            // the phases stays valid across passes without edits.
            view.phasesStamp = nextViewStamp.fetch_add(1);
        }
    }
    {
        // One hold covers both lists, so the view never pairs new points with old ratios.
        const juce::ScopedLock sl(curveLock);
        if (view.points != points)
            view.points = points;
        if (view.ratios != ratios)
            view.ratios = ratios;
    }
    return view;
}
