#pragma once

#include "app/CUIDialogService.h"

#include <deque>
#include <functional>
#include <vector>

/** A dialog service that answers every question from a script, for component tests. While it lives
    it is the installed service. Queue the answers before the action that asks; each question takes
    the next answer, which must be of its kind (else the test fails and the question is answered as
    dismissed). Asynchronous answers arrive through the message loop, never inside the asking call:
    pump the loop to deliver them. Every question is kept in `asked`, with its texts and, for menus,
    its items, so tests check what the operator would have read.

    Leftover answers at destruction fail the test. */
class CScriptedDialogService : public CUIDialogService
{
public:
    enum class Kind
    {
        confirm,
        yesNoCancel,
        text,
        file,
        menu,
        yesNo,
        message,
        warning
    };

    struct Question
    {
        Kind kind;
        juce::String title, message, label, text;
        /** Menus: one line per entry, "# Header", "<id> <text>" with " (disabled)" and " (ticked)",
            "---" for a separator and "<text> >" before a submenu's entries, which are indented by two
            blanks. */
        juce::StringArray menu;
        bool async = false;
    };

    CScriptedDialogService();
    ~CScriptedDialogService() override;

    CScriptedDialogService& answerConfirm(bool ok);
    CScriptedDialogService& answerYesNoCancel(int answer);
    CScriptedDialogService& answerText(const juce::String& text);
    CScriptedDialogService& cancelText();
    CScriptedDialogService& answerFile(const juce::File& file);
    CScriptedDialogService& answerMenu(int itemID);
    /** Answers a Yes/No box; for a box with a toggle, `toggled` is the state the toggle is left in. */
    CScriptedDialogService& answerYesNo(bool yes, bool toggled = false);

    /** Answers still queued. */
    size_t pending() const { return answers.size(); }
    /** The last question asked (fails the test when none was). */
    const Question& last() const;
    /** The messages and warnings shown so far, each as "title: message". */
    juce::StringArray messages() const;
    /** Called with each message or warning as it is shown (a warning holds its caller until it
        returns), so a test sees what was done by then. */
    std::function<void(const Question&)> onMessage;

    std::vector<Question> asked;

    bool confirm(const juce::String& title, const juce::String& message) override;
    int askYesNoCancel(const juce::String& title, const juce::String& message) override;
    bool askText(const juce::String& title, const juce::String& message, const juce::String& label,
                 juce::String& text) override;
    juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns,
                          bool save) override;
    int showMenu(const juce::PopupMenu& menu) override;
    void showMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> onResult) override;
    void askTextAsync(const juce::String& message, const juce::String& label, const juce::String& initialText,
                      std::function<void(bool ok, const juce::String& text)> onResult) override;
    void askYesNoAsync(const juce::String& title, const juce::String& message,
                       std::function<void(bool yes)> onResult) override;
    /** Kept as a Yes/No question with the toggle's text as its label. */
    void askYesNoWithToggleAsync(const juce::String& title, const juce::String& message, const juce::String& toggleText,
                                 std::function<void(bool yes, bool toggled)> onResult) override;
    /** Messages and warnings need no answer: each is only kept in `asked`. */
    void showMessage(const juce::String& title, const juce::String& message) override;
    void showWarning(const juce::String& title, const juce::String& message) override;

    /** The lines `Question::menu` holds for a menu. */
    static juce::StringArray describeMenu(const juce::PopupMenu& menu);

private:
    struct Answer
    {
        Kind kind;
        int number = 0;
        bool yes = false;
        juce::String text;
        juce::File file;
        bool toggled = false;
    };

    /** The next answer when it is of `kind`; else the test fails and a dismissal is returned. */
    Answer take(Kind kind);

    std::deque<Answer> answers;
};

/** A readable name of a question kind, for failure messages. */
const char* toString(CScriptedDialogService::Kind kind);
