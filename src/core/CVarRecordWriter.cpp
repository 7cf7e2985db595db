/*
 * Builds a tree of objects through a stack whose top receives each member. beginObject pushes a
 * new object and endObject returns to its parent, so the calls must be paired.
 */
#include "core/CVarRecordWriter.h"

CVarRecordWriter::CVarRecordWriter(juce::DynamicObject& root)
{
    open.push_back(&root);
}

void CVarRecordWriter::set(juce::StringRef key, juce::var value)
{
    open.back()->setProperty(juce::Identifier(juce::String(key.text)), std::move(value));
}

void CVarRecordWriter::beginObject(juce::StringRef key, bool)
{
    auto* object = new juce::DynamicObject();
    set(key, juce::var(object));
    // The parent's property holds the reference that keeps this object alive; the stack has just a
    // plain pointer.
    open.push_back(object);
}

void CVarRecordWriter::endObject()
{
    jassert(open.size() > 1);
    // The root stays on the stack, so set() has a target even after a surplus endObject.
    if (open.size() > 1)
        open.pop_back();
}

void CVarRecordWriter::writeInt(juce::StringRef key, int value)
{
    set(key, value);
}

void CVarRecordWriter::writeDouble(juce::StringRef key, double value)
{
    set(key, value);
}

void CVarRecordWriter::writeBool(juce::StringRef key, bool value)
{
    set(key, value);
}

void CVarRecordWriter::writeString(juce::StringRef key, const juce::String& value)
{
    set(key, value);
}

void CVarRecordWriter::writeVar(juce::StringRef key, const juce::var& value)
{
    set(key, value);
}
