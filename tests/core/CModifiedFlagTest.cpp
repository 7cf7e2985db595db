#include "core/CModifiedFlag.h"

#include <gtest/gtest.h>

#include <thread>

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
    CModifiedFlag flag;
    for (int round = 0; round < 200; ++round)
    {
        const auto written = flag.editCount();
        std::thread editor([&] { flag = true; });
        flag.markSavedUpTo(written);
        editor.join();
        EXPECT_TRUE(flag.load()) << round;
        flag = false;
    }
}
