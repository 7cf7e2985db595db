#pragma once

#include "app/CFocusWhenShown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The one-line text prompt every editor uses to ask for a name or a value: an alert window titled
    "Data Entry" with one text field and "OK" / "Cancel". Message thread only. */
class CDataEntryDialog : public juce::AlertWindow
{
public:
    /** Asks through the dialog service and returns at once. OK (or Return) calls `onOk` with the
        entered text; Cancel, Escape or closing calls `onCancel`. Either may be empty: then that
        answer does nothing. Several prompts may be open at once, each with its own callbacks. */
    static void show(const juce::String& message, const juce::String& label, const juce::String& initialText,
                     std::function<void(const juce::String&)> onOk, std::function<void()> onCancel = nullptr);

    /** Opens the prompt window itself (what the real dialog service does): modal, asynchronous,
        focus in the text field, deleted when dismissed. `onResult` gets 1 and the text for OK, 0 for
        anything else. Returns the window, which lives until it is dismissed. */
    static CDataEntryDialog* showWindow(const juce::String& message, const juce::String& label,
                                        const juce::String& initialText,
                                        std::function<void(int result, const juce::String& text)> onResult);

    /** Spreads a field's text over `count` targets: one number for all, or range points joined by
        "-" or "=" (0-100, 0-100-0) spread evenly in order. Text that is no number reads 0; an
        empty piece is a point of 0, so "-5" runs from 0 to 5. Empty for a count of 0 or less. */
    static juce::Array<float, juce::CriticalSection> expandValues(const juce::String& text, int count);

    /** The "text" field. */
    juce::TextEditor* getTextField() { return getTextEditor("text"); }

private:
    explicit CDataEntryDialog(const juce::String& message);

    /** Puts the focus in the text field once the window is on screen. */
    std::unique_ptr<CFocusWhenShown> fieldFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CDataEntryDialog)
};
