#include "playback/CCue.h"

#include "core/CVarRecordWriter.h"

#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueLinks.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

CCue::CCue(int id, int listID) : CIdentifiedObject(id), cueListID(listID)
{
}

CCue::~CCue()
{
    masterReference.clear();
}

juce::String CCue::cueIDString(int id)
{
    const auto bits = (juce::uint32) id;
    const auto major = bits >> 16, minor = bits & 0xffffu;
    return minor == 0 ? juce::String(major) : juce::String(major) + "." + juce::String(minor);
}

juce::String CCue::getIDString() const
{
    return cueIDString(ID);
}

juce::String CCue::getName() const
{
    const auto stored = getStoredName();
    return stored.isNotEmpty() ? stored : "Cue " + getIDString();
}

// ------------------------------------------------------------------------------------------------
void CCue::apply(float fade)
{
    remove(0.0f, false);
    applyInternal(data, fade, false);
}

void CCue::applyInternal(CChangeData& set, float fade, bool quiet)
{
    auto* engine = CEngine::sharedInstance();
    int listPriority;
    {
        auto list = engine->cueLists.find(cueListID);
        if (list == nullptr)
            return;
        listPriority = list->priority.load();
    }
    auto* links = CParameterValueLinks::installed();

    // Every copy is made first and the reporter chosen among them, so its flag is set before the
    // render thread can see the change.
    struct Push
    {
        // Holds the fixture until the change is on its stack (the show may be cleared on another
        // thread meanwhile); the value is reached under the fixture's values lock.
        juce::ReferenceCountedObjectPtr<CFixture> fixture;
        juce::WeakReference<CParameterValue> value;
        std::unique_ptr<CParameterValueChange> change;
    };
    std::vector<Push> pushes;
    CParameterValueChange* reporter = nullptr;
    float longest = 0.0f;

    // The set's items by fixture, for lookups that read only that fixture's items (asking the set
    // would walk all of them for every value): the first item of each ID, and from each item the
    // next one of its ID, in set order.
    const int itemCount = set.items.size();
    std::unordered_map<int, int> firstItem;
    firstItem.reserve((size_t) itemCount);
    std::vector<int> nextItem((size_t) itemCount, -1);
    for (int i = itemCount; --i >= 0;)
    {
        auto [at, added] = firstItem.try_emplace(set.items.getUnchecked(i)->fixtureID, i);
        if (!added)
        {
            nextItem[(size_t) i] = at->second;
            at->second = i;
        }
    }
    // As CChangeData::getChange: the first item of the fixture holding the type gives its owned
    // change, else its link.
    auto storedChange = [&](int fixtureID, const juce::String& type) -> juce::WeakReference<CParameterValueChange> {
        const auto first = firstItem.find(fixtureID);
        for (int i = first != firstItem.end() ? first->second : -1; i >= 0; i = nextItem[(size_t) i])
        {
            juce::WeakReference<CParameterValueChange> found;
            if (set.items.getUnchecked(i)->findChange(type, found))
                return found;
        }
        return {};
    };

    juce::SortedSet<int> done; // a fixture named twice in a set is played once
    for (int fixtureID : set.getFixtureIDs())
    {
        // Held strongly: the fixture may be deleted from the show on another thread meanwhile.
        auto fixture = fixtureID >= 1 ? engine->fixtures.find(fixtureID) : nullptr;
        if (fixture == nullptr || done.contains(fixture->getID()))
            continue;
        done.add(fixture->getID());

        for (auto& valueRef : fixture->getValues())
        {
            juce::String type;
            {
                // Under the values lock: the fixture's values may be rebuilt on another thread.
                const juce::ScopedLock fl(fixture->getValuesLock());
                auto* value = valueRef.get();
                if (value == nullptr)
                    continue;
                type = value->parameter.type;
            }
            auto stored = storedChange(fixture->getID(), type);
            auto* c = stored.get();
            if (c == nullptr)
                continue;

            std::unique_ptr<CParameterValueChange> copy;
            if (c->sourceSubType == kParameterValueChangeSource_Preset && c->sourceID > 0)
            {
                // The preset's current value, with the cue's times: the preset is held and its
                // changes read under its lock, since it may be updated or deleted meanwhile.
                if (auto presetObject = engine->presets.find(c->sourceID))
                {
                    const juce::ScopedLock dl(presetObject->getDataLock());
                    auto match = presetObject->data.getBestMatchedChange(fixture->getID(), fixture->profileID, type);
                    if (auto* p = match.get())
                    {
                        copy = std::make_unique<CParameterValueChange>(*p);
                        copy->sourceSubType = kParameterValueChangeSource_Preset;
                        copy->sourceID = presetObject->getID();
                        copy->fadeInTime = c->fadeInTime;
                        copy->fadeOutTime = c->fadeOutTime;
                        copy->delayInTime = c->delayInTime;
                        copy->delayOutTime = c->delayOutTime;
                    }
                }
            }
            // The stored change is only read here (a save may be reading it at the same time):
            // a pool effect's unit is looked up for the copy alone.
            CEffectUnit::Ptr unit;
            if (c->sourceSubType == kParameterValueChangeSource_Effect)
            {
                unit = c->effectUnit;
                if (unit == nullptr && links != nullptr)
                    links->findEffectUnit(c->sourceID, c->sourceID2, unit);
                if (unit != nullptr && unit->oneShot.load())
                {
                    // a one-shot effect runs from its start each time the cue is applied
                    unit->effectRunning = false;
                    unit->effectDone = false;
                }
            }
            if (copy == nullptr)
                copy = std::make_unique<CParameterValueChange>(*c);
            if (unit != nullptr && copy->effectUnit == nullptr)
                copy->effectUnit = unit;

            copy->sourceType = kParameterValueChangeSource_Cue;
            copy->priority = listPriority;
            copy->ownerID = cueListID;
            copy->ownerID2 = ID;
            if (fade >= 0.0f)
            {
                copy->fadeInTime = copy->fadeOutTime = fade;
                if (fade == 0.0f)
                    copy->delayInTime = copy->delayOutTime = 0.0f;
            }

            const float total = copy->fadeInTime + copy->delayInTime;
            if (reporter == nullptr || total > longest)
                reporter = copy.get();
            longest = juce::jmax(longest, total);
            pushes.push_back({ fixture, valueRef, std::move(copy) });
        }
    }

    if (!quiet && reporter != nullptr)
        reporter->reportsProgress = true;

    // Backwards: the render walks the fixtures upwards, each under its lock; a walk the same way
    // would have it trail this one fixture by fixture, while walking against it they meet once.
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it)
    {
        auto& push = *it;
        // Room is made before the lock, and the pushed change (copied onto the stack) is deleted
        // with `pushes`, after it.
        CParameterValue::makeRoomForChange(*push.fixture, push.value);
        // The value is reached under its fixture's values lock, which a rebuild of the values holds
        // while it deletes them.
        const juce::ScopedLock fl(push.fixture->getValuesLock());
        if (auto* value = push.value.get())
            value->addChange(push.change, true);
    }
    pushedFixtures.addSet(done);
}

