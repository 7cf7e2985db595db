#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Reads an audio file from outside (WAV, RF64, AIFF, FLAC, Ogg, MP3) through libsndfile, as a
    juce::AudioFormatReader, so that playback and the waveform read it as any other. Only what the
    console plays is used: format, rate, channels, length and samples. libsndfile does parse some
    metadata at open (cue, smpl, inst, bext, LIST and PEAK chunks are read and kept, bounded by the
    file's size), but no XML and nothing this reader hands on; it checks chunk lengths against the
    file's size and is fuzzed by its maintainers. JUCE's own readers parse iXML, axml, smpl and cue
    chunks and trust their lengths. Only the first bytes of a kind the console plays reach
    libsndfile at all, and an ID3 tag only when MPEG audio follows it (libsndfile skips the tag and
    guesses the format anew from what follows).

    The length is what the file really holds, never a header's claim alone. For PCM it is found at
    open: at most the bytes in the file divided by the frame size, and the last frame is read to
    confirm it. For a compressed format (FLAC, Vorbis, Opus, MP3) findLength() finds it, off the
    message thread: the header's count when a seek to its last frame gives that frame, else the
    frames the decoder gives from the start, within a budget of work. A header that claims more (a
    cut-off file, a data length larger than the file) plays what the file holds. Frames past the
    length read as silence.

    A decoder started afresh (a failed seek) reads the file again by its path: a file that is no
    longer of the format, channels and rate first opened is not read any more (silence from then
    on, and the owner is told once through onChanged).

    Any thread; one reader is used by one thread at a time. */
class CSndFileReader : public juce::AudioFormatReader
{
public:
    /** Opens the bytes to read from; called again when the decoder must start afresh. */
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

    /** Samples x channels decoded at most to count a compressed file whose header gives no length
        that a seek confirms: about 3 hours of stereo at 48 kHz, seconds of work. */
    static constexpr juce::int64 kCountBudget = (juce::int64) 1 << 30;
    /** No file is taken as longer than this (100 hours). */
    static constexpr double kMaxSeconds = 360000.0;

    /** The reader for a regular file (a FIFO or a device is refused without being waited on), or
        null with `reason` saying why the file was refused. Cheap: the header only, and for PCM the
        length. The length of a compressed file found once (by findLength) is remembered by path,
        size and modification time, so a second reader of the same file (the waveform) knows it at
        once. */
    static std::unique_ptr<CSndFileReader> open(const juce::File& file, juce::String& reason);
    /** The checks open() begins with, without a decoder: the file is there, regular, readable, and
        its first bytes are of a kind the console plays; `reason` says why not. `compressed` tells a
        compressed kind (FLAC, Ogg, MP3), whose decoder may take a while to open (a Vorbis setup of
        255 channels: a tenth of a second), so a caller on the message thread opens it elsewhere. */
    static bool precheck(const juce::File& file, juce::String& reason, bool& compressed);
    /** The same for any bytes (tests, the fuzz target): `opener` gives a fresh stream over them. */
    static std::unique_ptr<CSndFileReader> open(StreamOpener opener, juce::String& reason);

    ~CSndFileReader() override;

    /** Whether lengthInSamples is the file's length; until then it is 0. */
    bool isLengthKnown() const { return lengthKnown; }
    /** Finds the length of a compressed file (see the class). Takes up to a second for a confirming
        seek (an hour of MP3) and up to `budget` samples x channels of decoding: never call it on
        the message thread. False, with `reason`, when the file is refused: no length found within
        the budget, or `shouldStop` said so. True at once when the length is known. */
    bool findLength(juce::String& reason, const std::function<bool()>& shouldStop = {}, juce::int64 budget = kCountBudget);
    /** Frames the header claims, -1 when it claims none. */
    juce::int64 getClaimedFrames() const { return claimedFrames; }
    /** Whether the file read again was no longer what was first opened (the reader plays silence). */
    bool wasChanged() const { return changed.load(); }
    /** Called once, on the reading thread, when wasChanged() becomes true. Set before reading. */
    std::function<void()> onChanged;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Handle;

    CSndFileReader(StreamOpener opener, std::unique_ptr<Handle> handle, const juce::String& formatName);
    /** Moves the decoder to `frame`, starting it afresh when a seek fails (a failed seek leaves
        some decoders unusable). */
    bool seekTo(juce::int64 frame);
    /** A fresh decoder, or null when the file cannot be opened or is no longer what was opened. */
    std::unique_ptr<Handle> reopen();

    StreamOpener opener;
    std::unique_ptr<Handle> handle;
    /** The format, channels and rate first opened. */
    int openedFormat = 0, openedChannels = 0, openedRate = 0;
    /** The frame the decoder reads next; -1 when unknown. */
    juce::int64 decoderPosition = 0;
    juce::int64 claimedFrames = -1;
    bool lengthKnown = false;
    std::atomic<bool> changed { false };
    /** Path, size and modification time of a file, for the remembered lengths; empty for bytes. */
    juce::String cacheKey;
    int framesPerBlock = 1;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE(CSndFileReader)
};
