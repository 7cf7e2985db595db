#include "core/CPreset.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CRecordValues.h"

#include <memory>
#include <unordered_set>
#include <vector>

CPreset::CPreset(int id) : CIdentifiedObject(id) {}

CPreset::~CPreset()
{
    masterReference.clear();
}

bool CPreset::load(juce::var record)
{
    category = CRecordValues::toInt(record["category"]);
    setName(record["name"].toString());
    const juce::ScopedLock dl(dataLock);
    data.load(record["data"]);
    return true;
}

juce::var CPreset::save()
{
    auto* o = new juce::DynamicObject();
    o->setProperty("category", category);
    o->setProperty("name", getName());
    const juce::ScopedLock dl(dataLock);
    o->setProperty("data", data.save());
    return juce::var(o);
}

void CPreset::update()
{
    auto& engine = *CEngine::sharedInstance();
    const auto modified = CUtil::copyOf(engine.programmer.modified);
    if (getID() == 0 || modified.isEmpty())
        return;

    const auto types = CParameter::allParameterTypes((eParameterCategory) category);
    struct Recorded { int fixtureID; juce::String type; std::unique_ptr<CParameterValueChange> change; };
    std::vector<Recorded> recorded;
    {
        // The top change belongs to its stack, where the render may remove it: copy it under the
        // fixture's values lock, reached in the house order (fixture list, fixture's values).
        const juce::ScopedLock ll(engine.fixtures.objects.getLock());
        for (int id : modified)
        {
            auto* fixture = id >= 1 ? engine.fixtures.findInLockedList(id) : nullptr;
            if (fixture == nullptr)
                continue;
            const juce::ScopedLock fl(fixture->getValuesLock());
            for (const auto& type : types)
            {
                auto* value = fixture->getValue(type).get();
                if (value == nullptr)
                    continue;
                auto* top = value->changes.getLast();
                if (top == nullptr || top->sourceType != kParameterValueChangeSource_Programmer)
                    continue;

                // Stored values belong to no source: a value that came from another preset loses
                // that link, one that runs an effect keeps its unit.
                auto copy = std::make_unique<CParameterValueChange>(*top);
                copy->sourceType = {};
                copy->sourceID = 0;
                copy->priority = 0;
                copy->startValue = 0.0f;
                recorded.push_back({ id, type, std::move(copy) });
            }
        }
    }

    const juce::ScopedLock dl(dataLock);
    for (const auto& r : recorded)
        data.addChange(r.fixtureID, r.type, *r.change);
    if (!recorded.empty())
        engine.projectModified = true;
}

void CPreset::apply()
{
    auto& engine = *CEngine::sharedInstance();
    auto& programmer = engine.programmer;

    juce::Array<int> ids = CUtil::copyOf(programmer.selection);
    if (ids.isEmpty())
    {
        std::unordered_set<int> seen;
        const juce::ScopedLock dl(dataLock);
        for (auto* item : data.items)
            if (seen.insert(item->fixtureID).second)
                ids.add(item->fixtureID);
    }

    // What each fixture offers, read under the list lock; the best matches are then found without
    // it (the change set's lookups take the fixture index lock, which must not nest inside the
    // list lock); the changes go onto the stacks under it again.
    struct Target { int fixtureID; int profileID; juce::StringArray types; };
    std::vector<Target> targets;
    {
        const juce::ScopedLock ll(engine.fixtures.objects.getLock());
        for (int id : ids)
        {
            auto* fixture = id >= 1 ? engine.fixtures.findInLockedList(id) : nullptr;
            if (fixture == nullptr)
                continue;
            Target target { id, fixture->profileID, {} };
            const juce::ScopedLock fl(fixture->getValuesLock());
            for (auto* value : fixture->values)
                target.types.add(value->parameter.type);
            targets.push_back(std::move(target));
        }
    }

    struct Pending { int fixtureID; juce::String type; std::unique_ptr<CParameterValueChange> change; };
    std::vector<Pending> pending;
    const juce::ScopedLock dl(dataLock); // before the fixture locks below, as in the house order
    for (const auto& target : targets)
        for (const auto& type : target.types)
        {
            auto match = data.getBestMatchedChange(target.fixtureID, target.profileID, type);
            if (match == nullptr)
                continue;
            auto change = std::make_unique<CParameterValueChange>(*match);
            change->sourceType = kParameterValueChangeSource_Programmer;
            change->sourceSubType = kParameterValueChangeSource_Preset;
            change->priority = 99;
            change->sourceID = getID();
            pending.push_back({ target.fixtureID, type, std::move(change) });
        }

    {
        const juce::ScopedLock ll(engine.fixtures.objects.getLock());
        for (auto& p : pending)
        {
            auto* fixture = engine.fixtures.findInLockedList(p.fixtureID);
            if (fixture == nullptr)
                continue;
            const juce::ScopedLock fl(fixture->getValuesLock());
            auto* value = fixture->getValue(p.type).get();
            if (value == nullptr)
                continue;
            programmer.modified.addIfNotAlreadyThere(p.fixtureID);
            // on top, over the programmer value it covers, without releasing it
            value->addChange(p.change.release(), false);
        }
    }

    programmer.sendChangeMessage("modified");
}
