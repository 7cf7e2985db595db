#include "platform/SystemLog.h"

#include <syslog.h>

void SystemLog::write(const juce::String& line)
{
    // The text is passed as an argument, never as the format: a device name may hold a '%'.
    syslog(LOG_USER | LOG_DEBUG, "KelvaDMX: %s", line.toRawUTF8());
}
