/*
 * Runs cue scripts in one JavaScript engine and hands the same script objects to cue scripts,
 * controllers and the playback controller. A call from a script enters through addFunction, which
 * checks that the console engine exists and that enough arguments came, then acts on masters,
 * sequences, executers or cue lists. News flows the other way: a page or executer change is posted
 * to the message thread and passed to the controllers from there. The object registry, the
 * cue-script engine and the controller list have separate locks, which the code here takes one
 * after another rather than nested.
 */
#include "output/CScriptEngine.h"

#include "core/CEngine.h"
#include "output/CMidiDeviceWatcher.h"
#include "output/CScriptObject.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "playback/CSequence.h"

#include <limits>
#include <mutex>

namespace
{
CSingletonHolder<CScriptEngine> scriptEngineInstance;

using Args = juce::var::NativeFunctionArgs;

// Does not check that argument i was passed. The functions below rely on the required count given
// to addFunction for that.
int intArg(const Args& a, int i)
{
    return CScriptObject::toInt(a.arguments[i]);
}

float floatArg(const Args& a, int i)
{
    return (float) CScriptObject::toNumber(a.arguments[i]);
}

/** The executer page × 65536 + index; none for an ID that is not positive. */
juce::WeakReference<CExecuter> executerAt(CEngine& engine, int page, int index)
{
    // Widened to 64 bits before multiplying, so a large page from a script cannot overflow int.
    // Page 2, index 3 gives 131075; page 32768, index 0 gives 2147483648, one more than an int
    // holds, and is turned away by the next test.
    const juce::int64 id = (juce::int64) page * 65536 + index;
    if (id <= 0 || id > std::numeric_limits<int>::max())
        return {};
    return engine.executers.get((int) id);
}

// A current index for which the list yields no cue counts as no current cue.
bool cueIsCurrent(const CCueList& list)
{
    return list.cues.getObjectAtIndex(list.currentCueIndex.load()) != nullptr;
}

enum class SequenceCall { play, pause, stop };

void runTransport(CSequence& sequence, SequenceCall call)
{
    switch (call)
    {
        // A sequence on its audio file without an audio output or a file does not start; a script
        // runs unattended (and may run again and again), so it is not told in a box, and the
        // sequence's editor shows it still standing.
        case SequenceCall::play: sequence.play(); break;
        case SequenceCall::pause: sequence.pause(); break;
        case SequenceCall::stop: sequence.stop(); break;
    }
}

/** Play, pause or stop the sequence with that ID; false when there is none. A sequence's transport
    belongs to the message thread: a controller's script, which runs on the MIDI thread, has the
    call posted there, and it is dropped when the sequence is gone by then. */
bool sequenceTransport(CEngine& engine, int sequenceID, SequenceCall call)
{
    auto sequence = engine.sequences.find(sequenceID);
    if (sequence == nullptr)
        return false;
    // On the message thread the transport has acted before the script's next statement runs; from
    // another thread it acts some time after this function has returned.
    if (juce::MessageManager::existsAndIsCurrentThread())
        runTransport(*sequence, call);
    else
        // Weak: the posted call must not keep a deleted sequence alive until it runs, and the
        // message thread, where it runs, is where sequences are deleted.
        juce::MessageManager::callAsync([weak = juce::WeakReference<CSequence>(sequence.get()), call] {
            // Looked up when the posted call runs, not when it was posted, so a sequence deleted
            // in between gives null here.
            if (auto* s = weak.get())
                runTransport(*s, call);
        });
    // True says that the sequence was found, not that it plays: play may not start, and a posted
    // call may still be dropped.
    return true;
}

/** Every native function: the "else" result while the engine is gone (shut-down) or with fewer
    arguments than needed, else the function's own. */
void addFunction(juce::DynamicObject& object, const char* name, int required, juce::var otherwise,
                 std::function<juce::var(CEngine&, const Args&)> body)
{
    // Captures by value, because the script object keeps this function long after addFunction has
    // returned. A body may read its first `required` arguments freely, but must test numArguments
    // before reading an optional one, as pressExecButton does.
    object.setMethod(name, [required, otherwise, body](const Args& a) -> juce::var {
        auto* engine = CEngine::getInstanceWithoutCreating();
        if (engine == nullptr || a.numArguments < required)
            return otherwise;
        return body(*engine, a);
    });
}

// JUCE reports an exceeded execution time only as error text, so the wording is the one thing that
// tells it from other script errors.
bool isTimeOut(const juce::Result& result)
{
    return result.failed() && result.getErrorMessage().contains("timed-out");
}
}

