/*
 * Tests CSettings against real files in a temporary configuration folder: defaults, saving and
 * reloading, agreement with JUCE's PropertiesFile, damaged or very large files, and failed writes.
 * TempConfigHome redirects the settings folder and drops the shared instance, so the next
 * sharedInstance call reads the file the test has prepared. Deleting the instance writes pending
 * changes, which is how the tests bring them to disk before reading them again. Messages to the
 * operator arrive through the message loop, so the tests pump it before they look at what
 * ShownMessages has collected.
 */
#include "core/CDialogService.h"
#include "core/CSettings.h"
#include "core/CXmlText.h"
#include "platform/SettingsFolder.h"
#include "support/MessageLoopTest.h"
#include "support/ShownMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace
{
/** Points the settings folder at a fresh temporary folder for one test. */
struct TempConfigHome
{
    TempConfigHome()
    {
        // An instance left from an earlier test would keep its old file, so it goes before the
        // variable changes.
        CSettings::deleteInstance();
        // The text is copied into a juce::String because the setenv below may invalidate the
        // pointer getenv returns.
        previous = std::getenv("XDG_CONFIG_HOME");
        folder = juce::File::createTempFile("config");
        folder.createDirectory();
        setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TempConfigHome()
    {
        // Deleting the instance can still write pending changes, so it must happen before the
        // variable is put back and the folder removed.
        CSettings::deleteInstance();
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File settingsFile() const { return folder.getChildFile("KelvaDMX/settings.xml"); }
    juce::String previous;
    juce::File folder;
};

/** A settings file of `count` entries "k<i>" = "v<i>", as JUCE's PropertiesFile writes them. */
juce::String manyEntries(int count)
{
    // Built as plain text rather than through PropertiesFile, so even a million entries are made
    // quickly. manyEntries(2) gives k0 = v0 and k1 = v1.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < count; ++i)
        text << "  <VALUE name=\"k" << i << "\" val=\"v" << i << "\"/>\n";
    text << "</PROPERTIES>\n";
    return text.toString();
}

// A std::map compares by content, so two readers that list the same entries in a different order
// still count as equal.
std::map<juce::String, juce::String> valuesOf(const juce::StringPairArray& pairs)
{
    std::map<juce::String, juce::String> values;
    for (int i = 0; i < pairs.size(); ++i)
        values[pairs.getAllKeys()[i]] = pairs.getAllValues()[i];
    return values;
}
}

TEST(CSettings, LivesInXdgConfigHomeAndDefaultsWhenMissing)
{
    TempConfigHome home;
    auto* settings = CSettings::sharedInstance();
    EXPECT_EQ(settings->getFile(), home.folder.getChildFile("KelvaDMX/settings.xml"));
    // The default passed in is what a missing entry yields.
    EXPECT_TRUE(settings->getBoolValue("autoSave", true));
    EXPECT_TRUE(settings->getValue("project").isEmpty());

    auto profile = settings->profileFolder();
    EXPECT_EQ(profile, home.folder.getChildFile("KelvaDMX/profile"));
    EXPECT_TRUE(profile.isDirectory());
    auto backup = settings->projectBackUpFolder();
    // A second call must give the same folder, not a new one per call.
    EXPECT_EQ(backup, settings->projectBackUpFolder());
    EXPECT_TRUE(backup.isDirectory());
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
    // The setting still names the deleted folder; the default is used because that path no longer
    // exists.
    EXPECT_EQ(settings->profileFolder(), home.folder.getChildFile("KelvaDMX/profile"));

    auto plainFile = home.folder.getChildFile("file.txt");
    plainFile.replaceWithText("x");
    settings->setValue("profileFolder", plainFile.getFullPathName());
    // Existence is the whole condition: a path to a plain file is returned as it stands.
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
    // A bool is stored as a number, so false becomes "0".
    EXPECT_EQ(value->getStringAttribute("val"), juce::String("0"));

    auto* reread = CSettings::sharedInstance();
    EXPECT_FALSE(reread->getBoolValue("autoSave", true));
    EXPECT_EQ(reread->getValue("artnetOutput"), juce::String("127.0.0.2"));
    // Reading goes by number too: 7 is not 0 and counts as true.
    reread->setValue("autoSave", "7");
    EXPECT_TRUE(reread->getBoolValue("autoSave", true));
}

TEST(CSettings, AFileWrittenByJucePropertiesFileReadsAsJuceReadsItAndBack)
{
    TempConfigHome home;
    auto file = home.settingsFile();
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay switches off JUCE's timed saving, so the explicit save below decides when
    // the file is written.
    options.millisecondsBeforeSaving = -1;
    {
        juce::PropertiesFile written(file, options);
        written.setValue("autoSave", false);
        written.setValue("project", juce::String(juce::CharPointer_UTF8("/home/op/Sh\xc3\xb6ws & more/<tour> \"24\".dmx")));
        written.setValue("multiLine", "one\ntwo\tthree");
        // JUCE stores a value that parses as XML as a child element instead of a val attribute.
        // The next value begins like XML but does not parse, so it stays an attribute; both forms
        // have to be read.
        written.setValue("xmlValue", "<state a=\"1\"><pane w=\"20\">text &amp; more</pane></state>");
        written.setValue("notXml", "<not xml");
        written.setValue("empty", "");
        written.setValue("duplicate", "first");
        ASSERT_TRUE(written.save());
    }
    // A duplicate name, as a hand edit may leave: the last one counts, for JUCE too.
    file.replaceWithText(file.loadFileAsString().replace("</PROPERTIES>",
                                                        "  <VALUE name=\"duplicate\" val=\"second\"/>\n</PROPERTIES>"));
    // JUCE's own reading of the edited file is the reference, so the expectations follow the
    // library and not a second list kept by hand.
    juce::PropertiesFile juceReading(file, options);
    const auto expected = valuesOf(juceReading.getAllProperties());
    // Seven names were set; the added duplicate replaces a value and does not make an eighth.
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected.at("duplicate"), "second");

    ShownMessages messages;
    auto* settings = CSettings::sharedInstance();
    EXPECT_EQ(valuesOf(settings->getAllProperties()), expected);
    EXPECT_FALSE(settings->getBoolValue("autoSave", true));
    EXPECT_EQ(settings->fileMovedAside(), juce::File());

    // What the console writes, JUCE reads the same.
    settings->setValue("artnetOutput", "127.0.0.2");
    // Writes the pending change, so that JUCE reads the new file and not the one from before.
    CSettings::deleteInstance();
    juce::PropertiesFile juceRereading(file, options);
    auto rewritten = expected;
    rewritten["artnetOutput"] = "127.0.0.2";
    EXPECT_EQ(valuesOf(juceRereading.getAllProperties()), rewritten);
    // A message would still be waiting in the queue; without pumping, the empty list would prove
    // nothing.
    pumpMessages();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.joinIntoString("\n");
}

TEST(CSettings, ADamagedFileIsMovedAsideTheConsoleStartsWithDefaultsAndTheOperatorIsTold)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
    };
    // 30 000 opening tags followed by as many closing ones: well formed, but a parser that
    // recurses per level could run out of stack.
    const auto deep = juce::String::repeatedString("<a>", 30000) + juce::String::repeatedString("</a>", 30000);
    // Each entry puts something unreadable where settings.xml belongs. Some would hold up a
    // careless reader for good: the entity doubles with each expansion, /dev/zero has no end, and
    // opening a FIFO for reading waits for a writer. The 1.2 million entries take about 42 bytes
    // each, some 50 MB.
    const Case cases[] = {
        { "elements nested 30 000 deep",
          [&](const juce::File& f) { f.replaceWithText("<PROPERTIES><VALUE name=\"x\">" + deep + "</VALUE></PROPERTIES>"); } },
        { "an entity that refers to itself",
          [](const juce::File& f) {
              f.replaceWithText("<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY e \"&e;&e;\">]>\n"
                                "<PROPERTIES><VALUE name=\"artnetOutput\" val=\"&e;\"/></PROPERTIES>");
          } },
        { "a document type that names /dev/zero",
          [](const juce::File& f) {
              f.replaceWithText("<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n"
                                "<PROPERTIES><VALUE name=\"artnetOutput\" val=\"10.0.0.1\"/></PROPERTIES>");
          } },
        { "a FIFO", [](const juce::File& f) { ASSERT_EQ(mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a folder", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory()); } },
        { "1.2 million entries, over the size bound", [](const juce::File& f) { f.replaceWithText(manyEntries(1200000)); } },
        { "no XML", [](const juce::File& f) { f.replaceWithText("PROP\x01\x02 not a settings file"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempConfigHome home;
        ShownMessages messages;
        const auto file = home.settingsFile();
        file.getParentDirectory().createDirectory();
        c.make(file);
        // lstat looks at the entry itself without opening it, so it works for the FIFO and the
        // folder as well.
        struct stat before {};
        ASSERT_EQ(lstat(file.getFullPathName().toRawUTF8(), &before), 0);

        auto* settings = CSettings::sharedInstance();
        // Nothing from a damaged file may slip through, not even entries that could have been
        // read, such as artnetOutput in the document type case.
        EXPECT_EQ(settings->getAllProperties().size(), 0);
        EXPECT_TRUE(settings->getBoolValue("autoSave", true));

        // Kept, under another name beside it: the same file.
        const auto aside = settings->fileMovedAside();
        EXPECT_EQ(aside.getParentDirectory(), file.getParentDirectory());
        EXPECT_TRUE(aside.getFileName().startsWith("settings.xml"));
        EXPECT_FALSE(file.exists());
        struct stat after {};
        ASSERT_EQ(lstat(aside.getFullPathName().toRawUTF8(), &after), 0);
        // An equal inode number shows that the entry was renamed; a copy would have a new one.
        EXPECT_EQ(after.st_ino, before.st_ino);

        // The message comes through the message loop after sharedInstance has returned, so it is
        // waited for.
        ASSERT_TRUE(pumpMessagesUntil([&] { return messages.shown.size() == 1; }));
        EXPECT_TRUE(messages.shown[0].contains("could not be read")) << messages.shown[0];
        EXPECT_TRUE(messages.shown[0].contains(aside.getFileName())) << messages.shown[0];

        // The console saves its settings again, in a fresh file.
        settings->setValue("artnetOutput", "127.0.0.2");
        CSettings::deleteInstance();
        EXPECT_EQ(CSettings::sharedInstance()->getValue("artnetOutput"), "127.0.0.2");
        // The fresh file reads without trouble, so the new instance has nothing moved aside to
        // report.
        EXPECT_EQ(CSettings::sharedInstance()->fileMovedAside(), juce::File());
        // A second damaged file does not take the first one's name.
        CSettings::deleteInstance();
        // The good file has to go first: mkfifo and createDirectory fail when the name is taken.
        ASSERT_TRUE(file.deleteFile());
        c.make(file);
        EXPECT_NE(CSettings::sharedInstance()->fileMovedAside(), aside);
        // The entry moved aside first must survive the second move; a different name alone would
        // not show that.
        EXPECT_TRUE(aside.exists() || aside.isSymbolicLink());
        // Delivers the second message while this round's ShownMessages still exists, so it cannot
        // turn up in the next case.
        pumpMessages();
    }
}

TEST(CSettings, AValueOfTextAndElementsIsRead)
{
    // JUCE wrote such a value with a null line break when it read the file: the console crashed.
    TempConfigHome home;
    const auto file = home.settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText("<PROPERTIES><VALUE name=\"mixed\"><r>text<a><b/></a></r></VALUE></PROPERTIES>");
    const auto value = CSettings::sharedInstance()->getValue("mixed");
    const auto xml = CXmlText::parse(value);
    ASSERT_NE(xml, nullptr) << value;
    // The trees are compared, not the texts, since reading and writing the value may change its
    // line breaks and indentation.
    EXPECT_TRUE(xml->isEquivalentTo(CXmlText::parse("<r>text<a><b/></a></r>").get(), false)) << value;
}

TEST(CSettings, ManyEntriesWithinTheSizeBoundAllLoad)
{
    // Each entry used to be looked for among all before it: a few hundred thousand took minutes.
    TempConfigHome home;
    const auto file = home.settingsFile();
    file.getParentDirectory().createDirectory();
    const int count = 300000;
    file.replaceWithText(manyEntries(count));
    // Keeps the test meaningful: at no more than 40 bytes an entry the file is about 12 MB, and if
    // the bound fell below that, the load would be refused for its size.
    ASSERT_LT(file.getSize(), CSettings::kMaxFileBytes);
    auto* settings = CSettings::sharedInstance();
    EXPECT_EQ(settings->getAllProperties().size(), count);
    EXPECT_EQ(settings->getValue("k0"), "v0");
    // The first and last entries are checked by value, since the count alone would not show that
    // names and values still belong together.
    EXPECT_EQ(settings->getValue("k299999"), "v299999");
    EXPECT_EQ(settings->fileMovedAside(), juce::File());
}

TEST(CSettings, SettingsThatCannotBeWrittenAreReportedOncePerRunOfFailuresWithTheFolderAndTheReason)
{
    // Ways a write fails for root too (permission bits do not stop root): each makes the failure,
    // names the folder the operator is told about, and mends it.
    struct Case
    {
        const char* name;
        std::function<void(const juce::File& settingsFile)> breakIt, mend;
        std::function<juce::File(const juce::File& settingsFile)> folder;
        juce::String reason;
    };
    // From <home>/KelvaDMX/settings.xml this gives <home>/elsewhere, a neighbour of the settings
    // folder that TempConfigHome removes with the rest.
    const auto outside = [](const juce::File& settingsFile) {
        return settingsFile.getParentDirectory().getParentDirectory().getChildFile("elsewhere");
    };
    const Case cases[] = {
        { "the settings folder is a file",
          [](const juce::File& f) {
              // With a plain file under the folder's name, neither the folder nor anything in it
              // can be created.
              ASSERT_TRUE(f.getParentDirectory().deleteRecursively());
              ASSERT_TRUE(f.getParentDirectory().replaceWithText("x"));
          },
          [](const juce::File& f) { ASSERT_TRUE(f.getParentDirectory().deleteFile()); },
          [](const juce::File& f) { return f.getParentDirectory(); }, "it is a file, not a folder" },
        { "a folder where the temporary file goes",
          [](const juce::File& f) {
              // Rebuilds the name of the temporary file, ".settings_temp<hash of the full
              // path>.xml". It has to match the name the writer uses; if that changes, the folder
              // is no longer in the way and the save succeeds.
              const auto temp = f.getSiblingFile("." + f.getFileNameWithoutExtension() + "_temp"
                                                 + juce::String::toHexString((juce::int64) f.getFullPathName().hashCode64())
                                                 + f.getFileExtension());
              ASSERT_TRUE(temp.createDirectory());
              ASSERT_TRUE(temp.getChildFile("in the way").replaceWithText("x")); // a folder that is not empty
          },
          [](const juce::File& f) {
              // Finds the blocking folder by its leading dot, so the mend does not depend on the
              // hash.
              for (const auto& entry : f.getParentDirectory().findChildFiles(juce::File::findDirectories, false, ".*"))
                  ASSERT_TRUE(entry.deleteRecursively());
          },
          [](const juce::File& f) { return f.getParentDirectory(); }, "no file can be written there (Is a directory)" },
        { "settings.xml a link into a folder that cannot be there",
          [&](const juce::File& f) {
              ASSERT_TRUE(outside(f).deleteRecursively());
              ASSERT_TRUE(outside(f).replaceWithText("a file, where the link expects a folder"));
              ASSERT_TRUE(f.getParentDirectory().createDirectory());
              f.deleteFile();
              // Called on the target, with the link to create as the argument: settings.xml now
              // points into "elsewhere", which is a plain file for the moment.
              ASSERT_TRUE(outside(f).getChildFile("settings.xml").createSymbolicLink(f, true));
          },
          [&](const juce::File& f) {
              ASSERT_TRUE(outside(f).deleteFile());
              // The link is left alone; turning "elsewhere" into a folder is enough to make its
              // target writable.
              ASSERT_TRUE(outside(f).createDirectory());
          },
          [&](const juce::File& f) { return outside(f); }, "it is a file, not a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempConfigHome home;
        ShownMessages messages;
        const auto file = home.settingsFile();
        file.getParentDirectory().createDirectory();
        c.breakIt(file);
        const auto expected = "KelvaDMX: The settings cannot be saved in the folder "
                              + c.folder(file).getFullPathName().quoted() + ": " + c.reason
                              + ".\nChanged settings last only until the console quits; each change tries again.";

        auto* settings = CSettings::sharedInstance();
        pumpMessages();
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.joinIntoString("\n"); // nothing there to read
        for (int change = 1; change <= 3; ++change)
        {
            // A different value each time, so every round has a change to save and fails anew;
            // three failures must still give one message.
            settings->setValue("artnetOutput", "10.0.0." + juce::String(change));
            EXPECT_FALSE(settings->saveIfNeeded());
        }
        ASSERT_TRUE(pumpMessagesUntil([&] { return messages.shown.size() > 0; }));
        // Pumps once more so that a second message, if one was queued, is in the list before it is
        // compared.
        pumpMessages();
        EXPECT_EQ(messages.shown, juce::StringArray(expected));
        EXPECT_EQ(settings->getValue("artnetOutput"), "10.0.0.3"); // kept while the console runs

        // Mended: the next change is written (through the link, which stays a link).
        c.mend(file);
        // This successful save also ends the run of failures, which is what allows a new message
        // further down.
        settings->setValue("artnetOutput", "10.0.0.4");
        EXPECT_TRUE(settings->saveIfNeeded());
        CSettings::deleteInstance();
        // The new instance has only the file to go by, so the value proves that the write reached
        // the disk.
        EXPECT_EQ(CSettings::sharedInstance()->getValue("artnetOutput"), "10.0.0.4");
        // The case's name takes part in the check: the one name containing "link" belongs to the
        // case that expects a symbolic link. Renaming cases can change the result.
        EXPECT_EQ(file.isSymbolicLink(), juce::String(c.name).contains("link"));

        // A new run of failures is told again.
        settings = CSettings::sharedInstance();
        c.breakIt(file);
        settings->setValue("artnetOutput", "10.0.0.5");
        EXPECT_FALSE(settings->saveIfNeeded());
        ASSERT_TRUE(pumpMessagesUntil([&] { return messages.shown.size() > 1; }));
        EXPECT_EQ(messages.shown.joinIntoString("|"), expected + "|" + expected);
        // Mended before the scope ends: home's destructor deletes the instance, which can then
        // still write the pending 10.0.0.5.
        c.mend(file);
    }
}
