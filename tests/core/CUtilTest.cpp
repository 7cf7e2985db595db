/*
 * Tests the CUtil helpers: spreading values over a range, parsing points and GDTF values, easing
 * curves, replacing files atomically and decoding bytes to text. Most of the pure functions are
 * checked through tables of named cases. The file tests work in temporary folders and look at both
 * the content and the number of files left, since a replacement goes through a temporary file
 * beside the target. One of them forks a process that ends in the middle of a write.
 */
#include "core/CUtil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Builds the locking array type that getValueFromRanges is given; an empty list gives an empty
// array.
juce::Array<float, juce::CriticalSection> ramp(std::initializer_list<float> values)
{
    juce::Array<float, juce::CriticalSection> a;
    for (auto v : values)
        a.add(v);
    return a;
}
}

TEST(CUtil, ValueFromRangesSpreadsPiecewiseLinearly)
{
    struct Case { const char* name; std::initializer_list<float> values; int index, count; float expected; };
    // The index is placed at index / (count - 1) along the values. "Triangle quarter" is 1 of 4
    // steps over two segments: 0.25 * 2 = 0.5, halfway up the first, so 0.5. A count of 1 would
    // divide by zero and yields the first value; an empty array or an index outside the count
    // yields 0.
    const Case cases[] = {
        { "ramp middle", { 0.0f, 1.0f }, 2, 5, 0.5f },
        { "single element", { 0.0f, 1.0f }, 0, 1, 0.0f },
        { "ramp end", { 0.0f, 1.0f }, 4, 5, 1.0f },
        { "triangle top", { 0.0f, 1.0f, 0.0f }, 1, 3, 1.0f },
        { "triangle quarter", { 0.0f, 1.0f, 0.0f }, 1, 5, 0.5f },
        { "constant", { 0.2f }, 3, 7, 0.2f },
        { "empty", {}, 1, 3, 0.0f },
        { "past the end", { 0.0f, 1.0f }, 5, 5, 0.0f },
        { "negative index", { 0.0f, 1.0f }, -1, 5, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(CUtil::getValueFromRanges(ramp(c.values), c.index, c.count), c.expected);
    }
}

TEST(CUtil, ParsesPointsAndGdtfValues)
{
    EXPECT_EQ(CUtil::createPointFromString("10,20"), juce::Point<int>(10, 20));
    EXPECT_EQ(CUtil::createPointFromString("10, 20"), juce::Point<int>(10, 20));
    // The fraction is cut off, not rounded: 12.7 becomes 12.
    EXPECT_EQ(CUtil::createPointFromString("-3,12.7"), juce::Point<int>(-3, 12));
    // Anything but exactly two numbers gives the origin, which a caller cannot tell from a real
    // "0,0".
    EXPECT_EQ(CUtil::createPointFromString("10"), juce::Point<int>());
    EXPECT_EQ(CUtil::createPointFromString("1,2,3"), juce::Point<int>());
    EXPECT_EQ(CUtil::createPointFromString("a,b"), juce::Point<int>());

    EXPECT_EQ(CUtil::getValueFromGDTF("128/1"), 128);
    // Without a byte count the value is refused with -1, while getMaxValueFromGDTF below treats
    // the same form as one byte.
    EXPECT_EQ(CUtil::getValueFromGDTF("128"), -1);
    EXPECT_EQ(CUtil::getValueFromGDTF("32768/2"), 32768);

    struct Case { const char* text; int expected; };
    // The number after the slash counts bytes, and n bytes hold up to 256^n - 1: two give 65535,
    // three give 16777215. The value before the slash plays no part here.
    const Case maxima[] = {
        { "0/1", 255 }, { "0/2", 65535 }, { "0/3", 16777215 },
        { "12", 255 },                                  // no byte count
        { "0/0", 255 },                                 // never 0: it would divide by zero
        { "0/4", std::numeric_limits<int>::max() },     // would overflow an int
        { "0/8", std::numeric_limits<int>::max() },
    };
    for (const auto& c : maxima)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUtil::getMaxValueFromGDTF(c.text), c.expected);
    }
}

