#pragma once

#include "core/CIdentifiedObject.h"
#include "playback/CChangeData.h"

/** Stored parameter values of one category (all categories for 99) for a set of fixtures, recalled
    on any selection: each selected fixture takes its own stored value, else the value stored for a
    fixture of the same profile, else any stored value. Programmer changes made from a preset keep
    its ID (sub-type "preset"), so cues that hold them play the preset's current value.

    ID: (category << 16) + pool slot. Edited on the message thread, or the project worker while a
    project loads; cues read the stored values on any playback thread, under the data lock. */
class CPreset : public CIdentifiedObject
{
public:
    explicit CPreset(int id = 0);
    ~CPreset() override;

    /** Reads a preset record; a missing or malformed "data" leaves the preset empty. Always true. */
    bool load(juce::var record) override;
    /** The preset record: "category", "name", "data". */
    juce::var save() override;
    /** Merges the programmer's values of the preset's category into the stored values: fixtures
        and types the programmer does not hold keep what was stored. */
    void update() override;
    /** Loads the stored values into the programmer for the selected fixtures (for the fixtures it
        holds when nothing is selected) and announces "modified". */
    void apply() override;

    /** The eParameterCategory whose types the preset records; 99 for every type. */
    int category = 0;
    /** The stored values: per fixture and parameter type one change. Read and written under
        getDataLock(), since cues read them on playback threads while the preset is edited. */
    CChangeData data;

    /** Guards `data`; taken before any fixture registry or fixture lock. */
    const juce::CriticalSection& getDataLock() const { return dataLock; }

private:
    juce::CriticalSection dataLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CPreset)
    JUCE_DECLARE_NON_COPYABLE(CPreset)
};
