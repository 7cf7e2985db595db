/*
 * Runs a controller profile, a JavaScript text, and connects it to one MIDI input and one MIDI
 * output. loadScript executes the text and posts the opening of the devices that its midiInput and
 * midiOutput variables name; incoming messages and page or executer changes then call the
 * profile's functions through callProfileFunction. engineLock guards the script engine, textLock
 * the texts and the lock in Ports the two devices. A null engine means the controller is closing,
 * and methods that need it then do nothing or report failure.
 */
#include "output/CController.h"

#include "core/CEngine.h"
#include "output/CScriptObject.h"

#include <mutex>

// The two devices with their lock, held by shared pointer: the script's midi object shares them
// with the controller and may be the last to let go.
struct CController::Ports
{
    juce::CriticalSection lock;
    std::unique_ptr<CMidiSystem::InputPort> input;
    std::unique_ptr<CMidiSystem::OutputPort> output;

    bool send(const juce::MidiMessage& message)
    {
        // Held while the message is sent, so closeOutput cannot take the port away in the middle.
        const juce::ScopedLock sl(lock);
        if (output == nullptr)
            return false;
        output->sendMessageNow(message);
        return true;
    }
};

// Tells a posted function whether its controller still exists. The function holds the token by
// shared pointer, so it can look at alive after the controller is gone.
struct CController::LifeToken
{
    std::mutex mutex;
    bool alive = true;
};

namespace
{
// Builds a status byte from a script's 1-based channel: base 0x90 with channel 3 gives 0x92.
// Channels out of range are limited, so 0 becomes 1 and 20 becomes 16, and the message type in the
// upper four bits stays intact.
int channelStatus(int base, const juce::var& channel)
{
    return base + juce::jlimit(1, 16, CScriptObject::toInt(channel)) - 1;
}

bool isTimeOut(const juce::Result& result)
{
    // The engine has no separate code for a time-out, so it is recognised by the wording of its
    // message.
    return result.failed() && result.getErrorMessage().contains("timed-out");
}
}

// The functions capture only the ports and not the controller, so a call made after the output has
// closed returns false instead of reaching a deleted object.
juce::DynamicObject* CController::createMidiObject(std::shared_ptr<Ports> ports)
{
    auto* midi = new CScriptObject();
    midi->setMethod("noteOn", [ports](const juce::var::NativeFunctionArgs& a) -> juce::var {
        if (a.numArguments < 2)
            return false;
        int velocity = 127;
        // Masked first and limited after: 200 becomes 127, while 300 wraps to 44. Without a third
        // argument the note is sent at full velocity.
        if (a.numArguments >= 3)
            velocity = juce::jmin(127, CScriptObject::toInt(a.arguments[2]) & 0xFF);
        return ports->send(juce::MidiMessage(channelStatus(0x90, a.arguments[0]), CScriptObject::toInt(a.arguments[1]) & 0x7F, velocity));
    });
    midi->setMethod("noteOff", [ports](const juce::var::NativeFunctionArgs& a) -> juce::var {
        if (a.numArguments < 2)
            return false;
        return ports->send(juce::MidiMessage(channelStatus(0x80, a.arguments[0]), CScriptObject::toInt(a.arguments[1]) & 0x7F, 0));
    });
    midi->setMethod("controller", [ports](const juce::var::NativeFunctionArgs& a) -> juce::var {
        if (a.numArguments < 3)
            return false;
        // Controller number and value keep their low seven bits, so 128 is sent as 0 and not as
        // 127.
        return ports->send(juce::MidiMessage(channelStatus(0xB0, a.arguments[0]), CScriptObject::toInt(a.arguments[1]) & 0x7F,
                                             CScriptObject::toInt(a.arguments[2]) & 0x7F));
    });
    midi->seal();
    return midi;
}

CController::CController(const juce::String& controllerName)
    : name(controllerName),
      guard("Controller script"),
      engine(std::make_unique<juce::JavascriptEngine>()),
      ports(std::make_shared<Ports>()),
      life(std::make_shared<LifeToken>())
{
    engine->maximumExecutionTime = juce::RelativeTime::seconds(kMaximumExecutionSeconds);
    CScriptGuard::checkEvaluatedText(*engine);
    engine->registerNativeObject("midi", createMidiObject(ports));
}

// The order matters: first no posted opening may start, then the input stops delivering messages,
// then the engine goes, and the output closes last, when no script is left to send through it.
CController::~CController()
{
    {
        // Waits for an opening in progress on the message thread; one that comes later finds alive
        // false and does nothing.
        const std::lock_guard<std::mutex> guard(life->mutex);
        life->alive = false;
    }
    closeInput();
    {
        // A profile's functions may hold deep expressions: they are deleted on the guard's stack.
        const juce::ScopedLock sl(engineLock);
        guard.run([this] { engine.reset(); }, nullptr);
    }
    closeOutput();
}