TEST(CUtil, EasingCurvesMatchCssReference)
{
    struct Case { const char* name; float (*curve)(float); float t, expected; };
    // Ease-out mirrors ease-in, so the pairs add up to 1: ease-in at 0.25 is 0.0935 and ease-out
    // at 0.75 is 0.9065.
    const Case cases[] = {
        { "ease-in 0.5", CUtil::easeIn, 0.5f, 0.3154f },
        { "ease-out 0.5", CUtil::easeOut, 0.5f, 0.6846f },
        { "ease-in-out 0.5", CUtil::easeInOut, 0.5f, 0.5f },
        { "ease-in-out 0.25", CUtil::easeInOut, 0.25f, 0.1292f },
        { "ease-in 0.25", CUtil::easeIn, 0.25f, 0.0935f },
        { "ease-out 0.75", CUtil::easeOut, 0.75f, 0.9065f },
        { "ease-in 0.9", CUtil::easeIn, 0.9f, 0.8394f },
        { "ease-out 0.1", CUtil::easeOut, 0.1f, 0.1606f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The references are rounded to four decimals, so the tolerance leaves room for that and
        // for a small numerical error in the curve.
        EXPECT_NEAR(c.curve(c.t), c.expected, 2e-4f);
    }
    for (auto* curve : { CUtil::easeIn, CUtil::easeOut, CUtil::easeInOut })
    {
        // The ends have to be exact, without tolerance, so that a fade begins and finishes
        // precisely on its values.
        EXPECT_EQ(curve(0.0f), 0.0f);
        EXPECT_EQ(curve(1.0f), 1.0f);
        float previous = 0.0f;
        for (int i = 1; i < 100; ++i) // monotonic, inside 0..1
        {
            const float y = curve((float) i / 100.0f);
            EXPECT_GE(y, previous);
            EXPECT_LE(y, 1.0f);
            previous = y;
        }
    }
}

TEST(CUtil, ReplaceFileAtomicallyKeepsOldFileOnFailure)
{
    auto dir = juce::File::createTempFile("atomic");
    dir.createDirectory();
    auto target = dir.getChildFile("show.dmx");
    ASSERT_TRUE(CUtil::replaceFileAtomically(target, "first").wasOk());
    ASSERT_TRUE(CUtil::replaceFileAtomically(target, juce::String::fromUTF8("zweite Fassung \xc3\xa4")).wasOk());
    EXPECT_EQ(target.loadFileAsString(), juce::String::fromUTF8("zweite Fassung \xc3\xa4"));
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);

    auto blocked = dir.getChildFile("plain-file");
    blocked.replaceWithText("x");
    // The parent is a plain file, so nothing can be created below it; the failure comes back as a
    // result.
    EXPECT_TRUE(CUtil::replaceFileAtomically(blocked.getChildFile("inside.dmx"), "y").failed());
    dir.deleteRecursively();
}

TEST(CUtil, AWriteInterruptedByAKillIsReplacedByTheNextWriteOfTheSameFile)
{
    const auto folder = juce::File::createTempFile("interrupted");
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("show.dmx");
    ASSERT_TRUE(CUtil::replaceFileAtomically(target, "old show").wasOk());

    // A child process dies in the middle of writing, as a kill or a power cut would end it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CUtil::replaceFileAtomically(target, [](juce::OutputStream& out) {
            out.writeString("half of a new show");
            // Pushes the half-written text out of the stream's buffer, so that the temporary file
            // really holds something when the process ends.
            out.flush();
            // _exit runs no destructors or exit handlers, so nothing tidies up the temporary file
            // and the child does not go on to run tests. The return below just gives the lambda
            // its bool type.
            _exit(0);
            return true;
        });
        // Reached only if the write came back without ending the process; the status 1 then fails
        // the parent's check.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(target.loadFileAsString(), "old show");
    // Hidden files count here because ignoreHiddenFiles is not passed, so the leftover temporary
    // file is seen.
    ASSERT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2); // the target and what the kill left

    ASSERT_TRUE(CUtil::replaceFileAtomically(target, "new show").wasOk());
    EXPECT_EQ(target.loadFileAsString(), "new show");
    // The leftover is gone too: the temporary name is derived from the target, so the next write
    // of the same file meets it again.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
    folder.deleteRecursively();
}

