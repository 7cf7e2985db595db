#include "core/CSettings.h"
#include "platform/SettingsFolder.h"
#include "support/FifoWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Points the settings folder at a fresh temporary folder for one test. */
struct TempConfigHome
{
    TempConfigHome()
    {
        CSettings::deleteInstance();
        previous = std::getenv("XDG_CONFIG_HOME");
        folder = juce::File::createTempFile("config");
        folder.createDirectory();
        setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TempConfigHome()
    {
        CSettings::deleteInstance();
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::String previous;
    juce::File folder;
};
}

TEST(CSettings, LivesInXdgConfigHomeAndDefaultsWhenMissing)
{
    TempConfigHome home;
    auto* settings = CSettings::sharedInstance();
    EXPECT_EQ(settings->getFile(), home.folder.getChildFile("KelvaDMX/settings.xml"));
    EXPECT_TRUE(settings->getBoolValue("autoSave", true));
    EXPECT_TRUE(settings->getValue("project").isEmpty());

    auto profile = settings->profileFolder();
    EXPECT_EQ(profile, home.folder.getChildFile("KelvaDMX/profile"));
    EXPECT_TRUE(profile.isDirectory());
    auto backup = settings->projectBackUpFolder();
    EXPECT_EQ(backup, settings->projectBackUpFolder());
    EXPECT_TRUE(backup.isDirectory());
}

TEST(CSettings, APipeInPlaceOfTheSettingsFileIsNotWaitedOn)
{
    TempConfigHome home;
    ASSERT_TRUE(home.folder.getChildFile("KelvaDMX").createDirectory());
    FifoWatch pipe(home.folder.getChildFile("KelvaDMX/settings.xml"));
    ASSERT_TRUE(pipe.wasMade());
    auto* settings = CSettings::sharedInstance();
    EXPECT_FALSE(pipe.hadToRelease());
    EXPECT_TRUE(settings->getValue("project").isEmpty()); // the defaults
    settings->setValue("project", "/shows/a.dmx");
    ASSERT_TRUE(settings->saveIfNeeded());
    EXPECT_TRUE(juce::File(pipe.file()).loadFileAsString().contains("/shows/a.dmx"));
}

TEST(CSettings, ProfileFolderFollowsTheSettingOnlyWhileItExists)
{
    TempConfigHome home;
    auto* settings = CSettings::sharedInstance();
    auto chosen = home.folder.getChildFile("mine");
    chosen.createDirectory();
    settings->setValue("profileFolder", chosen.getFullPathName());
    EXPECT_EQ(settings->profileFolder(), chosen);

    chosen.deleteRecursively();
    EXPECT_EQ(settings->profileFolder(), home.folder.getChildFile("KelvaDMX/profile"));

    auto plainFile = home.folder.getChildFile("file.txt");
    plainFile.replaceWithText("x");
    settings->setValue("profileFolder", plainFile.getFullPathName());
    EXPECT_EQ(settings->profileFolder(), plainFile);
}

TEST(CSettings, ChangesPersistInSettingsXmlWhenDeletedAtOnce)
{
    TempConfigHome home;
    auto* settings = CSettings::sharedInstance();
    settings->setValue("autoSave", false);
    settings->setValue("artnetOutput", "127.0.0.2");
    CSettings::deleteInstance(); // within the 3 s save delay

    auto file = home.folder.getChildFile("KelvaDMX/settings.xml");
    ASSERT_TRUE(file.existsAsFile());
    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), juce::String("PROPERTIES"));
    auto* value = xml->getChildByAttribute("name", "autoSave");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getStringAttribute("val"), juce::String("0"));

    auto* reread = CSettings::sharedInstance();
    EXPECT_FALSE(reread->getBoolValue("autoSave", true));
    EXPECT_EQ(reread->getValue("artnetOutput"), juce::String("127.0.0.2"));
    reread->setValue("autoSave", "7");
    EXPECT_TRUE(reread->getBoolValue("autoSave", true));
}
