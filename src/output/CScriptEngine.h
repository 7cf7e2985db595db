#pragma once

#include "core/CSingletonHolder.h"
#include "output/CController.h"
#include "output/CNativeController.h"
#include "output/CScriptGuard.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class CEngine;
class CMidiDeviceWatcher;

/** The console's script host. It owns the JavaScript engine in which cue scripts run, the script
    objects every JavaScript engine of the console receives ("dmx", built here, and "ui", which the
    main window registers), the scripted MIDI controllers in creation order, the playback
    controller and a watcher of the system's MIDI device lists. Scripts reach the console only
    through these objects: they have no file, process or network access, and every run or call
    is stopped after three seconds.

    Threads: cue scripts run on the message thread. Each JavaScript engine is used under its own
    lock by one thread at a time. The controller list has a lock of its own, held while controllers
    are added, removed or walked; take it before a controller's engine lock, never the other way
    round. Announcements to controllers are delivered on the message thread, after the announcer
    has returned, so an announcer never waits for a controller's script and a script's own actions
    never re-enter it. */
class CScriptEngine : public juce::DeletedAtShutdown
{
public:
    /** The singleton, built on first use; never null. Built on the message thread at start-up. */
    static CScriptEngine* sharedInstance();
    /** The singleton if it exists, else null; never builds one. */
    static CScriptEngine* getInstanceWithoutCreating();
    /** Deletes the singleton if it exists (shut-down, tests). */
    static void deleteInstance();

    /** Deletes the playback controller (lights off), the watcher, the controllers from the last to
        the first, the script objects and last the cue-script engine. */
    ~CScriptEngine() override;

    // Script objects ------------------------------------------------------------------------------
    /** Keeps the object under `name` (replacing an object of that name) and registers it in the
        cue-script engine and the playback controller's engine. Controllers that exist keep what
        they have; every controller added later receives every registered object. */
    void registerNativeObject(const juce::String& name, juce::DynamicObject* object);
    /** The registered object of that name, or a void var. */
    juce::var getNativeObject(const juce::String& name) const;

    /** The "dmx" object: masters, blackout, programmer clear, sequences, executers and cues. */
    static juce::DynamicObject* createDMXObject();

    // Controllers ---------------------------------------------------------------------------------
    /** Creates a scripted controller, runs its profile and appends it to the list, also when the
        profile fails (the result then carries the script's error and the controller keeps the
        text). An empty name or script, the name "playbackWing" and a name the list already holds
        are refused with "already exists" and change nothing. Sets projectModified. */
    juce::Result addController(const juce::String& name, const juce::String& script);
    int getNumControllers() const;
    /** The controller at a list position, or null. Valid while the caller holds
        getControllerLock(), or on the message thread until the next project load. */
    CController* getController(int index) const;
    juce::StringArray getControllerNames() const;
    /** Calls f for every controller in list order, holding the list lock. */
    void forEachController(const std::function<void(CController&)>& f) const;
    /** Deletes the first controller with that name and sets projectModified; false when none. */
    bool removeController(const juce::String& name);
    /** Deletes every controller, the last first. */
    void removeAllControllers();
    const juce::CriticalSection& getControllerLock() const { return controllerLock; }

    /** The playback controller, which lives as long as the script engine. */
    CNativeController& getPlaybackController() { return *playbackController; }

    // Announcements (any thread; delivered later on the message thread) ----------------------------
    /** The executer page the main window shows changed (1..20): every controller in list order,
        then the playback controller, hears currentPageChanged(page). While an announcement waits,
        later pages change what it carries instead of posting again: they hear the latest page. */
    void notifyCurrentPageChanged(int page);
    /** An executer changed its state (page = ID >> 16, index = ID & 0xFFFF): every controller in
        list order, then the playback controller, hears executerStatusChanged(page, index). */
    void notifyExecuterStatusChanged(int page, int index);

    /** The system's MIDI devices changed: the playback controller opens its ports at once, every
        scripted controller's opening is posted. Message thread. */
    void midiDevicesChanged();

    // Cue scripts ---------------------------------------------------------------------------------
    /** Runs a script in the cue-script engine's global context, with the time limit and the
        script limits (CScriptGuard). A failure, a time-out or a limit abandons the script and comes
        back as a failed result with the reason; a time-out or limit is also logged. */
    juce::Result execute(const juce::String& script);

    /** Longest run of one call, seconds. */
    static constexpr double kMaximumExecutionSeconds = 3.0;

    /** The engine cue scripts run in. Use it through `execute`, or hold `getLock()`. */
    std::unique_ptr<juce::JavascriptEngine> javascriptEngine;
    const juce::CriticalSection& getLock() const { return engineLock; }

private:
    /** The page the waiting currentPageChanged announcement carries; 0 when none waits. */
    std::atomic<int> waitingPage { 0 };

    friend class CSingletonHolder<CScriptEngine>;
    CScriptEngine();
    /** Message thread: runs f on every controller in list order, then on the playback controller. */
    void announce(const std::function<void(CController&)>& f);
    bool holdsControllerNamed(const juce::String& name) const;

    CEngine& engine;
    juce::CriticalSection engineLock;
    // Cue scripts and the engine's deletion run here, within the script limits.
    CScriptGuard guard { "Cue script" };

    mutable juce::CriticalSection registryLock;
    std::map<juce::String, juce::DynamicObject::Ptr> registry;

    mutable juce::CriticalSection controllerLock;
    juce::OwnedArray<CController> controllers;

    std::unique_ptr<CNativeController> playbackController;
    std::unique_ptr<CMidiDeviceWatcher> deviceWatcher;

    JUCE_DECLARE_NON_COPYABLE(CScriptEngine)
};
