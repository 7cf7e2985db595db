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

class CJuceDialogService::OpenBox
{
public:
    explicit OpenBox(CJuceDialogService& s) : service(s) { ++service.openBoxes; }
    ~OpenBox() { service.boxClosed(); }

private:
    CJuceDialogService& service;
    JUCE_DECLARE_NON_COPYABLE(OpenBox)
};

CJuceDialogService::~CJuceDialogService()
{
    // What a call waits to tell must not be held back for good: it goes to the service installed now.
    auto left = std::move(waiting);
    waiting.clear();
    for (auto& w : left)
        if (!w.isBox && w.run)
            w.run();
    masterReference.clear();
}

void CJuceDialogService::openInTurn(std::function<void(std::function<void()>)> open)
{
    waiting.push_back({ [this, open] {
                           ++openBoxes;
                           juce::WeakReference<CJuceDialogService> weak(this);
                           open([weak] {
                               if (auto* service = weak.get())
                                   service->boxClosed();
                           });
                       },
                        true });
    openWaiting();
}

void CJuceDialogService::whenNoBoxIsOpen(std::function<void()> then)
{
    waiting.push_back({ std::move(then), false });
    openWaiting();
}

void CJuceDialogService::openWaiting()
{
    // A call run from here may ask for a box: it is queued, and this loop opens it in its turn.
    if (openingWaiting)
        return;
    const juce::ScopedValueSetter<bool> opening(openingWaiting, true);
    while (openBoxes == 0 && !waiting.empty())
    {
        auto next = std::move(waiting.front().run);
        waiting.pop_front();
        if (next)
            next();
    }
}

void CJuceDialogService::boxClosed()
{
    jassert(openBoxes > 0);
    openBoxes = juce::jmax(0, openBoxes - 1);
    if (waiting.empty())
        return;
    juce::WeakReference<CJuceDialogService> weak(this);
    juce::MessageManager::callAsync([weak] {
        if (auto* service = weak.get())
            service->openWaiting();
    });
}

bool CJuceDialogService::confirm(const juce::String& title, const juce::String& message)
{
    const OpenBox box(*this);
    const ScopedFocusReturn focus;
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, title, message, {}, {}, nullptr,
                                              nullptr);
}

int CJuceDialogService::askYesNoCancel(const juce::String& title, const juce::String& message)
{
    const OpenBox box(*this);
    const ScopedFocusReturn focus;
    return juce::AlertWindow::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, {}, {}, {},
                                                 nullptr, nullptr);
}

bool CJuceDialogService::askText(const juce::String& title, const juce::String& message, const juce::String& label,
                                 juce::String& text)
{
    const OpenBox box(*this);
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
    const OpenBox box(*this);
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
    openInTurn([title, message](std::function<void()> closed) {
        const CFocusReturn focus; // where the keys were when this box opened
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message, {}, nullptr,
                                               juce::ModalCallbackFunction::create([focus, closed](int) {
                                                   focus.giveBack();
                                                   closed();
                                               }));
    });
}

void CJuceDialogService::showWarning(const juce::String& title, const juce::String& message)
{
    const OpenBox box(*this);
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
    openInTurn([message, label, initialText, onResult](std::function<void()> closed) {
        const CFocusReturn focus;
        CDataEntryDialog::showWindow(message, label, initialText,
                                     [onResult, focus, closed](int result, const juce::String& text) {
                                         focus.giveBack(); // first: what the answer does may move the focus on
                                         closed();
                                         if (onResult)
                                             onResult(result == 1, text);
                                     });
    });
}

void CJuceDialogService::askYesNoAsync(const juce::String& title, const juce::String& message,
                                       std::function<void(bool)> onResult)
{
    openInTurn([title, message, onResult](std::function<void()> closed) {
        const CFocusReturn focus;
        auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon);
        window->addButton("Yes", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("No", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        window->enterModalState(true, juce::ModalCallbackFunction::create([onResult, focus, closed](int result) {
                                    focus.giveBack(); // first: what the answer does may move the focus on
                                    closed();
                                    if (onResult)
                                        onResult(result == 1);
                                }),
                                true);
    });
}

void CJuceDialogService::askYesNoWithToggleAsync(const juce::String& title, const juce::String& message,
                                                 const juce::String& toggleText,
                                                 std::function<void(bool, bool)> onResult)
{
    openInTurn([title, message, toggleText, onResult](std::function<void()> closed) {
        openYesNoWithToggle(title, message, toggleText, onResult, closed);
    });
}

void CJuceDialogService::openYesNoWithToggle(const juce::String& title, const juce::String& message,
                                             const juce::String& toggleText, std::function<void(bool, bool)> onResult,
                                             std::function<void()> closed)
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
    window->enterModalState(true, juce::ModalCallbackFunction::create([onResult, toggle, safe, focus, closed](int result) {
                                const bool toggled = toggle->getToggleState();
                                if (auto* box = safe.getComponent())
                                    for (int i = box->getNumCustomComponents(); --i >= 0;)
                                        if (box->getCustomComponent(i) == toggle.get())
                                            box->removeCustomComponent(i);
                                focus.giveBack(); // first: what the answer does may move the focus on
                                closed();
                                if (onResult)
                                    onResult(result == 1, toggled);
                            }),
                            true);
}
