#include "core/CProjectPaths.h"

#include <sys/stat.h>

namespace
{
thread_local CProjectPaths* current = nullptr;

/** The device of the file system `file` is on, or of its nearest folder that exists (a file that is
    missing today still belongs to the drive it was named on); false when none can be examined. */
bool deviceOf(juce::File file, dev_t& device)
{
    for (;;)
    {
        struct stat info {};
        if (::stat(file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            device = info.st_dev;
            return true;
        }
        const auto parent = file.getParentDirectory();
        if (parent == file)
            return false;
        file = parent;
    }
}

/** Whether `file` lies under a folder that also holds `folder`, other than the root. */
bool shareAFolderBelowTheRoot(const juce::File& file, const juce::File& folder)
{
    for (auto common = folder; common.getParentDirectory() != common; common = common.getParentDirectory())
        if (file.isAChildOf(common))
            return true;
    return false;
}
}

CProjectPaths::CProjectPaths(const juce::File& projectFile)
    : baseFolder(projectFile.getFullPathName().isEmpty() ? juce::File() : projectFile.getParentDirectory()),
      outer(current)
{
    current = this;
}

CProjectPaths::~CProjectPaths()
{
    current = outer;
}

juce::File CProjectPaths::getBaseFolder()
{
    return current != nullptr ? current->baseFolder : juce::File();
}

juce::String CProjectPaths::toStored(const juce::File& file, const juce::File& baseFolder)
{
    const auto absolute = file.getFullPathName();
    if (baseFolder.getFullPathName().isEmpty() || absolute.isEmpty())
        return absolute;
    // A path that climbs to the root names a place of its own (another drive's mount point, a
    // system folder), which stays where it is when a show folder moves: kept absolute. Below a
    // common folder the path moves with the show's surroundings, "../music" beside a show
    // folder included.
    if (!shareAFolderBelowTheRoot(file, baseFolder))
        return absolute;
    dev_t fileDevice {}, baseDevice {};
    if (deviceOf(file, fileDevice) && deviceOf(baseFolder, baseDevice) && fileDevice != baseDevice)
        return absolute;
    return file.getRelativePathFrom(baseFolder);
}

juce::String CProjectPaths::rebase(const juce::String& stored, const juce::File& readFrom, const juce::File& writeTo)
{
    if (stored.isEmpty() || juce::File::isAbsolutePath(stored) || readFrom == writeTo)
        return stored;
    return toStored(readFrom.getChildFile(stored), writeTo);
}
