#include "playback/CChangeData.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"

#include <algorithm>
#include <utility>
#include <vector>

void CChangeData::addChange(int fixtureID, const juce::String& type, const CParameterValueChange& change)
{
    for (auto* item : items)
        if (item->fixtureID == fixtureID)
        {
            item->changes[type] = std::make_unique<CParameterValueChange>(change);
            changed();
            return;
        }
    if (fixtureID == 0)
        return;
    auto* item = items.add(new CChangeDataItem());
    item->fixtureID = fixtureID;
    item->changes[type] = std::make_unique<CParameterValueChange>(change);
    changed();
}

void CChangeData::addLink(int fixtureID, const juce::String& type, juce::WeakReference<CParameterValueChange> link)
{
    for (auto* item : items)
        if (item->fixtureID == fixtureID)
        {
            item->links[type] = link;
            changed();
            return;
        }
    if (fixtureID == 0)
        return;
    auto* item = items.add(new CChangeDataItem());
    item->fixtureID = fixtureID;
    item->links[type] = link;
    changed();
}

void CChangeData::removeChange(int fixtureID)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getUnchecked(i)->fixtureID == fixtureID)
        {
            items.remove(i, true);
            changed();
            return;
        }
}

void CChangeData::clear()
{
    items.clear(true);
    changed();
}

juce::Array<int> CChangeData::getFixtureIDs() const
{
    juce::Array<int> ids;
    for (auto* item : items)
        ids.add(item->fixtureID);
    return ids;
}

juce::Array<juce::WeakReference<CFixture>> CChangeData::getFixtures() const
{
    auto* engine = CEngine::sharedInstance();
    juce::Array<juce::WeakReference<CFixture>> result;
    for (auto* item : items)
        result.add(item->fixtureID >= 1 ? engine->fixtures.get(item->fixtureID) : juce::WeakReference<CFixture>());
    return result;
}

juce::WeakReference<CParameterValueChange> CChangeData::getChange(int fixtureID, const juce::String& type) const
{
    for (auto* item : items)
    {
        if (item->fixtureID != fixtureID)
            continue;
        const auto owned = item->changes.find(type);
        if (owned != item->changes.end() && owned->second != nullptr)
            return owned->second.get();
        const auto link = item->links.find(type);
        if (link != item->links.end())
            return link->second;
    }
    return {};
}

juce::WeakReference<CParameterValueChange> CChangeData::getChange(const juce::String& type, int profileID) const
{
    auto* engine = CEngine::sharedInstance();
    for (auto* item : items)
    {
        if (item->fixtureID <= 0)
            continue;
        auto fixture = engine->fixtures.get(item->fixtureID);
        if (fixture == nullptr)
            continue;
        if (profileID > 0 && fixture->profileID != profileID)
            continue;
        return getChange(item->fixtureID, type);
    }
    return {};
}

juce::WeakReference<CParameterValueChange> CChangeData::getBestMatchedChange(int fixtureID, int profileID, const juce::String& type) const
{
    auto own = getChange(fixtureID, type);
    if (own != nullptr)
        return own;
    auto sameProfile = getChange(type, profileID);
    if (sameProfile != nullptr)
        return sameProfile;
    return getChange(type, 0);
}

void CChangeData::forEachChangeInCategory(eParameterCategory category,
                                          const std::function<void(CParameterValueChange&)>& f) const
{
    const auto types = CParameter::allParameterTypes(category);

    bool anyLinks = false;
    for (auto* item : items)
        anyLinks = anyLinks || !item->links.empty();

    // A linked change belongs to a value stack, where the render may delete it at any moment; it
    // is only touched under its value's lock, reached in the house order: fixture list, the
    // fixture's values, the value.
    auto* engine = anyLinks ? CEngine::sharedInstance() : nullptr;
    std::unique_ptr<juce::ScopedLock> listLock;
    if (engine != nullptr)
        listLock = std::make_unique<juce::ScopedLock>(engine->fixtures.objects.getLock());

    for (auto* item : items)
        for (const auto& type : types)
        {
            // the lookup by fixture: the first item with this ID that holds the type
            CParameterValueChange* owned = nullptr;
            const juce::WeakReference<CParameterValueChange>* link = nullptr;
            for (auto* candidate : items)
            {
                if (candidate->fixtureID != item->fixtureID)
                    continue;
                const auto o = candidate->changes.find(type);
                if (o != candidate->changes.end() && o->second != nullptr)
                {
                    owned = o->second.get();
                    break;
                }
                const auto l = candidate->links.find(type);
                if (l != candidate->links.end())
                {
                    link = &l->second;
                    break;
                }
            }

            if (owned != nullptr)
            {
                f(*owned);
                continue;
            }
            if (link == nullptr || engine == nullptr)
                continue;
            auto* fixture = engine->fixtures.findInLockedList(item->fixtureID);
            if (fixture == nullptr)
                continue;
            const juce::ScopedLock valuesLock(fixture->getValuesLock());
            auto value = fixture->getValue(type);
            if (value == nullptr)
                continue;
            const juce::ScopedLock valueLock(value->valueLock);
            if (auto* live = link->get())
                f(*live);
        }
}

