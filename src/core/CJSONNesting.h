#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Bounds how deeply a JSON text nests before anything parses it. juce::JSON's parser, the
    deletion of a parsed value and the project reader's walk all recurse once per level, so a file
    of a few tens of kilobytes of brackets would run any thread's stack out.

    Any thread. */
class CJSONNesting
{
public:
    CJSONNesting() = delete;

    /** Arrays and objects open at once that a project or profile may hold: the console writes
        fewer than ten levels, and this many stay far inside every stack that reads them. */
    static constexpr int kMaxDepth = 256;

    /** True when no more than maxDepth arrays and objects are open at once. Brackets inside
        strings, in double or single quotes as juce::JSON reads them, do not count. Linear, no
        allocation. */
    static bool isWithin(const char* text, size_t length, int maxDepth = kMaxDepth);
    static bool isWithin(const juce::String& text, int maxDepth = kMaxDepth);
};
