#pragma once

#include "app/CUIDialogService.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

/** A lenient dialog service for the project lifecycle's tests: every question is written down as
    "title | message" and answered from a script of its kind; an unscripted question is answered
    Cancel, No or no file (the lifecycle asks different questions depending on what is on disk).
    Messages are written down the same way. Asynchronous answers come through the message loop. */
class AppScriptedDialogs : public CUIDialogService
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
    void askYesNoAsync(const juce::String& title, const juce::String& message, std::function<void(bool)> onResult) override
    {
        asked.add(title + " | " + message);
        const bool answer = pop(yesNoAnswers, false);
        juce::MessageManager::callAsync([onResult, answer] { onResult(answer); });
    }
    int showMenu(const juce::PopupMenu&) override { return 0; }
    void showMenuAsync(const juce::PopupMenu&, std::function<void(int)> onResult) override
    {
        juce::MessageManager::callAsync([onResult] { onResult(0); });
    }
    void askTextAsync(const juce::String& message, const juce::String&, const juce::String&,
                      std::function<void(bool, const juce::String&)> onResult) override
    {
        asked.add(message);
        juce::MessageManager::callAsync([onResult] { onResult(false, {}); });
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