void CCue::remove(float fade, bool darkFirst)
{
    // The fixtures of both sets as they are now, and those pushed to before: the move-in-black
    // copies may have been rebuilt (or emptied) since they went onto the stacks.
    juce::SortedSet<int> fixtureIDs = pushedFixtures;
    pushedFixtures.clear();
    for (auto* set : { &data, &mibData })
        for (int fixtureID : set->getFixtureIDs())
            if (fixtureID >= 1)
                fixtureIDs.add(fixtureID);

    auto* engine = CEngine::sharedInstance();
    juce::Array<int> ids;
    ids.addArray(fixtureIDs.begin(), fixtureIDs.size());
    // Held strongly (the fixture may be deleted from the show on another thread meanwhile), found
    // in one hold of the fixture list, and walked against the render's direction (see apply).
    const auto held = engine->fixtures.findEach(ids);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
    {
        const auto& fixture = *it;
        if (fixture == nullptr)
            continue;
        // Only this cue's own changes go: every one of them on the fixture, whichever set it came from.
        for (auto& valueRef : fixture->getValues())
        {
            // Under the values lock: the fixture's values may be rebuilt on another thread.
            const juce::ScopedLock fl(fixture->getValuesLock());
            auto* value = valueRef.get();
            if (value == nullptr)
                continue;
            float fadeOut = fade, delayOut = -1.0f;
            if (darkFirst && CParameter::type2category(value->parameter.type) != eParameterCategoryDimmer)
            {
                // hold everything but intensity until the light is out, then change quickly
                fadeOut = 0.5f;
                delayOut = fade + 0.5f;
            }
            value->removeChangesFromSource(kParameterValueChangeSource_Cue, cueListID, ID, fadeOut, delayOut);
        }
    }
}

