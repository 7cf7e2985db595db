#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "fixtures/CFixture.h"

class CChangeData;

/** How an encoder opens the change dialog (fade and delay times of one parameter type in a change
    set), which belongs to the editors: the application installs a function that shows it; without
    one (tests, or before the editors exist) nothing opens.

    The arguments: the change set edited in place, the parameter type, the fixtures whose changes
    are edited, what runs when the dialog is closed by one of its buttons and what runs when it is
    closed otherwise (may be empty). Message thread. */
class CChangeDialogHook
{
public:
    using OnClose = std::function<void()>;
    /** Held by the caller for the dialog's use. */
    using Fixtures = juce::ReferenceCountedArray<CFixture>;
    using Show = std::function<void(CChangeData&, juce::String, Fixtures, OnClose, OnClose)>;

    CChangeDialogHook() = delete;

    /** Replaces the installed function; an empty one makes show() do nothing. */
    static void install(Show showDialog);
    /** Calls the installed function, if any. */
    static void show(CChangeData& data, juce::String type, Fixtures fixtures, OnClose onClose, OnClose onDismiss);
};
