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

/** A variable-rate stereo MP3 (libsndfile's LAME encoder) of `seconds` of silence then as long of
    noise, at 44.1 kHz, without its Xing/Info frame: so its first frame is a silent one of the
    lowest bit rate, from which libsndfile estimates a length several times too long. */
juce::MemoryBlock vbrMp3WithoutXing(double seconds);
} // namespace craftedaudio
