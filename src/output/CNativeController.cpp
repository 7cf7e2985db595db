#include "output/CNativeController.h"

#include "core/CEngine.h"
#include "output/CScriptObject.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"

namespace
{
constexpr int kXButtonNotes[CNativeController::kXButtonCount] = { 11, 12, 26, 27, 41, 42, 43, 28, 44, 29 };
constexpr int kFirstColumnLEDNote = 45;
constexpr int kDefaultXAction = eControllerAction_None;

// One blink phase for every blinking LED of the program.
std::atomic<bool> blinkPhaseOn { false };

juce::MidiMessage ledOn(int note)
{
    return juce::MidiMessage::noteOn(1, note, (juce::uint8) 127);
}

juce::MidiMessage ledOff(int note)
{
    return juce::MidiMessage::noteOff(1, note, (juce::uint8) 0);
}

double soon(double ms)
{
    return juce::Time::getMillisecondCounterHiRes() + ms;
}

juce::WeakReference<CExecuter> executerWithID(CEngine& engine, int id)
{
    return id > 0 ? engine.executers.get(id) : juce::WeakReference<CExecuter>();
}

bool isButtonMode(int mode)
{
    return mode >= eExecuterButtonMode_None && mode <= eExecuterButtonMode_Half;
}
}

CNativeController::CNativeController() : CController(kName)
{
    restoreDefaults();
    openMIDIDevicesIfNeeded();
    CEngine::sharedInstance()->addChangeListener(this);
}

CNativeController::~CNativeController()
{
    stopTimer(kLEDRefreshTimerID);
    stopTimer(kBlackOutLEDNote);
    // The engine may already be gone at shut-down; never build a new one here.
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->removeChangeListener(this);
    disconnect();
}

void CNativeController::restoreDefaults()
{
    backlight = true;
    boButtonAction = eControllerAction_BlackOut;
    for (int i = 0; i < kXButtonCount; ++i)
    {
        xActions[(size_t) i] = kDefaultXAction;
        xIDs[(size_t) i] = 0;
    }
}

int CNativeController::getXButtonNote(int i)
{
    return juce::isPositiveAndBelow(i, kXButtonCount) ? kXButtonNotes[i] : -1;
}

int CNativeController::getXButtonAction(int i) const
{
    return juce::isPositiveAndBelow(i, kXButtonCount) ? xActions[(size_t) i].load() : 0;
}

void CNativeController::setXButtonAction(int i, int action)
{
    if (juce::isPositiveAndBelow(i, kXButtonCount) && xActions[(size_t) i].exchange(action) != action)
        markProjectModified();
}

int CNativeController::getXButtonID(int i) const
{
    return juce::isPositiveAndBelow(i, kXButtonCount) ? xIDs[(size_t) i].load() : 0;
}

void CNativeController::setXButtonID(int i, int executerID)
{
    if (juce::isPositiveAndBelow(i, kXButtonCount) && xIDs[(size_t) i].exchange(executerID) != executerID)
        markProjectModified();
}

void CNativeController::setBacklight(bool on)
{
    if (backlight.exchange(on) != on)
        markProjectModified();
    updateBackLight(on);
}

void CNativeController::setBOButtonAction(int action)
{
    if (boButtonAction.exchange(action) != action)
        markProjectModified();
}

void CNativeController::markProjectModified()
{
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->projectModified = true;
}

std::array<int, 45> CNativeController::backlightNotes()
{
    std::array<int, 45> notes {};
    size_t n = 0;
    for (int column = 0; column <= kColumnCount; ++column) // the master column is entry 10
    {
        notes[n++] = column;      // button 3 (page up on the master column)
        notes[n++] = 15 + column; // button 2 (page down)
        notes[n++] = 30 + column; // button 1 (B.O.)
    }
    for (int note : kXButtonNotes)
        notes[n++] = note;
    notes[n++] = kBackNote;
    notes[n++] = kGoNote;
    return notes;
}

