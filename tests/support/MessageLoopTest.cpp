/*
 * Both functions run JUCE's dispatch loop on the calling thread; the waiting one tests its
 * condition before each 10 ms slice, and before the deadline.
 */
#include "support/MessageLoopTest.h"

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        mm->runDispatchLoopUntil(10);
    }
    return true;
}

void pumpMessages(int forMs)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(forMs);
}
