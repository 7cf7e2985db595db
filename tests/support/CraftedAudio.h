#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Audio files for tests that need one a reader cannot take at its header's word. */
namespace craftedaudio
{
/** A mono 16-bit FLAC of `frames` frames of a tone at `rate`, as JUCE's writer makes it, whose
    STREAMINFO then claims 2^36 - 1 frames: no seek confirms that, so its frames are counted. */
juce::MemoryBlock flacClaiming2e36(double rate, int frames);

/** `ogg` with its last page claiming `granule` as its end position (its checksum made anew, so
    every decoder takes the page): an Ogg stream that lies about its length. */
juce::MemoryBlock oggEndingAt(const juce::MemoryBlock& ogg, juce::int64 granule);

/** `ogg` with every page from the first whose granule position reaches `from` on moved, so that
    its last page ends at `granule` (checksums made anew): decoded from a seek near the end it
    claims, its last seconds are there; decoded from its start, it is as long as before. */
juce::MemoryBlock oggMovedToEndAt(const juce::MemoryBlock& ogg, juce::int64 granule, juce::int64 from);

/** `flac` (of one block size, as JUCE's writer makes it) with its frames from the one holding
    frame `from` on numbered as if they ended at `total`, and STREAMINFO claiming `total` (CRCs
    made anew): decoded from a seek near the end it claims, its last seconds are there; decoded
    from its start, it is as long as before. */
juce::MemoryBlock flacMovedToEndAt(const juce::MemoryBlock& flac, juce::int64 total, juce::int64 from);

/** A stretch of a crafted MP3: silence (its frames take the lowest bit rate) or noise (the highest),
    or, in place of the silence, a sine of amplitude 0.1 at `tone` Hz (its phase running on from
    the file's start). */
struct Stretch
{
    bool noise;
    double seconds;
    double tone = 0.0;
};

/** A variable-rate stereo MP3 (libsndfile's LAME encoder) of the stretches in turn, at 44.1 kHz,
    its Xing frame (with the LAME tag) first. */
juce::MemoryBlock vbrMp3(std::initializer_list<Stretch> stretches);

/** The same without its Xing frame: nothing but its frames tells its length, and a length guessed
    from its first frame's bit rate is far off. */
juce::MemoryBlock vbrMp3WithoutXing(std::initializer_list<Stretch> stretches);

/** The MPEG frames of `mp3` (as vbrMp3WithoutXing makes it) after a VBRI frame that counts them, as
    some encoders write first: a silent frame of the lowest bit rate, which libmpg123 decodes as
    audio. */
juce::MemoryBlock withVbriFrame(const juce::MemoryBlock& mp3);

/** Frames of audio in `mp3`'s MPEG-1 layer III frames (1152 each). */
juce::int64 mp3FrameCount(const juce::MemoryBlock& mp3);
} // namespace craftedaudio
