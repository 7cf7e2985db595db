#include "core/CLoadMessages.h"

#include "core/CDialogService.h"

#include <juce_events/juce_events.h>

namespace
{
thread_local CLoadMessages* current = nullptr;

void show(const juce::String& title, const juce::String& message)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && manager->isThisTheMessageThread())
        CDialogService::get().showMessage(title, message);
    else
        juce::MessageManager::callAsync([title, message] { CDialogService::get().showMessage(title, message); });
}

/** The first kListed of `messages`, one a line, and how many more there are. */
juce::String listed(const juce::StringArray& messages)
{
    juce::StringArray lines;
    for (int i = 0; i < juce::jmin(messages.size(), CLoadMessages::kListed); ++i)
        lines.add(messages[i]);
    if (messages.size() > CLoadMessages::kListed)
        lines.add("and " + juce::String(messages.size() - CLoadMessages::kListed) + " more.");
    return lines.joinIntoString("\n");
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
        collector->collect(title, message, false);
    else
        show(title, message);
}

void CLoadMessages::addUnplayableAudioFile(const juce::String& message)
{
    if (auto* collector = current)
        collector->collect("KelvaDMX", message, true);
    else
        show("KelvaDMX", message);
}

void CLoadMessages::collect(const juce::String& title, const juce::String& message, bool isUnplayable)
{
    if (!seen.insert(message).second)
        return;
    if (isUnplayable)
        unplayable.add(message);
    else
    {
        others.add(message);
        otherTitles.add(title);
    }
}

juce::String CLoadMessages::getTitle() const
{
    if (unplayable.isEmpty() && others.size() == 1)
        return otherTitles[0];
    return "KelvaDMX";
}

juce::String CLoadMessages::getText() const
{
    juce::StringArray parts;
    if (unplayable.size() == 1)
        parts.add(unplayable[0]);
    else if (unplayable.size() > 1)
    {
        parts.add(juce::String(unplayable.size()) + " audio files of this project cannot be played:\n" + listed(unplayable));
        parts.add("Their paths stay in the project: with the files back where they are named (or their drive "
                  "attached), opening the project again plays them.");
    }
    if (!others.isEmpty())
        parts.add(listed(others));
    return parts.joinIntoString("\n\n");
}

void CLoadMessages::post()
{
    const auto text = getText();
    if (text.isNotEmpty())
    {
        const auto title = getTitle();
        juce::MessageManager::callAsync([title, text] { CDialogService::get().showMessage(title, text); });
    }
    unplayable.clear();
    others.clear();
    otherTitles.clear();
    seen.clear();
}
