#pragma once

#include "core/CIdentifiedObject.h"

/** A named, ordered list of fixture IDs: recording takes the programmer's selection in selection
    order, applying adds those fixtures to the selection. Its ID is its pool slot.

    Message thread, or the project worker while a project loads. */
class CGroup : public CIdentifiedObject
{
public:
    explicit CGroup(int id = 0);
    ~CGroup() override;

    /** Reads a group record; IDs that read as 0 and repeated IDs are dropped. Always true. */
    bool load(juce::var data) override;
    /** The group record: "name", then "fixtureIDs" as one text of IDs separated by blanks. */
    juce::var save() override;
    /** Replaces the IDs by the programmer's selection (existing fixtures, in selection order). */
    void update() override;
    /** Adds the fixtures to the programmer's selection, keeping what was selected, and announces
        "selection" once. */
    void apply() override;

    /** In the order they were selected; IDs of deleted fixtures may remain. */
    juce::Array<int> fixtureIDs;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CGroup)
    JUCE_DECLARE_NON_COPYABLE(CGroup)
};
