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

/** The lowest folder below the root that holds both `file` and `folder`; File() when only the root does. */
juce::File commonFolderBelowTheRoot(const juce::File& file, const juce::File& folder)
{
    for (auto common = folder; common.getParentDirectory() != common; common = common.getParentDirectory())
        if (file.isAChildOf(common))
            return common;
    return {};
}

/** Whether the way from `common` down to `file` reaches a drive other than `device` before any
    symbolic link: the link itself (lstat) lies in the show's tree, wherever it leads. A part that
    is missing ends the way on the drive it started from. */
bool leavesTheDrive(const juce::File& common, const juce::File& file, dev_t device)
{
    juce::StringArray parts;
    for (auto part = file; part != common; part = part.getParentDirectory())
        parts.insert(0, part.getFileName());
    auto at = common;
    for (const auto& part : parts)
    {
        at = at.getChildFile(part);
        struct stat info {};
        if (::lstat(at.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK(info.st_mode))
            return false;
        if (info.st_dev != device)
            return true;
    }
    return false;
}
}

CProjectPaths::CProjectPaths(const juce::File& projectFile, eStoredPaths storedPaths)
    : baseFolder(projectFile.getFullPathName().isEmpty() ? juce::File() : projectFile.getParentDirectory()),
      stored(storedPaths), outer(current)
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

bool CProjectPaths::storesAbsolute()
{
    return current != nullptr && current->stored == eStoredPaths_Absolute;
}

juce::String CProjectPaths::toStored(const juce::File& file, const juce::File& baseFolder)
{
    const auto absolute = file.getFullPathName();
    if (baseFolder.getFullPathName().isEmpty() || absolute.isEmpty())
        return absolute;
    // A path that climbs to the root names a place of its own (another drive's mount point, a
    // system folder), which stays where it is when a show folder moves: kept absolute. Below a
    // common folder the path moves with the show's surroundings, "../music" beside a show
    // folder included, unless a drive is mounted between the show and the file.
    const auto common = commonFolderBelowTheRoot(file, baseFolder);
    if (common == juce::File())
        return absolute;
    dev_t showDevice {}, commonDevice {};
    if (deviceOf(baseFolder, showDevice) && deviceOf(common, commonDevice)
        && (commonDevice != showDevice || leavesTheDrive(common, file, showDevice)))
        return absolute;
    return file.getRelativePathFrom(baseFolder);
}
