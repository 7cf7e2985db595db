#pragma once

#include "app/CUIDialogService.h"

/** The dialog service of the running console: real alert boxes, menus, prompts and file choosers.
    Once a box or chooser has closed, the keyboard focus goes back to the component that had it
    when the box opened (if it still exists and is showing; CFocusReturn), so the operator's next
    key acts there.
    The application installs it at start-up (`CDialogService::install`). Message thread only. */
class CJuceDialogService : public CUIDialogService
{
public:
    bool confirm(const juce::String& title, const juce::String& message) override;
    int askYesNoCancel(const juce::String& title, const juce::String& message) override;
    bool askText(const juce::String& title, const juce::String& message, const juce::String& label,
                 juce::String& text) override;
    juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns,
                          bool save) override;
    /** Where a chooser asked to open in `folder` starts: the folder, or the nearest one above it
        that exists (the home folder when none does), so that the file name starts empty. */
    static juce::File chooserStart(const juce::File& folder);
    /** An information box with an OK button, shown without waiting. */
    void showMessage(const juce::String& title, const juce::String& message) override;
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
};
