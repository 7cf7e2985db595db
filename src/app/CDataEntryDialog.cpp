/*
 * Asks the user for a line of text and turns such text into numbers for a row of targets. Editors
 * call show, which goes through the dialog service, while showWindow builds the actual window and
 * reports through a single callback. expandValues is independent of both and works on any string.
 */
#include "app/CDataEntryDialog.h"

#include "app/CUIDialogService.h"
#include "core/CUtil.h"

CDataEntryDialog::CDataEntryDialog(const juce::String& message)
    : juce::AlertWindow("Data Entry", message, juce::MessageBoxIconType::NoIcon, nullptr)
{
}

void CDataEntryDialog::show(const juce::String& message, const juce::String& label, const juce::String& initialText,
                            std::function<void(const juce::String&)> onOk, std::function<void()> onCancel)
{
    // The callbacks are captured by copy, because the answer arrives after show has returned.
    CUIDialogService::get().askTextAsync(message, label, initialText,
                                         [onOk, onCancel](bool ok, const juce::String& text) {
                                             if (ok)
                                             {
                                                 if (onOk)
                                                     onOk(text);
                                             }
                                             else if (onCancel)
                                                 onCancel();
                                         });
}

CDataEntryDialog* CDataEntryDialog::showWindow(const juce::String& message, const juce::String& label,
                                               const juce::String& initialText,
                                               std::function<void(int, const juce::String&)> onResult)
{
    auto* window = new CDataEntryDialog(message);
    window->addTextEditor("text", initialText, label, false);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    juce::Component::SafePointer<CDataEntryDialog> safe(window);
    window->enterModalState(true, juce::ModalCallbackFunction::create([safe, onResult](int result) {
                                // Runs before the window is deleted.
                                const auto text = safe != nullptr ? safe->getTextEditorContents("text") : juce::String();
                                // Any result other than 1 is reported as 0, so callers need to
                                // tell only two outcomes apart.
                                if (onResult)
                                    onResult(result == 1 ? 1 : 0, text);
                            }),
                            true);
    // Comes after enterModalState, which gives the focus to the window as a whole. The window owns
    // this helper, so both go together when it is dismissed.
    if (auto* field = window->getTextField())
        window->fieldFocus = std::make_unique<CFocusWhenShown>(*field);
    return window;
}

juce::Array<float, juce::CriticalSection> CDataEntryDialog::expandValues(const juce::String& text, int count)
{
    juce::Array<float, juce::CriticalSection> values;
    if (count <= 0)
        return values;
    juce::StringArray tokens;
    // Both separators split the text, so a minus sign is never read as a sign: "0-100" becomes the
    // pieces 0 and 100.
    tokens.addTokens(text, "-=", "\"'");
    if (tokens.size() < 2)
    {
        // Without a separator every target gets the same number: "50" for a count of 3 gives 50,
        // 50, 50.
        const float single = text.getFloatValue();
        for (int i = 0; i < count; ++i)
            values.add(single);
        return values;
    }
    juce::Array<float, juce::CriticalSection> points;
    for (const auto& token : tokens)
        points.add(token.getFloatValue());
    // Each target's place i out of count, not its value, decides where it falls along the points.
    for (int i = 0; i < count; ++i)
        values.add(CUtil::getValueFromRanges(points, i, count));
    return values;
}
