#pragma once

#include "core/CIdentifiedObject.h"

/** (Being built up: so far only a registered show object with an ID.) */
class CSequence : public CIdentifiedObject
{
public:
    explicit CSequence(int id) : CIdentifiedObject(id) {}
    ~CSequence() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CSequence)
    JUCE_DECLARE_NON_COPYABLE(CSequence)
};
