#include "core/CRecordTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

// Equal texts share an index whether they are one shared string or separate copies, also past the
// few texts looked for one by one; a cleared table starts again and holds nothing of before.
TEST(CRecordTexts, EqualTextsShareOneIndexAtAnySize)
{
    CRecordTexts texts;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        texts.clear();
        std::vector<uint32_t> first;
        for (int i = 0; i < 40; ++i)
            first.push_back(texts.add("type." + juce::String(i)));
        for (int i = 0; i < 40; ++i)
        {
            const juce::String copy("type." + juce::String(i)); // a text of its own, not the one added
            ASSERT_EQ(texts.add(copy), first[(size_t) i]) << i;
            EXPECT_EQ(texts.text(first[(size_t) i]), copy);
        }
        EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), first.size());
        EXPECT_EQ(texts.add({}), texts.add(juce::String("")));
        EXPECT_NE(texts.add({}), first[0]);
    }
}
