#include "views/CChangeDialog.h"

#include "app/CDataEntryDialog.h"
#include "app/CFocusReturn.h"
#include "core/CEngine.h"
#include "fixtures/CParameterValue.h"

namespace
{
const char* const kLabels[CChangeDialog::kFieldCount] = { "Target value:", "Fade in time:", "Fade out time:",
                                                          "Delay in time:", "Delay out time:" };

/** The field's member of a change: the end value in percent, the times in seconds. */
float& fieldOf(CParameterValueChange& change, int field)
{
    switch (field)
    {
        case 0: return change.endValue;
        case 1: return change.fadeInTime;
        case 2: return change.fadeOutTime;
        case 3: return change.delayInTime;
        default: return change.delayOutTime;
    }
}

float scaleOf(int field)
{
    return field == 0 ? 100.0f : 1.0f;
}
} // namespace

CChangeDialog::CChangeDialog(CChangeData& data, juce::String type, Fixtures fixtures)
    : changeData(data), parameterType(std::move(type)), selectedFixtures(std::move(fixtures))
{
    for (int i = 0; i < kFieldCount; ++i)
    {
        auto* editor = editors.add(new juce::TextEditor(kLabels[i]));
        editor->setSelectAllWhenFocused(true);
        // Return and Escape reach the buttons' shortcuts.
        editor->setEscapeAndReturnKeysConsumed(false);
        addAndMakeVisible(editor);
        auto* label = labels.add(new juce::Label({}, kLabels[i]));
        label->attachToComponent(editor, true);
        addAndMakeVisible(label);
    }
    okButton.addListener(this);
    cancelButton.addListener(this);
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);

    // The fields start from the first fixture that is still in the show; the others are not consulted.
    auto& engine = *CEngine::sharedInstance();
    for (auto* f : selectedFixtures)
    {
        if (f == nullptr || engine.fixtures.find(f->getID()).get() != f)
            continue;
        float fields[kFieldCount];
        bool found = false;
        {
            // A programmer change runs on the fixture's value stack: read under its lock.
            const juce::ScopedLock vl(f->getValuesLock());
            if (auto* c = changeData.getChange(f->getID(), parameterType).get())
            {
                for (int i = 0; i < kFieldCount; ++i)
                    fields[i] = fieldOf(*c, i);
                found = true;
            }
        }
        if (found)
            for (int i = 0; i < kFieldCount; ++i)
                editors[i]->setText(juce::String(fields[i] * scaleOf(i), 2), false);
        break;
    }
}

CChangeDialog::~CChangeDialog()
{
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

juce::DialogWindow* CChangeDialog::show(CChangeData& data, juce::String type, Fixtures fixtures,
                                        std::function<void()> onClose, std::function<void()> onDismiss)
{
    auto* dialog = new CChangeDialog(data, std::move(type), std::move(fixtures));
    dialog->setSize(350, 300);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(dialog);
    options.dialogTitle = "Change Editor";
    options.dialogBackgroundColour = juce::Colour(0xff1c252c);
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = false; // Escape is the "Cancel" button's
    const CFocusReturn focus; // before the window shows and takes the focus
    auto* window = options.launchAsync();
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([onClose, onDismiss](int result) {
            if (result != 0)
            {
                if (onClose)
                    onClose();
            }
            else if (onDismiss)
                onDismiss();
        }));
    focus.giveBackWhenDismissed(*window);
    return window;
}

void CChangeDialog::apply()
{
    auto& engine = *CEngine::sharedInstance();
    const int count = selectedFixtures.size();
    juce::Array<float, juce::CriticalSection> spread[kFieldCount];
    bool given[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i)
    {
        // An empty field keeps every fixture's own value: it is never written as 0.
        given[i] = editors[i]->getText().trim().isNotEmpty();
        if (given[i])
            spread[i] = CDataEntryDialog::expandValues(editors[i]->getText(), count);
    }

    bool changed = false;
    for (int n = 0; n < count; ++n)
    {
        auto* fixture = selectedFixtures.getObjectPointer(n);
        // Skipped once it left the show: its ID may be another fixture's by now.
        if (fixture == nullptr || engine.fixtures.find(fixture->getID()).get() != fixture)
            continue;
        // A programmer change runs on the fixture's value stack: it is edited under the stack's lock (the fixture's).
        const juce::ScopedLock sl(fixture->getValuesLock());
        auto* c = changeData.getChange(fixture->getID(), parameterType).get();
        if (c == nullptr)
            continue;
        for (int i = 0; i < kFieldCount; ++i)
            if (given[i])
            {
                fieldOf(*c, i) = spread[i][n] / scaleOf(i);
                changed = true;
            }
    }
    if (changed)
        engine.dmxDirty = true;
}

void CChangeDialog::resized()
{
    for (int i = 0; i < kFieldCount; ++i)
        editors[i]->setBounds(120, 20 + 40 * i, getWidth() - 150, 25);
    okButton.setBounds(getWidth() - 150, getHeight() - 50, 60, 35);
    cancelButton.setBounds(getWidth() - 80, getHeight() - 50, 60, 35);
}

void CChangeDialog::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        apply();
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(1);
}

bool CChangeDialog::keyPressed(const juce::KeyPress& key)
{
    // The fields pass Return and Escape on to here. Handled as keys rather than button shortcuts,
    // which would click a second time when the key comes up.
    if (key == juce::KeyPress::returnKey)
    {
        buttonClicked(&okButton);
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        buttonClicked(&cancelButton);
        return true;
    }
    return false;
}
