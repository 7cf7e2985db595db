/*
 * Plays the operator's side of dialogs: a question is recorded in `asked` and then answered from
 * the front of a queue that the test filled beforehand. The functions that queue answers return
 * the object, so a script can be chained in the order of the questions. Blocking questions return
 * their answer directly, while asynchronous ones take it at once and post only the callback to the
 * message loop. Recording has to come before take(), whose failure texts quote the last entry of
 * `asked`. Messages and warnings use up no answer.
 */
#include "support/ui/CScriptedDialogService.h"

#include <gtest/gtest.h>

const char* toString(CScriptedDialogService::Kind kind)
{
    switch (kind)
    {
        case CScriptedDialogService::Kind::confirm: return "OK/Cancel";
        case CScriptedDialogService::Kind::yesNoCancel: return "Yes/No/Cancel";
        case CScriptedDialogService::Kind::text: return "text prompt";
        case CScriptedDialogService::Kind::file: return "file chooser";
        case CScriptedDialogService::Kind::menu: return "popup menu";
        case CScriptedDialogService::Kind::yesNo: return "Yes/No";
        case CScriptedDialogService::Kind::message: return "message";
        case CScriptedDialogService::Kind::warning: return "warning";
    }
    return "?";
}

CScriptedDialogService::CScriptedDialogService()
{
    CDialogService::install(this);
}

CScriptedDialogService::~CScriptedDialogService()
{
    CDialogService::install(nullptr);
    // A leftover means that fewer questions were asked than the script foresaw. Naming the first
    // is enough to find the place, since the queue is used strictly from the front.
    if (!answers.empty())
        ADD_FAILURE() << answers.size() << " scripted answer(s) never asked for; the first is for a "
                      << toString(answers.front().kind);
}

