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
        // fixture's values lock. The fixtures are held strongly, not under their list lock, which
        // the render needs.
        const auto held = engine.fixtures.findEach(modified);
        for (int k = 0; k < modified.size(); ++k)
        {
            const int id = modified.getUnchecked(k);
            auto* fixture = held[(size_t) k].get();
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

    // What each fixture offers, read under its values lock; the best matches are then found, and
    // the changes go onto the stacks. The fixtures are held strongly throughout, never under
    // their list lock, which the render needs.
    struct Target { int fixtureID; int profileID; juce::StringArray types; CFixture* fixture; };
    std::vector<Target> targets;
    const auto held = engine.fixtures.findEach(ids);
    for (int k = 0; k < ids.size(); ++k)
    {
        auto* fixture = held[(size_t) k].get();
        if (fixture == nullptr)
            continue;
        Target target { ids.getUnchecked(k), fixture->profileID, {}, fixture };
        const juce::ScopedLock fl(fixture->getValuesLock());
        for (auto* value : fixture->values)
            target.types.add(value->parameter.type);
        targets.push_back(std::move(target));
    }

    struct Pending { int fixtureID; CFixture* fixture; juce::String type; std::unique_ptr<CParameterValueChange> change; };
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
            pending.push_back({ target.fixtureID, target.fixture, type, std::move(change) });
        }

    // Backwards, against the render's walk, so the render meets this walk once rather than
    // trailing it fixture by fixture.
    std::vector<char> used(pending.size(), 0);
    for (size_t k = pending.size(); k-- > 0;)
    {
        auto& p = pending[k];
        // Room is made before the lock, and the change (copied onto the stack) is deleted with
        // `pending`, after it.
        CParameterValue::makeRoomForChange(*p.fixture, p.fixture->getValue(p.type));
        const juce::ScopedLock fl(p.fixture->getValuesLock());
        auto* value = p.fixture->getValue(p.type).get();
        if (value == nullptr)
            continue;
        used[k] = 1;
        // on top, over the programmer value it covers, without releasing it
        value->addChange(p.change, false);
    }
    juce::Array<int> touched;
    for (size_t k = 0; k < pending.size(); ++k)
        if (used[k] != 0)
            touched.add(pending[k].fixtureID);
    programmer.addModified(touched);

    programmer.sendChangeMessage("modified");
}
