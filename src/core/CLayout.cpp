#include "core/CLayout.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CRecordValues.h"

#include <cfloat>
#include <cmath>

CLayout::CLayout(int id) : CIdentifiedObject(id) {}

CLayout::~CLayout()
{
    masterReference.clear();
}

juce::String CLayout::pointToString(juce::Point<int> point)
{
    return juce::String(point.x) + ", " + juce::String(point.y);
}

juce::Point<int> CLayout::getPosition(int fixtureID) const
{
    return map.contains(fixtureID) ? map[fixtureID] : juce::Point<int>();
}

void CLayout::setPosition(int fixtureID, juce::Point<int> position)
{
    if (getPosition(fixtureID) == position)
        return;
    map.set(fixtureID, position);
    CEngine::sharedInstance()->projectModified = true;
}

void CLayout::setZoom(float newZoom)
{
    if (zoom == newZoom)
        return;
    zoom = newZoom;
    CEngine::sharedInstance()->projectModified = true;
}

void CLayout::setOffset(juce::Point<int> newOffset)
{
    if (offset == newOffset)
        return;
    offset = newOffset;
    CEngine::sharedInstance()->projectModified = true;
}

bool CLayout::load(juce::var data)
{
    setName(data["name"].toString());
    const double z = CRecordValues::toNumber(data["zoom"]);
    zoom = std::abs(z) <= FLT_MAX ? (float) z : 0.0f; // beyond a float: as if missing
    offset = CUtil::createPointFromString(data["offset"].toString());

    if (auto* entries = data["map"].getDynamicObject())
        for (const auto& entry : entries->getProperties())
            setPosition(CUtil::parseLeadingInt(entry.name.toString()),
                        CUtil::createPointFromString(entry.value.toString()));
    return true;
}

juce::var CLayout::save()
{
    auto* o = new juce::DynamicObject();
    o->setProperty("name", getName());
    o->setProperty("zoom", zoom);
    o->setProperty("offset", pointToString(offset));

    auto* entries = new juce::DynamicObject();
    for (juce::HashMap<int, juce::Point<int>>::Iterator i(map); i.next();)
        entries->setProperty(juce::String(i.getKey()), pointToString(i.getValue()));
    o->setProperty("map", juce::var(entries));
    return juce::var(o);
}