// ------------------------------------------------------------------------------------------------
void CNativeController::openMIDIDevicesIfNeeded()
{
    openInputMatching(kPortNamePart);
    if (openOutputMatching(kPortNamePart, true))
    {
        blackOutLEDSteady = false; // a surface plugged in late has not seen the B.O. LED yet
        updateBackLight(backlight.load());
        juce::Thread::sleep(50); // lets the surface take the lights before the LEDs follow
        restartLEDRefresh();
    }
}

void CNativeController::updateBackLight(bool on)
{
    juce::MidiBuffer block;
    int position = 0;
    for (int note : backlightNotes())
        block.addEvent(on ? ledOn(note) : ledOff(note), position++);
    sendBlock(block, soon(1.0), 300.0);
}

void CNativeController::disconnect()
{
    closeInput();
    if (!isOutputOpen())
        return;
    updateBackLight(false);
    juce::MidiBuffer block;
    for (int i = 0; i <= kColumnCount; ++i)
        block.addEvent(ledOff(kFirstColumnLEDNote + i), i);
    sendBlock(block, soon(50.0), 500.0);
    juce::Thread::sleep(150);
    closeOutput();
}

void CNativeController::load(const juce::var& record)
{
    if (record.isVoid())
        restoreDefaults();
    else
    {
        backlight = (bool) record["backlight"];
        // Numbers from the file are clamped into the int range; an unknown action does nothing.
        boButtonAction = CScriptObject::toInt(record["boButtonAction"]);
        // Only the ten X buttons exist: further elements are ignored, and a short array leaves
        // the buttons it does not reach at their defaults.
        if (auto* actions = record["xButtonActions"].getArray())
            for (int i = 0; i < kXButtonCount; ++i)
                xActions[(size_t) i] = i < actions->size() ? CScriptObject::toInt(actions->getReference(i)) : kDefaultXAction;
        if (auto* ids = record["xButtonActionIDs"].getArray())
            for (int i = 0; i < kXButtonCount; ++i)
                xIDs[(size_t) i] = i < ids->size() ? CScriptObject::toInt(ids->getReference(i)) : 0;
    }
    updateBackLight(backlight.load());
}

// ------------------------------------------------------------------------------------------------
void CNativeController::showHUD(const juce::String& text)
{
    callObjectFunction("ui", "showHUD", { text });
}

void CNativeController::performAction(int action, int executerID, bool pressed)
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;

    const int mode = action - eControllerAction_Executer;
    if (action >= eControllerAction_Executer && isButtonMode(mode))
    {
        if (auto executer = executerWithID(*engine, executerID))
        {
            if (pressed)
                executer->buttonDown((eExecuterButtonMode) mode, false);
            else
                executer->buttonUp((eExecuterButtonMode) mode, false);
        }
        return;
    }
    if (pressed)
        return;

    switch (action)
    {
        case eControllerAction_None:
            showHUD("No Action Assigned");
            break;
        case eControllerAction_Clear:
            engine->programmer.clear();
            showHUD("Clear");
            break;
        case eControllerAction_BlackOut:
            engine->toggleBlackOut();
            showHUD("Black Out Toggle");
            break;
        case eControllerAction_AllOff:
            engine->turnOffAllExecuters();
            showHUD("All Off");
            break;
        default:
            break;
    }
}

void CNativeController::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (!isOwnInput(source))
        return;
    if (message.isNoteOn(false))
        handleNote(message.getNoteNumber(), true);
    else if (message.isNoteOff(true))
        handleNote(message.getNoteNumber(), false);
    else if (message.isController())
        handleController(message.getControllerNumber(), message.getControllerValue());
}

void CNativeController::handleNote(int note, bool pressed)
{
    if (note >= 30 && note <= 39)
        return columnButton(note - 29, 0, pressed);
    if (note >= 15 && note <= 24)
        return columnButton(note - 14, 1, pressed);
    if (note >= 0 && note <= 9)
        return columnButton(note + 1, 2, pressed);

    for (int i = 0; i < kXButtonCount; ++i)
        if (kXButtonNotes[i] == note)
            return performAction(xActions[(size_t) i].load(), xIDs[(size_t) i].load(), pressed);

    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;
    switch (note)
    {
        case kPageUpNote:
            if (!pressed)
                callObjectFunction("ui", "pageUp", {});
            break;
        case kPageDownNote:
            if (!pressed)
                callObjectFunction("ui", "pageDown", {});
            break;
        case kBlackOutNote:
            if (!pressed)
                performAction(boButtonAction.load(), 0, false);
            break;
        case kBackNote:
        case kGoNote:
        {
            const auto mode = note == kGoNote ? eExecuterButtonMode_Go : eExecuterButtonMode_Back;
            if (auto main = engine->getMainExecuter())
            {
                if (pressed)
                    main->buttonDown(mode, false);
                else
                    main->buttonUp(mode, false);
            }
            showHUD(note == kGoNote ? "Go" : "Back");
            break;
        }
        default:
            break;
    }
}

