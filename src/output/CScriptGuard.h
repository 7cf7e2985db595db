#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Keeps a script from taking the console down. JUCE's JavaScript interpreter has no recursion or
    memory limit of its own: an endless recursion overflows the stack of whatever thread runs it,
    deeply nested brackets overflow its parser, and a loop that doubles a string takes a gigabyte
    before the time limit stops it.

    So a script's text is checked before it is parsed (checkScript: length and bracket nesting),
    and so is the text a script hands to eval() or exec() (checkEvaluatedText), and every run, call and the engine's deletion happen on the guard's own thread, whose stack is
    large and known. While a job runs, the waiting caller watches that stack and the process's
    memory; when the job has used more than kStopAfterStackBytes of stack, or memory grew by more
    than kMaxMemoryGrowthBytes, it stops the engine (`JavascriptEngine::stop()`), which throws at
    the script's next call or loop step, long before the stack is used up. The pages a stopped
    recursion used are handed back.

    Native functions a script calls therefore run on the guard's thread (as they already do on the
    MIDI thread for controllers). A job started from the guard's own thread (a script that makes
    another script of the same engine run) runs at once, inline.

    Any thread may call run(); callers are served one at a time. */
class CScriptGuard
{
public:
    /** Longest script text accepted, in UTF-8 bytes: far above any controller profile or cue
        script, and small enough that parsing and deleting any text of this size fits the stack. */
    static constexpr int kMaxScriptBytes = 256 * 1024;
    /** Brackets ((, [, {) open at once. */
    static constexpr int kMaxNesting = 200;
    /** Prefix operators (!, -, +, ~, typeof) in a row before one value: the parser, and then the
        interpreter, go one level deeper for each, and the parser looks at no limit while it does. */
    static constexpr int kMaxPrefixOperators = 200;
    /** The guard thread's stack. */
    static constexpr size_t kStackBytes = 256 * 1024 * 1024;
    /** A job is stopped once it has used this much of the stack. */
    static constexpr size_t kStopAfterStackBytes = 4 * 1024 * 1024;
    /** A job is stopped once the process has grown by this much while it runs. */
    static constexpr juce::int64 kMaxMemoryGrowthBytes = 64 * 1024 * 1024;

    /** The reasons run() gives. */
    static const char* const kStackReason;
    static const char* const kMemoryReason;

    /** Starts the guard's thread. */
    explicit CScriptGuard(const juce::String& threadName);
    /** Stops the thread; a job must not be running. */
    ~CScriptGuard();

    /** Refuses a script that is longer than kMaxScriptBytes, nests brackets deeper than
        kMaxNesting or puts more than kMaxPrefixOperators prefix operators in a row (strings and
        comments do not count), before the interpreter parses it. */
    static juce::Result checkScript(const juce::String& script);

    /** Makes the engine check, with checkScript, the text its scripts hand to eval() and exec()
        before that is parsed: text built while a script runs passes no other check. */
    static void checkEvaluatedText(juce::JavascriptEngine& engine);

    /** Runs job on the guard's thread and returns when it is done. When the job goes over a limit,
        `engine->stop()` is called and the reason (kStackReason or kMemoryReason) returned; empty
        otherwise. engine may be null (nothing to stop). */
    juce::String run(const std::function<void()>& job, juce::JavascriptEngine* engine);

    /** True for a function the script defined (a function declaration or expression); false for
        anything else, native methods included. */
    static bool isScriptFunction(const juce::var& value);

    /** juce::JavascriptEngine::callFunction for a function that the script defined at its top
        level; for any other name nothing is called and undefined is answered. args.thisObject is
        not used. The called function is held for the length of the call: a script that redefines
        the function while it runs (a declaration of the same name in its body) would otherwise free
        the code being run under the interpreter. */
    static juce::var callFunction(juce::JavascriptEngine& engine, const juce::Identifier& function,
                                  const juce::var::NativeFunctionArgs& args, juce::Result* result);

private:
    class Worker;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE(CScriptGuard)
};
