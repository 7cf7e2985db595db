#pragma once

#include <juce_core/juce_core.h>

/** Writes a juce::var as JSON in the layouts the console uses: multi-line (two-space indent) or on
    one line, doubles with at most a given number of decimal places, non-ASCII text as it is (UTF-8).
    juce::JSON parses what it writes. Object keys keep their insertion order. Reentrant. */
class CJSONWriter
{
public:
    CJSONWriter() = delete;

    /** maximumDecimalPlaces < 0 writes doubles in their shortest exact form. */
    static juce::String toString(const juce::var& value, bool allOnOneLine = false, int maximumDecimalPlaces = -1);

    /** A double as JSON: rounded to the places given, trailing zeros dropped, at least one decimal
        kept (so it parses back as a double); non-finite values are written as null. */
    static juce::String formatDouble(double value, int maximumDecimalPlaces);

    /** A string as a quoted JSON string. */
    static juce::String quote(const juce::String& text);
};
