/*
 * Runs one playback executer: turns button presses and fader moves into calls on a bound cue list
 * or on the engine's master speed, and optionally records them into a sequence. Nearly all public
 * operations open a ScopedOperation, do their work through the "Locked" helpers and set pending
 * flags; the views and controllers are told when the outermost operation ends. Binding a list and
 * choosing a control mode call each other, so the order of steps inside both matters. The cue list
 * and the engine report back through changeListenerCallback, which sets the same pending flags.
 */
#include "playback/CExecuter.h"

#include "core/CClock.h"
#include "core/CEngine.h"
#include "output/CScriptEngine.h"
#include "playback/CCueList.h"
#include "playback/CSequence.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
// An integer from a record: numbers (clamped to the int range) and booleans; anything else is 0.
int readInt(const juce::var& v)
{
    // Booleans count as 1 or 0, so a flag stored as true and one stored as 1 read alike.
    if (v.isInt() || v.isBool())
        return (int) v;
    if (v.isInt64() || v.isDouble())
    {
        // Large integers and fractions both go through double: 2.7 becomes 2, and 3000000000
        // becomes 2147483647.
        const double d = (double) v;
        // NaN and infinity must go before the cast, because converting them to int is undefined
        // behaviour.
        if (!std::isfinite(d))
            return 0;
        return (int) juce::jlimit((double) std::numeric_limits<int>::min(),
                                  (double) std::numeric_limits<int>::max(), d);
    }
    return 0;
}

void markModified()
{
    CEngine::sharedInstance()->projectModified = true;
}
}

/** Holds the executer's lock for one operation. When the outermost operation of a thread ends, the
    lock is released first and then the change message and the controller notification that the
    operation (and the ones it called) asked for go out. */
class CExecuter::ScopedOperation
{
public:
    explicit ScopedOperation(CExecuter& e) : executer(e)
    {
        executer.lock.enter();
        // Counted only after the lock is taken: the depth is a plain int, and a value above one
        // means the same thread has re-entered.
        ++executer.operationDepth;
    }

    ~ScopedOperation()
    {
        bool views = false, controllers = false;
        // An inner operation leaves the pending flags standing, so several nested changes end in
        // one message of each kind.
        if (--executer.operationDepth == 0)
        {
            // The flags are read and cleared while the lock is still held; after the release
            // another thread may start its own operation and set them again.
            views = std::exchange(executer.pendingViewMessage, false);
            controllers = std::exchange(executer.pendingControllerMessage, false);
        }
        // From here on only the local copies are used. Listeners run without this operation's
        // lock, so they may call back into the executer or take other locks without breaking the
        // lock order.
        executer.lock.exit();
        if (views)
            executer.sendChangeMessage();
        if (controllers)
            executer.notifyControllers();
    }

private:
    CExecuter& executer;
    JUCE_DECLARE_NON_COPYABLE(ScopedOperation)
};

// Packs both numbers into one ID: page 2, index 5 gives 2 * 65536 + 5 = 131077. The index must fit
// in 16 bits, or it would spill into the page.
CExecuter::CExecuter(int page, int index) : CIdentifiedObject((page << 16) | index)
{
    // Creates the three entries that later calls only replace by index.
    buttonModes.add(eExecuterButtonMode_None, eExecuterButtonMode_None, eExecuterButtonMode_None);
}

CExecuter::~CExecuter()
{
    // Weak references to this executer turn null before any of its state is torn down.
    masterReference.clear();
    if (auto* list = listenedCueList.get())
        list->removeChangeListener(this);
    // The engine is held weakly, so this is null and skipped when the engine went first.
    if (auto* engine = listenedEngine.get())
        engine->removeChangeListener(this);
}

