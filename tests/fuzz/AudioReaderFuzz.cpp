// libFuzzer target: any bytes as an audio file, read as a sequence reads one (CSndFileReader over
// libsndfile and libmpg123, its length found as the sequence finds it). A file is refused with a
// reason, or reports a playable shape of at most 100 hours, and every frame of that length reads
// (past it, silence) without reading or allocating beyond what the file holds.
#include "playback/CSndFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Compressed files are counted up to this many samples x channels here (the console allows
    CSndFileReader::kCountBudget): the same code, with less decoding per input. */
constexpr juce::int64 kBudget = 1 << 22;
constexpr int kBlock = 4096;

void readAt(CSndFileReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 start)
{
    if (!reader.read(&buffer, 0, kBlock, start, true, true))
    {
        fprintf(stderr, "read failed at %lld\n", (long long) start);
        abort();
    }
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < kBlock; ++i)
            if (start + i >= reader.lengthInSamples && buffer.getSample(c, i) != 0.0f)
            {
                fprintf(stderr, "no silence past the end (frame %lld)\n", (long long) (start + i));
                abort();
            }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::MemoryBlock bytes(data, size);
    juce::String reason;
    auto reader = CSndFileReader::open([&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes, false); },
                                       reason);
    if (reader != nullptr && !reader->findLength(reason, {}, kBudget))
        reader.reset();
    if (reader == nullptr)
    {
        if (reason.isEmpty())
        {
            fprintf(stderr, "refused without a reason\n");
            abort();
        }
        return 0;
    }
    if (reader->numChannels < 1 || reader->numChannels > 1024 || reader->lengthInSamples < 0
        || (double) reader->lengthInSamples > CSndFileReader::kMaxSeconds * std::max(1.0, reader->sampleRate) + 1.0)
    {
        fprintf(stderr, "shape: %u channels, %lld frames from %zu bytes\n", reader->numChannels,
                (long long) reader->lengthInSamples, size);
        abort();
    }

    // The start, the middle, the last frames and past the end, out of order so that the reader
    // seeks back; then the waveform's way through the first frames.
    juce::AudioBuffer<float> buffer((int) reader->numChannels, kBlock);
    const juce::int64 length = reader->lengthInSamples;
    for (const juce::int64 start : { (juce::int64) 0, length / 2, length - kBlock / 2, length + 10, (juce::int64) kBlock })
        readAt(*reader, buffer, start);
    juce::Range<float> levels[2];
    reader->readMaxLevels(0, std::min<juce::int64>(length, 8 * kBlock), levels, std::min(2, (int) reader->numChannels));
    return 0;
}
