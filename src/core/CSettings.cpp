#include "core/CSettings.h"

#include "core/CRegularFileInputStream.h"
#include "core/CSingletonHolder.h"
#include "platform/SettingsFolder.h"

#include <mutex>

namespace
{
CSingletonHolder<CSettings> instance;

/** "settings.xml", which juce::PropertiesFile reads with a plain open as it is made: a FIFO there
    would hold the console's start until something wrote to it, a link to a device could hand it
    endless data. Anything there but a regular file or a folder holds no settings; it is removed
    before it is read, as the next save would replace it. */
juce::File settingsFile()
{
    auto file = SettingsFolder::get().getChildFile("settings.xml");
    if (file.exists() && !file.isDirectory() && !CRegularFileInputStream::isRegularFile(file))
        file.deleteFile();
    return file;
}
}

juce::PropertiesFile::Options CSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "settings";
    o.filenameSuffix = ".xml";
    o.folderName = "KelvaDMX";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File CSettings::settingsFolder()
{
    return SettingsFolder::get();
}

CSettings::CSettings()
    : juce::PropertiesFile(settingsFile(), options())
{
}

CSettings::~CSettings()
{
    saveIfNeeded();
    instance.clear(this);
}

CSettings* CSettings::sharedInstance()
{
    return instance.get();
}

void CSettings::deleteInstance()
{
    instance.deleteInstance();
}

juce::File CSettings::profileFolder()
{
    const auto path = getValue("profileFolder");
    if (path.isNotEmpty() && juce::File::isAbsolutePath(path))
    {
        juce::File f(path);
        if (f.exists())
            return f;
    }
    auto folder = settingsFolder().getChildFile("profile");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File CSettings::projectBackUpFolder()
{
    auto folder = settingsFolder().getChildFile("backup");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}
