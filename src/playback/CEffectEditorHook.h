#pragma once

#include "playback/CEffectUnit.h"

#include <juce_core/juce_core.h>

#include <functional>

class CEffect;

/** How the engine opens the effect editor, which belongs to the user interface: the application
    installs a function that shows the editor; without one (headless, tests) nothing opens.

    The arguments: the effect whose lines are edited in place (or null), a single unit to edit when
    there is no effect, a text handed to the editor, what runs with the edited unit on OK and what
    runs otherwise. Message thread. */
class CEffectEditorHook
{
public:
    using OnOK = std::function<void(CEffectUnit::Ptr)>;
    using OnCancel = std::function<void()>;
    using Show = std::function<void(juce::WeakReference<CEffect>, CEffectUnit::Ptr, juce::String, OnOK, OnCancel)>;

    CEffectEditorHook() = delete;

    /** Replaces the installed function; an empty one makes show() do nothing. */
    static void install(Show showEditor);
    /** Calls the installed function, if any. */
    static void show(juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit, juce::String text,
                     OnOK onOK, OnCancel onCancel);
};
