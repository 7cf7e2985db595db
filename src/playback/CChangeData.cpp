#include "playback/CChangeData.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "core/CVarRecordWriter.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
// Types come from profiles and files, so the pool is bounded: past the cap a type is simply not
// shared, which costs memory but nothing else.
constexpr size_t kMaxPooledTypes = 4096;

struct TypePool
{
    std::mutex lock;
    std::unordered_set<juce::String> types;
};

TypePool& typePool()
{
    static TypePool pool;
    return pool;
}
}

juce::String CParameterTypePool::intern(const juce::String& type)
{
    auto& pool = typePool();
    const std::lock_guard<std::mutex> sl(pool.lock);
    const auto found = pool.types.find(type);
    if (found != pool.types.end())
        return *found;
    if (pool.types.size() < kMaxPooledTypes)
        pool.types.insert(type);
    return type;
}

juce::String CParameterTypePool::intern(const char* utf8, size_t numBytes)
{
    return intern(juce::String::fromUTF8(utf8, (int) numBytes));
}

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

void CChangeData::removeChange(int fixtureID, const juce::String& type)
{
    for (int i = 0; i < items.size(); ++i)
    {
        auto* item = items.getUnchecked(i);
        if (item->fixtureID != fixtureID)
            continue;
        auto owned = item->changes.find(type);
        if (owned != item->changes.end())
            item->changes.erase(owned);
        auto link = item->links.find(type);
        if (link != item->links.end())
            item->links.erase(link);
        if (item->changes.empty())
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
        juce::WeakReference<CParameterValueChange> found;
        if (item->fixtureID == fixtureID && item->findChange(type, found))
            return found;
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
        auto fixture = engine->fixtures.find(item->fixtureID); // held: the show may drop it meanwhile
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
    // is only touched under its stack's lock, the fixture's values lock. The linked fixtures are
    // held strongly for the walk, not under their list lock, which the render needs.
    auto* engine = anyLinks ? CEngine::sharedInstance() : nullptr;
    juce::Array<int> linkedIDs;
    if (engine != nullptr)
        for (auto* item : items)
            if (!item->links.empty())
                linkedIDs.add(item->fixtureID);
    const auto linkedFixtures = engine != nullptr ? engine->fixtures.findEach(linkedIDs) : std::vector<COwnedMap<CFixture>::Ptr>();
    auto heldFixture = [&](int id) -> CFixture* {
        const int k = linkedIDs.indexOf(id);
        return k >= 0 ? linkedFixtures[(size_t) k].get() : nullptr;
    };

    // Each fixture's items in order (nearly always one): the lookup below stays linear in the
    // items. Recording a cue asks for a category's fade after every change it adds, under the
    // list's playback lock, so a scan of every item per item made it cubic.
    std::unordered_map<int, std::vector<const CChangeDataItem*>> itemsOfFixture;
    for (auto* item : items)
        itemsOfFixture[item->fixtureID].push_back(item);

    for (auto* item : items)
        for (const auto& type : types)
        {
            // the lookup by fixture: the first item with this ID that holds the type
            CParameterValueChange* owned = nullptr;
            const juce::WeakReference<CParameterValueChange>* link = nullptr;
            for (auto* candidate : itemsOfFixture[item->fixtureID])
            {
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
            auto* fixture = heldFixture(item->fixtureID);
            if (fixture == nullptr)
                continue;
            // The fixture's values lock guards the value's stack, where the render may delete the change.
            const juce::ScopedLock valuesLock(fixture->getValuesLock());
            if (fixture->getValue(type) == nullptr)
                continue;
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

void CChangeData::setDelayTime(eParameterCategory category, float seconds)
{
    if (!(seconds >= 0.0f && seconds <= 600.0f))
        return;
    forEachChangeInCategory(category, [seconds](CParameterValueChange& c) {
        c.delayInTime = seconds;
        c.delayOutTime = seconds;
    });
    changed();
}

void CChangeData::setCurve(eParameterCategory category, int curve)
{
    forEachChangeInCategory(category, [curve](CParameterValueChange& c) { c.curve = curve; });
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
    auto* record = new juce::DynamicObject();
    juce::var holder(record);
    CVarRecordWriter writer(*record);
    write(writer);
    return holder;
}

void CChangeData::write(CRecordWriter& out) const
{
    Record(*this).write(out);
}

CChangeData::Record::Record(const CChangeData& set)
{
    assign(set);
}

void CChangeData::Record::assign(const CChangeData& set)
{
    size_t n = 0;
    for (auto* item : set.items)
        n += item->changes.size();
    items.clear();
    changes.clear();
    texts.clear();
    items.reserve((size_t) set.items.size());
    changes.reserve(n);
    for (auto* item : set.items)
    {
        for (const auto& entry : item->changes)
            if (entry.second != nullptr && entry.first.isNotEmpty())
            {
                auto& slot = changes.emplace_back();
                slot.type = texts.add(entry.first);
                entry.second->record(slot.change, texts);
            }
        items.push_back({ item->fixtureID, (uint32_t) changes.size() });
    }
}

void CChangeData::Record::writeChanges(uint32_t item, CRecordWriter& out) const
{
    for (uint32_t c = item == 0 ? 0 : items[item - 1].changesEnd; c < items[item].changesEnd; ++c)
    {
        out.beginObject(texts.text(changes[c].type), true);
        changes[c].change.write(out, texts);
        out.endObject();
    }
}

void CChangeData::Record::write(CRecordWriter& out) const
{
    const auto n = (uint32_t) items.size();
    char key[16];
    auto beginItem = [&](int fixtureID) {
        *std::to_chars(key, key + sizeof(key) - 1, fixtureID).ptr = 0;
        out.beginObject(key);
    };

    // Changes are kept in type order, so saving a loaded show gives the same bytes again whatever
    // order they arrived in. Items in rising ID order, as sets mostly are, share no ID: each is
    // written as it stands.
    bool rising = true;
    for (uint32_t i = 1; i < n && rising; ++i)
        rising = items[i - 1].fixtureID < items[i].fixtureID;
    if (rising)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            beginItem(items[i].fixtureID);
            writeChanges(i, out);
            out.endObject();
        }
        return;
    }

    // Items that share a fixture ID (possible after reading a record with keys like "5" and "05")
    // go into one member, at the first one's place; per type the first item wins, as it does in
    // every lookup, so the second never overwrites what the set actually plays. The first item's
    // types come in type order, then those only a later item of the ID has. Each item links to the
    // next of its ID, so the grouping is one pass.
    constexpr uint32_t kNone = ~0u;
    std::vector<uint32_t> next(n, kNone);
    std::unordered_map<int, uint32_t> firstOfID;
    firstOfID.reserve(n);
    for (uint32_t i = n; i-- > 0;)
    {
        auto [at, added] = firstOfID.try_emplace(items[i].fixtureID, i);
        if (!added)
        {
            next[i] = at->second;
            at->second = i;
        }
    }

    std::unordered_set<uint32_t> chosenTypes; // equal texts share one index
    for (uint32_t i = 0; i < n; ++i)
    {
        if (firstOfID[items[i].fixtureID] != i)
            continue;
        beginItem(items[i].fixtureID);
        if (next[i] == kNone)
        {
            writeChanges(i, out);
        }
        else
        {
            chosenTypes.clear();
            for (uint32_t j = i; j != kNone; j = next[j])
                for (uint32_t c = j == 0 ? 0 : items[j - 1].changesEnd; c < items[j].changesEnd; ++c)
                    if (chosenTypes.insert(changes[c].type).second)
                    {
                        out.beginObject(texts.text(changes[c].type), true);
                        changes[c].change.write(out, texts);
                        out.endObject();
                    }
        }
        out.endObject();
    }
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
