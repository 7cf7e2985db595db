#include "core/CIdentifiedObject.h"

CIdentifiedObject::~CIdentifiedObject()
{
    masterReference.clear();
}

bool CIdentifiedObject::load(juce::var)
{
    return false;
}

juce::var CIdentifiedObject::save()
{
    return {};
}

juce::String CIdentifiedObject::getStoredName() const
{
    const juce::SpinLock::ScopedLockType sl(nameLock);
    return name;
}

void CIdentifiedObject::storeName(juce::String newName)
{
    {
        const juce::SpinLock::ScopedLockType sl(nameLock);
        name.swapWith(newName);
    }
    // newName now holds the old text, freed here when it was the last holder, outside the lock.
}

juce::String CIdentifiedObject::idString(int id)
{
    const auto high = (int16_t) (uint16_t) (((uint32_t) id) >> 16);
    const auto low = (uint16_t) (((uint32_t) id) & 0xffffu);
    return juce::String((int) high) + "." + juce::String((int) low);
}

juce::String CIdentifiedObject::getIDString() const
{
    return idString(getID());
}
