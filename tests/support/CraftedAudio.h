#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Audio files for tests that need one a reader cannot take at its header's word. */
namespace craftedaudio
{
/** A mono 16-bit FLAC of `frames` frames of a tone at `rate`, as JUCE's writer makes it, whose
    STREAMINFO then claims 2^36 - 1 frames: no seek confirms that, so its frames are counted. */
juce::MemoryBlock flacClaiming2e36(double rate, int frames);
} // namespace craftedaudio