// ------------------------------------------------------------------------------------------------
bool CExecuter::load(juce::var data)
{
    const ScopedOperation op(*this);
    // The order of these steps matters. Binding an existing list switches to cue-list mode and
    // installs its buttons, so the stored mode and the stored buttons have to come later to have
    // the last word.
    setCueListIDLocked(readInt(data["cuelistID"]));
    // Set before the control mode, which looks at this flag to decide whether it installs one
    // button or three.
    setButtonOnlyMode(readInt(data["buttonOnly"]) != 0);
    setModeLocked((eExecuterControlMode) readInt(data["controlMode"]));
    // straight in, as stored: no message
    buttonModes.set(0, (eExecuterButtonMode) readInt(data["buttonMode1"]));
    buttonModes.set(1, (eExecuterButtonMode) readInt(data["buttonMode2"]));
    buttonModes.set(2, (eExecuterButtonMode) readInt(data["buttonMode3"]));
    // The operator's fader mode, when the record has one; else the control mode's own.
    if (data.hasProperty("faderMode"))
        faderMode = (eExecuterFaderMode) readInt(data["faderMode"]);
    return true;
}

juce::var CExecuter::save()
{
    // Holding the lock keeps another thread's operation from changing the binding or the modes
    // halfway through the record.
    const ScopedOperation op(*this);
    // Reference counted: the var returned below takes it over, so nothing deletes it here.
    auto* record = new juce::DynamicObject();
    record->setProperty("cuelistID", cueListID.load());
    record->setProperty("buttonOnly", buttonOnly.load());
    record->setProperty("controlMode", (int) controlMode.load());
    record->setProperty("buttonMode1", (int) getButtonMode(0));
    record->setProperty("buttonMode2", (int) getButtonMode(1));
    record->setProperty("buttonMode3", (int) getButtonMode(2));
    record->setProperty("faderMode", (int) faderMode.load());
    return juce::var(record);
}

// ------------------------------------------------------------------------------------------------
void CExecuter::setCueListID(int id)
{
    const ScopedOperation op(*this);
    setCueListIDLocked(id);
}

void CExecuter::setCueListIDLocked(int id)
{
    // Binding the same ID again does nothing, even if a list with that ID has appeared since;
    // recordFromEmptyExecuter has to work around this.
    if (id == cueListID.load())
        return;
    // Unregisters from the list actually listened to, not from whatever the old ID would find now.
    if (auto* old = listenedCueList.get())
        old->removeChangeListener(this);
    listenedCueList = nullptr;

    // An ID that names no list is still kept, and save writes it back.
    cueListID = id;
    markModified();

    if (auto list = getCueList())
    {
        list->addChangeListener(this);
        listenedCueList = list;
        // When the mode is already CueList this returns at once, which leaves hand-chosen buttons
        // alone.
        setModeLocked(eExecuterControlMode_CueList);
    }
    else
    {
        setButtonModes(eExecuterButtonMode_None, eExecuterButtonMode_None, eExecuterButtonMode_None);
    }
    pendingViewMessage = true;
    pendingControllerMessage = true;
}

juce::ReferenceCountedObjectPtr<CCueList> CExecuter::getCueList() const
{
    // The ID is read once, so the test and the search use the same number even if another thread
    // rebinds in between.
    const int id = cueListID.load();
    if (id == 0)
        return {};
    // Looked up afresh on each call rather than cached, so a list that has left the show is no
    // longer found.
    return CEngine::sharedInstance()->cueLists.find(id);
}

void CExecuter::setButtonOnlyMode(bool buttonOnlyMode)
{
    const ScopedOperation op(*this);
    if (buttonOnlyMode == buttonOnly.load())
        return;
    // Only the flag changes: the button modes already installed stay until a control mode is next
    // installed.
    buttonOnly = buttonOnlyMode;
    markModified();
    // no fader to raise it: the list plays at full
    if (buttonOnlyMode)
        if (auto list = getCueList())
            list->setDimmer(1.0f);
    pendingViewMessage = true;
}

void CExecuter::setMode(eExecuterControlMode mode)
{
    const ScopedOperation op(*this);
    setModeLocked(mode);
}