// ------------------------------------------------------------------------------------------------
CScriptEngine* CScriptEngine::sharedInstance()
{
    return scriptEngineInstance.get();
}

CScriptEngine* CScriptEngine::getInstanceWithoutCreating()
{
    return scriptEngineInstance.getWithoutCreating();
}

void CScriptEngine::deleteInstance()
{
    scriptEngineInstance.deleteInstance();
}

CScriptEngine::CScriptEngine()
    : javascriptEngine(std::make_unique<juce::JavascriptEngine>()), engine(*CEngine::sharedInstance())
{
    // Must exist before "dmx" is registered: registerNativeObject passes the object on only to a
    // playback controller that is already there.
    playbackController = std::make_unique<CNativeController>();
    registerNativeObject("dmx", createDMXObject());
    javascriptEngine->maximumExecutionTime = juce::RelativeTime::seconds(kMaximumExecutionSeconds);
    CScriptGuard::checkEvaluatedText(*javascriptEngine);
    // Built last, since its callback reaches the playback controller and the controller list.
    deviceWatcher = std::make_unique<CMidiDeviceWatcher>([this] { midiDevicesChanged(); });
}

CScriptEngine::~CScriptEngine()
{
    // The pointer is null from here on, which announce, midiDevicesChanged and
    // registerNativeObject test for. The watcher goes next, before the controllers its callback
    // would walk.
    playbackController.reset();
    deviceWatcher.reset();
    removeAllControllers();
    {
        const juce::ScopedLock sl(registryLock);
        registry.clear();
    }
    {
        const juce::ScopedLock sl(engineLock);
        // Deleted under the engine lock, so a script still running in execute finishes first. The
        // guard gets no engine pointer, as the engine is what goes away.
        guard.run([this] { javascriptEngine.reset(); }, nullptr);
    }
    // While it was the shared instance, whatever reached for it as it went found this one.
    scriptEngineInstance.clear(this);
}

// ------------------------------------------------------------------------------------------------
void CScriptEngine::registerNativeObject(const juce::String& name, juce::DynamicObject* object)
{
    if (name.isEmpty() || object == nullptr)
        return;
    // A freshly created object, such as the one from createDMXObject, has no owner yet. This
    // reference keeps it alive to the end of the function, even if another thread replaces the
    // registry entry between the two locked blocks.
    juce::DynamicObject::Ptr held(object);
    {
        const juce::ScopedLock sl(registryLock);
        registry[name] = held;
    }
    {
        const juce::ScopedLock sl(engineLock);
        javascriptEngine->registerNativeObject(name, object);
    }
    if (playbackController != nullptr)
        playbackController->registerNativeObject(name, object);
}

juce::var CScriptEngine::getNativeObject(const juce::String& name) const
{
    const juce::ScopedLock sl(registryLock);
    const auto found = registry.find(name);
    // The returned var holds its own reference, so the object stays valid after the lock is
    // released and even if the entry is replaced.
    return found == registry.end() ? juce::var() : juce::var(found->second.get());
}

