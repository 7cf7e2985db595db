/*
 * Scans the bytes once with a depth counter, giving up at the first bracket past the limit; it
 * checks no other syntax, not even that brackets match in kind.
 */
#include "core/CJSONNesting.h"

bool CJSONNesting::isWithin(const char* text, size_t length, int maxDepth)
{
    if (text == nullptr)
        return true;
    const char* p = text;
    const char* const end = text + length;
    int depth = 0;
    while (p < end)
    {
        const char c = *p++;
        if (c == '"' || c == '\'')
        {
            // A backslash takes the next byte along, so the escaped quote in "a\"[" does not end
            // the string.
            while (p < end && *p != c)
                p += (*p == '\\' && p + 1 < end) ? 2 : 1;
            if (p < end)
                ++p;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            depth = depth > 0 ? depth - 1 : 0;
        }
    }
    return true;
}

bool CJSONNesting::isWithin(const juce::String& text, int maxDepth)
{
    return isWithin(text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth);
}
