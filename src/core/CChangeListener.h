#pragma once

#include <juce_core/juce_core.h>

class CChangeBroadcaster;

/** Receives reasoned change messages from `CChangeBroadcaster`s, always on the message thread.
    An implementer removes itself from every broadcaster it registered with before it is destroyed. */
class CChangeListener
{
public:
    virtual ~CChangeListener() = default;
    virtual void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) = 0;
};
