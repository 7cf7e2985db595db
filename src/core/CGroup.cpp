/*
 * Moves an ordered list of fixture IDs between the project record and the programmer's selection.
 * update() replaces the list from the selection, apply() adds it back to the selection, and load()
 * and save() carry it through JSON as text, dropping repeats but keeping first-seen order.
 */
#include "core/CGroup.h"

#include "core/CEngine.h"
#include "core/CUtil.h"

#include <unordered_set>

CGroup::CGroup(int id) : CIdentifiedObject(id) {}

CGroup::~CGroup()
{
    masterReference.clear();
}

bool CGroup::load(juce::var data)
{
    setName(data["name"].toString());

    fixtureIDs.clearQuick();
    juce::StringArray pieces;
    pieces.addTokens(data["fixtureIDs"].toString(), " \n\r\t", "");

    // A set beside the list keeps reading linear for long texts.
    std::unordered_set<int> seen;
    for (const auto& piece : pieces)
    {
        const int id = CUtil::parseLeadingInt(piece);
        if (id != 0 && seen.insert(id).second)
            fixtureIDs.add(id);
    }
    return true;
}

juce::var CGroup::save()
{
    juce::StringArray texts;
    std::unordered_set<int> seen;
    // fixtureIDs is public and update() does not filter repeats, so they are dropped here too: 3 7
    // 3 is written as 3 7.
    for (int id : fixtureIDs)
        if (seen.insert(id).second)
            texts.add(juce::String(id));

    auto* o = new juce::DynamicObject();
    o->setProperty("name", getName());
    o->setProperty("fixtureIDs", texts.joinIntoString(" "));
    return juce::var(o);
}

void CGroup::update()
{
    auto& engine = *CEngine::sharedInstance();
    fixtureIDs.clearQuick();
    // Copied under the selection's lock, so the fixture lookups below run without holding it.
    juce::Array<int> selected;
    {
        const juce::ScopedLock sl(engine.programmer.selection.getLock());
        selected.addArray(engine.programmer.selection);
    }
    for (int id : selected)
        if (engine.fixtures.find(id) != nullptr)
            fixtureIDs.add(id);
    engine.projectModified = true;
}

void CGroup::apply()
{
    auto& programmer = CEngine::sharedInstance()->programmer;
    for (int id : fixtureIDs)
        programmer.addSelection(id, false, nullptr);
    programmer.sendChangeMessage("selection");
}