void CExecuter::setModeLocked(eExecuterControlMode mode)
{
    // Besides saving work, this ends the mutual calls: binding a list asks for CueList mode, and
    // that mode never binds.
    if (mode == controlMode.load())
        return;
    // Stored before the unbinding below, so the nested call already runs under the new mode.
    controlMode = mode;
    markModified();
    // Every mode change drops the engine; the speed master case registers again as its last step.
    listenToEngine(false);

    const bool single = buttonOnly.load();
    switch (mode)
    {
        case eExecuterControlMode_None:
            setButtonModes(eExecuterButtonMode_None, eExecuterButtonMode_None, eExecuterButtonMode_None);
            faderMode = eExecuterFaderMode_None;
            // Clears the buttons a second time when a list was bound, which is harmless as they
            // are None already.
            setCueListIDLocked(0);
            break;
        case eExecuterControlMode_CueList:
            // With a single visible button only the first entry is replaced; the second and third
            // keep what they had.
            if (single)
                buttonModes.set(0, eExecuterButtonMode_Toggle);
            else
                setButtonModes(eExecuterButtonMode_Go, eExecuterButtonMode_Back, eExecuterButtonMode_Off);
            faderMode = eExecuterFaderMode_Dimmer;
            break;
        case eExecuterControlMode_SpeedMaster:
            // Unbind first: unbinding clears the buttons, which would leave a speed master without
            // its Tap, Double and Half.
            setCueListIDLocked(0);
            if (single)
                buttonModes.set(0, eExecuterButtonMode_Tap);
            else
                setButtonModes(eExecuterButtonMode_Tap, eExecuterButtonMode_Double, eExecuterButtonMode_Half);
            faderMode = eExecuterFaderMode_Speed;
            listenToEngine(true);
            break;
        case eExecuterControlMode_CueListToggleFlash:
            if (single)
                buttonModes.set(0, eExecuterButtonMode_Toggle);
            else
                setButtonModes(eExecuterButtonMode_Toggle, eExecuterButtonMode_Flash, eExecuterButtonMode_Flash);
            faderMode = eExecuterFaderMode_Dimmer;
            break;
        // An unknown number from a file is kept as the mode, but installs no buttons and no fader
        // mode.
        default:
            break;
    }
    pendingViewMessage = true;
}

void CExecuter::setButtonMode(int button, eExecuterButtonMode mode)
{
    const ScopedOperation op(*this);
    if (!juce::isPositiveAndBelow(button, 3))
        return;
    buttonModes.set(button, mode);
    markModified();
    pendingViewMessage = true;
}

void CExecuter::setFaderMode(eExecuterFaderMode mode)
{
    const ScopedOperation op(*this);
    faderMode = mode;
    faderPickedUp = false; // the fader now means something else: a hardware fader catches it again
    markModified();
    pendingViewMessage = true;
}

eExecuterButtonMode CExecuter::getButtonMode(int button) const
{
    return juce::isPositiveAndBelow(button, 3) ? buttonModes[button] : eExecuterButtonMode_None;
}

void CExecuter::setButtonModes(eExecuterButtonMode first, eExecuterButtonMode second, eExecuterButtonMode third)
{
    // The array's lock is re-entrant, so each set may take it again. A reader holding it over
    // several reads gets the three modes of one set.
    const juce::ScopedLock sl(buttonModes.getLock());
    buttonModes.set(0, first);
    buttonModes.set(1, second);
    buttonModes.set(2, third);
}

void CExecuter::listenToEngine(bool shouldListen)
{
    // Removing first means that repeated calls never leave more than one registration.
    if (auto* engine = listenedEngine.get())
        engine->removeChangeListener(this);
    listenedEngine = nullptr;
    if (shouldListen)
    {
        // Converted to the broadcaster base because changeListenerCallback compares its source
        // with this same pointer type.
        CChangeBroadcaster* engine = CEngine::sharedInstance();
        engine->addChangeListener(this);
        listenedEngine = engine;
    }
}

// ------------------------------------------------------------------------------------------------
void CExecuter::buttonDown(int index)
{
    const ScopedOperation op(*this);
    switch (controlMode.load())
    {
        case eExecuterControlMode_CueList:
        case eExecuterControlMode_SpeedMaster:
            // Passing false marks the press as live, so it is offered to the recording sequence.
            buttonDownLocked(getButtonMode(index), false);
            break;
        case eExecuterControlMode_None:
            recordFromEmptyExecuter();
            break;
        default:
            break;
    }
}

