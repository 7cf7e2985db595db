#include "views/CChangeDialogHook.h"

#include "fixtures/CFixture.h"
#include "playback/CChangeData.h"

namespace
{
CChangeDialogHook::Show& installedHook()
{
    static CChangeDialogHook::Show hook;
    return hook;
}
} // namespace

void CChangeDialogHook::install(Show showDialog)
{
    installedHook() = std::move(showDialog);
}

void CChangeDialogHook::show(CChangeData& data, juce::String type, Fixtures fixtures, OnClose onClose,
                             OnClose onDismiss)
{
    // A copy: the dialog may install another function or open again while it runs.
    auto hook = installedHook();
    if (hook)
        hook(data, std::move(type), std::move(fixtures), std::move(onClose), std::move(onDismiss));
}
