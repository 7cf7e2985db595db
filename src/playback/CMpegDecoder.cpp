#include "playback/CMpegDecoder.h"

#include "core/CUtil.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <limits>

namespace
{
mpg123_ssize_t streamRead(void* user, void* destination, size_t count)
{
    auto* stream = static_cast<juce::InputStream*>(user);
    const int got = stream->read(destination, (int) std::min<size_t>(count, (size_t) INT_MAX));
    return got < 0 ? 0 : (mpg123_ssize_t) got;
}

off_t streamSeek(void* user, off_t offset, int whence)
{
    return (off_t) CUtil::seekStream(*static_cast<juce::InputStream*>(user), (juce::int64) offset, whence);
}

juce::int64 bigEndian32(const juce::uint8* b)
{
    return (juce::int64) (((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3]);
}

/** What the first frame states of the stream's length: a Xing or Info frame (after the first
    frame's side information) that counts the frames, or a VBRI frame (32 bytes after its header)
    and its count. */
struct LengthTag
{
    bool xingCountsFrames = false;
    juce::int64 vbriFrames = -1;
};

LengthTag lengthTagOf(juce::InputStream& stream)
{
    LengthTag found;
    const auto frame = CMpegDecoder::firstFrameAt(stream);
    juce::uint8 header[4] = {};
    if (!stream.setPosition(frame) || stream.read(header, 4) != 4 || !CMpegDecoder::isFrameSync(header))
        return found;
    const bool mpeg1 = ((header[1] >> 3) & 3) == 3;
    const bool mono = (header[3] >> 6) == 3;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    juce::uint8 tag[18] = {};
    const auto at = [&](juce::int64 offset, const char* id) {
        return stream.setPosition(frame + offset) && stream.read(tag, (int) sizeof(tag)) == (int) sizeof(tag)
               && std::memcmp(tag, id, 4) == 0;
    };
    // Xing: its flags, then the count of frames when the lowest flag is set. VBRI: version,
    // delay, quality and bytes, then the count of frames.
    if (at(4 + sideInfo, "Xing") || at(4 + sideInfo, "Info"))
        found.xingCountsFrames = (tag[7] & 1) != 0;
    else if (at(4 + 32, "VBRI"))
        found.vbriFrames = bigEndian32(tag + 14);
    return found;
}

bool setUp(mpg123_handle* handle)
{
    // Quiet, gapless, float out; ID3v2 tags skipped unparsed, no resampling, and no stream that
    // changes its format or runs past the end its Info frame announces.
    const long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;
    if (mpg123_param(handle, MPG123_FLAGS, flags, 0.0) != MPG123_OK
        || mpg123_param(handle, MPG123_RESYNC_LIMIT, CMpegDecoder::kResyncLimit, 0.0) != MPG123_OK
        || mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
    return mpg123_replace_reader_handle(handle, streamRead, streamSeek, nullptr) == MPG123_OK;
}
} // namespace

bool CMpegDecoder::isFrameSync(const juce::uint8* two)
{
    // Eleven bits of MPEG audio frame sync.
    return two[0] == 0xFF && (two[1] & 0xE0) == 0xE0;
}

juce::int64 CMpegDecoder::firstFrameAt(juce::InputStream& stream)
{
    // An ID3v2 tag's size is four 7-bit bytes; a footer adds 10 more.
    juce::uint8 head[10] = {};
    stream.setPosition(0);
    if (stream.read(head, 10) != 10 || std::memcmp(head, "ID3", 3) != 0)
        return 0;
    const juce::int64 size = ((juce::int64) (head[6] & 0x7F) << 21) | ((head[7] & 0x7F) << 14) | ((head[8] & 0x7F) << 7) | (head[9] & 0x7F);
    return 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
}

std::unique_ptr<CMpegDecoder> CMpegDecoder::open(juce::InputStream& stream, juce::String& reason)
{
    static const int initialised = mpg123_init(); // a no-op since libmpg123 1.27; harmless before
    juce::ignoreUnused(initialised);

    const auto tag = lengthTagOf(stream);
    std::unique_ptr<CMpegDecoder> decoder(new CMpegDecoder());
    int error = MPG123_OK;
    decoder->handle = mpg123_new(nullptr, &error);
    if (decoder->handle == nullptr)
    {
        reason = "there is not enough memory left to decode it";
        return nullptr;
    }
    stream.setPosition(0);
    long foundRate = 0;
    int foundChannels = 0, encoding = 0;
    if (!setUp(decoder->handle) || mpg123_open_handle(decoder->handle, &stream) != MPG123_OK
        || mpg123_getformat(decoder->handle, &foundRate, &foundChannels, &encoding) != MPG123_OK)
    {
        // A stream that cannot be read reads as one that ends: either way no audio is found.
        reason = "it is damaged";
        return nullptr;
    }
    mpg123_frameinfo2 info {};
    if (encoding != MPG123_ENC_FLOAT_32 || foundRate <= 0 || foundChannels < 1 || foundChannels > 2
        || mpg123_info2(decoder->handle, &info) != MPG123_OK || info.layer < 1 || info.layer > 3)
    {
        reason = "it is damaged";
        return nullptr;
    }
    decoder->rate = (int) foundRate;
    decoder->channels = foundChannels;
    decoder->layer = info.layer;
    decoder->framesPerMpegFrame = mpg123_spf(decoder->handle);
    // libmpg123 reads an Xing or Info frame's count itself, and gives the length it states
    // without the encoder's delay and padding (gapless); it does not read a VBRI frame.
    decoder->xingCountsFrames = tag.xingCountsFrames;
    if (tag.xingCountsFrames)
        decoder->claimedFrames = (juce::int64) mpg123_length(decoder->handle);
    else if (tag.vbriFrames > 0)
        decoder->claimedFrames = tag.vbriFrames * decoder->framesPerMpegFrame;
    if (decoder->claimedFrames <= 0)
        decoder->claimedFrames = -1;
    return decoder;
}

CMpegDecoder::~CMpegDecoder()
{
    if (handle != nullptr)
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
}

juce::int64 CMpegDecoder::countFrames()
{
    if (mpg123_scan(handle) != MPG123_OK)
        return -1;
    const auto frames = (juce::int64) mpg123_length(handle);
    const auto all = (juce::int64) mpg123_framelength(handle) * framesPerMpegFrame;
    if (frames < 0 || all < 0)
        return -1;
    // Where an Info frame counts the frames, decoding is gapless: it leaves out the decoder's delay
    // at least. A walk that finds fewer frames than counted (a file cut short) turns that off in
    // this decoder, and the count then holds what a decoder opened afresh leaves out, by
    // libmpg123's own reckoning of what the LAME tag says.
    if (xingCountsFrames && frames == all)
        return -1;
    return frames;
}

juce::int64 CMpegDecoder::seek(juce::int64 frame)
{
    const auto reached = (juce::int64) mpg123_seek(handle, (off_t) frame, SEEK_SET);
    return reached < 0 ? -1 : reached;
}

juce::int64 CMpegDecoder::read(float* interleaved, juce::int64 frames)
{
    const size_t frameBytes = sizeof(float) * (size_t) channels;
    juce::int64 done = 0;
    while (done < frames)
    {
        size_t bytes = 0;
        const int result = mpg123_read(handle, reinterpret_cast<unsigned char*>(interleaved + done * channels),
                                       (size_t) (frames - done) * frameBytes, &bytes);
        done += (juce::int64) (bytes / frameBytes);
        if (result == MPG123_NEW_FORMAT)
        {
            long nowRate = 0;
            int nowChannels = 0, encoding = 0;
            if (mpg123_getformat(handle, &nowRate, &nowChannels, &encoding) == MPG123_OK && nowRate == rate
                && nowChannels == channels && encoding == MPG123_ENC_FLOAT_32)
                continue;
        }
        if (result != MPG123_OK || bytes == 0)
            break;
    }
    return done;
}