void CExecuter::recordFromEmptyExecuter()
{
    auto* engine = CEngine::sharedInstance();
    {
        auto& modified = engine->programmer.modified;
        // Held for the emptiness test only and released before the engine is asked to add a list.
        const juce::ScopedLock sl(modified.getLock());
        if (modified.isEmpty())
            return;
    }

    const auto ids = engine->cueLists.getIDs();
    // Takes the last ID as the highest, so it relies on ascending order: with 1, 4 and 9 the new
    // list gets 10, and gaps are not filled.
    const int highest = ids.isEmpty() ? 0 : ids.getLast();
    if (highest == std::numeric_limits<int>::max())
        return; // no number left above it
    const int id = highest + 1;

    // The engine decides over this pointer once addCueList is called, so only the ID is used
    // afterwards.
    auto* list = new CCueList(id);
    list->addCue();
    if (!engine->addCueList(list))
        return; // the number was taken meanwhile; the refused list is gone, bind nothing
    // Without this detour the equal ID would make the binding return early, with no listener
    // registered and the mode still None.
    if (cueListID.load() == id)
        setCueListIDLocked(0); // a number read from a file that named no list until now
    setCueListIDLocked(id);
}

void CExecuter::buttonDown(eExecuterButtonMode mode, bool fromSequence)
{
    const ScopedOperation op(*this);
    buttonDownLocked(mode, fromSequence);
}

void CExecuter::buttonDownLocked(eExecuterButtonMode mode, bool fromSequence)
{
    auto* engine = CEngine::sharedInstance();

    if (auto list = getCueList())
    {
        switch (mode)
        {
            case eExecuterButtonMode_Go:     list->go(); break;
            case eExecuterButtonMode_Flash:  list->flash(true); break;
            case eExecuterButtonMode_Back:   list->back(); break;
            case eExecuterButtonMode_Off:    list->off(false, true); break;
            case eExecuterButtonMode_Toggle:
                // A negative index means no cue is running, so Toggle starts the list; otherwise
                // it switches the list off.
                if (list->currentCueIndex.load() < 0)
                    list->go();
                else
                    list->off(false, true);
                break;
            default:
                break;
        }
    }

    if (controlMode.load() == eExecuterControlMode_SpeedMaster)
    {
        switch (mode)
        {
            case eExecuterButtonMode_Toggle:
                // At speed 120 the first press stores 120 and sets 0; the second restores 120 and
                // clears the store. A press at speed 0 stores 0, which counts as nothing put
                // aside.
                if (savedSpeed > 0.0f)
                {
                    engine->setMasterSpeed(savedSpeed, nullptr);
                    savedSpeed = 0.0f;
                }
                else
                {
                    savedSpeed = engine->masterSpeed.load();
                    engine->setMasterSpeed(0.0f, nullptr);
                }
                break;
            case eExecuterButtonMode_Tap:    tap(); break;
            case eExecuterButtonMode_Double: engine->setMasterSpeed(engine->masterSpeed.load() * 2.0f, nullptr); break;
            case eExecuterButtonMode_Half:   engine->setMasterSpeed(engine->masterSpeed.load() * 0.5f, nullptr); break;
            default:
                break;
        }
    }

    // Events played back from a sequence pass true and are not recorded again. The press is
    // offered whether or not the mode did anything above.
    if (!fromSequence)
        engine->recordIntoSequence([&](CSequence& sequence) { sequence.addEvent(mode, getID(), 0.0f); });
}

void CExecuter::tap()
{
    const double now = (double) CClock::now();
    const double interval = now - lastTapTime;
    // Updated even for a tap that is rejected below, so that tap becomes the start of the next
    // run.
    lastTapTime = now;
    if (interval < kShortestTap || interval > kLongestTap)
    {
        // a long pause or a double hit starts a new run
        tapTempos.clear();
        return;
    }
    // The limits above keep the divisor at 200 ms or more, so a single tempo lies between 10 and
    // 300.
    tapTempos.add((float) (60000.0 / interval));
    double sum = 0.0;
    for (float tempo : tapTempos)
        sum += tempo;
    // The speed is the mean of the run: intervals of 500 and 600 ms give 120 and 100, hence 110.
    // It is set from the second tap on.
    CEngine::sharedInstance()->setMasterSpeed((float) (sum / tapTempos.size()), nullptr);
}

