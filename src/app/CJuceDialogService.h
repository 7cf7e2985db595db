#pragma once

#include "app/CUIDialogService.h"

#include <deque>
#include <functional>

/** The dialog service of the running console: real alert boxes, menus, prompts and file choosers.
    Once a box or chooser has closed, the keyboard focus goes back to the component that had it
    when the box opened (if it still exists and is showing; CFocusReturn), so the operator's next
    key acts there.

    One box at a time: a box that is answered later (a message, the asynchronous questions) and is
    asked for while another box is open waits, and opens once that one has closed, on top and with
    the keys. Two boxes opened together would stack the wrong way on an X server without a window
    manager: the one in front is not the modal one, and its OK does nothing. A box whose caller
    waits for the answer (confirm, Yes/No/Cancel, text, warning, chooser) opens at once, and the
    waiting ones open after it.
    The application installs it at start-up (`CDialogService::install`). Message thread only. */
class CJuceDialogService : public CUIDialogService
{
public:
    CJuceDialogService() = default;
    /** Boxes still waiting are dropped; calls waiting for no box open run now. */
    ~CJuceDialogService() override;

    bool confirm(const juce::String& title, const juce::String& message) override;
    int askYesNoCancel(const juce::String& title, const juce::String& message) override;
    bool askText(const juce::String& title, const juce::String& message, const juce::String& label,
                 juce::String& text) override;
    juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns,
                          bool save) override;
    /** Where a chooser asked to open in `folder` starts: the folder, or the nearest one above it
        that exists (the home folder when none does), so that the file name starts empty. */
    static juce::File chooserStart(const juce::File& folder);
    /** An information box with an OK button, shown without waiting (once no other box is open). */
    void showMessage(const juce::String& title, const juce::String& message) override;
    /** Runs `then` once no box is open or waiting: at once, or when the last box has closed. */
    void whenNoBoxIsOpen(std::function<void()> then) override;
    /** A warning box with an OK button; returns when it is dismissed. */
    void showWarning(const juce::String& title, const juce::String& message) override;

    int showMenu(const juce::PopupMenu& menu) override;
    void showMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> onResult) override;
    void askTextAsync(const juce::String& message, const juce::String& label, const juce::String& initialText,
                      std::function<void(bool ok, const juce::String& text)> onResult) override;
    void askYesNoAsync(const juce::String& title, const juce::String& message,
                       std::function<void(bool yes)> onResult) override;
    void askYesNoWithToggleAsync(const juce::String& title, const juce::String& message, const juce::String& toggleText,
                                 std::function<void(bool yes, bool toggled)> onResult) override;

    /** The width and height of the toggle button in askYesNoWithToggleAsync's box. */
    static constexpr int kToggleWidth = 200;
    static constexpr int kToggleHeight = 25;

private:
    /** Counts a box whose caller waits for it as open while it lives. */
    class OpenBox;

    /** Queues a box answered later: `open` opens it, and calls the function it is given once the
        box has closed. Opened now when no box is open or waiting. */
    void openInTurn(std::function<void(std::function<void()> closed)> open);
    /** The box of askYesNoWithToggleAsync, opened in its turn. */
    static void openYesNoWithToggle(const juce::String& title, const juce::String& message,
                                    const juce::String& toggleText, std::function<void(bool, bool)> onResult,
                                    std::function<void()> closed);
    /** Opens what waits, in order, until a box is open. */
    void openWaiting();
    /** A box has closed: what waits opens from the message loop, once the closed box has gone. */
    void boxClosed();

    /** A box waiting to open, or a call of whenNoBoxIsOpen. */
    struct Waiting
    {
        std::function<void()> run;
        bool isBox = false;
    };
    /** First to open first. */
    std::deque<Waiting> waiting;
    int openBoxes = 0;
    bool openingWaiting = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CJuceDialogService)
};
