#pragma once

#include "core/CDialogService.h"

#include <deque>
#include <functional>

/** A dialog service for the application's tests: every question is written down as
    "title | message" and answered from a script; an unscripted question is answered Cancel (or
    no file). Messages are written down the same way. */
class AppScriptedDialogs : public CDialogService
{
public:
    AppScriptedDialogs() { CDialogService::install(this); }
    ~AppScriptedDialogs() override { CDialogService::install(nullptr); }

    bool confirm(const juce::String& title, const juce::String& message) override
    {
        asked.add(title + " | " + message);
        return pop(confirmAnswers, false);
    }
    int askYesNoCancel(const juce::String& title, const juce::String& message) override
    {
        asked.add(title + " | " + message);
        return pop(yesNoCancelAnswers, kCancel);
    }
    bool askYesNo(const juce::String& title, const juce::String& message) override
    {
        asked.add(title + " | " + message);
        return pop(yesNoAnswers, false);
    }
    bool askText(const juce::String& title, const juce::String& message, const juce::String&, juce::String&) override
    {
        asked.add(title + " | " + message);
        return false;
    }
    juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns,
                          bool save) override
    {
        asked.add(title + " | " + patterns + (save ? " | save" : " | open"));
        chooserFolders.add(folder);
        return pop(files, juce::File());
    }
    void showMessage(const juce::String& title, const juce::String& message) override
    {
        messages.add(title + " | " + message);
    }

    std::deque<bool> confirmAnswers, yesNoAnswers;
    std::deque<int> yesNoCancelAnswers;
    std::deque<juce::File> files;
    juce::StringArray asked, messages;
    juce::Array<juce::File> chooserFolders;

private:
    template <typename T>
    static T pop(std::deque<T>& answers, T otherwise)
    {
        if (answers.empty())
            return otherwise;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
