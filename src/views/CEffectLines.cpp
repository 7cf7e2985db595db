/*
 * Turns edits made in an effect editor into changes of an effect's units, and converts between
 * field texts and values. The text functions are pure conversions, while the setters compare first
 * and call edited() only when something differs, so repeating a value leaves the project
 * unmodified. Target and phase lists pass through replaceList, and preset curves go from
 * chooseSource through presetCurve to setCurve. Adding, duplicating and successfully removing a
 * line count as edits without a comparison.
 */
#include "views/CEffectLines.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterTypes.h"
#include "playback/CEffect.h"

#include <cmath>

namespace
{
// One ratio belongs to each point, so both vectors must stay equally long. Points run from x 0 to
// x 1 in ascending order.
struct PresetCurve
{
    int itemID;
    std::vector<juce::Point<float>> points;
    std::vector<float> ratios;
};

// The item IDs follow the order of sourceNames(): ID n is the name at index n - 1, so item 6 is
// "Sine wave" at index 5. Reordering one without the other would store the wrong curve.
const std::vector<PresetCurve>& presetCurves()
{
    static const std::vector<PresetCurve> curves = {
        { 2, { { 0.0f, 0.0f }, { 1.0f, 1.0f } }, { 1.0f, 1.0f } },
        { 3, { { 0.0f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f, 1.0f } },
        { 4, { { 0.0f, 1.0f }, { 0.25f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f, 0.5f, 1.0f } },
        { 5, { { 0.0f, 0.0f }, { 0.75f, 1.0f }, { 1.0f, 1.0f } }, { 0.5f, 1.0f, 1.0f } },
        { 6,
          { { 0.0f, 0.5f }, { 0.25f, 1.0f }, { 0.5f, 0.5f }, { 0.75f, 0.0f }, { 1.0f, 0.5f } },
          { 1.75f, 1.75f, 0.5f, 0.5f, 0.35f } },
        { 7,
          { { 0.0f, 1.0f }, { 0.25f, 0.5f }, { 0.5f, 0.0f }, { 0.75f, 0.5f }, { 1.0f, 1.0f } },
          { 1.75f, 0.45f, 0.45f, 1.75f, 1.0f } },
        // the square wave steps at x 0.5: two points there, the top one first
        { 8, { { 0.0f, 1.0f }, { 0.5f, 1.0f }, { 0.5f, 0.0f }, { 1.0f, 0.0f } }, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 9, { { 0.0f, 1.0f }, { 0.5f, 0.0f }, { 1.0f, 1.0f } }, { 1.0f, 1.0f, 1.0f } },
        { 10, { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, { 1.0f, 1.0f, 1.0f } },
    };
    return curves;
}

/** Replaces a list that the render reads under its lock, as a whole; false when it already holds
    those values. */
template <typename T>
bool replaceList(juce::Array<T, juce::CriticalSection>& list, const juce::Array<T>& values)
{
    // Filled before the list's lock is taken, and declared before the lock guard, so after the
    // swap the old values are freed only once the lock is released.
    juce::Array<T, juce::CriticalSection> replacement;
    replacement.addArray(values);
    const juce::ScopedLock sl(list.getLock());
    if (juce::Array<T>(list.begin(), list.size()) == values)
        return false;
    list.swapWith(replacement);
    return true;
}
} // namespace

juce::Array<int> CEffectLines::parseFixtures(const juce::String& text)
{
    // A comma followed by a space yields an empty token between them, which reads as 0 and is
    // dropped: "3, 0, 3" gives 3 and 3.
    juce::StringArray tokens;
    tokens.addTokens(text, ", ", "");
    juce::Array<int> ids;
    for (const auto& token : tokens)
        if (const int id = CUtil::parseLeadingInt(token); id != 0)
            ids.add(id);
    return ids;
}

juce::String CEffectLines::formatFixtures(const juce::Array<int>& ids)
{
    juce::StringArray texts;
    for (int id : ids)
        texts.add(juce::String(id));
    return texts.joinIntoString(", ");
}

juce::Array<float> CEffectLines::parsePhases(const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens(text, "- ", "");
    juce::Array<float> phases;
    for (const auto& token : tokens)
    {
        // Without this skip an empty token would become an extra phase 0. As "-" separates, no
        // sign survives: "0-180" gives 0 and 180, and "-90" gives 90.
        if (token.isEmpty())
            continue;
        const float phase = (float) token.getDoubleValue();
        phases.add(std::isfinite(phase) ? phase : 0.0f);
    }
    return phases;
}

juce::String CEffectLines::formatPhases(const juce::Array<float>& phases)
{
    juce::StringArray texts;
    for (float phase : phases)
    {
        // The size limit keeps the cast within the range of int64. 90 becomes "90" and 22.5
        // becomes "22.50".
        if (std::isfinite(phase) && phase == std::floor(phase) && std::abs(phase) < 1.0e15f)
            texts.add(juce::String((juce::int64) phase));
        else
            texts.add(juce::String(phase, 2));
    }
    return texts.joinIntoString("-");
}

float CEffectLines::parseSourceValue(const juce::String& text)
{
    const float value = (float) text.getDoubleValue();
    if (!(value > 0.0f)) // also a text that reads as no finite number
        return 0.0f;
    return juce::jmin(1.0f, value);
}

juce::String CEffectLines::formatSourceValue(float value)
{
    return juce::String(value, 2);
}

const juce::StringArray& CEffectLines::sourceNames()
{
    static const juce::StringArray names { "Customized",  "Ramp up",     "Ramp down",   "Pulse open",
                                           "Pulse close", "Sine wave",   "Cosine wave", "Square wave",
                                           "Saw wave",    "Ramp up and down" };
    return names;
}

bool CEffectLines::presetCurve(int itemID, std::vector<juce::Point<float>>& points, std::vector<float>& ratios)
{
    for (const auto& preset : presetCurves())
        if (preset.itemID == itemID)
        {
            points = preset.points;
            ratios = preset.ratios;
            return true;
        }
    return false;
}

int CEffectLines::typeMenuID(const juce::String& type)
{
    // Derived from the name rather than from a position, so the ID does not depend on the order of
    // the type list. The way back in typeForMenuID has to search, as a hash cannot be reversed.
    return type.hashCode();
}

juce::String CEffectLines::typeForMenuID(int itemID)
{
    for (const auto& type : CParameter::allParameterTypes())
        if (typeMenuID(type) == itemID)
            return type;
    return {};
}

void CEffectLines::setTargetType(CEffectUnit& unit, const juce::String& type)
{
    if (unit.targetType == type)
        return;
    unit.targetType = type;
    edited();
}

juce::Array<int> CEffectLines::targetsOf(const CEffectUnit& unit)
{
    return CUtil::copyOf(unit.targetFixtures);
}

juce::Array<float> CEffectLines::phasesOf(const CEffectUnit& unit)
{
    // The copy is complete before the lock is released, so a list swapped in meanwhile cannot mix
    // with it.
    const juce::ScopedLock sl(unit.phases.getLock());
    return juce::Array<float>(unit.phases.begin(), unit.phases.size());
}

void CEffectLines::setTargetFixtures(CEffectUnit& unit, const juce::Array<int>& ids)
{
    if (replaceList(unit.targetFixtures, ids))
        edited();
}

void CEffectLines::setPhases(CEffectUnit& unit, const juce::Array<float>& phases)
{
    if (replaceList(unit.phases, phases))
        edited();
}

void CEffectLines::takeSelection(CEffectUnit& unit)
{
    setTargetFixtures(unit, CUtil::copyOf(CEngine::sharedInstance()->programmer.selection));
}

void CEffectLines::shuffleTargets(CEffectUnit& unit)
{
    // Seeded once, on the first call; later shuffles continue the same sequence.
    static std::mt19937 random { std::random_device {}() };
    shuffleTargets(unit, random);
}

void CEffectLines::setCurve(CEffectUnit& unit, std::vector<juce::Point<float>> points, std::vector<float> ratios)
{
    bool same;
    {
        const juce::ScopedLock sl(unit.curveLock);
        same = unit.points == points && unit.ratios == ratios;
    }
    // The source type is set to 0 even when the curve is unchanged. With an equal curve but a
    // previous source type of 2, wasCurve is false, so the call still counts as an edit.
    const bool wasCurve = unit.sourceType.exchange(0) == 0;
    if (same && wasCurve)
        return;
    unit.setCurve(std::move(points), std::move(ratios));
    edited();
}

void CEffectLines::chooseSource(CEffectUnit& unit, int itemID)
{
    std::vector<juce::Point<float>> points;
    std::vector<float> ratios;
    if (presetCurve(itemID, points, ratios))
    {
        setCurve(unit, std::move(points), std::move(ratios));
        return;
    }
    // Item 1 has no preset, so the points stay and only the source type changes. The ID is tested
    // first, so an unknown item such as 0 leaves the source type alone.
    if (itemID == 1 && unit.sourceType.exchange(0) != 0)
        edited();
}

CEffectUnit::Ptr CEffectLines::addLine(CEffect& effect)
{
    auto unit = effect.createUnit(kParameterType_Dimmer_Dimmer);
    edited();
    return unit;
}

bool CEffectLines::removeLine(CEffect& effect, CEffectUnit& unit)
{
    {
        // One lock spans the check and the removal, so the line cannot leave the list between
        // them. It ends before edited(), and the unit is not used after its removal.
        const juce::ScopedLock sl(effect.units.getLock());
        if (!effect.units.contains(&unit))
            return false;
        effect.units.removeObject(&unit);
    }
    edited();
    return true;
}

CEffectUnit::Ptr CEffectLines::duplicateLine(CEffect& effect, const CEffectUnit& unit)
{
    CEffectUnit::Ptr copy(new CEffectUnit(unit));
    // Set while the copy is still private to this function, so the effect never holds it with the
    // original's type.
    copy->targetType = kParameterType_Generic;
    effect.addUnit(copy);
    edited();
    return copy;
}

void CEffectLines::edited()
{
    // Callers store their change first, so a render prompted by the dirty flag finds the new
    // values.
    auto& engine = *CEngine::sharedInstance();
    engine.projectModified = true;
    engine.dmxDirty = true;
}
