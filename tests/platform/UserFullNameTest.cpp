/*
 * Checks how a display name is taken from the GECOS text of a user account and its login name.
 */
#include "platform/UserFullName.h"

#include <gtest/gtest.h>

TEST(UserFullName, TheNameIsTheFirstGecosField)
{
    struct Case { const char* gecos; const char* login; const char* name; };
    // An ampersand becomes the capitalised login: "& Miller" with kim gives "Kim Miller". An empty
    // first field gives an empty name.
    const Case cases[] = {
        { "Ada Lovelace,Room 1,555-1234,,", "ada", "Ada Lovelace" },
        { "  Jo Smith  ", "jo", "Jo Smith" },
        { "& Miller,,,", "kim", "Kim Miller" },
        { ",,,", "kim", "" },
        { "", "kim", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gecos);
        EXPECT_EQ(UserFullName::fromGecos(c.gecos, c.login), juce::String(c.name));
    }
    EXPECT_TRUE(UserFullName::get().isNotEmpty()); // the login name at the least
}
