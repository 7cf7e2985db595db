#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

/** The texts and values a copied record refers to by index, each distinct text kept once: a save
    that copies hundreds of thousands of changes holds a handful of strings rather than a string
    (and a reference count to touch) per change. Clearing keeps the storage for the next copy.

    One thread at a time. */
class CRecordTexts
{
public:
    /** The index of a text equal to `text`, added when there is none. */
    uint32_t add(const juce::String& text);
    /** The index of a copy of `value` among the values (not compared with the others). */
    uint32_t addValue(const juce::var& value);

    const juce::String& text(uint32_t index) const { return texts[index]; }
    const juce::var& value(uint32_t index) const { return values[index]; }

    /** Forgets every text and value; the storage stays for the next copy. */
    void clear();

private:
    /** Up to this many texts are looked for one by one; beyond, through `index`. */
    static constexpr size_t kScanned = 16;

    std::vector<juce::String> texts;
    /** Over the texts' own characters (the texts keep them alive), once there are many. */
    std::unordered_map<std::string_view, uint32_t> index;
    std::vector<juce::var> values;
};
