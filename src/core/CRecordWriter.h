#pragma once

#include <juce_core/juce_core.h>

/** Where a show object writes its record: members in the order they are written, objects nested by
    beginObject/endObject. One implementation builds a juce::var tree (CVarRecordWriter), the other
    writes JSON text straight to a file (CJSONStreamWriter), so a record's keys, order and types are
    written in one place for both.

    Single precision values are written as doubles of the same value, as juce::var stores them. */
class CRecordWriter
{
public:
    virtual ~CRecordWriter() = default;

    /** Opens an object member. oneLine asks a text writer to keep the object on one line. */
    virtual void beginObject(juce::StringRef key, bool oneLine = false) = 0;
    virtual void endObject() = 0;

    virtual void writeInt(juce::StringRef key, int value) = 0;
    virtual void writeDouble(juce::StringRef key, double value) = 0;
    virtual void writeBool(juce::StringRef key, bool value) = 0;
    virtual void writeString(juce::StringRef key, const juce::String& value) = 0;
    /** Any value, arrays and objects included, written as it stands. */
    virtual void writeVar(juce::StringRef key, const juce::var& value) = 0;
};
