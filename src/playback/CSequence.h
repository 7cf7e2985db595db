#pragma once

#include "core/CIdentifiedObject.h"
#include "playback/CExecuter.h"

/** (Being built up: so far a registered show object with an ID, and the recording entry points
    the executers call while the sequence is armed, which keep nothing yet.) */
class CSequence : public CIdentifiedObject
{
public:
    explicit CSequence(int id) : CIdentifiedObject(id) {}
    ~CSequence() override { masterReference.clear(); }

    /** Records a button press (argument 0) or release (argument above 0) of an executer. */
    virtual void addEvent(eExecuterButtonMode, int /*executerID*/, float /*argument*/) {}
    /** Records a fader move of an executer. */
    virtual void addFaderEvent(eExecuterFaderMode, int /*executerID*/, float /*value*/) {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CSequence)
    JUCE_DECLARE_NON_COPYABLE(CSequence)
};