// Returns an object nobody owns yet; the caller must take a reference, as registerNativeObject
// does.
juce::DynamicObject* CScriptEngine::createDMXObject()
{
    auto* dmx = new CScriptObject();

    addFunction(*dmx, "setMasterDimmer", 1, false, [](CEngine& e, const Args& a) -> juce::var {
        e.setMasterDimmer(floatArg(a, 0), nullptr);
        return true;
    });
    addFunction(*dmx, "toggleBlackOut", 0, false, [](CEngine& e, const Args&) -> juce::var {
        e.toggleBlackOut();
        return true;
    });
    addFunction(*dmx, "turnOffAllExecuters", 0, false, [](CEngine& e, const Args&) -> juce::var {
        e.turnOffAllExecuters();
        return true;
    });
    addFunction(*dmx, "isBlackOut", 0, false, [](CEngine& e, const Args&) -> juce::var {
        return e.blackOut.load();
    });
    addFunction(*dmx, "clear", 0, false, [](CEngine& e, const Args&) -> juce::var {
        return e.programmer.clear();
    });
    addFunction(*dmx, "setMasterSpeed", 1, false, [](CEngine& e, const Args& a) -> juce::var {
        e.setMasterSpeed(floatArg(a, 0), nullptr);
        return true;
    });
    addFunction(*dmx, "playSequence", 1, false, [](CEngine& e, const Args& a) -> juce::var {
        return sequenceTransport(e, intArg(a, 0), SequenceCall::play);
    });
    addFunction(*dmx, "pauseSequence", 1, false, [](CEngine& e, const Args& a) -> juce::var {
        return sequenceTransport(e, intArg(a, 0), SequenceCall::pause);
    });
    addFunction(*dmx, "stopSequence", 1, false, [](CEngine& e, const Args& a) -> juce::var {
        return sequenceTransport(e, intArg(a, 0), SequenceCall::stop);
    });
    addFunction(*dmx, "setExecFader", 3, false, [](CEngine& e, const Args& a) -> juce::var {
        if (auto executer = executerAt(e, intArg(a, 0), intArg(a, 1)))
            executer->setFaderValue(floatArg(a, 2), executer->faderMode.load(), true, false);
        return false;
    });
    // A missing executer reads as 0, the same as a fader at zero.
    addFunction(*dmx, "getExecFader", 2, 0, [](CEngine& e, const Args& a) -> juce::var {
        if (auto executer = executerAt(e, intArg(a, 0), intArg(a, 1)))
            return (double) executer->getFaderValue();
        return 0;
    });
    // 0 means no such executer or one whose control mode is none, 1 means in use but without a
    // current cue (or without a cue list), 2 means a cue is current.
    addFunction(*dmx, "getExecStatus", 2, 0, [](CEngine& e, const Args& a) -> juce::var {
        auto executer = executerAt(e, intArg(a, 0), intArg(a, 1));
        if (executer == nullptr || executer->controlMode.load() == eExecuterControlMode_None)
            return 0;
        auto list = executer->getCueList();
        return list != nullptr && cueIsCurrent(*list) ? 2 : 1;
    });
    // Scripts count buttons from 1, the executer from 0: button 1 becomes index 0. The fourth
    // argument is optional; left out it means a press, and false means a release. The release
    // passes the button's mode rather than its index.
    addFunction(*dmx, "pressExecButton", 3, false, [](CEngine& e, const Args& a) -> juce::var {
        auto executer = executerAt(e, intArg(a, 0), intArg(a, 1));
        if (executer == nullptr)
            return false;
        const int button = intArg(a, 2);
        const bool down = a.numArguments < 4 || (bool) a.arguments[3];
        if (down)
            executer->buttonDown(button - 1);
        else
            executer->buttonUp(executer->getButtonMode(button - 1), false);
        return true;
    });
    // Takes a cue's position in the list, counted from 1, and turns it into the cue's ID: position
    // 3 looks up at(2). Positions below 1 are refused before the lookup.
    addFunction(*dmx, "goToCue", 2, false, [](CEngine& e, const Args& a) -> juce::var {
        auto list = e.cueLists.find(intArg(a, 0));
        const int n = intArg(a, 1);
        if (list == nullptr || n < 1)
            return false;
        if (auto cue = list->cues.at(n - 1))
            list->goToCue(cue->getID(), -1.0f);
        return true;
    });

    dmx->seal();
    return dmx;
}

// ------------------------------------------------------------------------------------------------
bool CScriptEngine::holdsControllerNamed(const juce::String& name) const
{
    // The answer holds only until the lock is released, which is why addController compares the
    // names again before it appends.
    const juce::ScopedLock sl(controllerLock);
    for (auto* c : controllers)
        if (c->getName() == name)
            return true;
    return false;
}

juce::Result CScriptEngine::addController(const juce::String& name, const juce::String& script)
{
    const auto refused = juce::Result::fail("already exists");
    // Controllers are saved under their names: a second one of a name would lose a profile.
    if (name.isEmpty() || script.isEmpty() || name == "playbackWing" || holdsControllerNamed(name))
        return refused;

    // Built and run without the list lock, so a slow profile does not hold up announcements or
    // other users of the list.
    auto controller = std::make_unique<CController>(name);
    // The profile runs before the script objects arrive: its top level sees only "midi".
    const auto result = controller->loadScript(script);
    if (result.failed())
        controller->setInitialText(script);

    // Copied so that the registry lock is not held while the controller registers the objects. The
    // copy's references keep them alive meanwhile.
    std::map<juce::String, juce::DynamicObject::Ptr> objects;
    {
        const juce::ScopedLock sl(registryLock);
        objects = registry;
    }
    for (auto& [objectName, object] : objects)
        controller->registerNativeObject(objectName, object.get());

    {
        // The comparison and the append share one hold of the lock, so two threads cannot both add
        // the name. On refusal the unique_ptr deletes the new controller, after this lock is
        // released.
        const juce::ScopedLock sl(controllerLock);
        for (auto* c : controllers)
            if (c->getName() == name)
                return refused; // another thread added the name meanwhile
        controllers.add(controller.release());
    }
    engine.projectModified = true;
    return result;
}

