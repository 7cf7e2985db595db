#pragma once

// The text layer shared by the JSON writers: a growing byte buffer, numbers and quoted strings in the
// console's formats, and a juce::var written at a given indent. Internal to core/.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace jsontext
{
// Show files run to hundreds of megabytes: everything is appended to one byte buffer, plain runs
// of characters and numbers in bulk. The buffer grows by realloc, which moves large blocks without
// copying them.
class Buffer
{
public:
    Buffer() = default;
    ~Buffer() { std::free(start); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void append(const char* bytes, size_t n)
    {
        if ((size_t) (end - pos) < n)
            grow(n);
        std::memcpy(pos, bytes, n);
        pos += n;
    }

    template <size_t N>
    void append(const char (&literal)[N])
    {
        append(literal, N - 1);
    }

    void push_back(char c)
    {
        if (pos == end)
            grow(1);
        *pos++ = c;
    }

    void appendRepeated(char c, size_t n)
    {
        if ((size_t) (end - pos) < n)
            grow(n);
        std::memset(pos, c, n);
        pos += n;
    }

    const char* data() const { return start; }
    size_t size() const { return (size_t) (pos - start); }
    bool empty() const { return pos == start; }
    /** Forgets the content and keeps the memory. */
    void reset() { pos = start; }

private:
    void grow(size_t extra)
    {
        const size_t used = size();
        const size_t capacity = std::max({ (size_t) 4096, used + extra, (size_t) (end - start) * 2 });
        auto* bigger = static_cast<char*>(std::realloc(start, capacity));
        if (bigger == nullptr)
            throw std::bad_alloc();
        start = bigger;
        pos = bigger + used;
        end = bigger + capacity;
    }

    char* start = nullptr;
    char* pos = nullptr;
    char* end = nullptr;
};

constexpr int kNumberBufferSize = 400;

/** Writes the double as CJSONWriter::formatDouble() describes into `buffer` (kNumberBufferSize
    bytes) and returns its length. */
int formatDoubleInto(char* buffer, double value, int maximumDecimalPlaces);

/** Appends the text as a quoted JSON string (non-ASCII as UTF-8). */
void appendQuoted(Buffer& out, juce::CharPointer_UTF8 text);

template <class Integer>
void appendInteger(Buffer& out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, (size_t) (result.ptr - buffer));
}

inline void appendDouble(Buffer& out, double value, int maximumDecimalPlaces)
{
    char buffer[kNumberBufferSize];
    out.append(buffer, (size_t) formatDoubleInto(buffer, value, maximumDecimalPlaces));
}

/** Appends a value whose first line starts at `indent` spaces (multi-line: two more per level). */
void appendValue(Buffer& out, const juce::var& value, int indent, bool allOnOneLine, int maximumDecimalPlaces);
} // namespace jsontext