void CController::setMaximumExecutionTime(double seconds)
{
    const juce::ScopedLock sl(engineLock);
    if (engine != nullptr)
        engine->maximumExecutionTime = juce::RelativeTime::seconds(seconds);
}

// Checks and runs a profile, and takes its text over only if both succeed; after a failure
// getProfileText still returns the earlier one. The script runs in the existing engine, so globals
// of an earlier profile stay unless it defines them again.
juce::Result CController::loadScript(const juce::String& script)
{
    juce::Result result = juce::Result::ok();
    {
        const juce::ScopedLock sl(engineLock);
        if (engine == nullptr)
            return juce::Result::fail("The controller is closing");
        result = CScriptGuard::checkScript(script);
        if (result.wasOk())
        {
            const auto stopped = guard.run([this, &script, &result] { result = engine->execute(script); }, engine.get());
            // A script stopped by the guard fails with the guard's reason, whatever the engine
            // itself left in result.
            if (stopped.isNotEmpty())
                result = juce::Result::fail(stopped);
        }
    }
    if (result.failed())
        return result;
    bool changed;
    {
        // A lock of its own, so reading the text does not have to wait for a running script.
        const juce::ScopedLock sl(textLock);
        changed = profileText != script;
        profileText = script;
    }
    // The profile text is saved with the project: applying an edited one is an edit.
    if (changed)
        if (auto* showEngine = CEngine::getInstanceWithoutCreating())
            showEngine->projectModified = true;
    openMIDIDevicesIfNeeded();
    return result;
}

void CController::openMIDIDevicesIfNeeded()
{
    juce::MessageManager::callAsync([this, token = life] {
        // Held until the devices are open, so the controller cannot be destroyed halfway; this is
        // not touched before alive has been checked.
        const std::lock_guard<std::mutex> guard(token->mutex);
        if (token->alive)
            openDevicesNow();
    });
}

void CController::openDevicesNow()
{
    juce::String inputPart, outputPart;
    {
        const juce::ScopedLock sl(engineLock);
        if (engine == nullptr)
            return;
        // A variable the profile does not define gives an empty name rather than the text of an
        // undefined value.
        auto text = [](const juce::var& v) { return v.isVoid() || v.isUndefined() ? juce::String() : v.toString(); };
        const auto& root = engine->getRootObjectProperties();
        inputPart = text(root["midiInput"]);
        outputPart = text(root["midiOutput"]);
    }
    // The devices are opened after engineLock is released, so a slow opening does not hold up
    // calls into the script.
    openInputMatching(inputPart);
    openOutputMatching(outputPart, false);
}

void CController::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (!isOwnInput(source))
        return;
    const int channel = message.getChannel();
    if (message.isNoteOn(false))
        callProfileFunction("midiNoteOn", { channel, message.getNoteNumber(), (int) message.getVelocity() });
    else if (message.isNoteOff(true))
        callProfileFunction("midiNoteOff", { channel, message.getNoteNumber() });
    else if (message.isController())
        callProfileFunction("midiController", { channel, message.getControllerNumber(), message.getControllerValue() });
}

void CController::currentPageChanged(int page)
{
    callProfileFunction("currentPageChanged", { page });
}

void CController::executerStatusChanged(int page, int index)
{
    callProfileFunction("executerStatusChanged", { page, index });
}

void CController::registerNativeObject(const juce::String& objectName, juce::DynamicObject* object)
{
    const juce::ScopedLock sl(engineLock);
    if (engine != nullptr && objectName.isNotEmpty())
        engine->registerNativeObject(objectName, object);
}

juce::String CController::getProfileTemplate()
{
    const char* const lines[] = { "var midiInput = \"\";",
                                  "var midiOutput = \"\";",
                                  "",
                                  "function midiNoteOn(ch, note, velocity) {",
                                  "",
                                  "}",
                                  "",
                                  "function midiNoteOff(ch, note) {",
                                  "\t",
                                  "}",
                                  "",
                                  "function midiController(ch, type, value) {",
                                  "\t",
                                  "}" };
    juce::StringArray text;
    for (auto* line : lines)
        text.add(line);
    return text.joinIntoString("\r\n");
}

juce::String CController::getProfileText() const
{
    const juce::ScopedLock sl(textLock);
    return profileText;
}

juce::String CController::getScriptText() const
{
    const juce::ScopedLock sl(textLock);
    // Until a profile has been applied, the initial text is offered instead. It is never run from
    // here; only loadScript makes a text the profile.
    return profileText.isNotEmpty() ? profileText : initialText;
}

void CController::setInitialText(const juce::String& text)
{
    const juce::ScopedLock sl(textLock);
    initialText = text;
}

bool CController::isInputOpen() const
{
    const juce::ScopedLock sl(ports->lock);
    return ports->input != nullptr;
}

bool CController::isOutputOpen() const
{
    const juce::ScopedLock sl(ports->lock);
    return ports->output != nullptr;
}

