#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Runs the JUCE message loop from inside a test (no display needed), in short slices, until a
    condition holds or a time-out passes. Tests call it instead of sleeping. The time-out only bounds
    a wait that fails: a busy machine may take seconds to deliver what an idle one delivers at once. */
constexpr int kPatientWaitMs = 20000;
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = kPatientWaitMs);

/** Delivers every message already queued (and those they post) for a short while. */
void pumpMessages(int forMs = 50);

class MessageLoopTest : public ::testing::Test
{
protected:
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = kPatientWaitMs)
    {
        return pumpMessagesUntil(done, timeoutMs);
    }
    void pump(int forMs = 50) { pumpMessages(forMs); }
};
