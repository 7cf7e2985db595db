#pragma once

#include "core/CChangeListener.h"
#include "core/CIdentifiedObject.h"

#include <juce_events/juce_events.h>

#include <atomic>

class CChangeBroadcaster;
class CCueList;

// The numeric values are stored in project files. A fixed underlying type keeps any stored number
// a valid value: unknown modes simply do nothing.
enum eExecuterControlMode : int
{
    eExecuterControlMode_None = 0,
    eExecuterControlMode_CueList = 1,
    eExecuterControlMode_SpeedMaster = 2,
    eExecuterControlMode_CueListToggleFlash = 3
};

enum eExecuterButtonMode : int
{
    eExecuterButtonMode_None = 0,
    eExecuterButtonMode_Go,
    eExecuterButtonMode_Flash,
    eExecuterButtonMode_Toggle,
    eExecuterButtonMode_Back,
    eExecuterButtonMode_Off,
    eExecuterButtonMode_Tap,
    eExecuterButtonMode_Double,
    eExecuterButtonMode_Half
};

enum eExecuterFaderMode : int
{
    eExecuterFaderMode_None = 0,
    eExecuterFaderMode_Dimmer,
    eExecuterFaderMode_Fade,
    eExecuterFaderMode_Speed
};

/** Names of the button modes, indexed by eExecuterButtonMode. */
inline constexpr const char* kExecuterButtonModeNames[] = { "None", "Go", "Flash", "Toggle", "Back",
                                                            "Off", "Tap", "Double", "Half" };
/** Button captions of modes 1 to 8, indexed by mode - 1; None has no caption. */
inline constexpr const char* kExecuterButtonModeShortNames[] = { "Go", "Fl", "Toggle", "Back",
                                                                 "Off", "Tap", "Double", "Half" };
/** Names of the fader modes, indexed by eExecuterFaderMode. */
inline constexpr const char* kExecuterFaderModeNames[] = { "None", "Dimmer", "Fade", "Speed" };

/** A playback control of one fader and three buttons, bound to a cue list (by ID), to the engine's
    master speed, or to nothing. Its control mode decides what the buttons and the fader do. The
    engine creates 201 of them and keeps them for its whole life.

    Pressed while it has no target, an executer records the programmer into a new cue list and
    binds itself to it. Every press, release and fader move that does not come from a sequence is
    recorded into the engine's recording sequence when one is armed.

    Its juce::ChangeBroadcaster tells the executer views of every change (asynchronous, coalesced);
    the scripted controllers hear of bindings and cue changes through the script engine.

    Threads: the message thread, MIDI input threads and scripts. Every operation holds the
    executer's own re-entrant lock; change messages and controller notifications go out after it
    is released. Lock order: the executer's lock before a cue list's playback lock and before a
    sequence's recorded-events lock. The plain state (IDs, flags, modes) is atomic so views and
    controllers may read it without the lock. */
class CExecuter : public CIdentifiedObject, public juce::ChangeBroadcaster, public CChangeListener
{
public:
    /** ID page << 16 | index; page 0, index 1 is the main executer. */
    CExecuter(int page, int index);
    ~CExecuter() override;

    /** Reads the executer record: binds the cue list, button-only flag and control mode through
        their setters, then the three button modes as stored, and the fader mode when the record
        has one (else the control mode's own). Missing keys read as 0; always true. */
    bool load(juce::var data) override;
    /** The executer record, keys in their fixed order, the fader mode last. */
    juce::var save() override;
    void update() override {}
    void apply() override {}

    int getPage() const { return getID() >> 16; }
    int getIndex() const { return getID() & 0xffff; }

    // Binding and modes --------------------------------------------------------------------------
    /** Binds the cue list with that ID (0: none). An existing list switches the executer to cue-list
        mode (keeping hand-chosen buttons when it already is in that mode); an unknown ID leaves the
        control mode and sets the three buttons to None. */
    void setCueListID(int id);
    /** The bound cue list, null when there is none or it has gone. A strong reference: the list
        stays alive while the caller holds it, even if it is deleted from the show meanwhile. */
    juce::ReferenceCountedObjectPtr<CCueList> getCueList() const;
    /** A button-only executer shows one button and no fader, so its cue list plays at full. */
    void setButtonOnlyMode(bool buttonOnlyMode);
    /** Installs the buttons and fader mode of a control mode; the current mode changes nothing. */
    void setMode(eExecuterControlMode mode);
    /** Replaces the mode of button 0..2; other buttons are ignored. */
    void setButtonMode(int button, eExecuterButtonMode mode);
    /** The operator's choice of what the fader drives; marks the project modified and tells the views. */
    void setFaderMode(eExecuterFaderMode mode);
    /** The mode of button 0..2; None for any other button. */
    eExecuterButtonMode getButtonMode(int button) const;

