/*
 * Turns text and raw bytes into numbers, points and valid strings, spreads values over items,
 * shapes fades and replaces files on disk. The point and GDTF parsers share parseLeadingInt, so
 * they agree on blanks, signs and out-of-range numbers. File writes end in the
 * replaceFileAtomically overload that takes a callback. The name from temporaryFileFor links such
 * a write to removeStaleTemporaryFiles, which finds leftovers by computing the same name again, so
 * a change to the naming affects both.
 */
#include "core/CUtil.h"

#include "core/CBezier.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

// The index becomes a fraction of the way through the items, then a fractional position among the
// ramp's points, and the two neighbouring points are blended. With [0, 1, 0], index 1 of 5 gives f
// = 0.25, c = 0.5, so halfway between 0 and 1: 0.5.
float CUtil::getValueFromRanges(juce::Array<float, juce::CriticalSection> values, int index, int count)
{
    if (index < 0 || index >= count)
        return 0.0f;
    // A single item has no spread and takes the first point; this also keeps count - 1 from being
    // a zero divisor.
    const float f = count >= 2 ? (float) index / (float) (count - 1) : 0.0f;

    const juce::ScopedLock sl(values.getLock());
    const int n = values.size();
    const float c = f * (float) (n - 1);
    const int i = (int) std::floor(c);
    const float p = juce::isPositiveAndBelow(i, n) ? values.getUnchecked(i) : 0.0f;
    // The last point has no right neighbour to blend with. An empty array ends here too, with p =
    // 0.
    if (i >= n - 1)
        return p;
    const float q = values.getUnchecked(i + 1);
    return p + (q - p) * (c - (float) i);
}

int CUtil::parseLeadingInt(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (int) (*p - '0');
        // Holding the value at 2^31 keeps a long run of digits from overflowing the next
        // multiplication, yet leaves room for the smallest int once negated. The final limit
        // brings a positive 2^31 down to the largest int.
        if (value > (long long) std::numeric_limits<int>::max() + 1)
            value = (long long) std::numeric_limits<int>::max() + 1;
        ++p;
    }
    if (negative)
        value = -value;
    return (int) juce::jlimit<long long>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

juce::Point<int> CUtil::createPointFromString(juce::String text)
{
    juce::StringArray pieces;
    pieces.addTokens(text, ",", "");
    if (pieces.size() != 2)
        return {};
    return { parseLeadingInt(pieces[0]), parseLeadingInt(pieces[1]) };
}

int CUtil::getValueFromGDTF(juce::String text)
{
    juce::StringArray pieces;
    pieces.addTokens(text, "/", "");
    // The slash is required: "255/1" gives 255, while a bare "255" is refused with -1.
    if (pieces.size() != 2)
        return -1;
    return parseLeadingInt(pieces[0]);
}

int CUtil::getMaxValueFromGDTF(juce::String text)
{
    juce::StringArray pieces;
    pieces.addTokens(text, "/", "");
    if (pieces.size() != 2)
        return 255;
    const int bytes = parseLeadingInt(pieces[1]);
    if (bytes <= 0)
        return 255; // no byte count: treat as the common 8-bit value
    if (bytes >= 4)
        return std::numeric_limits<int>::max(); // 2^32 - 1 and beyond do not fit an int
    // Here bytes is 1 to 3, so the shift stays inside 32 bits: 2 bytes give 65536 - 1 = 65535.
    return (int) ((1u << (8 * bytes)) - 1u);
}

float CUtil::easeIn(float t)
{
    // Built once, on the first call, and shared by later ones. The two ends return before the
    // curve is evaluated, so a fade starts and finishes on exactly 0 and 1.
    static const CBezier curve(0.42f, 0.0f, 1.0f, 1.0f);
    if (t == 0.0f) return 0.0f;
    if (t == 1.0f) return 1.0f;
    return curve.getYForX(t);
}

float CUtil::easeOut(float t)
{
    static const CBezier curve(0.0f, 0.0f, 0.58f, 1.0f);
    if (t == 0.0f) return 0.0f;
    if (t == 1.0f) return 1.0f;
    return curve.getYForX(t);
}

float CUtil::easeInOut(float t)
{
    static const CBezier curve(0.42f, 0.0f, 0.58f, 1.0f);
    if (t == 0.0f) return 0.0f;
    if (t == 1.0f) return 1.0f;
    return curve.getYForX(t);
}

juce::Result CUtil::replaceFileAtomically(const juce::File& target, const juce::String& text)
{
    return replaceFileAtomically(target, [&text](juce::OutputStream& out) {
        const auto utf8 = text.toUTF8();
        // The size includes the terminating zero, which must not end up in the file.
        return out.write(utf8.getAddress(), utf8.sizeInBytes() - 1);
    });
}

juce::File CUtil::temporaryFileFor(const juce::File& target)
{
    // Named after the target's path, so that a write interrupted by a kill or a power cut is
    // replaced by the next write of the same file rather than left beside it for good.
    const auto tag = juce::String::toHexString((juce::int64) target.getFullPathName().hashCode64());
    // Staying in the target's folder keeps the final move within one file system, where it can be
    // a rename.
    return target.getSiblingFile("." + target.getFileNameWithoutExtension() + "_temp" + tag + target.getFileExtension());
}

