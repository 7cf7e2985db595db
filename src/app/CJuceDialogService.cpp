#include "app/CJuceDialogService.h"

#include "app/CDataEntryDialog.h"
#include "app/CFocusReturn.h"

namespace
{
/** Gives the focus back when a box that was answered before the call returns has gone. */
class ScopedFocusReturn
{
public:
    ScopedFocusReturn() = default;
    ~ScopedFocusReturn() { focus.giveBack(); }

private:
    CFocusReturn focus;
    JUCE_DECLARE_NON_COPYABLE(ScopedFocusReturn)
};
}

bool CJuceDialogService::confirm(const juce::String& title, const juce::String& message)
{
    const ScopedFocusReturn focus;
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, title, message, {}, {}, nullptr,
                                              nullptr);
}

int CJuceDialogService::askYesNoCancel(const juce::String& title, const juce::String& message)
{
    const ScopedFocusReturn focus;
    return juce::AlertWindow::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, {}, {}, {},
                                                 nullptr, nullptr);
}

bool CJuceDialogService::askText(const juce::String& title, const juce::String& message, const juce::String& label,
                                 juce::String& text)
{
    const ScopedFocusReturn focus; // declared first: it acts once the window is gone
    juce::AlertWindow window(title, message, juce::MessageBoxIconType::NoIcon);
    window.addTextEditor("text", text, label);
    window.addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window.addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    if (window.runModalLoop() != 1)
        return false;
    text = window.getTextEditorContents("text");
    return true;
}

juce::File CJuceDialogService::chooseFile(const juce::String& title, const juce::File& folder,
                                          const juce::String& patterns, bool save)
{
    // Saving uses JUCE's own chooser: the platform one (zenity) is always handed the folder's
    // name as the file name, and Return would then save "Documents.dmx".
    const ScopedFocusReturn focus; // declared first: it acts once the chooser is gone
    juce::FileChooser chooser(title, chooserStart(folder), patterns, !save);
    if (save ? chooser.browseForFileToSave(true) : chooser.browseForFileToOpen())
        return chooser.getResult();
    return {};
}

juce::File CJuceDialogService::chooserStart(const juce::File& folder)
{
    // A chooser given something that is no folder takes its name as the file name and opens in
    // its parent: the nearest folder that exists is given instead, so the name starts empty.
    auto start = folder;
    while (start.getFullPathName().isNotEmpty() && !start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();
    if (!start.isDirectory())
        start = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return start;
}

void CJuceDialogService::showMessage(const juce::String& title, const juce::String& message)
{
    const CFocusReturn focus;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message, {}, nullptr,
                                           juce::ModalCallbackFunction::create([focus](int) { focus.giveBack(); }));
}

void CJuceDialogService::showWarning(const juce::String& title, const juce::String& message)
{
    const ScopedFocusReturn focus;
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message);
}

int CJuceDialogService::showMenu(const juce::PopupMenu& menu)
{
    auto copy = menu;
    return copy.showMenu(juce::PopupMenu::Options());
}

void CJuceDialogService::showMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> onResult)
{
    auto copy = menu;
    copy.showMenuAsync(juce::PopupMenu::Options(), [onResult](int result) {
        if (onResult)
            onResult(result);
    });
}

void CJuceDialogService::askTextAsync(const juce::String& message, const juce::String& label,
                                      const juce::String& initialText,
                                      std::function<void(bool, const juce::String&)> onResult)
{
    const CFocusReturn focus;
    CDataEntryDialog::showWindow(message, label, initialText, [onResult, focus](int result, const juce::String& text) {
        focus.giveBack(); // first: what the answer does may move the focus on
        if (onResult)
            onResult(result == 1, text);
    });
}

void CJuceDialogService::askYesNoAsync(const juce::String& title, const juce::String& message,
                                       std::function<void(bool)> onResult)
{
    const CFocusReturn focus;
    auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon);
    window->addButton("Yes", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("No", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(true, juce::ModalCallbackFunction::create([onResult, focus](int result) {
                                focus.giveBack(); // first: what the answer does may move the focus on
                                if (onResult)
                                    onResult(result == 1);
                            }),
                            true);
}

void CJuceDialogService::askYesNoWithToggleAsync(const juce::String& title, const juce::String& message,
                                                 const juce::String& toggleText,
                                                 std::function<void(bool, bool)> onResult)
{
    const CFocusReturn focus;
    auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon);
    // An alert window does not own its custom components: the callback does, and takes the toggle
    // out of the window before the window is deleted.
    auto toggle = std::make_shared<juce::ToggleButton>(toggleText);
    toggle->setName({}); // a component name would be drawn as the custom component's label
    toggle->setSize(kToggleWidth, kToggleHeight);
    window->addCustomComponent(toggle.get());
    window->addButton("Yes", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("No", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    window->enterModalState(true, juce::ModalCallbackFunction::create([onResult, toggle, safe, focus](int result) {
                                const bool toggled = toggle->getToggleState();
                                if (auto* box = safe.getComponent())
                                    for (int i = box->getNumCustomComponents(); --i >= 0;)
                                        if (box->getCustomComponent(i) == toggle.get())
                                            box->removeCustomComponent(i);
                                focus.giveBack(); // first: what the answer does may move the focus on
                                if (onResult)
                                    onResult(result == 1, toggled);
                            }),
                            true);
}
