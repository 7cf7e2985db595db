/*
 * Uses XDG_CONFIG_HOME only if it is an absolute path; unset, empty or relative, it gives way to
 * .config in the home folder.
 */
#include "platform/SettingsFolder.h"

#include <cstdlib>

juce::File SettingsFolder::get()
{
    juce::File base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        base = juce::File(juce::String::fromUTF8(xdg));
    else
        base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return base.getChildFile("KelvaDMX");
}
