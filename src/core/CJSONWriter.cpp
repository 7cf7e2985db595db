/*
 * Turns values into JSON strings in memory: each call fills its own local buffer through the
 * jsontext functions and copies the result into a juce::String, so calls share no state.
 */
#include "core/CJSONWriter.h"

#include "core/JSONText.h"

using namespace jsontext;

namespace
{
juce::String toJuceString(const Buffer& bytes)
{
    if (bytes.empty())
        return {};
    // from UTF-8 to the same encoding: one block copy
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}
}

juce::String CJSONWriter::toString(const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    Buffer out;
    appendValue(out, value, 0, allOnOneLine, maximumDecimalPlaces);
    return toJuceString(out);
}

juce::String CJSONWriter::formatDouble(double value, int maximumDecimalPlaces)
{
    char buffer[kNumberBufferSize];
    // The returned length bounds the copy, so the string does not depend on a terminator in the
    // buffer.
    const int length = formatDoubleInto(buffer, value, maximumDecimalPlaces);
    return juce::String(buffer, (size_t) length);
}

juce::String CJSONWriter::quote(const juce::String& text)
{
    Buffer out;
    appendQuoted(out, text.getCharPointer());
    return toJuceString(out);
}
