/*
 * Numbers texts and values from 0 in order of arrival, two separate sequences, with equal texts
 * sharing one number. Lookup scans while the texts are few, then relies on the index alone.
 */
#include "core/CRecordTexts.h"

#include <cstring>

namespace
{
std::string_view charactersOf(const juce::String& text)
{
    const auto* chars = text.getCharPointer().getAddress();
    return { chars, std::strlen(chars) };
}
}

uint32_t CRecordTexts::add(const juce::String& text)
{
    const auto n = (uint32_t) texts.size();
    if (n <= kScanned)
    {
        // A copied set repeats a few texts, mostly the very same shared string: found by address
        // first, then by content (equal UTF-8 bytes are equal texts).
        const auto* chars = text.getCharPointer().getAddress();
        for (uint32_t i = 0; i < n; ++i)
            if (texts[i].getCharPointer().getAddress() == chars)
                return i;
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* other = texts[i].getCharPointer().getAddress();
            if (*other == *chars && std::strcmp(other, chars) == 0)
                return i;
        }
    }
    else if (const auto found = index.find(charactersOf(text)); found != index.end())
        return found->second;

    texts.push_back(text);
    if (texts.size() > kScanned)
    {
        // The push that takes the count to kScanned + 1 enters all texts so far, later ones just
        // the new text. The next add no longer scans, so a text left out here would get a second
        // number.
        if (index.empty())
            for (uint32_t i = 0; i < (uint32_t) texts.size(); ++i)
                index.emplace(charactersOf(texts[i]), i);
        else
            index.emplace(charactersOf(texts.back()), n);
    }
    return n;
}

uint32_t CRecordTexts::addValue(const juce::var& value)
{
    // Equal values are not merged: each call takes a new number.
    values.push_back(value);
    return (uint32_t) values.size() - 1;
}

void CRecordTexts::clear()
{
    texts.clear();
    // Must empty together with the texts: leftover entries would return old numbers and prevent
    // the full build.
    index.clear();
    values.clear();
}
