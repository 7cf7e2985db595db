#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Reads an audio file from outside (WAV, RF64, AIFF, FLAC, Ogg, MP3) through libsndfile, and MPEG
    audio through libmpg123 (CMpegDecoder), as a juce::AudioFormatReader, so that playback and the
    waveform read it as any other. Only what the console plays is used: format, rate, channels,
    length and samples. libsndfile does parse some metadata at open (cue, smpl, inst, bext, LIST
    and PEAK chunks are read and kept, bounded by the file's size), but no XML and nothing this
    reader hands on; it checks chunk lengths against the file's size and is fuzzed by its
    maintainers. JUCE's own readers parse iXML, axml, smpl and cue chunks and trust their lengths.
    Only the first bytes of a kind the console plays reach a decoder at all, and an ID3 tag only
    when MPEG audio follows it (libmpg123 skips the tag unparsed).

    The length is what the file really holds, never a header's claim alone. For PCM it is found at
    open: at most the bytes in the file divided by the frame size, and the last frame is read to
    confirm it. For a compressed format findLength() finds it, off the message thread. For FLAC,
    Vorbis and Opus: the header's count when the file's bytes can hold that many frames (at the most
    frames a byte of the format's smallest frame or packet) and decoding its last second from a seek
    ends exactly there, else the frames the decoder gives from the start, within a budget of work.
    For MP3 the frames its frame headers count, walked to its end (bounded by the file's size; a
    file cut short of what its Info frame counts is decoded to count, as the others). An MP3 claims
    a length only through a Xing, Info or VBRI frame, and that stays a claim: libsndfile stopped a
    variable-rate MP3 without one at a length estimated from its first frame. A header that claims
    more (a cut-off file, a data length larger than the file) plays what the file holds. Frames past
    the length read as silence.

    A decoder is held only while the reader is read: it is opened for a read or a count and closed
    again by the one who reads (findLength does). A reader that is played (setHeld) keeps its
    decoder from before its player reads until the player stops, whatever else opens. Of the
    others, when they would hold more than kOpenDecoderChannels channels or kOpenDecoders decoders
    the least recently used that is not being read lets go of its own, and one unused for kIdleMs
    lets go when another opens. An idle reader keeps its path, format and length: a few hundred
    bytes. A decoder of a compressed file is not opened at all when the process could not give it
    the memory it may ask for (libvorbis and libFLAC do not all survive an allocation that fails):
    the reader is then refused, or reads silence and tells why. PCM needs next to nothing, and is
    not checked.

    A decoder opened again reads the file again by its path: a file that is no longer of the
    format, channels and rate first opened is not read any more (silence from then on). A file
    that holds less than its length when read, or that was moved or deleted, reads as silence
    where it can no longer be read. Each of these is told once through onChanged. A file that
    cannot be opened again (damaged, unreadable, no memory for it) is told once through
    onUnreadable and not tried again until it changes (its size, time or inode; looked at once a
    second while it is read) or retry().

    Any thread; one reader is read by one thread at a time (another may close its idle decoder). */
class CSndFileReader : public juce::AudioFormatReader
{
public:
    /** Opens the bytes to read from; called again when the decoder must start afresh. */
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

    /** Samples x channels decoded at most to count a compressed file whose header gives no length
        that its end confirms: about 3 hours of stereo at 48 kHz, seconds of work. */
    static constexpr juce::int64 kCountBudget = (juce::int64) 1 << 30;
    /** No file is taken as longer than this (100 hours). */
    static constexpr double kMaxSeconds = 360000.0;
    /** Samples x channels decoded at most to confirm a header's count: its last second, or less
        on many channels. */
    static constexpr juce::int64 kTailSamples = (juce::int64) 1 << 22;

    /** Channels and decoders held open at once in the process, beyond those being read: about 32
        MB of Vorbis set-up for two files of 255 channels, and far more than a show plays at once. */
    static constexpr int kOpenDecoderChannels = 512;
    static constexpr int kOpenDecoders = 32;
    /** Memory freed by a decoder of more channels than this is handed back to the system at once. */
    static constexpr int kTrimAboveChannels = 16;
    /** A decoder not read for this long is closed when another is opened. */
    static constexpr juce::uint32 kIdleMs = 5000;

    /** The reader for a regular file (a FIFO or a device is refused without being waited on), or
        null with `reason` saying why the file was refused. Cheap: the header only, and for PCM the
        length. The shape and length found once (the length of a compressed file by findLength) are
        remembered by the file's identity (path, device, inode, size, nanosecond modification and
        change times): a second reader of the same file (the waveform, the show opened again)
        knows them at once and opens no decoder until it is read, and a file replaced by another of
        the same size and time is opened and counted anew. */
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
    /** The sample rate the header states, where libsndfile reads another (an AIFF of 0 Hz is
        given as 1 Hz); else sampleRate. For the operator's message. */
    double getStatedSampleRate() const { return statedSampleRate; }
    /** Whether the file read again was no longer what was first opened (the reader plays silence). */
    bool wasChanged() const { return changed.load(); }
    /** Called on the reading thread, once for each kind of change: the file read again is not of
        the format, channels or rate first opened; it holds less than its length; it was moved or
        deleted. `why` says which, for the operator. Set before reading. */
    std::function<void(const juce::String& why)> onChanged;
    /** The texts onChanged gives. */
    static const char* const kChangedFormat;
    static const char* const kChangedShorter;
    static const char* const kChangedGone;

    /** Called on the reading thread when the file can no longer be played from where it is read
        (it cannot be opened again: damaged, no longer readable, refused for memory): `reason` says
        why, for the operator. Told once, until the file was read again after it changed or after
        retry(); meanwhile nothing reopens it. Set before reading. */
    std::function<void(const juce::String& reason)> onUnreadable;
    /** Whether reads give silence where the file has audio: it changed, came up short, is gone or
        could not be opened again. Setting the same file again then makes a fresh reader. */
    bool hasFailed() const;
    /** A new attempt after the file could not be opened again (the operator plays it again): the
        next read opens it once more. A file no longer of the format first opened stays refused. */
    void retry();

    /** Marks the reader as played: its decoder is then its player's, opened before the player
        reads and closed when it stops (closeDecoder), and no other reader's open closes it. The
        budget of open decoders counts only the readers not held. */
    void setHeld(bool isHeld);
    /** For a player: decodes the frames from `startSample` into `dest` (`numDest` channels of
        `numSamples` floats; channels the file lacks are left alone) and returns how many it
        decoded: fewer where the file can no longer be read (see onChanged, onUnreadable), and
        none past the length. Never reopens a file that could not be opened, in a loop. */
    int readFrames(float* const* dest, int numDest, juce::int64 startSample, int numSamples);

    /** Closes the decoder until the next read (a reader whose count or read is done). */
    void closeDecoder();
    /** Decoders open in the process and their channels (tests, diagnostics). */
    static int getOpenDecoders();
    static int getOpenDecoderChannels();
    /** Decoders opened in the process so far (tests: a file reopened in a loop shows here). */
    static juce::int64 getDecodersOpened();
    /** Bytes the process can still be given, from its address-space and data limits and the
        memory the system has available; -1 when nothing bounds it. */
    static juce::int64 getMemoryHeadroom();
    /** A test's stand-in for getMemoryHeadroom (null for the real one). */
    static std::function<juce::int64()> memoryHeadroomForTests;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Handle;

    struct OpenDecoders;

    /** A reader of the shape given; `handle` may be null (its decoder is opened when it is read). */
    CSndFileReader(StreamOpener opener, std::unique_ptr<Handle> handle, int format, int channels, int rate, juce::int64 bytes);
    /** Remembers the file's shape with its length (-1 with the refusal of a file refused for its
        count) by its identity, for the readers opened of it later. */
    void remember(juce::int64 frames, const juce::String& refusal = {});
    /** Moves the decoder to `frame`, starting it afresh when a seek fails (a failed seek leaves
        some decoders unusable). Needs decoderMutex. */
    bool seekTo(juce::int64 frame);
    /** A fresh decoder, or null when the file cannot be opened or is no longer what was opened.
        Needs decoderMutex. */
    std::unique_ptr<Handle> reopen();
    /** Makes sure a decoder is open (reopening the file), and counts it among the open ones.
        Needs decoderMutex. */
    bool haveDecoder();
    /** Lets go of the decoder and its buffer, and of its place among the open ones. Needs
        decoderMutex. */
    void dropDecoder();
    /** Lets go of the decoder and its buffer only (the list of open ones is being changed). */
    void releaseDecoder();
    /** Tells the owner once of a change of kind `flag`. */
    void tell(std::atomic<bool>& flag, const char* why);
    /** Decodes into `dest` from `first` as far as `available` frames; the frames decoded. Needs
        decoderMutex. */
    int decode(float* const* dest, int numDest, int offset, juce::int64 first, int available);
    /** For a file on disk: whether the path still names the file first opened (checked at most
        once a second while it is read); tells the owner once when it does not. */
    void checkStillThere();

    StreamOpener opener;
    /** Guards handle, interleaved, decoderPosition and lastUse: the reading thread holds it while
        it reads, another thread closing an idle decoder only tries it. */
    std::mutex decoderMutex;
    std::unique_ptr<Handle> handle;
    std::atomic<juce::uint32> lastUse { 0 };
    /** The file's size when first opened: a read that finds less was cut short since. */
    juce::int64 openedBytes = 0;
    /** The frame at which the file was found to end before its length (it was cut short while in
        use); frames from there read as silence without the decoder. -1 while none was seen. */
    juce::int64 shortEnd = -1;
    double statedSampleRate = 0.0;
    /** Device, inode, size and modification time of the file read, and when the path was last
        checked: a file rewritten in place (whole again after it was cut short) is read afresh. */
    juce::uint64 fileDevice = 0, fileInode = 0;
    juce::int64 fileSize = 0, fileModified = 0;
    /** The file could not be opened again: nothing reopens it until it changes or retry(). */
    std::atomic<bool> unreadable { false }, toldUnreadable { false };
    std::atomic<bool> held { false };
    juce::File file;
    juce::uint32 lastPathCheck = 0;
    std::atomic<bool> toldShorter { false }, toldGone { false };
    /** The format, channels and rate first opened. */
    int openedFormat = 0, openedChannels = 0, openedRate = 0;
    /** The frame the decoder reads next; -1 when unknown. */
    juce::int64 decoderPosition = 0;
    juce::int64 claimedFrames = -1;
    bool lengthKnown = false;
    std::atomic<bool> changed { false };
    /** The file's identity, for the remembered lengths; empty for bytes. */
    juce::String cacheKey;
    int framesPerBlock = 1;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE(CSndFileReader)
};