CScriptedDialogService& CScriptedDialogService::answerConfirm(bool ok)
{
    answers.push_back({ Kind::confirm, 0, ok, {}, {} });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::answerYesNoCancel(int answer)
{
    // The number comes back unchanged from askYesNoCancel(), so it follows that call's own
    // numbering.
    answers.push_back({ Kind::yesNoCancel, answer, false, {}, {} });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::answerText(const juce::String& text)
{
    answers.push_back({ Kind::text, 0, true, text, {} });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::cancelText()
{
    // The false `yes` is what makes this a cancellation: askText() then returns false, and
    // askTextAsync() passes false on with an empty text.
    answers.push_back({ Kind::text, 0, false, {}, {} });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::answerFile(const juce::File& file)
{
    // chooseFile() reads only the file, so `yes` carries no meaning here. An empty juce::File
    // gives the same result as a dismissed chooser.
    answers.push_back({ Kind::file, 0, false, {}, file });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::answerMenu(int itemID)
{
    answers.push_back({ Kind::menu, itemID, false, {}, {} });
    return *this;
}

CScriptedDialogService& CScriptedDialogService::answerYesNo(bool yes, bool toggled)
{
    // The toggle state reaches only askYesNoWithToggleAsync(); askYesNoAsync() reads just `yes`.
    answers.push_back({ Kind::yesNo, 0, yes, {}, {}, toggled });
    return *this;
}

const CScriptedDialogService::Question& CScriptedDialogService::last() const
{
    // Static, so that the reference returned after the failure stays valid.
    static const Question none { Kind::confirm, {}, {}, {}, {}, {}, false };
    if (asked.empty())
    {
        ADD_FAILURE() << "no question was asked";
        return none;
    }
    // This refers into the `asked` vector, which may reallocate when another question is recorded.
    // Copy whatever has to outlast the next question.
    return asked.back();
}

CScriptedDialogService::Answer CScriptedDialogService::take(Kind kind)
{
    if (answers.empty())
    {
        ADD_FAILURE() << "unscripted " << toString(kind) << ": \"" << asked.back().title << "\" \""
                      << asked.back().message << "\"";
        // The dismissal reads as false, 0 or an empty file, depending on which field the asking
        // method uses, so the caller carries on as if the operator had backed out.
        return { kind, 0, false, {}, {} };
    }
    auto answer = answers.front();
    answers.pop_front();
    // The wrong answer is already off the queue by now. With a menu answer and then a confirm
    // answer queued, a first confirm fails and uses up the menu answer, and a second confirm still
    // gets its own.
    if (answer.kind != kind)
    {
        ADD_FAILURE() << "asked a " << toString(kind) << " (\"" << asked.back().title << "\" \""
                      << asked.back().message << "\") where the script answers a " << toString(answer.kind);
        return { kind, 0, false, {}, {} };
    }
    return answer;
}

bool CScriptedDialogService::confirm(const juce::String& title, const juce::String& message)
{
    asked.push_back({ Kind::confirm, title, message, {}, {}, {}, false });
    return take(Kind::confirm).yes;
}

void CScriptedDialogService::showMessage(const juce::String& title, const juce::String& message)
{
    asked.push_back({ Kind::message, title, message, {}, {}, {}, false });
    if (onMessage)
        onMessage(asked.back());
}

void CScriptedDialogService::showWarning(const juce::String& title, const juce::String& message)
{
    asked.push_back({ Kind::warning, title, message, {}, {}, {}, false });
    if (onMessage)
        onMessage(asked.back());
}

int CScriptedDialogService::askYesNoCancel(const juce::String& title, const juce::String& message)
{
    asked.push_back({ Kind::yesNoCancel, title, message, {}, {}, {}, false });
    const auto answer = take(Kind::yesNoCancel);
    return answer.number;
}

bool CScriptedDialogService::askText(const juce::String& title, const juce::String& message, const juce::String& label,
                                     juce::String& text)
{
    // Recorded before the answer overwrites `text`, so the question keeps the text the prompt was
    // prefilled with.
    asked.push_back({ Kind::text, title, message, label, text, {}, false });
    const auto answer = take(Kind::text);
    // On cancel the caller's text is left as it was.
    if (!answer.yes)
        return false;
    text = answer.text;
    return true;
}

juce::File CScriptedDialogService::chooseFile(const juce::String& title, const juce::File& folder,
                                              const juce::String& patterns, bool save)
{
    // A chooser has no fields of its own in Question: the patterns go into `message`, "save" or
    // "open" into `label`, and the folder's path into `text`.
    asked.push_back({ Kind::file, title, patterns, save ? "save" : "open", folder.getFullPathName(), {}, false });
    return take(Kind::file).file;
}

int CScriptedDialogService::showMenu(const juce::PopupMenu& menu)
{
    // The menu is stored as lines of text, so the record does not depend on the menu object after
    // the call.
    asked.push_back({ Kind::menu, {}, {}, {}, {}, describeMenu(menu), false });
    return take(Kind::menu).number;
}

void CScriptedDialogService::showMenuAsync(const juce::PopupMenu& menu, std::function<void(int)> onResult)
{
    asked.push_back({ Kind::menu, {}, {}, {}, {}, describeMenu(menu), true });
    // Taken while asking, not in the callback, so answers are matched in the order of the
    // questions even when several callbacks are waiting. The callback captures copies and never
    // touches this service, which may be gone by the time the loop runs it.
    const int result = take(Kind::menu).number;
    juce::MessageManager::callAsync([onResult, result] {
        if (onResult)
            onResult(result);
    });
}

void CScriptedDialogService::askTextAsync(const juce::String& message, const juce::String& label,
                                          const juce::String& initialText,
                                          std::function<void(bool, const juce::String&)> onResult)
{
    // The call brings no title, so a fixed one is recorded for tests and failure texts.
    asked.push_back({ Kind::text, "Data Entry", message, label, initialText, {}, true });
    const auto answer = take(Kind::text);
    juce::MessageManager::callAsync([onResult, answer] {
        if (onResult)
            onResult(answer.yes, answer.text);
    });
}

void CScriptedDialogService::askYesNoAsync(const juce::String& title, const juce::String& message,
                                           std::function<void(bool)> onResult)
{
    asked.push_back({ Kind::yesNo, title, message, {}, {}, {}, true });
    const bool yes = take(Kind::yesNo).yes;
    juce::MessageManager::callAsync([onResult, yes] {
        if (onResult)
            onResult(yes);
    });
}

void CScriptedDialogService::askYesNoWithToggleAsync(const juce::String& title, const juce::String& message,
                                                     const juce::String& toggleText,
                                                     std::function<void(bool, bool)> onResult)
{
    // Shares the yesNo kind with the plain box, so answerYesNo() serves both; a non-empty `label`
    // is what tells them apart in the record.
    asked.push_back({ Kind::yesNo, title, message, toggleText, {}, {}, true });
    const auto answer = take(Kind::yesNo);
    juce::MessageManager::callAsync([onResult, answer] {
        if (onResult)
            onResult(answer.yes, answer.toggled);
    });
}

namespace
{
void describeInto(const juce::PopupMenu& menu, const juce::String& indent, juce::StringArray& lines)
{
    // False keeps the iterator out of submenus. The recursion below enters them instead, so that
    // each level can add its own indent.
    juce::PopupMenu::MenuItemIterator it(menu, false);
    while (it.next())
    {
        const auto& item = it.getItem();
        // The order of these tests decides the form of the line. An entry with a submenu is caught
        // before the plain items, so its ID, disabled and ticked states are not written.
        if (item.isSeparator)
            lines.add(indent + "---");
        else if (item.isSectionHeader)
            lines.add(indent + "# " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add(indent + item.text + " >");
            describeInto(*item.subMenu, indent + "  ", lines);
        }
        else
        {
            // A disabled, ticked item 3 named Copy becomes "3 Copy (disabled) (ticked)".
            auto line = indent + juce::String(item.itemID) + " " + item.text;
            if (!item.isEnabled)
                line << " (disabled)";
            if (item.isTicked)
                line << " (ticked)";
            lines.add(line);
        }
    }
}
}

juce::StringArray CScriptedDialogService::describeMenu(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    describeInto(menu, {}, lines);
    return lines;
}

juce::StringArray CScriptedDialogService::messages() const
{
    juce::StringArray texts;
    for (const auto& q : asked)
        if (q.kind == Kind::message || q.kind == Kind::warning)
            texts.add(q.title + ": " + q.message);
    return texts;
}
