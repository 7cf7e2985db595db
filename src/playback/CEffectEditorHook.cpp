/*
 * Keeps one process-wide show function behind a mutex: install replaces it, while show copies it
 * under the lock and runs the copy, so a replacement made meanwhile affects only later calls.
 */
#include "playback/CEffectEditorHook.h"

#include "playback/CEffect.h"

#include <mutex>

namespace
{
std::mutex hookMutex;
// Call it with hookMutex held, since it returns the shared function itself by reference.
CEffectEditorHook::Show& installedHook()
{
    static CEffectEditorHook::Show hook;
    return hook;
}
}

void CEffectEditorHook::install(Show showEditor)
{
    const std::lock_guard<std::mutex> guard(hookMutex);
    installedHook() = std::move(showEditor);
}

void CEffectEditorHook::show(juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit, juce::String text,
                             OnOK onOK, OnCancel onCancel)
{
    Show hook;
    {
        const std::lock_guard<std::mutex> guard(hookMutex);
        hook = installedHook();
    }
    // Called without the lock: the editor is modal and may install or show again.
    if (hook)
        hook(std::move(effect), std::move(unit), std::move(text), std::move(onOK), std::move(onCancel));
}