TEST(CUtil, OnlyTheTemporaryFileOfATargetThereIsRemovedAsStale)
{
    const auto folder = juce::File::createTempFile("stale");
    ASSERT_TRUE(folder.createDirectory());
    const auto show = folder.getChildFile("show.dmx");
    const auto backup = folder.getChildFile("0123456789abcdef0123456789abcdef.dmx");
    for (const auto& target : { show, backup })
        ASSERT_TRUE(target.replaceWithText("{}"));
    struct Case { juce::String name; bool removed; };
    // A name is removed when it is exactly the temporary name of a target that exists in the
    // folder. Looking similar is not enough: a different hash, no hash, or an absent target leaves
    // the file alone.
    const Case cases[] = {
        { CUtil::temporaryFileFor(show).getFileName(), true },
        { CUtil::temporaryFileFor(backup).getFileName(), true },
        // The form of ours, but no write of a file there goes through them.
        { ".show_temp1a2b3c4d.dmx", false },
        { ".0123456789abcdef0123456789abcdef_tempffffffffffffffff.dmx", false },
        { CUtil::temporaryFileFor(folder.getChildFile("absent.dmx")).getFileName(), false },
        { ".show_temp.dmx", false },
        { ".notes.dmx", false },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(folder.getChildFile(c.name).replaceWithText("x"));
    EXPECT_EQ(CUtil::removeStaleTemporaryFiles(folder, ".dmx"), 2);
    for (const auto& c : cases)
        EXPECT_EQ(folder.getChildFile(c.name).exists(), !c.removed) << c.name;
    EXPECT_TRUE(show.existsAsFile());
    EXPECT_TRUE(backup.existsAsFile());
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(CUtil::removeStaleTemporaryFiles(folder.getChildFile("absent"), ".dmx"), 0);
    folder.deleteRecursively();
}

TEST(CUtil, AnIdenticalTargetIsKeptOnlyWhenTheCallerAsks)
{
    const auto folder = juce::File::createTempFile("identical");
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("backup.dmx");
    // Passes the question on: with a pointer the caller learns whether the target was replaced,
    // with nullptr an identical target is not spared.
    auto write = [&](const char* text, bool* replaced) {
        return CUtil::replaceFileAtomically(target, [text](juce::OutputStream& out) { return out.writeString(text); }, replaced);
    };
    bool replaced = false;
    ASSERT_TRUE(write("one", &replaced).wasOk());
    EXPECT_TRUE(replaced);
    // Moved back an hour so that a rewrite shows in the time stamp, however coarse the file
    // system's clock is.
    const auto before = target.getLastModificationTime() - juce::RelativeTime::hours(1);
    ASSERT_TRUE(target.setLastModificationTime(before));
    ASSERT_TRUE(write("one", &replaced).wasOk());
    EXPECT_FALSE(replaced);
    EXPECT_EQ(target.getLastModificationTime(), before);
    ASSERT_TRUE(write("two", &replaced).wasOk());
    EXPECT_TRUE(replaced);
    ASSERT_TRUE(write("two", nullptr).wasOk()); // without the question it is always written
    EXPECT_NE(target.getLastModificationTime(), before);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
    folder.deleteRecursively();
}

TEST(CUtil, TextFromBytesNeverHoldsBrokenUTF8)
{
    struct Case { const char* name; std::string bytes; juce::String text; };
    // Each byte that cannot be decoded becomes one U+FFFD, written here as ef bf bd: the five
    // bytes of the overlong and surrogate case give five of them. Valid bytes around a broken one
    // are kept, as in "ab" before the lone lead byte.
    const Case cases[] = {
        { "plain", "abc", "abc" },
        { "valid multi-byte", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xad", juce::CharPointer_UTF8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xad") },
        { "byte-order mark dropped", "\xef\xbb\xbfx", "x" },
        { "lead byte at the end", "ab\xe3", juce::CharPointer_UTF8("ab\xef\xbf\xbd") },
        { "lead byte before ASCII", "\xe3}", juce::CharPointer_UTF8("\xef\xbf\xbd}") },
        { "stray continuation bytes", "\x80\xbf", juce::CharPointer_UTF8("\xef\xbf\xbd\xef\xbf\xbd") },
        { "overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80",
          juce::CharPointer_UTF8("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") },
        { "ends at a zero byte", std::string("ab\0\xe3", 4), "ab" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size is passed along because one case holds a zero byte; its 4 bytes reach the
        // function whole and the text ends at the zero.
        const auto text = CUtil::textFromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }

    // UTF-16 with its mark is converted.
    const char utf16[] = { '\xff', '\xfe', 'h', 0, 'i', 0 };
    // The mark ff fe means low byte first, so the six bytes are the mark and two characters; the
    // array has no terminator and sizeof gives the exact length.
    EXPECT_EQ(CUtil::textFromBytes(utf16, sizeof(utf16)), "hi");
}
