/*
 * Keeps fixture positions, zoom and offset behind one lock and converts them to and from a project
 * record. Each setter compares and stores under the lock, returns early when nothing changes, and
 * otherwise raises the engine's modified flag once the lock is released. Loading sends its
 * positions through the same setter, while saving works from a copy.
 */
#include "core/CLayout.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CRecordValues.h"

#include <cfloat>
#include <cmath>

namespace
{
void markModified()
{
    CEngine::sharedInstance()->projectModified = true;
}
}

CLayout::CLayout(int id) : CIdentifiedObject(id) {}

CLayout::~CLayout()
{
    // Turns the weak references to this layout null while its members still exist.
    masterReference.clear();
}

juce::String CLayout::pointToString(juce::Point<int> point)
{
    return juce::String(point.x) + ", " + juce::String(point.y);
}

juce::Point<int> CLayout::getPosition(int fixtureID) const
{
    const juce::ScopedLock sl(lock);
    return map.contains(fixtureID) ? map[fixtureID] : juce::Point<int>();
}

bool CLayout::contains(int fixtureID) const
{
    const juce::ScopedLock sl(lock);
    return map.contains(fixtureID);
}

int CLayout::size() const
{
    const juce::ScopedLock sl(lock);
    return map.size();
}

juce::Array<int> CLayout::getFixtureIDs() const
{
    juce::Array<int> ids;
    {
        const juce::ScopedLock sl(lock);
        ids.ensureStorageAllocated(map.size());
        for (juce::HashMap<int, juce::Point<int>>::Iterator i(map); i.next();)
            ids.add(i.getKey());
    }
    // The hash map yields its keys in bucket order, so they are sorted here, on the copy and
    // outside the lock.
    ids.sort();
    return ids;
}

float CLayout::getZoom() const
{
    const juce::ScopedLock sl(lock);
    return zoom;
}

juce::Point<int> CLayout::getOffset() const
{
    const juce::ScopedLock sl(lock);
    return offset;
}

void CLayout::setPosition(int fixtureID, juce::Point<int> position)
{
    {
        const juce::ScopedLock sl(lock);
        // A missing entry counts as (0, 0): placing an unknown fixture at (0, 0) stores nothing,
        // while moving a stored one from (5, 3) to (0, 0) keeps its entry with the new value.
        const auto current = map.contains(fixtureID) ? map[fixtureID] : juce::Point<int>();
        if (current == position)
            return;
        map.set(fixtureID, position);
    }
    // Outside the inner block on purpose: the lock is gone by now, so the engine is never reached
    // while holding it.
    markModified();
}

void CLayout::addFixture(int fixtureID, juce::Point<int> position)
{
    {
        const juce::ScopedLock sl(lock);
        // Unlike setPosition(), this asks for a real entry, so an unknown fixture at (0, 0) is
        // stored and counts as a change.
        if (map.contains(fixtureID) && map[fixtureID] == position)
            return;
        map.set(fixtureID, position);
    }
    markModified();
}

void CLayout::removeFixture(int fixtureID)
{
    {
        const juce::ScopedLock sl(lock);
        if (!map.contains(fixtureID))
            return;
        map.remove(fixtureID);
    }
    markModified();
}

void CLayout::setZoom(float newZoom)
{
    {
        const juce::ScopedLock sl(lock);
        if (zoom == newZoom)
            return;
        zoom = newZoom;
    }
    markModified();
}

void CLayout::setOffset(juce::Point<int> newOffset)
{
    {
        const juce::ScopedLock sl(lock);
        if (offset == newOffset)
            return;
        offset = newOffset;
    }
    markModified();
}

bool CLayout::load(juce::var data)
{
    setName(data["name"].toString());
    const double z = CRecordValues::toNumber(data["zoom"]);
    {
        const juce::ScopedLock sl(lock);
        // The comparison is also false for NaN, which therefore becomes 0 like an infinite or too
        // large number.
        zoom = std::abs(z) <= FLT_MAX ? (float) z : 0.0f; // beyond a float: as if missing
        offset = CUtil::createPointFromString(data["offset"].toString());
    }

    // Runs after the lock is released because setPosition() takes it for each entry and may then
    // mark the project modified. Zoom and offset above are stored directly and mark nothing.
    if (auto* entries = data["map"].getDynamicObject())
        for (const auto& entry : entries->getProperties())
            setPosition(CUtil::parseLeadingInt(entry.name.toString()),
                        CUtil::createPointFromString(entry.value.toString()));
    return true;
}

juce::var CLayout::save()
{
    float savedZoom;
    juce::Point<int> savedOffset;
    juce::Array<std::pair<int, juce::Point<int>>> entries;
    {
        // Everything is copied under a single lock, so the zoom, offset and positions in the
        // record belong to the same moment even if an edit follows at once.
        const juce::ScopedLock sl(lock);
        savedZoom = zoom;
        savedOffset = offset;
        entries.ensureStorageAllocated(map.size());
        for (juce::HashMap<int, juce::Point<int>>::Iterator i(map); i.next();)
            entries.add({ i.getKey(), i.getValue() });
    }

    auto* o = new juce::DynamicObject();
    o->setProperty("name", getName());
    o->setProperty("zoom", savedZoom);
    o->setProperty("offset", pointToString(savedOffset));
    auto* positions = new juce::DynamicObject();
    for (const auto& entry : entries)
        positions->setProperty(juce::String(entry.first), pointToString(entry.second));
    o->setProperty("map", juce::var(positions));
    return juce::var(o);
}
