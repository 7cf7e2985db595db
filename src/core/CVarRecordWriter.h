#pragma once

#include "core/CRecordWriter.h"

#include <vector>

/** A CRecordWriter that sets the members on a juce::DynamicObject, nested objects as new
    DynamicObjects. The caller owns the root. */
class CVarRecordWriter : public CRecordWriter
{
public:
    explicit CVarRecordWriter(juce::DynamicObject& root);

    void beginObject(juce::StringRef key, bool oneLine = false) override;
    void endObject() override;
    void writeInt(juce::StringRef key, int value) override;
    void writeDouble(juce::StringRef key, double value) override;
    void writeBool(juce::StringRef key, bool value) override;
    void writeString(juce::StringRef key, const juce::String& value) override;
    void writeVar(juce::StringRef key, const juce::var& value) override;

private:
    void set(juce::StringRef key, juce::var value);

    std::vector<juce::DynamicObject*> open;

    JUCE_DECLARE_NON_COPYABLE(CVarRecordWriter)
};
