/*
 * Keeps the bookkeeping the DMX outputs share: send times per universe, padding to full size and
 * the marking of edits. recordSent stamps a universe from CClock and isKeepAliveDue subtracts that
 * stamp from the caller's nowMs, so nowMs must come from the same clock.
 */
#include "output/CDMXInterface.h"

#include "core/CClock.h"
#include "core/CEngine.h"

#include <algorithm>
#include <cstring>

CDMXInterface::CDMXInterface()
{
    for (auto& time : lastSentTime)
        time.store(0);
}

void CDMXInterface::setEnabled(bool shouldBeEnabled)
{
    // exchange returns the previous flag, so setting the same state twice marks nothing.
    if (enabled.exchange(shouldBeEnabled) != shouldBeEnabled)
        markEdited();
}

void CDMXInterface::releaseUniverses(uint32_t)
{
}

void CDMXInterface::markEdited()
{
    if (auto* engine = CEngine::getInstanceWithoutCreating())
    {
        engine->projectModified = true;
        engine->dmxDirty = true;
    }
}

bool CDMXInterface::load(juce::var)
{
    return false;
}

void CDMXInterface::save(juce::DynamicObject*)
{
}

juce::String CDMXInterface::getStatusText() const
{
    return {};
}

int64_t CDMXInterface::getLastSentTime(int universe) const
{
    return isValidUniverse(universe) ? lastSentTime[static_cast<size_t>(universe)].load() : 0;
}

bool CDMXInterface::isKeepAliveDue(int universe, int64_t nowMs) const
{
    // With an interval of 1000 and a last send at 5000, this turns true at 6000.
    return keepAlive && isValidUniverse(universe) && nowMs - getLastSentTime(universe) >= keepAliveInterval;
}

void CDMXInterface::copyUniverse(const juce::MemoryBlock& data, uint8_t* slots)
{
    const auto count = std::min(data.getSize(), static_cast<size_t>(kUniverseSize));
    if (count > 0)
        std::memcpy(slots, data.getData(), count);
    // A 100-byte block leaves slots 100 to 511 zeroed; an empty one clears all 512.
    std::memset(slots + count, 0, static_cast<size_t>(kUniverseSize) - count);
}

void CDMXInterface::recordSent(int universe)
{
    if (isValidUniverse(universe))
        lastSentTime[static_cast<size_t>(universe)].store(CClock::now());
}