// ------------------------------------------------------------------------------------------------
void CCue::update()
{
    auto* engine = CEngine::sharedInstance();
    juce::Array<int> modified;
    {
        const juce::ScopedLock ml(engine->programmer.modified.getLock());
        modified.addArray(engine->programmer.modified);
    }

    const auto types = CParameter::allParameterTypes();
    std::map<int, std::pair<float, int>> usedByCategory;
    for (int fixtureID : modified)
    {
        // Held for the whole use: clearing the show or deleting the fixture on another thread
        // meanwhile leaves it to this reference to delete it.
        const auto fixture = engine->fixtures.find(fixtureID);
        if (fixture == nullptr)
            continue;
        for (auto& type : types)
        {
            // Made before the lock and freed after it when unused: the render waits for the lock,
            // and the allocator may hold a thread for long.
            auto copy = std::make_unique<CParameterValueChange>();
            {
                // The fixture's values lock keeps the value itself (a profile change rebuilds them)
                // and its stack, where the render may delete the top change.
                const juce::ScopedLock fl(fixture->getValuesLock());
                auto* value = fixture->getValue(type).get();
                if (value == nullptr)
                    continue;
                auto* top = value->changes.getLast();
                if (top == nullptr || top->sourceType != kParameterValueChangeSource_Programmer)
                    continue;
                *copy = *top; // the persistent fields, as the copy constructor takes them
            }
            copy->sourceType = kParameterValueChangeSource_Cue;
            copy->priority = 0;
            copy->startValue = 0.0f;

            // new changes follow the times and curve the cue already uses for their category:
            // read once per category, before this pass adds to it (each change added would make
            // the cue scan all its changes again, under the list's playback lock)
            const auto category = CParameter::type2category(type);
            auto used = usedByCategory.find((int) category);
            if (used == usedByCategory.end())
                used = usedByCategory.emplace((int) category, std::make_pair(data.getFadeTime(category), (int) data.getCurve(category))).first;
            const float categoryFade = used->second.first;
            if (categoryFade > 0.0f && copy->fadeInTime == 0.0f)
                copy->fadeInTime = copy->fadeOutTime = categoryFade;
            const int categoryCurve = used->second.second;
            if (copy->curve == eParameterValueChangeCurve_Linear && categoryCurve >= 1)
                copy->curve = categoryCurve;

            data.addChange(fixture->getID(), type, *copy);
        }
    }
    engine->projectModified = true;
}

// ------------------------------------------------------------------------------------------------
bool CCue::load(juce::var record)
{
    loadSettings(record);
    data.load(record["data"]);
    return true;
}

void CCue::loadSettings(const juce::var& record)
{
    storeName(record["name"].toString());
    trigger = (int) record["trigger"];
    mib = (int) record["mib"];
    note = record["note"].toString();
    script = record["script"].toString();
}

juce::var CCue::save()
{
    auto* o = new juce::DynamicObject();
    juce::var holder(o);
    CVarRecordWriter writer(*o);
    write(writer);
    return holder;
}

void CCue::write(CRecordWriter& out) const
{
    record().write(out);
}

CCue::Record CCue::record() const
{
    Record r;
    record(r);
    return r;
}

void CCue::record(Record& r) const
{
    r.name = getStoredName();
    r.note = note;
    r.script = script;
    r.trigger = trigger;
    r.mib = mib;
    r.data.assign(data);
}

void CCue::Record::write(CRecordWriter& out) const
{
    out.writeString("name", name);
    out.writeInt("trigger", trigger);
    out.writeInt("mib", mib);
    out.writeString("note", note);
    out.writeString("script", script);
    out.beginObject("data");
    data.write(out);
    out.endObject();
}
