/*
 * Pins the exact text the JSON writer produces, since saved projects are compared and read back as
 * text. Values are built as JUCE variants, written in the multi-line or the one-line layout, and
 * compared character by character; number formatting and quoting are also called directly. The
 * last test closes the circle: it parses the written text with JUCE's own parser, compares the
 * values and writes them again, which must give the same text.
 */
#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

namespace
{
// Properties keep the order in which they are listed, which the expected texts rely on. The
// variant returned holds the reference that keeps the object alive.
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
    // Each level indents by two blanks, and an empty array or object stays on its line as [] or
    // {}.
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
    // With places at 0 or more the value is rounded to that many decimals and trailing zeros are
    // dropped, yet one decimal always stays: 1.0 writes "1.0", so a reader gets a double back and
    // not an int. Places of -1 write enough digits to restore the value, with an exponent where
    // needed: (double) 0.1f gives "0.1" at 5 places but "0.10000000149011612" at -1.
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
        // exact ties round to even, as printf does; more than 17 places write 17
        { 0.125, 2, "0.12" },
        { 0.375, 2, "0.38" },
        { 2.5, 0, "2.0" },
        { 3.5, 0, "4.0" },
        { -175.5, 0, "-176.0" },
        { 174.5, 0, "174.0" },
        { 0.5, 0, "0.0" },
        { 123456789012.25, 1, "123456789012.2" },
        // rounding that carries into the whole part, values just off a tie, large and tiny values
        { 9.999995, 5, "10.0" },
        { 0.000005, 5, "0.00001" },
        { -0.000004, 5, "0.0" },
        { (double) 0.07f, 5, "0.07" },
        { 4.0e18, 2, "4000000000000000000.0" },
        { 1.0e-6, 17, "0.000001" },
        { 0.1, 30, "0.10000000000000001" },
        { -0.0, 5, "0.0" },
        { -0.0, -1, "0.0" },
        { 1e20, 5, "100000000000000000000.0" },
        { 1e21, -1, "1e+21" },
        { (double) 0.1f, 5, "0.1" },
        { (double) 0.1f, -1, "0.10000000149011612" },
        { 5e-324, -1, "5e-324" },
    };
    // Negative values that round to nothing lose their sign, as -1e-9 at 5 places does, and NaN
    // and infinity become null because JSON has no number for them.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CJSONWriter::formatDouble(c.value, c.places), juce::String(c.text));
    }
}

TEST(CJSONWriter, WritesTextEscapesIntegersAndOtherKindsExactly)
{
    // Bytes that do not form UTF-8 are written as the decoder reads them.
    const char malformed[] = "a\xff\xc3(\xa2";
    // The quoted text includes the outer quotation marks. In a raw string the backslashes stand as
    // they are, so \n there means the two characters the writer must put out.
    struct Case { const char* name; juce::String text; const char* quoted; };
    const Case cases[] = {
        { "plain", "plain text/with slash", R"("plain text/with slash")" },
        { "escapes", "q\"b\\n\nr\rt\tb\bf\f", R"("q\"b\\n\nr\rt\tb\bf\f")" },
        { "controls", "\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\"" },
        { "UTF-8", juce::String::fromUTF8("B\xc3\xbchne \xe7\x85\xa7\xe6\x98\x8e \xf0\x9f\x98\x80!"),
          "\"B\xc3\xbchne \xe7\x85\xa7\xe6\x98\x8e \xf0\x9f\x98\x80!\"" },
        { "malformed", juce::String(juce::CharPointer_UTF8(malformed), juce::CharPointer_UTF8(malformed + 5)),
          R"("a\u000f\u0003(\"")" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Quoting alone and writing a whole object must escape alike, so each text goes through
        // both.
        EXPECT_EQ(CJSONWriter::quote(c.text), juce::String::fromUTF8(c.quoted));
        EXPECT_EQ(CJSONWriter::toString(object({ { "k", c.text } }), true),
                  "{\"k\": " + juce::String::fromUTF8(c.quoted) + "}");
    }

    // Binary data has no JSON form here, so this block, like an undefined value and a function,
    // comes out as null.
    juce::MemoryBlock bytes("ab", 2);
    // The smallest integers are listed because their magnitude does not fit their own type:
    // negating -2147483648 as an int overflows.
    const juce::Array<juce::var> kinds({ std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                                         std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::int64>::min(),
                                         true, juce::var(), juce::var::undefined(), juce::var(bytes),
                                         juce::var(juce::var::NativeFunction()) });
    EXPECT_EQ(CJSONWriter::toString(kinds, true),
              "[2147483647, -2147483648, 9223372036854775807, -9223372036854775808, true, null, null, null, null]");

    // Objects and arrays alternate, and each adds its own step, so the inner 1 stands 8 blanks in
    // at the fourth level.
    const auto nested = object({ { "a", juce::Array<juce::var>({ object({ { "b", juce::Array<juce::var>({ 1 }) } }) }) } });
    EXPECT_EQ(CJSONWriter::toString(nested), "{\n  \"a\": [\n    {\n      \"b\": [\n        1\n      ]\n    }\n  ]\n}");
}

TEST(CJSONWriter, RoundTripsThroughJuceParser)
{
    const auto umlauts = juce::String::fromUTF8("Bühne – \xe2\x80\x9cLicht\xe2\x80\x9d 照明");
    auto v = object({ { "name", umlauts },
                      { "escapes", "quote \" backslash \\ newline \n tab \t bell \x07" },
                      { "numbers", juce::Array<juce::var>({ 0.1, 1e-7, 123456.789, -3, (juce::int64) 1 << 40 }) },
                      { "flag", false }, { "nothing", juce::var() } });

    // The layouts differ in white space only, so both must read back to the same values.
    for (bool oneLine : { false, true })
    {
        const auto text = CJSONWriter::toString(v, oneLine, 5);
        EXPECT_TRUE(text.contains(umlauts)) << "non-ASCII is written as it is";
        juce::var parsed;
        // Stops the test when the text does not parse, since the lookups below would then only
        // repeat the same failure.
        ASSERT_TRUE(juce::JSON::parse(text, parsed).wasOk()) << text;
        EXPECT_EQ(parsed["name"].toString(), umlauts);
        EXPECT_EQ(parsed["escapes"].toString(), v["escapes"].toString());
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][0], 0.1);
        // Five places turn 1e-7 into "0.0", so the value read back is 0 and not the original.
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][1], 0.0);
        EXPECT_DOUBLE_EQ((double) parsed["numbers"][2], 123456.789);
        EXPECT_EQ((int) parsed["numbers"][3], -3);
        // 1 << 40 is beyond 32 bits, so it shows that wide integers survive reading as well as
        // writing.
        EXPECT_EQ((juce::int64) parsed["numbers"][4], (juce::int64) 1 << 40);
        EXPECT_FALSE((bool) parsed["flag"]);
        EXPECT_TRUE(parsed["nothing"].isVoid());
        // The rounding took place in the first write, so a second write with the same places finds
        // nothing left to change.
        EXPECT_EQ(CJSONWriter::toString(parsed, oneLine, 5), text) << "writing what was read gives the same bytes";
    }
}
