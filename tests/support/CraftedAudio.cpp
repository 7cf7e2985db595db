#include "support/CraftedAudio.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>

namespace craftedaudio
{
juce::MemoryBlock flacClaiming2e36(double rate, int frames)
{
    juce::MemoryBlock flac;
    {
        juce::FlacAudioFormat format;
        auto* stream = new juce::MemoryOutputStream(flac, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, rate, 1, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> tone(1, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample(0, i, 0.5f * std::sin((float) i * 0.05f));
        writer->writeFromAudioSampleBuffer(tone, 0, frames);
    }
    // The 36-bit count ends the 18th byte after the marker: its top 4 bits, then 4 bytes.
    if (flac.getSize() > 26)
    {
        flac[21] = (char) (flac[21] | 0x0F);
        for (int i = 22; i < 26; ++i)
            flac[(size_t) i] = (char) 0xFF;
    }
    return flac;
}

namespace
{
/** The CRC of an Ogg page: polynomial 0x04C11DB7, not reflected, starting from 0. */
juce::uint32 oggChecksum(const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct MemoryFile
{
    juce::MemoryBlock bytes;
    sf_count_t position = 0;
};

sf_count_t memLength(void* user) { return (sf_count_t) static_cast<MemoryFile*>(user)->bytes.getSize(); }
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->position; }
sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? (sf_count_t) f->bytes.getSize() : 0;
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
}
sf_count_t memRead(void* out, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const auto n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, (sf_count_t) f->bytes.getSize() - f->position));
    std::memcpy(out, static_cast<const char*>(f->bytes.getData()) + f->position, (size_t) n);
    f->position += n;
    return n;
}
sf_count_t memWrite(const void* in, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    if ((size_t) (f->position + count) > f->bytes.getSize())
        f->bytes.setSize((size_t) (f->position + count), true);
    std::memcpy(static_cast<char*>(f->bytes.getData()) + f->position, in, (size_t) count);
    f->position += count;
    return count;
}

/** Bytes of an MPEG-1 layer III frame from its header; 0 for any other. */
size_t mpeg1FrameBytes(const juce::uint8* h)
{
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int rates[] = { 44100, 48000, 32000, 0 };
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA)
        return 0;
    const int bitrate = kbps[h[2] >> 4] * 1000, rate = rates[(h[2] >> 2) & 3];
    if (bitrate == 0 || rate == 0)
        return 0;
    return (size_t) (144 * bitrate / rate + ((h[2] >> 1) & 1));
}
} // namespace

juce::MemoryBlock oggEndingAt(const juce::MemoryBlock& ogg, juce::int64 granule)
{
    auto bytes = ogg;
    auto* data = static_cast<juce::uint8*>(bytes.getData());
    size_t last = std::string::npos;
    for (size_t i = 0; i + 27 <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, "OggS", 4) == 0)
            last = i;
    if (last == std::string::npos)
        return bytes;
    auto* page = data + last;
    size_t size = 27 + page[26];
    for (int s = 0; s < page[26]; ++s)
        size += page[27 + s];
    for (int b = 0; b < 8; ++b)
        page[6 + b] = (juce::uint8) ((juce::uint64) granule >> (8 * b));
    std::memset(page + 22, 0, 4);
    const auto crc = oggChecksum(page, std::min(size, bytes.getSize() - last));
    for (int b = 0; b < 4; ++b)
        page[22 + b] = (juce::uint8) (crc >> (8 * b));
    return bytes;
}

juce::MemoryBlock vbrMp3(std::initializer_list<Stretch> stretches)
{
    MemoryFile out;
    SF_VIRTUAL_IO io { memLength, memSeek, memRead, memWrite, memTell };
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (file == nullptr)
        return {};
    int mode = SF_BITRATE_MODE_VARIABLE;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    std::vector<float> frames;
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> level(-0.8f, 0.8f);
    for (const auto& stretch : stretches)
        for (auto i = (size_t) (stretch.seconds * info.samplerate) * 2; i > 0; --i)
            frames.push_back(stretch.noise ? level(noise) : 0.0f);
    sf_writef_float(file, frames.data(), (sf_count_t) (frames.size() / 2));
    sf_close(file);
    return out.bytes;
}

juce::MemoryBlock vbrMp3WithoutXing(std::initializer_list<Stretch> stretches)
{
    // The Xing/Info frame is the first; the audio starts with the next one.
    const auto mp3 = vbrMp3(stretches);
    const auto* data = static_cast<const juce::uint8*>(mp3.getData());
    const size_t first = mp3.getSize() >= 4 ? mpeg1FrameBytes(data) : 0;
    if (first == 0 || first >= mp3.getSize())
        return {};
    return juce::MemoryBlock(data + first, mp3.getSize() - first);
}
juce::int64 mp3FrameCount(const juce::MemoryBlock& mp3)
{
    const auto* data = static_cast<const juce::uint8*>(mp3.getData());
    juce::int64 frames = 0;
    for (size_t at = 0, size = 0; at + 4 <= mp3.getSize() && (size = mpeg1FrameBytes(data + at)) > 0; at += size)
        frames += 1152;
    return frames;
}

juce::MemoryBlock withVbriFrame(const juce::MemoryBlock& mp3)
{
    if (mp3.getSize() < 4)
        return {};
    // MPEG-1 layer III, 32 kbit/s, 44.1 kHz, no padding: 104 bytes, the channel mode of the rest.
    // Zero side information: a silent frame. The VBRI frame 32 bytes after the header: version,
    // delay, quality, the bytes and the frames it counts, and no table of contents.
    juce::MemoryOutputStream out;
    const auto* first = static_cast<const juce::uint8*>(mp3.getData());
    const juce::uint8 header[] = { 0xFF, 0xFB, 0x10, first[3] };
    out.write(header, 4);
    out.writeRepeatedByte(0, 32);
    out.write("VBRI", 4);
    out.writeShortBigEndian(1);
    out.writeShortBigEndian(0);
    out.writeShortBigEndian(75);
    out.writeIntBigEndian((int) (mp3.getSize() + 104));
    out.writeIntBigEndian((int) (mp3FrameCount(mp3) / 1152));
    out.writeShortBigEndian(0);
    out.writeShortBigEndian(1);
    out.writeShortBigEndian(2);
    out.writeShortBigEndian(1);
    out.writeRepeatedByte(0, 104 - out.getDataSize());
    out.write(mp3.getData(), mp3.getSize());
    return out.getMemoryBlock();
}
} // namespace craftedaudio
