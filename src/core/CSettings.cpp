#include "core/CSettings.h"

#include "core/CSingletonHolder.h"
#include "platform/SettingsFolder.h"

#include <mutex>

namespace
{
CSingletonHolder<CSettings> instance;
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
    : juce::PropertiesFile(settingsFolder().getChildFile("settings.xml"), options())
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