void CExecuter::buttonUp(eExecuterButtonMode mode, bool fromSequence)
{
    // Checked before the lock, so releases of other modes cost nothing and are not recorded.
    if (mode != eExecuterButtonMode_Flash)
        return;
    const ScopedOperation op(*this);
    if (auto list = getCueList())
        list->flash(false);
    // The release is the same Flash event with 1 as its last value, where a press has 0.
    if (!fromSequence)
        CEngine::sharedInstance()->recordIntoSequence(
            [&](CSequence& sequence) { sequence.addEvent(eExecuterButtonMode_Flash, getID(), 1.0f); });
}

// ------------------------------------------------------------------------------------------------
float CExecuter::getFaderValue() const
{
    const auto control = controlMode.load();
    const auto fader = faderMode.load();
    // Control mode and fader mode must agree; a mixed pair, such as a cue list with a Speed fader,
    // falls through to 0.
    if (control == eExecuterControlMode_CueList && fader == eExecuterFaderMode_Dimmer)
    {
        auto list = getCueList();
        return list != nullptr ? list->dimmer.load() : 0.0f;
    }
    if (control == eExecuterControlMode_SpeedMaster && fader == eExecuterFaderMode_Speed)
        return CEngine::sharedInstance()->masterSpeed.load();
    return 0.0f;
}

void CExecuter::setFaderValue(float value, eExecuterFaderMode mode, bool pickup, bool fromSequence)
{
    // A value that is no number would do nothing here and corrupt a recorded sequence.
    if (!std::isfinite(value))
        return;

    const ScopedOperation op(*this);
    if (pickup)
    {
        // With the dimmer at 0.5, a fader at 0.8 is ignored and one at 0.58 catches it. Once
        // caught it stays caught, so a quick jump to 0.9 is followed although it is further than
        // the range.
        if (std::abs(value - getFaderValue()) <= kPickupRange)
            faderPickedUp = true;
        else if (!faderPickedUp.load())
            return;
    }
    else
    {
        faderPickedUp = false;
    }

    auto* engine = CEngine::sharedInstance();
    const auto control = controlMode.load();
    // Starts as the raw value; the dimmer branch replaces it by the clamped one, so a move to 1.2
    // is both applied and recorded as 1.
    float recorded = value;
    if (control == eExecuterControlMode_CueList && mode == eExecuterFaderMode_Dimmer)
    {
        if (auto list = getCueList())
        {
            recorded = juce::jlimit(0.0f, 1.0f, value);
            list->setDimmer(recorded);
        }
    }
    else if (control == eExecuterControlMode_SpeedMaster && mode == eExecuterFaderMode_Speed)
    {
        engine->setMasterSpeed(value, nullptr);
    }

    if (!fromSequence && mode != eExecuterFaderMode_None)
        engine->recordIntoSequence([&](CSequence& sequence) { sequence.addFaderEvent(mode, getID(), recorded); });
}

// ------------------------------------------------------------------------------------------------
void CExecuter::changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason)
{
    const ScopedOperation op(*this);
    if (source == nullptr)
        return;
    // Tested before the cue list, and left with a return, since engine reasons other than "speed"
    // concern no view here.
    if (source == listenedEngine.get())
    {
        if (reason == "speed")
            pendingViewMessage = true;
        return;
    }
    auto list = getCueList();
    // Compared with the list bound now, so a report from a previously bound list is dropped.
    if (list == nullptr || source != static_cast<CChangeBroadcaster*>(list.get()))
        return;
    pendingViewMessage = true;
    // controllers follow cue changes, not every fader move or fade step
    if (reason != "dimmer" && reason != "progress")
        pendingControllerMessage = true;
}

// Called by the outermost ScopedOperation once it has released its lock; the page and index come
// from the ID.
void CExecuter::notifyControllers()
{
    // Without a script engine there is no controller to tell; building one here would do it on
    // whatever thread pressed the button, or bring it back during shut-down.
    if (auto* scripts = CScriptEngine::getInstanceWithoutCreating())
        scripts->notifyExecuterStatusChanged(getPage(), getIndex());
}
