#include "core/CLoadMessages.h"

#include "core/CDialogService.h"

#include <juce_events/juce_events.h>

namespace
{
thread_local CLoadMessages* current = nullptr;

void show(const juce::String& title, const juce::String& message)
{
    juce::MessageManager::callAsync([title, message] { CDialogService::get().showMessage(title, message); });
}
}

CLoadMessages::CLoadMessages() : outer(current)
{
    current = this;
}

CLoadMessages::~CLoadMessages()
{
    current = outer;
}

void CLoadMessages::add(const juce::String& title, const juce::String& message)
{
    if (auto* collector = current)
    {
        if (!collector->messages.contains(message))
        {
            collector->titles.add(title);
            collector->messages.add(message);
        }
        return;
    }
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && manager->isThisTheMessageThread())
        CDialogService::get().showMessage(title, message);
    else
        show(title, message);
}

void CLoadMessages::post()
{
    for (int i = 0; i < messages.size(); ++i)
        show(titles[i], messages[i]);
    titles.clear();
    messages.clear();
}
