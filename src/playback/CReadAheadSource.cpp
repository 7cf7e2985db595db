#include "playback/CReadAheadSource.h"

#include "playback/CSndFileReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// A word holds a seek's number (wrapping) above a frame: 44 bits of frames are 100 hours at 48
// million frames a second.
constexpr int kFrameBits = 44;
constexpr juce::uint64 kFrameMask = ((juce::uint64) 1 << kFrameBits) - 1;
/** A frame no position reaches: "no end" for a stretch of silence. */
constexpr juce::int64 kNever = (juce::int64) kFrameMask;

juce::uint64 word(juce::uint32 seek, juce::int64 frame)
{
    return ((juce::uint64) (seek & 0xFFFFF) << kFrameBits) | ((juce::uint64) frame & kFrameMask);
}
juce::uint32 seekOf(juce::uint64 w)
{
    return (juce::uint32) (w >> kFrameBits);
}
juce::int64 frameOf(juce::uint64 w)
{
    return (juce::int64) (w & kFrameMask);
}

/** How long an idle source's loading-thread client sleeps: startReading wakes it. */
constexpr int kIdleWaitMs = 60000;
/** How often a file that cannot be read is looked at again while it plays. */
constexpr int kFailedWaitMs = 250;
/** Frames decoded in one slice at most, so that other sequences on the thread get their turn. */
constexpr int kChunkFrames = 8192;
/** After a start or a seek, nothing is heard until this much is read (or the file's end): the
    loading thread then has time to read on before the callback needs more, with many sequences
    starting at once. */
constexpr double kPrimeSeconds = 0.25;
/** A source with less than this read ahead is read again at once. */
constexpr double kUrgentSeconds = 0.4;
}

CReadAheadSource::CReadAheadSource(std::unique_ptr<CSndFileReader> r, juce::TimeSliceThread& loadingThread)
    : reader(std::move(r)), thread(loadingThread), length(reader->lengthInSamples),
      rate(std::max(1.0, reader->sampleRate)), ringChannels(juce::jlimit(1, kChannels, (int) reader->numChannels))
{
    // Registered for the source's life, asleep until it plays: an idle source costs the thread
    // nothing, and no race between a stop and a start can leave it unregistered.
    thread.addTimeSliceClient(this, kIdleWaitMs);
}

CReadAheadSource::~CReadAheadSource()
{
    // Waits for a slice of this source in progress; the callback no longer calls it.
    thread.removeTimeSliceClient(this);
    release();
}

void CReadAheadSource::startReading()
{
    reader->retry();
    // The ring is filled afresh: a new seek number says that nothing in it counts yet.
    setNextReadPosition(getNextReadPosition());
    wantReading = true;
    thread.moveToFrontOfQueue(this);
}

void CReadAheadSource::stopReading()
{
    wantReading = false;
    thread.moveToFrontOfQueue(this);
}

void CReadAheadSource::prepareToPlay(int samplesPerBlockExpected, double deviceSampleRate)
{
    deviceRate = deviceSampleRate > 0.0 ? deviceSampleRate : rate;
    // Room for the file's frames of a block of the device's at the highest ratio, with the
    // interpolator's spare; a larger block is converted in pieces.
    const double ratio = rate / deviceRate.load();
    const int frames = (int) std::ceil(std::max(samplesPerBlockExpected, 512) * 2 * std::max(1.0, ratio)) + 8;
    input.assign((size_t) ringChannels, std::vector<float>((size_t) frames));
    for (auto& i : interpolators)
        i.reset();
}

juce::int64 CReadAheadSource::toFile(juce::int64 deviceFrame) const
{
    const double device = deviceRate.load();
    return device > 0.0 && device != rate ? (juce::int64) std::llround((double) deviceFrame * rate / device) : deviceFrame;
}

juce::int64 CReadAheadSource::toDevice(juce::int64 fileFrame) const
{
    const double device = deviceRate.load();
    return device > 0.0 && device != rate ? (juce::int64) std::llround((double) fileFrame * device / rate) : fileFrame;
}

juce::int64 CReadAheadSource::getTotalLength() const
{
    return toDevice(length);
}

void CReadAheadSource::setNextReadPosition(juce::int64 newPosition)
{
    const auto frame = juce::jlimit<juce::int64>(0, length, toFile(newPosition));
    auto current = request.load();
    while (!request.compare_exchange_weak(current, word(seekOf(current) + 1, frame)))
    {
    }
    if (wantReading.load())
        thread.moveToFrontOfQueue(this);
}