    // Buttons and fader --------------------------------------------------------------------------
    /** A press of button 0..2 from a view or a controller: its mode in cue-list and speed-master
        mode; with no target, records the programmer (when it holds values) into a new cue list. */
    void buttonDown(int index);
    /** The press of one button mode on the bound cue list or the master speed. */
    void buttonDown(eExecuterButtonMode mode, bool fromSequence);
    /** The release of one button mode; only Flash has one. */
    void buttonUp(eExecuterButtonMode mode, bool fromSequence);

    /** The cue list's dimmer (0..1) for a cue-list dimmer fader, the master speed (0..300) for a
        speed master, else 0. */
    float getFaderValue() const;
    /** A fader move. With pickup the move takes effect only once the fader has come within 0.1 of
        the executer's value; a move without pickup makes a hardware fader wait for that again. */
    void setFaderValue(float value, eExecuterFaderMode mode, bool pickup, bool fromSequence);

    /** From the bound cue list: refreshes the views and, unless the reason is "dimmer" or
        "progress", tells the controllers. From the engine (speed masters): "speed" refreshes the views. */
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    /** Serialises the executer's operations. */
    const juce::CriticalSection& getLock() const { return lock; }

    // Fields --------------------------------------------------------------------------------------
    /** ID of the bound cue list; 0 = none. */
    std::atomic<int> cueListID { 0 };
    /** Views show the first button only and no fader. */
    std::atomic<bool> buttonOnly { false };
    /** A pickup fader has caught the executer's value. */
    std::atomic<bool> faderPickedUp { false };
    std::atomic<eExecuterControlMode> controlMode { eExecuterControlMode_None };
    /** Installed by setMode, chosen by the operator in the executer menu; stored as "faderMode". */
    std::atomic<eExecuterFaderMode> faderMode { eExecuterFaderMode_None };
    /** Always three entries, one per button. */
    juce::Array<eExecuterButtonMode, juce::CriticalSection> buttonModes;

    // Tap tempo and the speed put aside by Toggle: guarded by the executer's lock.
    /** Clock time (ms) of the last Tap press; 0 before the first. */
    double lastTapTime = 0.0;
    /** Tempos (beats per minute) of the current tapping run. */
    juce::Array<float> tapTempos;
    /** Master speed put aside by Toggle on a speed master; 0 = nothing put aside. */
    float savedSpeed = 0.0f;

    /** Shortest and longest tap interval that counts, milliseconds (both included). */
    static constexpr double kShortestTap = 200.0;
    static constexpr double kLongestTap = 6000.0;
    /** How close (in fader units) a pickup fader must come to the executer's value to take over. */
    static constexpr float kPickupRange = 0.1f;

private:
    class ScopedOperation;

    void setModeLocked(eExecuterControlMode mode);
    void setCueListIDLocked(int id);
    void buttonDownLocked(eExecuterButtonMode mode, bool fromSequence);
    void setButtonModes(eExecuterButtonMode first, eExecuterButtonMode second, eExecuterButtonMode third);
    void tap();
    void recordFromEmptyExecuter();
    void listenToEngine(bool shouldListen);
    void notifyControllers();

    juce::CriticalSection lock;
    /** Nesting depth of operations on this thread; notifications go out when the outermost ends. */
    int operationDepth = 0;
    bool pendingViewMessage = false;
    bool pendingControllerMessage = false;

    /** What this executer is registered with, so it unregisters from exactly those. */
    /** Held strongly so that unregistering never races the list's deletion on another thread. */
    juce::ReferenceCountedObjectPtr<CCueList> listenedCueList;
    juce::WeakReference<CChangeBroadcaster> listenedEngine;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CExecuter)
    JUCE_DECLARE_NON_COPYABLE(CExecuter)
};
