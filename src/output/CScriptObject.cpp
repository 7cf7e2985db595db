/*
 * Turns script arguments into ints, and passes property writes and deletions on to
 * juce::DynamicObject only while the object is unsealed; after that they are dropped without an
 * error.
 */
#include "output/CScriptObject.h"

#include <cmath>
#include <limits>

int CScriptObject::toInt(const juce::var& value)
{
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    double number = 0.0;
    if (value.isString())
        number = (double) value.toString().trim().getLargeIntValue();
    else if (value.isInt() || value.isBool())
        return (int) value;
    else if (value.isInt64() || value.isDouble())
        number = (double) value;
    else
        return 0;
    if (!std::isfinite(number))
        return 0;
    // Clamped before the cast, because casting an out-of-range double to int is undefined: the
    // string "3000000000" ends as 2147483647.
    return (int) juce::jlimit(lowest, highest, number);
}

void CScriptObject::setProperty(const juce::Identifier& name, const juce::var& value)
{
    if (!sealed)
        juce::DynamicObject::setProperty(name, value);
}

void CScriptObject::removeProperty(const juce::Identifier& name)
{
    if (!sealed)
        juce::DynamicObject::removeProperty(name);
}
