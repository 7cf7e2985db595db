#pragma once

#include "core/CChangeListener.h"
#include "core/CIdentifiedObject.h"

#include <juce_events/juce_events.h>

class CCueList;

enum eExecuterControlMode { eExecuterControlMode_None = 0, eExecuterControlMode_CueList = 1, eExecuterControlMode_SpeedMaster = 2, eExecuterControlMode_CueListToggleFlash = 3 };
enum eExecuterButtonMode { eExecuterButtonMode_None = 0, eExecuterButtonMode_Go, eExecuterButtonMode_Flash, eExecuterButtonMode_Toggle, eExecuterButtonMode_Back, eExecuterButtonMode_Off, eExecuterButtonMode_Tap, eExecuterButtonMode_Double, eExecuterButtonMode_Half };
enum eExecuterFaderMode { eExecuterFaderMode_None = 0, eExecuterFaderMode_Dimmer, eExecuterFaderMode_Fade, eExecuterFaderMode_Speed };

/** A playback control of one fader and three buttons, bound to a cue list, the master speed or nothing.
    (Being built up: so far only what the engine needs to hold and reset executers.) */
class CExecuter : public CIdentifiedObject, public juce::ChangeBroadcaster, public CChangeListener
{
public:
    CExecuter(int page, int index);
    ~CExecuter() override;

    void changeListenerCallback(CChangeBroadcaster*, const juce::String&) override {}

    void setButtonOnlyMode(bool buttonOnlyMode);
    void setMode(eExecuterControlMode mode);
    juce::WeakReference<CCueList> getCueList() const;
    void buttonDown(eExecuterButtonMode mode, bool fromSequence);

    int cueListID = 0;
    bool buttonOnly = false;
    eExecuterControlMode controlMode = eExecuterControlMode_None;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CExecuter)
    JUCE_DECLARE_NON_COPYABLE(CExecuter)
};
