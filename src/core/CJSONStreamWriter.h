#pragma once

#include "core/CRecordWriter.h"

#include <memory>
#include <vector>

namespace jsontext
{
class Buffer;
}

/** A CRecordWriter that writes JSON text to an output stream as the members come, through a buffer
    of its own: multi-line with two-space indentation (objects asked for on one line stay on one
    line), doubles with at most the given decimal places, non-ASCII text as UTF-8. Its text reads
    back as the same values CJSONWriter writes for the same tree.

    Begin with beginRoot(), end with endRoot(); ok() tells whether every write reached the stream.
    One thread at a time. */
class CJSONStreamWriter : public CRecordWriter
{
public:
    explicit CJSONStreamWriter(juce::OutputStream& target, int maximumDecimalPlaces = 5);
    ~CJSONStreamWriter() override;

    /** Opens the top-level object. */
    void beginRoot();
    /** Closes it (with a final newline-free brace, as CJSONWriter writes it) and flushes the buffer
        to the stream. */
    void endRoot();
    /** False once a write to the stream failed. */
    bool ok() const { return streamOk; }

    void beginObject(juce::StringRef key, bool oneLine = false) override;
    void endObject() override;
    void writeInt(juce::StringRef key, int value) override;
    void writeDouble(juce::StringRef key, double value) override;
    void writeBool(juce::StringRef key, bool value) override;
    void writeString(juce::StringRef key, const juce::String& value) override;
    void writeVar(juce::StringRef key, const juce::var& value) override;

private:
    struct Level
    {
        bool oneLine;
        bool hasMembers;
    };

    void memberKey(juce::StringRef key);
    void flushIfFull();
    void flush();
    int indent() const { return 2 * (int) levels.size(); }

    juce::OutputStream& stream;
    const int places;
    std::unique_ptr<jsontext::Buffer> out;
    std::vector<Level> levels;
    bool streamOk = true;

    JUCE_DECLARE_NON_COPYABLE(CJSONStreamWriter)
};
