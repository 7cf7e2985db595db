#include "output/CBluetoothInterface.h"

CBluetoothInterface::CBluetoothInterface() = default;

void CBluetoothInterface::setEnabled(bool shouldBeEnabled)
{
    if (enabled.exchange(shouldBeEnabled) == shouldBeEnabled)
        return;
    markEdited();
    if (!shouldBeEnabled)
    {
        const juce::ScopedLock sl(lock);
        ready = false;
        deviceIdentifier.clear();
    }
}

bool CBluetoothInterface::sendDMXData(juce::MemoryBlock&, int)
{
    const juce::ScopedLock sl(lock);
    return false;
}

void CBluetoothInterface::setUniverse(int universeIndex)
{
    const juce::ScopedLock sl(lock);
    if (universe.exchange(universeIndex) == universeIndex)
        return;
    markEdited();
    frameDue = true;
}

juce::String CBluetoothInterface::getDeviceIdentifier() const
{
    const juce::ScopedLock sl(lock);
    return deviceIdentifier;
}

bool CBluetoothInterface::load(juce::var settings)
{
    const auto member = settings.getProperty("BLE", juce::var());
    if (!member.isObject())
        return true;

    universe = static_cast<int>(member.getProperty("universe", 0));
    setEnabled(static_cast<bool>(member.getProperty("enabled", false)));
    const juce::ScopedLock sl(lock);
    deviceIdentifier = member.getProperty("device", juce::String()).toString();
    return true;
}

void CBluetoothInterface::save(juce::DynamicObject* settings)
{
    if (settings == nullptr)
        return;

    auto* member = new juce::DynamicObject();
    member->setProperty("enabled", enabled.load());
    member->setProperty("universe", universe.load());
    if (hasDevice())
        member->setProperty("device", getDeviceIdentifier());
    settings->setProperty("BLE", juce::var(member));
}