void CNativeController::columnButton(int column, int buttonIndex, bool pressed)
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;
    auto executer = engine->getExecuter(currentPage.load(), column);
    if (executer == nullptr)
        return;
    if (pressed)
        executer->buttonDown(buttonIndex);
    else
        executer->buttonUp(executer->getButtonMode(buttonIndex), false);
}

void CNativeController::handleController(int controller, int value)
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;
    const float level = (float) value / 127.0f;
    if (controller >= 0 && controller < kColumnCount)
    {
        if (auto executer = engine->getExecuter(currentPage.load(), controller + 1))
            executer->setFaderValue(level, executer->faderMode.load(), true, false);
    }
    else if (controller == kMasterFaderController)
        engine->setMasterDimmer(level, nullptr);
}

// ------------------------------------------------------------------------------------------------
void CNativeController::currentPageChanged(int page)
{
    if (page >= 1 && page <= 20)
        currentPage = page;
    restartLEDRefresh();
}

void CNativeController::executerStatusChanged(int, int)
{
    restartLEDRefresh();
}

void CNativeController::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "master" || reason == "BO")
        restartLEDRefresh();
}

void CNativeController::restartLEDRefresh()
{
    stopTimer(kLEDRefreshTimerID);
    // Without the surface there is nothing to light: the refresh starts when its output opens.
    if (isOutputOpen())
        startTimer(kLEDRefreshTimerID, kLEDRefreshMs);
}

void CNativeController::timerCallback(int timerID)
{
    if (timerID == kLEDRefreshTimerID)
    {
        if (isOutputOpen())
            refreshLEDs();
        else
            stopTimer(kLEDRefreshTimerID); // the surface went away
        return;
    }
    // Any other timer blinks the LED whose note is its ID.
    if (!isOutputOpen())
        return;
    const bool wasOn = blinkPhaseOn.load();
    sendNow(wasOn ? ledOff(timerID) : ledOn(timerID));
    blinkPhaseOn = !wasOn;
}

void CNativeController::refreshLEDs()
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;

    juce::MidiBuffer block;
    int position = 0;
    const int page = currentPage.load();
    for (int column = 1; column <= kColumnCount; ++column)
    {
        auto executer = engine->getExecuter(page, column);
        if (executer == nullptr)
            continue;
        const auto mode = executer->controlMode.load();
        if (mode == eExecuterControlMode_None)
            continue;
        bool on = false;
        auto list = executer->getCueList();
        if (list != nullptr && list->cues.getObjectAtIndex(list->currentCueIndex.load()) != nullptr)
            on = true;
        else
            // A cue-list executer whose list is not running is dark; the other modes (a speed
            // master, a toggle/flash executer) are lit.
            on = mode != eExecuterControlMode_CueList;
        const int note = kFirstColumnLEDNote + column - 1;
        block.addEvent(on ? ledOn(note) : ledOff(note), position++);
    }

    if (engine->masterDimmer.load() > 0.0f && !engine->blackOut.load())
    {
        stopTimer(kBlackOutLEDNote);
        if (!blackOutLEDSteady)
        {
            block.addEvent(ledOn(kBlackOutLEDNote), position++);
            blackOutLEDSteady = true;
        }
    }
    else if (!isTimerRunning(kBlackOutLEDNote))
    {
        block.addEvent(ledOff(kBlackOutLEDNote), position++);
        startTimer(kBlackOutLEDNote, kBlinkMs);
        blackOutLEDSteady = false;
    }

    if (!block.isEmpty())
        sendBlock(block, soon(1.0), 100.0);
}
