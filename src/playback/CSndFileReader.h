#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

/** Reads an audio file from outside (WAV, RF64, AIFF, FLAC, Ogg, MP3) through libsndfile, as a
    juce::AudioFormatReader, so that playback and the waveform read it as any other. Only what the
    console plays is read: format, rate, channels, length and samples. libsndfile parses no metadata
    it is not asked for (no XML, no markers or loops are kept), checks chunk lengths against the
    file's size, and is fuzzed by its maintainers; JUCE's own readers parse iXML, axml, smpl and cue
    chunks and trust their lengths.

    The length is what the file really holds, never a header's claim alone: for PCM at most the
    bytes in the file divided by the frame size, and the last frame is read to confirm it; for a
    compressed format (FLAC, Vorbis, Opus, MP3) the frames the decoder gives when the file is decoded
    once at open, at most kMaxFramesPerByte per byte of the file. A header that claims more (a cut-off
    file, a data length larger than the file) plays what the file holds. Frames past the length read
    as silence.

    Any thread; one reader is used by one thread at a time. */
class CSndFileReader : public juce::AudioFormatReader
{
public:
    /** Opens the bytes to read from; called again when the decoder must start afresh. */
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

    /** A compressed file never reports more frames than this per byte of the file (FLAC's densest
        frames, a block of 65 535 frames of silence in about 16 bytes, give about 4 000). */
    static constexpr juce::int64 kMaxFramesPerByte = 4096;

    /** The reader for a regular file (a FIFO or a device is refused without being waited on), or
        null with `reason` saying why the file was refused. Decoding a compressed file to count its
        frames costs about a second per 10 minutes of audio; the count of an unchanged file is
        remembered, so a second reader of the same file (the waveform) opens at once. */
    static std::unique_ptr<CSndFileReader> open(const juce::File& file, juce::String& reason);
    /** The same for any bytes (tests, the fuzz target): `opener` gives a fresh stream over them. */
    static std::unique_ptr<CSndFileReader> open(StreamOpener opener, juce::String& reason,
                                                juce::int64 maxFramesPerByte = kMaxFramesPerByte);

    ~CSndFileReader() override;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Handle;

    /** open() with the frame count of this file when it is already known (knownFrames >= 0), and
        the count it settled on through `frames`. */
    static std::unique_ptr<CSndFileReader> open(StreamOpener opener, juce::String& reason, juce::int64 maxFramesPerByte,
                                                juce::int64 knownFrames, juce::int64* frames);

    CSndFileReader(StreamOpener opener, std::unique_ptr<Handle> handle, const juce::String& formatName);
    /** Moves the decoder to `frame`, starting it afresh when a seek fails (a failed seek leaves
        some decoders unusable). */
    bool seekTo(juce::int64 frame);

    StreamOpener opener;
    std::unique_ptr<Handle> handle;
    /** The frame the decoder reads next; -1 when unknown. */
    juce::int64 decoderPosition = 0;
    int framesPerBlock = 1;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE(CSndFileReader)
};
