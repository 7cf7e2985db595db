#pragma once

#include "core/CIdentifiedObject.h"

/** (Being built up: so far only a registered show object with an ID.) */
class CGroup : public CIdentifiedObject
{
public:
    explicit CGroup(int id) : CIdentifiedObject(id) {}
    ~CGroup() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CGroup)
    JUCE_DECLARE_NON_COPYABLE(CGroup)
};
