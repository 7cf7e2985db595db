#pragma once

#include <juce_graphics/juce_graphics.h>

/** Small static helpers used across the console: the piecewise-linear spread of phases and values
    over items, point and GDTF value parsing, and the three easing curves of fades. Reentrant. */
class CUtil
{
public:
    CUtil() = delete;

    /** The value at element `index` of `count` evenly spaced elements, read from `values` as a
        piecewise-linear ramp ([0, 1] gives index / (count - 1); [0, 1, 0] a triangle). */
    static float getValueFromRanges(juce::Array<float, juce::CriticalSection> values, int index, int count);

    /** "x,y" to a point; any other number of comma-separated pieces gives (0, 0). */
    static juce::Point<int> createPointFromString(juce::String text);
    /** A copy of a locked list of IDs, taken under its lock, to walk without it. */
    static juce::Array<int> copyOf(const juce::Array<int, juce::CriticalSection>& ids);

    /** The value part of a GDTF DMX value "value/bytes"; -1 when the text is not of that form. */
    static int getValueFromGDTF(juce::String text);

    /** 2^(8·bytes) - 1 for a GDTF DMX value "value/bytes"; 255 when the text is not of that form.
        A count of 0 or less gives 255; 4 or more gives the largest int (2^32 - 1 does not fit). */
    static int getMaxValueFromGDTF(juce::String text);

    /** Integer at the start of a text in the manner of atoi: leading blanks, a sign, digits. */
    static int parseLeadingInt(const juce::String& text);

    /** Writes a text file through a temporary file in the same folder, flushed and then renamed
        over the target, so a failed write leaves the old file whole. */
    static juce::Result replaceFileAtomically(const juce::File& target, const juce::String& text);
    /** The same with the content written by `writeContent` (false: the write failed). When
        `replaced` is given, a target that already holds exactly the written bytes is left as it is,
        and `*replaced` says whether the target was replaced. */
    static juce::Result replaceFileAtomically(const juce::File& target,
                                              const std::function<bool(juce::OutputStream&)>& writeContent,
                                              bool* replaced = nullptr);
    /** The temporary file a write of `target` goes through: hidden, beside it, the same name for
        every write of that target (".<name>_temp<hex><extension>"). */
    static juce::File temporaryFileFor(const juce::File& target);
    /** Deletes, directly inside `folder`, the temporary file (temporaryFileFor) of each file with
        that extension found there: what writes that a kill or a power cut interrupted left beside
        their targets. Nothing else is touched. Call it only while nothing writes there. Returns
        how many were deleted. */
    static int removeStaleTemporaryFiles(const juce::File& folder, const juce::String& extension);

    /** Text from the bytes of a file or member: UTF-16 with its byte-order mark is converted,
        anything else is read as UTF-8 (a UTF-8 byte-order mark is dropped), with every byte that
        is not part of a valid sequence replaced by U+FFFD and the text ending at a zero byte.
        JUCE's strings must never hold broken UTF-8: its readers step past the end of such text. */
    static juce::String textFromBytes(const void* data, size_t size);
    /** Moves a stream as lseek() would (SEEK_SET, SEEK_CUR or SEEK_END) for a decoder's reader
        callbacks: offsets come from the file, so no sum may overflow and no position lies outside
        the stream. The position reached, or -1. */
    static juce::int64 seekStream(juce::InputStream& stream, juce::int64 offset, int whence);

    static float easeIn(float t);
    static float easeOut(float t);
    static float easeInOut(float t);
};