// Compares under the ports' lock, as the input may be closing on another thread while its last
// message arrives.
bool CController::isOwnInput(const juce::MidiInput* source) const
{
    const juce::ScopedLock sl(ports->lock);
    return ports->input != nullptr && ports->input->isSource(source);
}

// An open input is kept whatever name is asked for; closeInput has to come first to change the
// device. The result tells whether an input is open afterwards.
bool CController::openInputMatching(const juce::String& part)
{
    if (isInputOpen())
        return true;
    auto& system = CMidiSystem::get();
    const auto devices = system.getInputs();
    const int found = CMidiSystem::findByNamePart(devices, part);
    if (found < 0)
        return false;
    auto port = system.openInput(devices.getReference(found), this);
    if (port == nullptr)
        return false;
    {
        const juce::ScopedLock sl(ports->lock);
        // Checked again, because another thread may have opened an input since the first test,
        // which held the lock only briefly.
        if (ports->input == nullptr)
        {
            // Stored before it starts, so its first message already counts as this input's.
            ports->input = std::move(port);
            ports->input->start();
            return true;
        }
    }
    return true; // another opening won; `port` closes here, outside the lock
}

// Unlike openInputMatching, returns true only if this call opened the port; an output that was
// already open gives false.
bool CController::openOutputMatching(const juce::String& part, bool startSendingThread)
{
    if (isOutputOpen())
        return false;
    auto& system = CMidiSystem::get();
    const auto devices = system.getOutputs();
    const int found = CMidiSystem::findByNamePart(devices, part);
    if (found < 0)
        return false;
    auto port = system.openOutput(devices.getReference(found));
    if (port == nullptr)
        return false;
    if (startSendingThread)
        port->startBackgroundThread();
    // Declared after port and therefore released before it, so a port that came too late is
    // deleted outside the lock.
    const juce::ScopedLock sl(ports->lock);
    if (ports->output != nullptr)
        return false;
    ports->output = std::move(port);
    return true;
}

void CController::closeInput()
{
    std::unique_ptr<CMidiSystem::InputPort> closing;
    {
        const juce::ScopedLock sl(ports->lock);
        closing = std::move(ports->input);
    }
    // Deleted outside the lock: deleting waits for a callback in progress, which may be asking
    // isOwnInput.
    if (closing != nullptr)
        closing->stop();
    closing.reset();
}

// Taking the port under lock waits for a send in progress; later sends find no output and return
// false while the device is still closing.
void CController::closeOutput()
{
    std::unique_ptr<CMidiSystem::OutputPort> closing;
    {
        const juce::ScopedLock sl(ports->lock);
        closing = std::move(ports->output);
    }
    closing.reset();
}

bool CController::sendNow(const juce::MidiMessage& message)
{
    return ports->send(message);
}

bool CController::sendBlock(const juce::MidiBuffer& block, double startMs, double positionsPerSecond)
{
    const juce::ScopedLock sl(ports->lock);
    if (ports->output == nullptr)
        return false;
    ports->output->sendBlockOfMessages(block, startMs, positionsPerSecond);
    return true;
}

// Holds engineLock for the whole call, so the profile's functions run one at a time, and a caller
// waits while another is running.
void CController::callProfileFunction(const juce::Identifier& function, const juce::Array<juce::var>& arguments)
{
    juce::Result result = juce::Result::ok();
    double limit = 0.0;
    {
        const juce::ScopedLock sl(engineLock);
        if (engine == nullptr)
            return;
        juce::String stopped;
        stopped = guard.run(
            [this, &function, &arguments, &result] {
                CScriptGuard::callFunction(*engine, function,
                                           juce::var::NativeFunctionArgs(juce::var(), arguments.begin(), arguments.size()),
                                           &result);
            },
            engine.get());
        // Copied under the lock for the log text, which is written after it is released.
        limit = engine->maximumExecutionTime.inSeconds();
        if (stopped.isNotEmpty())
        {
            juce::Logger::writeToLog("Controller \"" + name + "\": " + function.toString() + ": " + stopped);
            return;
        }
    }
    // Other failed results pass without a log entry; only a call that ran too long is reported.
    if (isTimeOut(result))
        juce::Logger::writeToLog("Controller \"" + name + "\": " + function.toString() + " was stopped after "
                                 + juce::String(limit, 1) + " s");
}

bool CController::callObjectFunction(const juce::Identifier& object, const juce::Identifier& function,
                                     const juce::Array<juce::var>& arguments)
{
    juce::var target;
    {
        const juce::ScopedLock sl(engineLock);
        if (engine == nullptr)
            return false;
        // The copied var holds a reference, so the object outlives the release of engineLock. Its
        // method then runs outside both the lock and the guard.
        target = engine->getRootObjectProperties()[object];
    }
    auto* o = target.getDynamicObject();
    // A name that is not defined or is no object ends here as well, as it gives a null pointer.
    if (o == nullptr || !o->hasMethod(function))
        return false;
    o->invokeMethod(function, juce::var::NativeFunctionArgs(target, arguments.begin(), arguments.size()));
    return true;
}
