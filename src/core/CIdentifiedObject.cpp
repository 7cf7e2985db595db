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
