/*
 * Provides the dialog service the views ask for, with a fallback that answers each request with a
 * refusal. get() uses the installed CDialogService when it also implements this interface,
 * otherwise the silent one. Callers thus need no null check and take their cancel path, as when
 * deleteWorkspace gets false from confirm.
 */
#include "app/CUIDialogService.h"

namespace
{
/** A console without an operator: every menu is dismissed, every prompt cancelled. */
class SilentUIDialogService final : public CUIDialogService
{
public:
    bool confirm(const juce::String&, const juce::String&) override { return false; }
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kCancel; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }

    int showMenu(const juce::PopupMenu&) override { return 0; }
    void showMenuAsync(const juce::PopupMenu&, std::function<void(int)> onResult) override
    {
        // Posted rather than called directly, so the callback runs from the message loop after the
        // caller has returned. An empty callback is allowed.
        juce::MessageManager::callAsync([onResult] { if (onResult) onResult(0); });
    }
    void askTextAsync(const juce::String&, const juce::String&, const juce::String&,
                      std::function<void(bool, const juce::String&)> onResult) override
    {
        juce::MessageManager::callAsync([onResult] { if (onResult) onResult(false, {}); });
    }
    void askYesNoAsync(const juce::String&, const juce::String&, std::function<void(bool)> onResult) override
    {
        juce::MessageManager::callAsync([onResult] { if (onResult) onResult(false); });
    }
};
}

// Default for services without a toggle: the toggle's text is dropped and its state reported as
// false, whatever the answer.
void CUIDialogService::askYesNoWithToggleAsync(const juce::String& title, const juce::String& message,
                                               const juce::String&, std::function<void(bool, bool)> onResult)
{
    askYesNoAsync(title, message, [onResult](bool yes) {
        if (onResult)
            onResult(yes, false);
    });
}

CUIDialogService& CUIDialogService::get()
{
    if (auto* ui = dynamic_cast<CUIDialogService*>(&CDialogService::get()))
        return *ui;
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static SilentUIDialogService silent;
    return silent;
}
