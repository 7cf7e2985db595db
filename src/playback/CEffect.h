#pragma once

#include "core/CIdentifiedObject.h"

/** (Being built up: so far only a registered show object with an ID.) */
class CEffect : public CIdentifiedObject
{
public:
    explicit CEffect(int id) : CIdentifiedObject(id) {}
    ~CEffect() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CEffect)
    JUCE_DECLARE_NON_COPYABLE(CEffect)
};
