#pragma once

#include <juce_core/juce_core.h>

/** The serial devices of the machine a DMX widget can sit on, as name and path pairs.

    Listed, in this order: the links in /dev/serial/by-id (named by their stable id, which survives
    re-plugging and re-enumeration, so it is what a project stores); then the USB and ACM serial
    devices of /sys/class/tty that no by-id link already names (named "ttyUSB0", "ttyACM1"...);
    then the devices added with addExtraDevice (tests add a pseudo-terminal this way).
    Any thread. */
class SerialDeviceList
{
public:
    /** Where the listing looks; tests point these at a folder tree of their own. */
    struct Roots
    {
        juce::File byId { "/dev/serial/by-id" };
        juce::File sysClassTty { "/sys/class/tty" };
        juce::File dev { "/dev" };
    };

    SerialDeviceList() = delete;

    /** Name to device path, keys compared ignoring case by StringPairArray. */
    static juce::StringPairArray list();
    static juce::StringPairArray list(const Roots& roots);

    /** Makes a device (such as a pseudo-terminal's slave) appear at the end of every list under
        this name until removed; a name already listed is not replaced. */
    static void addExtraDevice(const juce::String& name, const juce::String& path);
    static void removeExtraDevice(const juce::String& name);
};
