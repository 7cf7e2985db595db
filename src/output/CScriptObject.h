#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A native object offered to scripts ("dmx", "midi"): a set of native functions that scripts
    call but cannot change. One such object is shared by the JavaScript engines of every controller,
    which run on different threads, so after `seal()` assignments and deletions from scripts are
    ignored: a script can neither race another thread over the object's properties nor leave a
    value of its own engine behind in it.

    Threads: built on one thread; once sealed, any thread may read and call it. */
class CScriptObject : public juce::DynamicObject
{
public:
    CScriptObject() = default;

    /** From now on the object's properties stay as they are. */
    void seal() { sealed = true; }
    bool isSealed() const { return sealed; }

    /** A script argument as an integer: a fraction is cut off toward zero, a numeric string is
        parsed, values beyond the int range are clamped and anything else (NaN included) is 0. */
    static int toInt(const juce::var& value);
    /** A script argument as a number; a numeric string is parsed. */
    static double toNumber(const juce::var& value) { return (double) value; }

    void setProperty(const juce::Identifier& name, const juce::var& value) override;
    void removeProperty(const juce::Identifier& name) override;

private:
    std::atomic<bool> sealed { false };

    JUCE_DECLARE_NON_COPYABLE(CScriptObject)
};
