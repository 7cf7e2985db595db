#pragma once

#include "core/CIdentifiedObject.h"

/** (Being built up: so far only a registered show object with an ID.) */
class CPreset : public CIdentifiedObject
{
public:
    explicit CPreset(int id) : CIdentifiedObject(id) {}
    ~CPreset() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CPreset)
    JUCE_DECLARE_NON_COPYABLE(CPreset)
};