int CScriptEngine::getNumControllers() const
{
    const juce::ScopedLock sl(controllerLock);
    return controllers.size();
}

CController* CScriptEngine::getController(int index) const
{
    const juce::ScopedLock sl(controllerLock);
    // OwnedArray returns null for an index outside the list.
    return controllers[index];
}

juce::StringArray CScriptEngine::getControllerNames() const
{
    juce::StringArray names;
    forEachController([&names](CController& c) { names.add(c.getName()); });
    return names;
}

void CScriptEngine::forEachController(const std::function<void(CController&)>& f) const
{
    // The lock is re-entrant, so f may call the getters here on the same thread. It must not add
    // or remove controllers, as that would change the array during the walk.
    const juce::ScopedLock sl(controllerLock);
    for (auto* c : controllers)
        f(*c);
}

bool CScriptEngine::removeController(const juce::String& name)
{
    {
        const juce::ScopedLock sl(controllerLock);
        int found = -1;
        for (int i = 0; i < controllers.size() && found < 0; ++i)
            if (controllers.getUnchecked(i)->getName() == name)
                found = i;
        if (found < 0)
            return false;
        // Deleting closes its input first, which waits for a callback of it in progress.
        controllers.remove(found, true);
    }
    engine.projectModified = true;
    return true;
}

void CScriptEngine::removeAllControllers()
{
    const juce::ScopedLock sl(controllerLock);
    // Starts at size - 1 and counts down: three controllers go as 2, 1, 0, so no removal shifts
    // one still to be visited.
    for (int i = controllers.size(); --i >= 0;)
        controllers.remove(i, true);
}

// ------------------------------------------------------------------------------------------------
void CScriptEngine::notifyCurrentPageChanged(int page)
{
    // One announcement waits at a time, carrying the latest page.
    if (waitingPage.exchange(page) != 0)
        return;
    // Captures nothing and looks the instance up again, since it may be deleted before the message
    // arrives.
    juce::MessageManager::callAsync([] {
        auto* scripts = getInstanceWithoutCreating();
        if (scripts == nullptr)
            return;
        // Emptied before the controllers are told, so a page change made during the announcement
        // posts a new message instead of being lost. Pages 3, 4 and 5 set before this runs cause
        // one message, which delivers 5.
        const int latest = scripts->waitingPage.exchange(0);
        // Zero turns up when the message was posted by an earlier instance and the present one has
        // nothing waiting.
        if (latest != 0)
            scripts->announce([latest](CController& c) { c.currentPageChanged(latest); });
    });
}

void CScriptEngine::notifyExecuterStatusChanged(int page, int index)
{
    // Posted once per change, not merged as page changes are, because each message may concern a
    // different executer.
    juce::MessageManager::callAsync([page, index] {
        if (auto* scripts = getInstanceWithoutCreating())
            scripts->announce([page, index](CController& c) { c.executerStatusChanged(page, index); });
    });
}

void CScriptEngine::announce(const std::function<void(CController&)>& f)
{
    forEachController(f);
    if (playbackController != nullptr)
        f(*playbackController);
}

void CScriptEngine::midiDevicesChanged()
{
    if (playbackController != nullptr)
        playbackController->openMIDIDevicesIfNeeded();
    forEachController([](CController& c) { c.openMIDIDevicesIfNeeded(); });
}

// ------------------------------------------------------------------------------------------------
juce::Result CScriptEngine::execute(const juce::String& script)
{
    // A text refused here never reaches the engine and is not logged.
    juce::Result result = CScriptGuard::checkScript(script);
    if (result.failed())
        return result;
    double limit = 0.0;
    juce::String stopped;
    {
        const juce::ScopedLock sl(engineLock);
        auto* js = javascriptEngine.get();
        // The guard's text is empty unless it stopped the run; the script's own outcome arrives in
        // result through the capture.
        stopped = guard.run([js, &script, &result] { result = js->execute(script); }, js);
        limit = js->maximumExecutionTime.inSeconds();
    }
    // Takes precedence over result, whose content does not give the guard's reason.
    if (stopped.isNotEmpty())
    {
        juce::Logger::writeToLog("Cue script: " + stopped);
        return juce::Result::fail(stopped);
    }
    // A time-out is only logged here; the caller gets the engine's own failed result.
    if (isTimeOut(result))
        juce::Logger::writeToLog("Cue script was stopped after " + juce::String(limit, 1) + " s");
    return result;
}
