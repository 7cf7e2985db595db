/*
 * Checks which text CProjectPaths stores for a file and which base folder a thread sees. The first
 * two tests build folders, links and, where the machine offers one, a second file system, then
 * compare toStored with tables of expected texts. A path comes out relative while it shares a
 * folder below the root with the base and stays on the same file system up to the first link;
 * otherwise the full path is stored. The last test nests CProjectPaths objects, whose lifetimes
 * set and restore the base folder.
 */
#include "core/CProjectPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace
{
// False also when either path cannot be examined, so a machine without /dev/shm skips the
// two-drive checks instead of failing them.
bool onDifferentDevices(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev != sb.st_dev;
}
}

TEST(CProjectPaths, APathIsStoredFromTheProjectsFolderWhereTheShowCanTakeItAlong)
{
    const auto root = juce::File::createTempFile("paths");
    ASSERT_TRUE(root.getChildFile("shows/gig").createDirectory());
    const auto gig = root.getChildFile("shows/gig");

    struct Case { const char* name; juce::File file; juce::File base; juce::String stored; };
    const Case cases[] = {
        { "inside the show's folder", gig.getChildFile("music/tone.wav"), gig, "music/tone.wav" },
        { "beside the show's folder", root.getChildFile("shows/music/tone.wav"), gig, "../music/tone.wav" },
        { "two folders up, still below the root", root.getChildFile("music/tone.wav"), gig, "../../music/tone.wav" },
        { "nothing but the root in common", juce::File("/srv/kelvadmx-none/tone.wav"), gig, "/srv/kelvadmx-none/tone.wav" },
        { "no project file", gig.getChildFile("music/tone.wav"), {}, gig.getChildFile("music/tone.wav").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CProjectPaths::toStored(c.file, c.base), c.stored);
        if (!juce::File::isAbsolutePath(c.stored))
        {
            // A relative text must lead back to the file: from shows/gig, "../../music/tone.wav"
            // climbs to the root folder and ends at music/tone.wav there.
            EXPECT_EQ(c.base.getChildFile(c.stored), c.file);
        }
    }

    // Another drive below a common folder: /dev/shm is a file system of its own inside /dev.
    if (onDifferentDevices("/dev", "/dev/shm"))
    {
        EXPECT_EQ(CProjectPaths::toStored(juce::File("/dev/shm/kelvadmx-none/tone.wav"), juce::File("/dev")),
                  "/dev/shm/kelvadmx-none/tone.wav");
        // The counterpart below the same base: this missing folder lies on /dev itself, so the
        // path stays relative.
        EXPECT_EQ(CProjectPaths::toStored(juce::File("/dev/kelvadmx-none/tone.wav"), juce::File("/dev")),
                  "kelvadmx-none/tone.wav");
    }
    root.deleteRecursively();
}

TEST(CProjectPaths, ALinkInTheShowsTreeMovesWithItAndAnotherDriveReachedFirstStaysAbsolute)
{
    const auto root = juce::File::createTempFile("paths");
    const auto gig = root.getChildFile("gig");
    ASSERT_TRUE(gig.createDirectory());
    // The music's drive: a file system of its own where the machine has one to write on.
    const bool twoDrives = onDifferentDevices("/dev", "/dev/shm")
                           && onDifferentDevices("/dev/shm", root.getFullPathName().toRawUTF8());
    // The second drive must differ from /dev and also from the temporary folder, or the links made
    // below would not cross file systems. Otherwise a plain folder stands in and the cases marked
    // needsTwoDrives are skipped.
    const auto drive = twoDrives ? juce::File("/dev/shm").getNonexistentChildFile("kelvadmx-paths", {}, false)
                                 : root.getChildFile("drive");
    const auto tone = drive.getChildFile("music/tone.wav");
    ASSERT_TRUE(tone.create());
    // createSymbolicLink is called on the target and takes the link to create: gig/music points to
    // the drive's music folder.
    ASSERT_TRUE(drive.getChildFile("music").createSymbolicLink(gig.getChildFile("music"), false));
    ASSERT_TRUE(tone.createSymbolicLink(gig.getChildFile("linked.wav"), false));
    // This link leads the other way, from the drive back into the show, for the case where the
    // device changes before the link is met.
    ASSERT_TRUE(gig.createSymbolicLink(drive.getChildFile("back"), false));

    struct Case { const char* name; juce::File file; juce::File base; juce::String stored; bool needsTwoDrives; };
    const Case cases[] = {
        { "a music folder linked to another drive", gig.getChildFile("music/tone.wav"), gig, "music/tone.wav", false },
        { "a file linked into the show", gig.getChildFile("linked.wav"), gig, "linked.wav", false },
        { "a folder missing today", gig.getChildFile("gone/tone.wav"), gig, "gone/tone.wav", false },
        { "another drive", drive.getChildFile("music/tone.wav"), juce::File("/dev"),
          drive.getChildFile("music/tone.wav").getFullPathName(), true },
        { "another drive reached before a link", drive.getChildFile("back/linked.wav"), juce::File("/dev"),
          drive.getChildFile("back/linked.wav").getFullPathName(), true },
        { "the show on a drive mounted below the common folder", juce::File("/dev/kelvadmx-none/tone.wav"), drive,
          "/dev/kelvadmx-none/tone.wav", true },
    };
    for (const auto& c : cases)
    {
        if (c.needsTwoDrives && !twoDrives)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CProjectPaths::toStored(c.file, c.base), c.stored);
    }
    // Without a second drive the folder lies inside root and goes with it.
    if (twoDrives)
        drive.deleteRecursively();
    root.deleteRecursively();
}

TEST(CProjectPaths, TheFolderBelongsToTheThreadThatWritesOrReads)
{
    EXPECT_EQ(CProjectPaths::getBaseFolder(), juce::File());
    {
        const CProjectPaths outer(juce::File("/home/op/shows/gig.dmx"));
        EXPECT_EQ(CProjectPaths::getBaseFolder(), juce::File("/home/op/shows"));
        {
            // An inner object without a file hides the outer folder rather than inheriting it; its
            // end brings the outer one back.
            const CProjectPaths inner({}); // a show without a file
            EXPECT_EQ(CProjectPaths::getBaseFolder(), juce::File());
        }
        EXPECT_EQ(CProjectPaths::getBaseFolder(), juce::File("/home/op/shows"));

        juce::File seenElsewhere("/not/asked");
        // The join comes before the comparison, so seenElsewhere is written by then. Its odd
        // starting value shows that the thread really replaced it with an empty folder.
        std::thread([&] { seenElsewhere = CProjectPaths::getBaseFolder(); }).join();
        EXPECT_EQ(seenElsewhere, juce::File());
    }
    EXPECT_EQ(CProjectPaths::getBaseFolder(), juce::File());
}
