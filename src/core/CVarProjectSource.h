/*
 * Keeps the parsed project as a member, so records are handed out from memory without reading or
 * parsing anything again.
 */
#pragma once

#include "core/CProjectSource.h"

/** A project given as a parsed juce::var. */
class CVarProjectSource : public CProjectSource
{
public:
    explicit CVarProjectSource(juce::var project) : project(std::move(project)) {}

    juce::var getMember(const char* key) override;
    void forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn) override;
    void forEachCueList(const std::function<CCueListPtr(int id)>& make) override;

private:
    juce::var project;
};
