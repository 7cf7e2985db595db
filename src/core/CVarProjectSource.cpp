/*
 * Serves a project from a tree already in memory: members are looked up by key, and collections
 * are walked as objects whose property names are the record IDs.
 */
#include "core/CVarProjectSource.h"

#include "core/CUtil.h"
#include "playback/CCueList.h"

juce::var CVarProjectSource::getMember(const char* key)
{
    return project[key];
}

void CVarProjectSource::forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn)
{
    const auto collection = project[key];
    auto* object = collection.getDynamicObject();
    if (object == nullptr)
        return;
    const auto& props = object->getProperties();
    // The name "12" becomes ID 12; a name without leading digits becomes 0.
    for (int i = 0; i < props.size(); ++i)
        fn(CUtil::parseLeadingInt(props.getName(i).toString()), props.getValueAt(i));
}

void CVarProjectSource::forEachCueList(const std::function<CCueListPtr(int id)>& make)
{
    forEachRecord("cuelists", [&make](int id, const juce::var& record) {
        // A null from make skips that record.
        if (const auto list = make(id))
            list->load(record);
    });
}
