#pragma once

#include "core/CDialogService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The questions only the user interface asks, on top of the engine's: popup menus (shown
    synchronously or answered later), the one-line data-entry prompt and the asynchronous Yes/No box.
    Components never open a menu or a box themselves; they ask `CUIDialogService::get()`, so tests
    answer every question from a script and no test waits in a modal loop.

    The application installs the service that shows real windows (`CJuceDialogService`) with
    `CDialogService::install`. When the installed service is not a UI one (or none is installed)
    every UI question is answered as dismissed: menu result 0, prompts cancelled.

    Message thread only. Asynchronous answers always arrive later, from the message loop, never
    inside the call that asked; the caller's callback must check that what it acts on still exists. */
class CUIDialogService : public CDialogService
{
public:
    /** The installed service when it answers UI questions, else the silent one. */
    static CUIDialogService& get();

    /** Shows a popup menu at the mouse and waits for the choice: the chosen item ID, or 0 when the
        menu was dismissed. */
    virtual int showMenu(const juce::PopupMenu& menu) = 0;
    /** Shows a popup menu at the mouse and returns at once; `onResult` gets the item ID or 0. */
    virtual void showMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> onResult) = 0;

    /** The data-entry prompt: `onResult` gets true and the entered text for OK (or Return), false
        for Cancel, Escape or any other way of closing it. */
    virtual void askTextAsync(const juce::String& message, const juce::String& label, const juce::String& initialText,
                              std::function<void(bool ok, const juce::String& text)> onResult) = 0;

    /** A Yes/No box ("Yes" on Return, "No" on Escape) answered later; `onResult` gets true for Yes. */
    virtual void askYesNoAsync(const juce::String& title, const juce::String& message,
                               std::function<void(bool yes)> onResult) = 0;

    /** The same Yes/No box with one toggle button under the message (`toggleText`, off when it
        opens); `onResult` gets the answer and the toggle's state, which is reported either way. A
        service that shows no toggle answers through askYesNoAsync with the toggle off. */
    virtual void askYesNoWithToggleAsync(const juce::String& title, const juce::String& message,
                                         const juce::String& toggleText,
                                         std::function<void(bool yes, bool toggled)> onResult);
};
