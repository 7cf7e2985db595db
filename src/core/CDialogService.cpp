/*
 * Holds the installed service and falls back to one that declines every question. The base class's
 * messages go to standard error and its deferred work runs at once, so callers need no special
 * case when nothing is installed.
 */
#include "core/CDialogService.h"

#include <atomic>
#include <iostream>

namespace
{
/** Answers every question as the operator who walks away would: Cancel. */
class SilentDialogService final : public CDialogService
{
public:
    bool confirm(const juce::String&, const juce::String&) override { return false; }
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kCancel; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }
};

std::atomic<CDialogService*> installedService { nullptr };
}

CDialogService& CDialogService::get()
{
    static SilentDialogService silent;
    // Loaded once, so the pointer tested for null is the one dereferenced even if install() runs
    // in between.
    auto* service = installedService.load();
    return service != nullptr ? *service : silent;
}

void CDialogService::install(CDialogService* service)
{
    installedService = service;
}

void CDialogService::showMessage(const juce::String& title, const juce::String& message)
{
    std::cerr << title << ": " << message << std::endl;
}

void CDialogService::showWarning(const juce::String& title, const juce::String& message)
{
    // A virtual call, so a service that overrides only showMessage receives warnings there too.
    showMessage(title, message);
}

void CDialogService::whenNoBoxIsOpen(std::function<void()> then)
{
    if (then)
        then();
}
