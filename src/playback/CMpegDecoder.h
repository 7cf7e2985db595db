#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct mpg123_handle_struct;

/** Decodes MPEG audio (layers I, II and III: MP1, MP2, MP3) through libmpg123, from a
    juce::InputStream through replaced reader callbacks, as 32-bit float frames at the stream's own
    rate and channel count. Decoding is gapless: the encoder's delay and padding that a LAME tag
    names are left out. Only frames are read: an ID3v2 tag is skipped unparsed, nothing of a tag
    is kept.

    The stream is what its frames hold. It ends where it ends, at a change of layer, rate or
    channel count (a stream spliced from two), at the end a Xing or Info frame announces when
    frames follow it, or where no next frame is found within kResyncLimit bytes of a damaged one:
    in countFrames() and in decoding alike, so the count is what read() gives.

    One thread at a time; the stream outlives the decoder. */
class CMpegDecoder
{
public:
    /** Bytes searched for the next frame after a damaged one before the stream is taken to end
        there (libmpg123's own default, named here so that it stays bounded). */
    static constexpr int kResyncLimit = 1024;

    /** Whether two bytes begin an MPEG audio frame (eleven bits of frame sync). */
    static bool isFrameSync(const juce::uint8* two);
    /** Where the first MPEG frame would begin: 0, or past an ID3v2 tag. */
    static juce::int64 firstFrameAt(juce::InputStream& stream);

    /** The decoder for `stream`, read from its start; null with `reason` when no MPEG audio is
        found there (`reason` in the console's words). */
    static std::unique_ptr<CMpegDecoder> open(juce::InputStream& stream, juce::String& reason);
    ~CMpegDecoder();

    int getChannels() const { return channels; }
    int getSampleRate() const { return rate; }
    /** 1, 2 or 3. */
    int getLayer() const { return layer; }
    /** Frames of audio in one MPEG frame (384, 576 or 1152). */
    int getFramesPerMpegFrame() const { return framesPerMpegFrame; }
    /** The length the first frame claims: that of an Xing or Info frame that counts the frames
        (less the delay and padding gapless decoding leaves out), or of a VBRI frame; -1 for none.
        Any other length known before countFrames() is a guess from the first frame's bit rate. */
    juce::int64 getClaimedFrames() const { return claimedFrames; }

    /** The frames a decoder opened afresh on the stream gives, found by walking every MPEG
        frame's header to the end (each frame's bytes are read, none is decoded): work bounded by
        the file's size. -1 when they cannot be known so: the walk fails, or it finds fewer frames
        than an Info frame counts (a decoder opened afresh then leaves out at its start what
        libmpg123 makes of the LAME tag; decoding tells). Read this decoder no further: the walk
        may have changed what it gives. */
    juce::int64 countFrames();
    /** Moves to `frame`: the frame reached, as sf_seek() gives it (-1 when it cannot). */
    juce::int64 seek(juce::int64 frame);
    /** Up to `frames` frames into `interleaved`: fewer at the end, 0 past it (as sf_readf_float). */
    juce::int64 read(float* interleaved, juce::int64 frames);

private:
    CMpegDecoder() = default;

    mpg123_handle_struct* handle = nullptr;
    int channels = 0, rate = 0, layer = 0, framesPerMpegFrame = 0;
    juce::int64 claimedFrames = -1;
    /** Whether an Xing or Info frame counts the frames (decoding is then gapless). */
    bool xingCountsFrames = false;

    JUCE_DECLARE_NON_COPYABLE(CMpegDecoder)
};
