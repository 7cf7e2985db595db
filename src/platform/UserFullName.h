#pragma once

#include <juce_core/juce_core.h>

/** The full name of the user running the console, as the account records it: the first field of
    the password database's GECOS entry, else the login name. Any thread. */
class UserFullName
{
public:
    static juce::String get();

    /** The full name within a GECOS text (the part before the first comma, trimmed); "&" stands
        for the login name with its first letter capitalised, as finger(1) reads it. */
    static juce::String fromGecos(const juce::String& gecos, const juce::String& login);
};
