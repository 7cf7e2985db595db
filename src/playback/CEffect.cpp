#include "playback/CEffect.h"

#include "core/CEngine.h"
#include "playback/CEffectEditorHook.h"

#include <limits>

CEffect::CEffect(int id) : CIdentifiedObject(id) {}

CEffect::~CEffect()
{
    masterReference.clear();
}

CEffectUnit::Ptr CEffect::createUnit(juce::String targetType)
{
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->targetType = targetType;
    return addUnit(unit);
}

CEffectUnit::Ptr CEffect::addUnit(CEffectUnit::Ptr unit)
{
    if (unit == nullptr)
        return nullptr;
    unit->ownerEffect = this;
    {
        const juce::ScopedLock sl(units.getLock());
        if (unitCounter < std::numeric_limits<int32_t>::max())
        {
            unit->unitID = ++unitCounter;
        }
        else
        {
            // A file stored the highest number there is: take the lowest free one, never wrap.
            int32_t free = 1;
            while (getUnit(free) != nullptr)
                ++free;
            unit->unitID = free;
        }
        units.add(unit);
    }
    CEngine::sharedInstance()->projectModified = true;
    return unit;
}

CEffectUnit::Ptr CEffect::getUnit(int unitID) const
{
    const juce::ScopedLock sl(units.getLock());
    for (auto* unit : units)
        if (unit->unitID == unitID)
            return unit;
    return nullptr;
}

bool CEffect::load(juce::var data)
{
    units.clear();
    unitCounter = 0;
    setName(data["name"].toString());

    if (auto* records = data["units"].getArray())
        for (const auto& record : *records)
            createUnit({})->load(record);

    // Units keep their stored numbers, which need not be 1 to n after lines were removed in the
    // editor: the counter goes to the highest of them, so a unit added later never takes a number
    // that a stored change refers to.
    int32_t highest = 0;
    {
        const juce::ScopedLock sl(units.getLock());
        for (auto* unit : units)
            highest = juce::jmax(highest, (int32_t) unit->unitID);
    }
    unitCounter = highest;
    return true;
}

juce::var CEffect::save()
{
    juce::Array<juce::var> records;
    {
        const juce::ScopedLock sl(units.getLock());
        for (auto* unit : units)
            records.add(unit->save());
    }
    auto* o = new juce::DynamicObject();
    o->setProperty("name", getName());
    o->setProperty("units", records);
    return juce::var(o);
}

void CEffect::update()
{
    CEffectEditorHook::show(juce::WeakReference<CEffect>(this), nullptr, {}, {}, {});
}

void CEffect::apply()
{
    juce::ReferenceCountedArray<CEffectUnit> lines;
    {
        const juce::ScopedLock sl(units.getLock());
        lines.addArray(units);
    }
    // without the units' lock: the programmer takes the fixtures' values locks
    auto& programmer = CEngine::sharedInstance()->programmer;
    for (auto* unit : lines)
        programmer.setEffect(unit);
}
