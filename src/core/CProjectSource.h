#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class CCueList;
using CCueListPtr = juce::ReferenceCountedObjectPtr<CCueList>;

/** What CEngine::load reads a project from: a parsed juce::var (CVarProjectSource), or a project
    file parsed while the show is built from it (CProjectStore). Members that are absent read as
    void; collections that are absent or not objects are skipped. */
class CProjectSource
{
public:
    virtual ~CProjectSource() = default;

    /** A top-level member as a value; void when absent. Not for the collections. */
    virtual juce::var getMember(const char* key) = 0;
    /** Calls fn for each member of the collection under key, in file order, with the member's key
        read as an ID (CUtil::parseLeadingInt) and its record. */
    virtual void forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn) = 0;
    /** For each member of "cuelists" in file order: make(id) gives the list to read the record into
        (null: the record is skipped); the record is read with CCueList::load's rules. The list is
        held strongly while it is read, so a registry that drops it meanwhile frees nothing in use. */
    virtual void forEachCueList(const std::function<CCueListPtr(int id)>& make) = 0;
};
