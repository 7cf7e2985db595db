/*
 * Builds the device list afresh from the file system on each call, in three passes that fill one
 * StringPairArray. The first pass also notes the real path behind each link, which the second uses
 * to leave out devices already listed. Only the extra devices last between calls, in one
 * process-wide vector guarded by a mutex.
 */
#include "platform/SerialDeviceList.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
std::mutex extraDevicesMutex;
// The list is built at the first call, so it is ready even for code that runs during static
// initialisation. It hands out a bare reference: hold extraDevicesMutex for as long as it is used.
std::vector<std::pair<juce::String, juce::String>>& extraDevices()
{
    static std::vector<std::pair<juce::String, juce::String>> devices;
    return devices;
}

// Follows all links to the real path, so two names of one device compare equal. Empty when the
// path leads nowhere.
juce::String resolvedPath(const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath(file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8(buffer);
}

juce::Array<juce::File> sortedChildren(const juce::File& folder)
{
    // Symbolic links count whatever they point at: by-id and sysfs entries are links.
    auto children = folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    // The folder scan promises no order; sorting by name keeps the listing the same from call to
    // call.
    std::sort(children.begin(), children.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return children;
}

bool isUsbOrAcmSerial(const juce::String& name)
{
    return name.startsWith("ttyUSB") || name.startsWith("ttyACM");
}
}

juce::StringPairArray SerialDeviceList::list()
{
    return list(Roots {});
}

juce::StringPairArray SerialDeviceList::list(const Roots& roots)
{
    juce::StringPairArray devices(true);
    juce::StringArray namedTargets;

    if (roots.byId.isDirectory())
        for (const auto& link : sortedChildren(roots.byId))
        {
            const auto target = resolvedPath(link);
            if (target.isEmpty())
                continue;  // a dangling link: the device is gone
            devices.set(link.getFileName(), link.getFullPathName());
            namedTargets.add(target);
        }

    if (roots.sysClassTty.isDirectory())
        for (const auto& entry : sortedChildren(roots.sysClassTty))
        {
            const auto name = entry.getFileName();
            // The "device" entry in sysfs ties the tty to the hardware behind it; a name without
            // one is passed over.
            if (!isUsbOrAcmSerial(name) || !entry.getChildFile("device").exists())
                continue;
            const auto node = roots.dev.getChildFile(name);
            // If a by-id link resolved to /dev/ttyUSB0, the node ttyUSB0 resolves to the same path
            // and is skipped here.
            if (!node.exists() || namedTargets.contains(resolvedPath(node)))
                continue;
            devices.set(name, node.getFullPathName());
        }

    // Locked only after the folder scans, so slow file access does not hold up adding or removing
    // a device.
    const std::lock_guard<std::mutex> guard(extraDevicesMutex);
    for (const auto& [name, path] : extraDevices())
        if (!devices.containsKey(name))
            devices.set(name, path);
    return devices;
}

void SerialDeviceList::addExtraDevice(const juce::String& name, const juce::String& path)
{
    const std::lock_guard<std::mutex> guard(extraDevicesMutex);
    // A known name gets its new path in place, which keeps its position and a single entry for it.
    for (auto& entry : extraDevices())
        if (entry.first == name)
        {
            entry.second = path;
            return;
        }
    extraDevices().emplace_back(name, path);
}

void SerialDeviceList::removeExtraDevice(const juce::String& name)
{
    const std::lock_guard<std::mutex> guard(extraDevicesMutex);
    auto& devices = extraDevices();
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const auto& e) { return e.first == name; }),
                  devices.end());
}
