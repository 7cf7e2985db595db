#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** The console's script host: one JavaScript engine in which cue scripts run.
    (Being built up: so far only the engine that runs cue scripts.)

    Threads: the JavaScript engine is used by one thread at a time; `execute` holds its lock. Cue
    scripts run on the message thread. */
class CScriptEngine : public juce::DeletedAtShutdown
{
public:
    /** The singleton, built on first use; never null. */
    static CScriptEngine* sharedInstance();
    /** Deletes the singleton if it exists (shut-down, tests). */
    static void deleteInstance();

    ~CScriptEngine() override;

    /** Runs a script in the engine's global context, with the engine's time limit. A failure or
        a time-out abandons the script and comes back as a failed result with the engine's message. */
    juce::Result execute(const juce::String& script);

    /** Longest run of one call, seconds. */
    static constexpr double kMaximumExecutionSeconds = 3.0;

    /** The engine cue scripts run in. Use it through `execute`, or hold `getLock()`. */
    juce::JavascriptEngine javascriptEngine;
    const juce::CriticalSection& getLock() const { return engineLock; }

private:
    CScriptEngine();

    juce::CriticalSection engineLock;

    JUCE_DECLARE_NON_COPYABLE(CScriptEngine)
};
