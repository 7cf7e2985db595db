#include "views/CCommandLineView.h"

#include "app/CLookAndFeel.h"
#include "core/CEngine.h"

#include <climits>

namespace
{
const juce::Colour kHintColour { CLookAndFeel::kSecondaryText };
constexpr float kFontHeight = 20.0f;

/** The leading integer of a text: leading white space and one sign allowed, digits up to the first
    other character; 0 when there are none. Saturates at the int range instead of overflowing. */
int leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (!p.isEmpty() && p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    while (!p.isEmpty() && p.isDigit())
    {
        value = juce::jmin<juce::int64>(value * 10 + (*p - '0'), juce::int64(INT_MAX) + 1);
        ++p;
    }
    if (negative)
        value = -value;
    return (int) juce::jlimit<juce::int64>(INT_MIN, INT_MAX, value);
}
} // namespace

CCommandLineView::CCommandLineView() : engine(*CEngine::sharedInstance())
{
    editor.setFont(juce::Font(kFontHeight, juce::Font::plain));
    editor.addListener(this);
    addAndMakeVisible(editor);
}

CCommandLineView::~CCommandLineView()
{
    editor.removeListener(this);
}

void CCommandLineView::show(eCommandLineMode mode)
{
    lineMode = mode;
    editor.setText({}, false); // also forgets the undo history
    if (mode == eCommandLineModeGroups)
        editor.setTextToShowWhenEmpty("Select groups", kHintColour);
    else if (mode == eCommandLineModeFixtures)
        editor.setTextToShowWhenEmpty("Select fixtures", kHintColour);
    enterModalState(true, nullptr, false);
    setVisible(true);
    if (editor.isShowing())
        editor.grabKeyboardFocus();
}

void CCommandLineView::resized()
{
    editor.setBounds(10, 10, getWidth() - 20, 30);
}

juce::Array<int> CCommandLineView::parseNumbers(const juce::String& text, int highestID)
{
    juce::Array<int> numbers;
    juce::StringArray tokens;
    tokens.addTokens(text, "+ ", "");
    for (const auto& token : tokens)
    {
        const int n = leadingInteger(token);
        if (n <= 0)
            continue;
        juce::StringArray parts;
        parts.addTokens(token, "=-", "");
        if (parts.size() != 2)
        {
            numbers.add(n);
            continue;
        }
        const int a = leadingInteger(parts[0]);
        const int b = leadingInteger(parts[1]);
        if (a <= 0 || b <= 0)
            continue;
        // IDs above the highest existing one select nothing: the range is cut there.
        if (a <= b)
        {
            for (int i = a; i <= juce::jmin(b, highestID); ++i)
                numbers.add(i);
        }
        else
        {
            for (int i = juce::jmin(a, highestID); i >= b; --i)
                numbers.add(i);
        }
    }
    return numbers;
}

int CCommandLineView::highestID() const
{
    int highest = 0;
    auto highestOf = [&highest](const juce::Array<int>& ids) {
        if (!ids.isEmpty())
            highest = ids.getLast();
    };
    if (lineMode == eCommandLineModeGroups)
        highestOf(engine.groups.getIDs());
    else
        highestOf(engine.fixtures.getIDs());
    return highest;
}

void CCommandLineView::perform(int n, bool announce)
{
    if (lineMode == eCommandLineModeFixtures)
    {
        engine.programmer.addSelection(n, announce, nullptr);
    }
    else if (lineMode == eCommandLineModeGroups)
    {
        if (const auto group = engine.groups.find(n)) // held while it applies
            group->apply();
    }
}

void CCommandLineView::textEditorReturnKeyPressed(juce::TextEditor& e)
{
    if (&e != &editor)
        return;
    // One "selection" for the whole line: every page and table rebuilds on it, so a range of a
    // thousand fixtures must not send a thousand.
    for (int n : parseNumbers(editor.getText(), highestID()))
        perform(n, false);
    engine.programmer.sendChangeMessage("selection");
    close();
}

void CCommandLineView::textEditorEscapeKeyPressed(juce::TextEditor& e)
{
    if (&e == &editor)
        close();
}

void CCommandLineView::textEditorFocusLost(juce::TextEditor& e)
{
    if (&e == &editor && isVisible())
        close();
}

void CCommandLineView::close()
{
    exitModalState(0);
    setVisible(false);
}