juce::int64 CReadAheadSource::getNextReadPosition() const
{
    const auto asked = request.load();
    const auto at = consumed.load();
    return toDevice(seekOf(at) == seekOf(asked) ? frameOf(at) : frameOf(asked));
}

void CReadAheadSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    if (input.empty() || info.numSamples <= 0)
        return;
    inCallback.store(true);
    const auto asked = request.load();
    const auto seek = seekOf(asked);
    const auto at = consumed.load(std::memory_order_relaxed);
    juce::int64 position = seekOf(at) == seek ? frameOf(at) : frameOf(asked);
    if (seek != callbackSeek)
    {
        callbackSeek = seek;
        primed = false;
        for (auto& i : interpolators)
            i.reset();
    }

    const bool ready = ringReady.load();
    const auto end = published.load(std::memory_order_acquire);
    const auto quietFrom = silentFrom.load(std::memory_order_acquire);
    const auto quietTo = silentTo.load(std::memory_order_acquire);
    const juce::int64 readEnd = ready && seekOf(end) == seek ? frameOf(end) : -1;
    const juce::int64 silenceFrom = seekOf(quietFrom) == seek ? frameOf(quietFrom) : kNever;
    const juce::int64 silenceTo = seekOf(quietTo) == seek ? frameOf(quietTo) : kNever;

    // Gathers `wanted` of the file's frames from `from` into `input` at `offset` (or only counts
    // them): past the end and where the file cannot be read, silence; else what the ring holds.
    // The count stops where the ring holds nothing yet.
    const auto gather = [&](juce::int64 from, int wanted, int offset, bool copy) {
        juce::int64 frame = from;
        int done = 0;
        while (done < wanted)
        {
            const int left = wanted - done;
            const bool quiet = frame >= length || (frame >= silenceFrom && frame < silenceTo);
            if (!quiet && frame >= readEnd)
                break; // not read yet (a start, a seek, a slow disk)
            int n = left;
            if (!quiet)
                n = (int) std::min<juce::int64>({ (juce::int64) n, readEnd - frame, silenceFrom > frame ? silenceFrom - frame : kNever });
            else if (frame < length)
                n = (int) std::min<juce::int64>(n, silenceTo - frame);
            if (copy)
                for (int c = 0; c < ringChannels; ++c)
                {
                    auto* into = input[(size_t) c].data() + offset + done;
                    if (quiet)
                    {
                        std::fill_n(into, n, 0.0f);
                        continue;
                    }
                    const int slot = (int) (frame % capacity);
                    const int first = std::min(n, capacity - slot);
                    const auto& from = ring[(size_t) c];
                    std::copy_n(from.data() + slot, first, into);
                    std::copy_n(from.data(), n - first, into + first);
                }
            frame += n;
            done += n;
        }
        return done;
    };

    // The file's frames one block takes (the interpolator's state adds at most one). A block that
    // cannot be given whole is not begun: a gap in the middle of a block would be heard as a
    // click, and the position waits for the rest.
    const double ratio = rate / deviceRate.load();
    const bool same = ratio == 1.0;
    const int inputRoom = (int) input[0].size();
    const int needed = same ? info.numSamples : (int) std::ceil(info.numSamples * ratio) + 2;
    if (!primed)
    {
        const int prime = std::max(needed, (int) (rate * kPrimeSeconds));
        primed = gather(position, prime, 0, false) == prime;
    }
    if (primed && gather(position, needed, 0, false) == needed)
    {
        const int outChannels = info.buffer->getNumChannels();
        const int piece = same ? inputRoom : std::max(1, (int) ((inputRoom - 4) / ratio));
        for (int done = 0; done < info.numSamples;)
        {
            const int out = std::min(piece, info.numSamples - done);
            const int in = same ? out : std::min(inputRoom, (int) std::ceil(out * ratio) + 2);
            gather(position, in, 0, true);
            int used = out;
            for (int c = 0; c < std::min(outChannels, kChannels); ++c)
            {
                auto* dest = info.buffer->getWritePointer(c, info.startSample + done);
                const int from = std::min(c, ringChannels - 1);
                if (same)
                    std::copy_n(input[(size_t) from].data(), out, dest);
                else
                    used = interpolators[c].process(ratio, input[(size_t) from].data(), dest, out, in, 0);
            }
            position += used;
            done += out;
        }
    }
    consumed.store(word(seek, position), std::memory_order_release);
    inCallback.store(false);
}