void CChangeData::setFadeTime(eParameterCategory category, float seconds)
{
    if (!(seconds >= 0.0f && seconds <= 600.0f))
        return;
    forEachChangeInCategory(category, [seconds](CParameterValueChange& c) {
        c.fadeInTime = seconds;
        c.fadeOutTime = seconds;
    });
    changed();
}

float CChangeData::getFadeTime(eParameterCategory category)
{
    {
        const juce::ScopedLock sl(fadeTimeCacheLock);
        if (fadeTimeCache.contains(category))
            return fadeTimeCache[category];
    }
    float result = -1.0f;
    forEachChangeInCategory(category, [&result](CParameterValueChange& c) {
        result = std::max(result, std::max(c.fadeInTime, c.fadeOutTime));
    });
    const juce::ScopedLock sl(fadeTimeCacheLock);
    fadeTimeCache.set(category, result);
    return result;
}

float CChangeData::getDelayTime(eParameterCategory category)
{
    {
        const juce::ScopedLock sl(delayTimeCacheLock);
        if (delayTimeCache.contains(category))
            return delayTimeCache[category];
    }
    float result = -1.0f;
    forEachChangeInCategory(category, [&result](CParameterValueChange& c) {
        result = std::max(result, std::max(c.delayInTime, c.delayOutTime));
    });
    const juce::ScopedLock sl(delayTimeCacheLock);
    delayTimeCache.set(category, result);
    return result;
}

eParameterValueChangeCurve CChangeData::getCurve(eParameterCategory category)
{
    {
        const juce::ScopedLock sl(curveCacheLock);
        if (curveCache.contains(category))
            return (eParameterValueChangeCurve) curveCache[category];
    }
    bool found = false;
    int result = eParameterValueChangeCurve_Linear;
    forEachChangeInCategory(category, [&](CParameterValueChange& c) {
        if (!found)
            result = c.curve;
        found = true;
    });
    const juce::ScopedLock sl(curveCacheLock);
    curveCache.set(category, result);
    return (eParameterValueChangeCurve) result;
}

juce::var CChangeData::save() const
{
    // The same few types recur in every item: each is pooled once per set, not once per change.
    std::vector<std::pair<juce::String, juce::Identifier>> keys;
    auto keyFor = [&keys](const juce::String& type) {
        for (const auto& k : keys)
            if (k.first == type)
                return k.second;
        keys.emplace_back(type, juce::Identifier(type));
        return keys.back().second;
    };

    std::vector<const decltype(CChangeDataItem::changes)::value_type*> sorted;
    auto* record = new juce::DynamicObject();
    for (auto* item : items)
    {
        // Items that share a fixture ID (possible after reading a record with keys like "5" and
        // "05") go into one member; per type the first item wins, as it does in every lookup, so
        // the second never overwrites what the set actually plays.
        const juce::Identifier name(juce::String(item->fixtureID));
        juce::DynamicObject* fixtureRecord = record->getProperty(name).getDynamicObject();
        if (fixtureRecord == nullptr)
        {
            fixtureRecord = new juce::DynamicObject();
            record->setProperty(name, juce::var(fixtureRecord));
        }
        // The map's own order depends on the order the changes arrived in, which a load does not
        // reproduce; in type order, saving a loaded show gives the same bytes again.
        sorted.clear();
        for (const auto& entry : item->changes)
            if (entry.second != nullptr && entry.first.isNotEmpty())
                sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto* entry : sorted)
        {
            const auto key = keyFor(entry->first);
            if (!fixtureRecord->hasProperty(key))
                fixtureRecord->setProperty(key, entry->second->save());
        }
    }
    return juce::var(record);
}

void CChangeData::load(const juce::var& record)
{
    clear();
    if (auto* object = record.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
        {
            if (!member.value.isObject())
                continue;
            auto* item = items.add(new CChangeDataItem());
            item->fixtureID = CUtil::parseLeadingInt(member.name.toString());
            if (auto* changes = member.value.getDynamicObject())
                for (const auto& entry : changes->getProperties())
                {
                    auto change = std::make_unique<CParameterValueChange>();
                    change->load(entry.value);
                    item->changes[entry.name.toString()] = std::move(change);
                }
        }
    }
    changed();
}

void CChangeData::changed()
{
    {
        const juce::ScopedLock sl(fadeTimeCacheLock);
        fadeTimeCache.clear();
    }
    {
        const juce::ScopedLock sl(delayTimeCacheLock);
        delayTimeCache.clear();
    }
    {
        const juce::ScopedLock sl(curveCacheLock);
        curveCache.clear();
    }
    sendChangeMessage();
}
