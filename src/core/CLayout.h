#pragma once

#include "core/CIdentifiedObject.h"

/** (Being built up: so far only a registered show object with an ID.) */
class CLayout : public CIdentifiedObject
{
public:
    explicit CLayout(int id) : CIdentifiedObject(id) {}
    ~CLayout() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CLayout)
    JUCE_DECLARE_NON_COPYABLE(CLayout)
};
