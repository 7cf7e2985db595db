#pragma once

#include "core/CDialogService.h"

/** Installed while it lives: keeps the messages the operator is shown, as "title: message"; every
    question is answered Cancel. */
struct ShownMessages : CDialogService
{
    ShownMessages() { CDialogService::install(this); }
    ~ShownMessages() override { CDialogService::install(nullptr); }
    bool confirm(const juce::String&, const juce::String&) override { return false; }
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kCancel; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }
    void showMessage(const juce::String& title, const juce::String& message) override { shown.add(title + ": " + message); }
    juce::StringArray shown;
};
