/*
 * Builds JSON text in a memory buffer and passes it to the stream in blocks. The stack of levels
 * drives the layout: its size gives the indentation, and its top entry tells whether a comma is
 * due and whether line breaks are wanted. Every value goes through memberKey() first, so
 * beginRoot() must come before any of them.
 */
#include "core/CJSONStreamWriter.h"

#include "core/JSONText.h"

namespace
{
// The buffer goes to the stream in blocks of about this size.
constexpr size_t kFlushSize = 1 << 18;
}

CJSONStreamWriter::CJSONStreamWriter(juce::OutputStream& target, int maximumDecimalPlaces)
    : stream(target), places(maximumDecimalPlaces), out(std::make_unique<jsontext::Buffer>())
{
}

CJSONStreamWriter::~CJSONStreamWriter() = default;

void CJSONStreamWriter::beginRoot()
{
    out->push_back('{');
    levels.push_back({ false, false });
}

void CJSONStreamWriter::endRoot()
{
    while (!levels.empty())
        endObject();
    flush();
}

void CJSONStreamWriter::memberKey(juce::StringRef key)
{
    jassert(!levels.empty());
    // The line break comes with the first member and not with the brace, so an empty object is
    // written as {}.
    auto& level = levels.back();
    if (level.hasMembers)
    {
        if (level.oneLine)
            out->append(", ");
        else
            out->append(",\n");
    }
    else if (!level.oneLine)
        out->push_back('\n');
    level.hasMembers = true;
    if (!level.oneLine)
        out->appendRepeated(' ', (size_t) indent());
    jsontext::appendQuoted(*out, key.text);
    out->append(": ");
}

void CJSONStreamWriter::beginObject(juce::StringRef key, bool oneLine)
{
    memberKey(key);
    out->push_back('{');
    // inside a one-line object everything stays on that line
    levels.push_back({ oneLine || levels.back().oneLine, false });
}

void CJSONStreamWriter::endObject()
{
    if (levels.empty())
        return;
    // The level is popped before indent() is asked, so the brace lines up with its key: closing an
    // object inside the root leaves one level, hence two spaces.
    const auto level = levels.back();
    levels.pop_back();
    if (level.hasMembers && !level.oneLine)
    {
        out->push_back('\n');
        out->appendRepeated(' ', (size_t) indent());
    }
    out->push_back('}');
    flushIfFull();
}

void CJSONStreamWriter::writeInt(juce::StringRef key, int value)
{
    memberKey(key);
    jsontext::appendInteger(*out, value);
}

void CJSONStreamWriter::writeDouble(juce::StringRef key, double value)
{
    memberKey(key);
    jsontext::appendDouble(*out, value, places);
}

void CJSONStreamWriter::writeBool(juce::StringRef key, bool value)
{
    memberKey(key);
    if (value)
        out->append("true");
    else
        out->append("false");
}

void CJSONStreamWriter::writeString(juce::StringRef key, const juce::String& value)
{
    memberKey(key);
    jsontext::appendQuoted(*out, value.getCharPointer());
}

void CJSONStreamWriter::writeVar(juce::StringRef key, const juce::var& value)
{
    memberKey(key);
    jsontext::appendValue(*out, value, indent(), levels.back().oneLine, places);
    flushIfFull();
}

// Called after a closed object or a var, not after a single number, bool or string, so the buffer
// can grow past kFlushSize in between.
void CJSONStreamWriter::flushIfFull()
{
    if (out->size() >= kFlushSize)
        flush();
}

void CJSONStreamWriter::flush()
{
    if (out->empty())
        return;
    // After a failed write nothing more is sent, but the buffer is still emptied, so it does not
    // keep growing for the rest of the tree.
    if (streamOk && !stream.write(out->data(), out->size()))
        streamOk = false;
    out->reset();
}