int CReadAheadSource::useTimeSlice()
{
    if (!wantReading.load())
    {
        release();
        return kIdleWaitMs;
    }
    if (!ringReady.load())
    {
        capacity = std::max(kChunkFrames * 2, (int) (rate * kAheadSeconds));
        ring.assign((size_t) ringChannels, std::vector<float>((size_t) capacity));
        ringReady = true;
    }
    if (!held)
    {
        reader->setHeld(true);
        held = true;
    }

    const auto asked = request.load();
    const auto seek = seekOf(asked);
    bool firstChunk = false;
    if (!loaderStarted || seek != loaderSeek)
    {
        loaderStarted = true;
        loaderSeek = seek;
        fillPos = frameOf(asked);
        failed = false;
        silentFrom.store(word(seek, kNever));
        silentTo.store(word(seek, kNever));
        published.store(word(seek, fillPos));
        // A block of the earlier seek may still be being copied from the slots about to be
        // written: once the callback is out, it reads only what is published for this one.
        while (inCallback.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        firstChunk = true;
    }

    const auto at = consumed.load(std::memory_order_acquire);
    const juce::int64 heard = seekOf(at) == seek ? frameOf(at) : frameOf(asked);
    if (failed)
    {
        // Looked at again now and then (the reader looks at the file itself at most once a
        // second, and never reopens what it could not open until it changed): when it reads
        // again, it is heard from a little ahead of the callback.
        const juce::int64 resume = std::max(fillPos, heard + (juce::int64) (rate * kResumeLeadSeconds));
        if (resume >= length)
            return kFailedWaitMs;
        const int frames = (int) std::min<juce::int64>({ (juce::int64) (rate * kPrimeSeconds), length - resume, heard + capacity - resume });
        if (frames <= 0 || seekOf(request.load()) != seek)
            return frames <= 0 ? kFailedWaitMs : 0;
        silentTo.store(word(seek, resume), std::memory_order_release);
        const int got = fill(resume, frames);
        if (got <= 0)
        {
            silentTo.store(word(seek, kNever), std::memory_order_release);
            return kFailedWaitMs;
        }
        failed = false;
        fillPos = resume + got;
        published.store(word(seek, fillPos), std::memory_order_release);
        return 0;
    }

    if (fillPos >= length)
        return 100;
    const juce::int64 space = std::min(length, heard + capacity) - fillPos;
    if (space < std::min<juce::int64>(capacity / 4, length - fillPos))
    {
        // The ring is nearly full: back when a quarter of it has been played.
        const double missing = (double) (capacity / 4 - std::max<juce::int64>(0, space));
        return juce::jlimit(5, 100, (int) (missing * 1000.0 / rate));
    }
    // The first slice after a seek reads what the callback waits for before it begins.
    const int frames = (int) std::min<juce::int64>(space, firstChunk ? std::max(kChunkFrames, (int) (rate * kPrimeSeconds) + kChunkFrames / 4) : kChunkFrames);
    const int got = fill(fillPos, frames);
    if (seekOf(request.load()) != seek)
        return 0; // sought meanwhile: those frames are for no one
    fillPos += got;
    published.store(word(seek, fillPos), std::memory_order_release);
    if (got < frames)
    {
        // It can no longer be read from here: the callback plays silence on, and is told why by
        // the reader.
        failed = true;
        silentFrom.store(word(seek, fillPos), std::memory_order_release);
        return kFailedWaitMs;
    }
    // The thread serves the client due first: a source with time to spare steps back for those
    // that have less (sequences just started, or running low).
    const double spare = (double) (fillPos - heard) / rate - kUrgentSeconds;
    return juce::jlimit(0, 100, (int) (spare * 1000.0));
}

int CReadAheadSource::fill(juce::int64 from, int frames)
{
    // Straight into the ring, in two pieces where it wraps.
    int got = 0;
    while (got < frames)
    {
        const int slot = (int) ((from + got) % capacity);
        const int piece = std::min(frames - got, capacity - slot);
        float* dest[kChannels] = {};
        for (int c = 0; c < ringChannels; ++c)
            dest[c] = ring[(size_t) c].data() + slot;
        const int n = reader->readFrames(dest, ringChannels, from + got, piece);
        got += std::max(0, n);
        if (n < piece)
            break;
    }
    return got;
}

void CReadAheadSource::release()
{
    if (ringReady.exchange(false))
    {
        // The transport stopped before this was asked for; a callback still inside copies from
        // the ring until it leaves.
        while (inCallback.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::vector<std::vector<float>>().swap(ring);
        capacity = 0;
    }
    loaderStarted = false;
    if (held)
    {
        reader->setHeld(false);
        reader->closeDecoder();
        held = false;
    }
}
