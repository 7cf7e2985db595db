#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

namespace
{
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (auto& p : properties)
        o->setProperty(p.first, p.second);
    return juce::var(o);
}
}

TEST(CJSONWriter, WritesTheMultiLineAndSingleLineLayouts)
{
    auto v = object({ { "cookie", "kelvadmx" }, { "version", 3 }, { "list", juce::Array<juce::var>({ 1, true }) },
                      { "empty", juce::Array<juce::var>() }, { "nested", object({}) } });
    EXPECT_EQ(CJSONWriter::toString(v, false, 5),
              "{\n"
              "  \"cookie\": \"kelvadmx\",\n"
              "  \"version\": 3,\n"
              "  \"list\": [\n"
              "    1,\n"
              "    true\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"nested\": {}\n"
              "}");
    EXPECT_EQ(CJSONWriter::toString(v, true),
              "{\"cookie\": \"kelvadmx\", \"version\": 3, \"list\": [1, true], \"empty\": [], \"nested\": {}}");
}

TEST(CJSONWriter, DoublesHonourDecimalPlacesAndStayDoubles)
{
    struct Case { double value; int places; const char* text; };
    const Case cases[] = {
        { 0.1, 5, "0.1" },
        { 1e-7, 5, "0.0" },
        { 123456.789, 5, "123456.789" },
        { 0.123456789, 5, "0.12346" },
        { 0.123456789, 4, "0.1235" },
        { 1.0, 5, "1.0" },
        { -2.5, 5, "-2.5" },
        { -1e-9, 5, "0.0" },
        { 0.1, -1, "0.1" },
        { 1e-7, -1, "1e-07" },
        { std::numeric_limits<double>::quiet_NaN(), 5, "null" },
        { std::numeric_limits<double>::infinity(), 5, "null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CJSONWriter::formatDouble(c.value, c.places), juce::String(c.text));
    }
}

TEST(CJSONWriter, RoundTripsThroughJuceParser)
{
    const auto umlauts = juce::String::fromUTF8("Bühne – \xe2\x80\x9cLicht\xe2\x80\x9d 照明");
    auto v = object({ { "name", umlauts },
                      { "escapes", "quote \" backslash \\ newline \n tab \t bell \x07" },
                      { "numbers", juce::Array<juce::var>({ 0.1, 1e-7, 123456.789, -3, (juce::int64) 1 << 40 }) },
                      { "flag", false }, { "nothing", juce::var() } });

    for (bool oneLine : { false, true })
    {
        const auto text = CJSONWriter::toString(v, oneLine, 5);
        EXPECT_TRUE(text.contains(umlauts)) << "non-ASCII is written as it is";
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(text, parsed).wasOk()) << text;
        EXPECT_EQ(parsed["name"].toString(), umlauts);
        EXPECT_EQ(parsed["escapes"].toString(), v["escapes"].toString());
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][0], 0.1);
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][1], 0.0);
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][2], 123456.789);
        EXPECT_EQ((int) parsed["numbers"][3], -3);
        EXPECT_EQ((juce::int64) parsed["numbers"][4], (juce::int64) 1 << 40);
        EXPECT_FALSE((bool) parsed["flag"]);
        EXPECT_TRUE(parsed["nothing"].isVoid());
        EXPECT_EQ(CJSONWriter::toString(parsed, oneLine, 5), text) << "writing what was read gives the same bytes";
    }
}
