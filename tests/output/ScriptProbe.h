#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

/** A script object that writes down every call of its methods, as "method arg1 arg2 ...", in the
    order they came, from any thread. Stands in for objects such as "ui" and lets a profile report
    what it was called with. */
class ScriptProbe : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptProbe>;

    explicit ScriptProbe(std::initializer_list<const char*> methods = { "log" })
    {
        for (auto* method : methods)
        {
            const juce::String name(method);
            setMethod(name, [this, name](const juce::var::NativeFunctionArgs& a) -> juce::var {
                juce::StringArray line { name };
                for (int i = 0; i < a.numArguments; ++i)
                    line.add(a.arguments[i].isBool() ? ((bool) a.arguments[i] ? "true" : "false")
                                                     : a.arguments[i].toString());
                const juce::ScopedLock sl(lock);
                calls.add(line.joinIntoString(" "));
                return juce::var();
            });
        }
    }

    /** The calls since the last take, joined by ", ". */
    juce::String take()
    {
        const juce::ScopedLock sl(lock);
        const auto text = calls.joinIntoString(", ");
        calls.clear();
        return text;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray calls;
};
