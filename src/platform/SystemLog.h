#pragma once

#include <juce_core/juce_core.h>

/** The system log (syslog(3), facility user), for trace lines that do not belong on standard
    error. Any thread. */
class SystemLog
{
public:
    static void write(const juce::String& line);
};