int CUtil::removeStaleTemporaryFiles(const juce::File& folder, const juce::String& extension)
{
    if (!folder.isDirectory())
        return 0;
    // Only the exact temporary name of a file that is there: any other file, hidden or not, may
    // be the operator's.
    juce::Array<juce::File> stale;
    // Leftovers are gathered first and deleted after the walk, so the folder does not change while
    // it is being iterated. A leftover whose target is gone is not found, since the search starts
    // from the targets.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*" + extension,
                                                           juce::File::findFiles))
    {
        const auto temp = temporaryFileFor(entry.getFile());
        if (temp != entry.getFile() && temp.existsAsFile() && !temp.isSymbolicLink())
            stale.addIfNotAlreadyThere(temp);
    }
    int removed = 0;
    for (const auto& file : stale)
        if (file.deleteFile())
            ++removed;
    return removed;
}

juce::Result CUtil::replaceFileAtomically(const juce::File& target,
                                          const std::function<bool(juce::OutputStream&)>& writeContent,
                                          bool* replaced)
{
    // Set before anything can fail, so each early return reports that the target was not replaced.
    if (replaced != nullptr)
        *replaced = false;
    if (!target.getParentDirectory().createDirectory())
        return juce::Result::fail("Unable to create the folder " + target.getParentDirectory().getFullPathName());

    const auto tempFile = temporaryFileFor(target);
    tempFile.deleteFile(); // what an interrupted write left; the stream would append to it
    // Declared outside the stream's block, so the stream is closed before the file is compared,
    // moved or deleted.
    juce::TemporaryFile temp(target, tempFile); // deletes the temporary file unless it was moved
    {
        juce::FileOutputStream out(temp.getFile(), 1 << 16);
        if (out.failedToOpen())
            return juce::Result::fail("Unable to write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
        if (!writeContent(out))
            return juce::Result::fail("Unable to write " + target.getFullPathName());
        out.flush(); // fsyncs the data before the rename makes it visible
        if (out.getStatus().failed())
            return juce::Result::fail("Unable to write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
        // A short write of the buffer (a full disk, a file size limit) leaves no error status.
        if (temp.getFile().getSize() != out.getPosition())
            return juce::Result::fail("Unable to write " + target.getFullPathName() + ": the file is incomplete");
    }
    // Compared only when the caller asks for `replaced`; without it, identical content is still
    // moved over the target.
    if (replaced != nullptr && target.existsAsFile() && temp.getFile().hasIdenticalContentTo(target))
        return juce::Result::ok(); // the target already holds these bytes
    if (!temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail("Unable to replace " + target.getFullPathName());
    if (replaced != nullptr)
        *replaced = true;
    return juce::Result::ok();
}

juce::Array<int> CUtil::copyOf(const juce::Array<int, juce::CriticalSection>& ids)
{
    const juce::ScopedLock sl(ids.getLock());
    juce::Array<int> result;
    result.addArray(ids);
    return result;
}

juce::String CUtil::textFromBytes(const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size == 0)
        return {};
    // Either byte order's mark hands the whole buffer to JUCE, which converts from UTF-16.
    if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
        return juce::String::createStringFromData(data, (int) juce::jmin(size, (size_t) std::numeric_limits<int>::max()));

    size_t i = (size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf) ? 3 : 0;
    std::string text;
    text.reserve(size - i);
    while (i < size && b[i] != 0)
    {
        const uint8_t c = b[i];
        // Number of continuation bytes the lead byte calls for; -1 marks a byte that cannot start
        // a sequence, such as a stray continuation byte or 0xc0, which could only begin an
        // overlong form.
        int extra = -1;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
            extra = 2;
        else if (c >= 0xf0 && c <= 0xf4)
            extra = 3;

        // The length check comes first, so the loop and the b[i + 1] below never read past the
        // buffer.
        bool valid = extra >= 0 && i + (size_t) extra < size;
        for (int k = 1; valid && k <= extra; ++k)
            valid = (b[i + (size_t) k] & 0xc0) == 0x80;
        if (valid && extra >= 2)
        {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            const uint8_t next = b[i + 1];
            valid = !(c == 0xe0 && next < 0xa0) && !(c == 0xed && next >= 0xa0) && !(c == 0xf0 && next < 0x90)
                    && !(c == 0xf4 && next >= 0x90);
        }

        if (valid)
        {
            text.append(reinterpret_cast<const char*>(b + i), (size_t) extra + 1);
            i += (size_t) extra + 1;
        }
        else
        {
            // Stepping a single byte lets decoding pick up again at the next valid lead. A text
            // cut off after e2 82 ends in two replacement characters, one per byte.
            text.append("\xef\xbf\xbd");
            ++i;
        }
    }
    return juce::String::fromUTF8(text.data(), (int) juce::jmin(text.size(), (size_t) std::numeric_limits<int>::max()));
}

juce::int64 CUtil::seekStream(juce::InputStream& stream, juce::int64 offset, int whence)
{
    const juce::int64 length = stream.getTotalLength();
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = stream.getPosition();
    else if (whence == SEEK_END)
        base = length;
    else if (whence != SEEK_SET)
        return -1;
    // The overflow test must precede the sum. A target before the start is refused and leaves the
    // stream where it was.
    if ((offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset) || base + offset < 0)
        return -1;
    // Unlike lseek(), a target past the end stops at the end: in 100 bytes, SEEK_SET with 150
    // gives 100, and SEEK_END with -30 gives 70.
    stream.setPosition(std::min(base + offset, length));
    return stream.getPosition();
}
