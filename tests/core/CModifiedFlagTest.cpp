#include "core/CModifiedFlag.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CModifiedFlag, ASaveClearsOnlyTheEditsItWrote)
{
    CModifiedFlag flag;
    EXPECT_FALSE(flag.load());
    flag = true;
    const auto written = flag.editCount(); // a save reads the show from here
    flag = true;                           // an edit while the file is written
    flag.markSavedUpTo(written);
    EXPECT_TRUE(flag.load());

    const auto again = flag.editCount();
    flag.markSavedUpTo(again);
    EXPECT_FALSE(flag.load());
    flag.markSavedUpTo(written); // an older save finishing late changes nothing
    EXPECT_FALSE(flag.load());

    flag = true;
    flag = false; // a load: everything counts as saved
    EXPECT_FALSE(flag.load());
    flag.markSavedUpTo(flag.editCount() + 5); // never ahead of the edits: the next edit still counts
    flag = true;
    EXPECT_TRUE(flag.load());
}

TEST(CModifiedFlag, EditsFromOtherThreadsDuringASaveAreNeverLost)
{
    // Edits that land while the file is written, on other threads, before the save marks what it
    // wrote: the show stays unsaved.
    CModifiedFlag flag;
    flag = true;
    const auto written = flag.editCount(); // a save reads the show from here
    std::vector<std::thread> editors;
    for (int t = 0; t < 4; ++t)
        editors.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                flag = true;
        });
    for (auto& editor : editors)
        editor.join(); // the file is written meanwhile
    flag.markSavedUpTo(written);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(flag.editCount(), written + 400);
    flag.markSavedUpTo(flag.editCount());
    EXPECT_FALSE(flag.load());

    // An edit racing the save's mark: whichever comes first, it stays unsaved.
    for (int round = 0; round < 200; ++round)
    {
        const auto counted = flag.editCount();
        std::thread editor([&] { flag = true; });
        flag.markSavedUpTo(counted);
        editor.join();
        EXPECT_TRUE(flag.load()) << round;
        flag = false;
    }
}
