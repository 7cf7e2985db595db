/*
 * Makes audio files in memory whose headers claim positions or lengths that their samples do not
 * reach, and MP3s with or without a header frame that counts them. New audio is encoded by JUCE's
 * FLAC writer, or by libsndfile writing through callbacks onto a growing memory block. The other
 * functions take finished bytes and return an edited copy, so the encoded sound itself stays as it
 * was. An Ogg page or FLAC frame that is renumbered gets its checksums computed again, since a
 * decoder would otherwise reject it.
 */
#include "support/CraftedAudio.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace craftedaudio
{
juce::MemoryBlock flacClaiming2e36(double rate, int frames)
{
    juce::MemoryBlock flac;
    {
        // The writer ends with this scope, and ending it is what completes the file in the block.
        // The header below can only be patched after that.
        juce::FlacAudioFormat format;
        auto* stream = new juce::MemoryOutputStream(flac, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, rate, 1, 16, {}, 0));
        if (writer == nullptr)
        {
            // A writer that was created owns the stream and deletes it; without one, it is still
            // ours to delete.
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
        // Only the low 4 bits belong to the count, the high 4 being part of the sample size. With
        // the four bytes below, all 36 bits are set: 2^36 - 1 samples.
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
    // Each byte enters at the top of the register because the polynomial is not reflected. The
    // caller must have zeroed the page's own checksum field first.
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The file libsndfile writes to: its contents and one position shared by reads, writes and seeks.
// The callbacks below get it as their user pointer, so it must outlive the open SNDFILE.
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
    // A seek to before the start stops at 0, while one past the end is allowed; a later write
    // there grows the block.
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
}
sf_count_t memRead(void* out, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // A read is cut to what is left, and at or past the end it returns 0.
    const auto n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, (sf_count_t) f->bytes.getSize() - f->position));
    std::memcpy(out, static_cast<const char*>(f->bytes.getData()) + f->position, (size_t) n);
    f->position += n;
    return n;
}
sf_count_t memWrite(const void* in, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // The block grows only when the write passes its end, so going back to rewrite a header keeps
    // what follows. Bytes skipped by a seek past the end are filled with zeros.
    if ((size_t) (f->position + count) > f->bytes.getSize())
        f->bytes.setSize((size_t) (f->position + count), true);
    std::memcpy(static_cast<char*>(f->bytes.getData()) + f->position, in, (size_t) count);
    f->position += count;
    return count;
}

/** The CRC-8 of a FLAC frame header: polynomial 0x07, starting from 0. */
juce::uint8 flacCrc8(const juce::uint8* data, size_t size)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

/** The CRC-16 of a FLAC frame: polynomial 0x8005, starting from 0. */
juce::uint16 flacCrc16(const juce::uint8* data, size_t size)
{
    juce::uint16 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint16) (data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

/** A FLAC frame or sample number as its header codes it (UTF-8 style, up to 36 bits). */
void appendCodedNumber(juce::MemoryOutputStream& out, juce::uint64 n)
{
    if (n < 0x80)
    {
        out.writeByte((char) n);
        return;
    }
    // `more` is the number of continuation bytes, 6 bits each. With the bits left in the first
    // byte, 1 + `more` bytes hold 6 + 5 * more bits (11 for two bytes), except that seven bytes
    // hold 36.
    int more = 1;
    while (more < 6 && n >= ((juce::uint64) 1 << (6 + 5 * more)))
        ++more;
    // The first byte starts with as many ones as there are bytes in total, then a zero. For n =
    // 200, `more` is 1 and the bytes are 0xC3 (0xC0 | 3) and 0x88 (0x80 | 8), as 200 = 3 * 64 + 8.
    out.writeByte((char) (((0xFF00 >> (more + 1)) & 0xFF) | (int) (n >> (6 * more))));
    for (int i = more - 1; i >= 0; --i)
        out.writeByte((char) (0x80 | ((n >> (6 * i)) & 0x3F)));
}

/** Bytes of an MPEG-1 layer III frame from its header; 0 for any other. */
size_t mpeg1FrameBytes(const juce::uint8* h)
{
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int rates[] = { 44100, 48000, 32000, 0 };
    // The mask lets the protection bit be either value, so frames with and without a CRC are both
    // accepted.
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA)
        return 0;
    const int bitrate = kbps[h[2] >> 4] * 1000, rate = rates[(h[2] >> 2) & 3];
    if (bitrate == 0 || rate == 0)
        return 0;
    // 1152 samples at the bit rate, in bytes, rounded down, plus the padding byte if the header
    // has one. At 128 kbit/s and 44.1 kHz that is 144 * 128000 / 44100 = 417, or 418 padded.
    return (size_t) (144 * bitrate / rate + ((h[2] >> 1) & 1));
}
} // namespace

// Sets the end position of the last page alone; the pages before it keep theirs. Input with no
// page comes back unchanged.
juce::MemoryBlock oggEndingAt(const juce::MemoryBlock& ogg, juce::int64 granule)
{
    auto bytes = ogg;
    auto* data = static_cast<juce::uint8*>(bytes.getData());
    size_t last = std::string::npos;
    // 27 bytes is the fixed part of a page header, so a match is only taken where all of it can be
    // read.
    for (size_t i = 0; i + 27 <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, "OggS", 4) == 0)
            last = i;
    if (last == std::string::npos)
        return bytes;
    auto* page = data + last;
    // The page's length is its fixed header, the segment table (its entry count is in byte 26) and
    // the sum of the table's entries.
    size_t size = 27 + page[26];
    for (int s = 0; s < page[26]; ++s)
        size += page[27 + s];
    // The granule position is 8 bytes, least significant first.
    for (int b = 0; b < 8; ++b)
        page[6 + b] = (juce::uint8) ((juce::uint64) granule >> (8 * b));
    // The checksum is defined over the page with this field at zero, so it has to be cleared after
    // the granule is changed and before the sum is taken.
    std::memset(page + 22, 0, 4);
    const auto crc = oggChecksum(page, std::min(size, bytes.getSize() - last));
    for (int b = 0; b < 4; ++b)
        page[22 + b] = (juce::uint8) (crc >> (8 * b));
    return bytes;
}

// Shifts the page positions by one common amount, from the first page at or past `from` onwards,
// so that the last page ends at `granule`. With pages at 1000, 2000 and 3000, a `granule` of 10000
// and a `from` of 1500, the shift is 7000 and they become 1000, 9000 and 10000.
juce::MemoryBlock oggMovedToEndAt(const juce::MemoryBlock& ogg, juce::int64 granule, juce::int64 from)
{
    auto bytes = ogg;
    auto* data = static_cast<juce::uint8*>(bytes.getData());
    std::vector<size_t> pages;
    for (size_t i = 0; i + 27 <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, "OggS", 4) == 0)
            pages.push_back(i);
    const auto granuleAt = [data](size_t page) {
        juce::int64 g = 0;
        for (int b = 7; b >= 0; --b)
            g = (g << 8) | data[page + 6 + (size_t) b];
        return g;
    };
    if (pages.empty())
        return bytes;
    const auto by = granule - granuleAt(pages.back());
    bool moving = false;
    for (const auto page : pages)
    {
        const auto g = granuleAt(page);
        // Once one page has moved, the later ones move too, so that their spacing is kept.
        moving = moving || g >= from;
        // A negative position (-1) marks a page on which no packet ends. It is no position to
        // shift, so it stays.
        if (!moving || g < 0)
            continue;
        for (int b = 0; b < 8; ++b)
            data[page + 6 + (size_t) b] = (juce::uint8) ((juce::uint64) (g + by) >> (8 * b));
        size_t size = 27 + data[page + 26];
        for (int segment = 0; segment < data[page + 26]; ++segment)
            size += data[page + 27 + (size_t) segment];
        std::memset(data + page + 22, 0, 4);
        const auto crc = oggChecksum(data + page, std::min(size, bytes.getSize() - page));
        for (int b = 0; b < 4; ++b)
            data[page + 22 + (size_t) b] = (juce::uint8) (crc >> (8 * b));
    }
    return bytes;
}

// Renumbers the frames from the one holding sample `from` onwards, and raises the count in
// STREAMINFO to match. The audio is copied as it is. Input too short, without the marker, or with
// a frame header that cannot be read is returned unchanged.
juce::MemoryBlock flacMovedToEndAt(const juce::MemoryBlock& flac, juce::int64 total, juce::int64 from)
{
    const auto* data = static_cast<const juce::uint8*>(flac.getData());
    const size_t size = flac.getSize();
    if (size < 42 || std::memcmp(data, "fLaC", 4) != 0)
        return flac;
    // The metadata blocks, STREAMINFO first: its block size, and its count in the 36 bits that
    // end its 18th byte.
    const int blockSize = (data[8] << 8) | data[9];
    juce::int64 counted = data[21] & 0x0F;
    for (int i = 22; i < 26; ++i)
        counted = (counted << 8) | data[i];
    size_t first = 4;
    // Walks the metadata blocks by their 24-bit lengths up to the one flagged as last; `first`
    // then stands at the first frame.
    for (bool last = false; !last && first + 4 <= size;)
    {
        last = (data[first] & 0x80) != 0;
        first += 4 + (size_t) ((data[first + 1] << 16) | (data[first + 2] << 8) | data[first + 3]);
    }
    // Frames: each header (sync, codes, a coded number, block size and rate bytes as its codes
    // say, CRC-8), then its subframes up to the CRC-16 that the next frame's sync follows.
    const auto headerEnd = [data, size](size_t at, juce::uint64& number) -> size_t {
        // 0xF8 as the second byte means a stream of fixed block size, whose headers number frames
        // and not samples. The arithmetic with `blockSize` below depends on that.
        if (at + 5 > size || data[at] != 0xFF || data[at + 1] != 0xF8)
            return 0;
        size_t p = at + 4;
        int more = 0;
        // The leading ones give the length of the coded number in bytes, with none meaning a
        // single byte.
        while (more < 7 && (data[p] & (0x80 >> more)) != 0)
            ++more;
        number = data[p] & (0x7F >> more);
        for (int i = 1; i < more; ++i)
            number = (number << 6) | (data[p + (size_t) i] & 0x3F);
        p += (size_t) std::max(1, more);
        const int sizeCode = data[at + 2] >> 4, rateCode = data[at + 2] & 0x0F;
        p += sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
        p += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
        // The CRC-8 covers the header up to here. On a match the result is the offset just after
        // it, where the subframes start; 0 means no header.
        return p < size && flacCrc8(data + at, p - at) == data[p] ? p + 1 : 0;
    };
    // `start` is the sync, `body` the byte after the CRC-8, and `end` one past the CRC-16.
    struct Frame { size_t start, body, end; juce::uint64 number; };
    std::vector<Frame> frames;
    for (size_t at = first; at < size;)
    {
        Frame f { at, 0, size, 0 };
        f.body = headerEnd(at, f.number);
        if (f.body == 0)
            return flac;
        // Frames do not state their length, so the end is searched for. Audio bytes can look like
        // a sync, so a candidate counts only if its header checks out and the two bytes before it
        // are the CRC-16 of the frame so far. The last frame finds no candidate and keeps `end` at
        // the file's size.
        for (size_t next = f.body; next + 2 <= size; ++next)
        {
            juce::uint64 ignored = 0;
            if (headerEnd(next, ignored) != 0 && flacCrc16(data + at, next - 2 - at) == ((data[next - 2] << 8) | data[next - 1]))
            {
                f.end = next;
                break;
            }
        }
        frames.push_back(f);
        at = f.end;
    }
    // Frames can only move by whole blocks, so the claimed total may fall short of `total` by less
    // than one. With blocks of 4096, 10000 samples and a `total` of 100000, the shift is 21 frames
    // and the claim 96016.
    const auto shift = (juce::uint64) ((total - counted) / blockSize);
    juce::MemoryOutputStream out;
    out.write(data, first);
    for (const auto& f : frames)
    {
        // Compares the frame's end with `from`: with blocks of 4096 and a `from` of 5000, frame 0
        // (ending at 4096) stays and frame 1 moves.
        const bool moved = (juce::int64) (f.number + 1) * blockSize > from;
        juce::MemoryOutputStream frame;
        frame.write(data + f.start, 4);
        // The new number may take more bytes than the old one, so the frame is rebuilt and not
        // patched in place.
        appendCodedNumber(frame, moved ? f.number + shift : f.number);
        int more = 0; // the old coded number's bytes, from the leading ones of its first
        while (more < 7 && (data[f.start + 4] & (0x80 >> more)) != 0)
            ++more;
        const size_t codes = f.start + 4 + (size_t) std::max(1, more);
        // The optional block size and rate bytes, without the old CRC-8 that ends the header.
        frame.write(data + codes, f.body - 1 - codes);
        frame.writeByte((char) flacCrc8(static_cast<const juce::uint8*>(frame.getData()), frame.getDataSize()));
        frame.write(data + f.body, f.end - 2 - f.body);
        // Taken last, as it covers the new header and its CRC-8 as well as the subframes.
        const auto crc = flacCrc16(static_cast<const juce::uint8*>(frame.getData()), frame.getDataSize());
        frame.writeShortBigEndian((short) crc);
        out.write(frame.getData(), frame.getDataSize());
    }
    auto bytes = out.getMemoryBlock();
    const auto claimed = counted + (juce::int64) shift * blockSize;
    // The metadata was copied unchanged, so the count is still at the same offset; the high 4 bits
    // here are not part of it.
    bytes[21] = (char) ((bytes[21] & 0xF0) | ((claimed >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (22 + i)] = (char) (claimed >> (8 * (3 - i)));
    return bytes;
}

// Encodes the stretches one after another as 44.1 kHz stereo. Noise takes precedence over a tone
// and differs between the channels; a stretch with neither is silent. Returns an empty block if
// the encoder cannot be opened.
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
    // Has to come before the first write, when the encoder's settings become fixed.
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    std::vector<float> frames;
    // A fixed seed, so each call gets the same noise.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> level(-0.8f, 0.8f);
    for (const auto& stretch : stretches)
    {
        const double step = 2.0 * juce::MathConstants<double>::pi * stretch.tone / info.samplerate;
        for (auto i = (size_t) (stretch.seconds * info.samplerate); i > 0; --i)
        {
            // Counted from the start of the file and not of the stretch, so a tone carried over
            // into the next stretch runs on without a jump in phase.
            const auto frame = (double) (frames.size() / 2);
            const float sine = stretch.tone > 0.0 ? (float) (0.1 * std::sin(step * frame)) : 0.0f;
            frames.push_back(stretch.noise ? level(noise) : sine);
            frames.push_back(stretch.noise ? level(noise) : sine);
        }
    }
    sf_writef_float(file, frames.data(), (sf_count_t) (frames.size() / 2));
    // Closing writes out what the encoder still holds, so the bytes are complete only after it.
    sf_close(file);
    return out.bytes;
}

juce::MemoryBlock vbrMp3WithoutXing(std::initializer_list<Stretch> stretches)
{
    // The Xing/Info frame is the first; the audio starts with the next one.
    const auto mp3 = vbrMp3(stretches);
    const auto* data = static_cast<const juce::uint8*>(mp3.getData());
    const size_t first = mp3.getSize() >= 4 ? mpeg1FrameBytes(data) : 0;
    // Gives an empty block when there is no readable first frame, or nothing after it.
    if (first == 0 || first >= mp3.getSize())
        return {};
    return juce::MemoryBlock(data + first, mp3.getSize() - first);
}
// Returns samples per channel, 1152 for each frame, and not the number of frames. The walk goes
// from header to header and stops at the first bytes that are not an MPEG-1 layer III header.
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
    // The byte count includes the 104 bytes of this frame, while the frame count below is of the
    // given MP3 alone, its samples divided back by 1152.
    out.writeIntBigEndian((int) (mp3.getSize() + 104));
    out.writeIntBigEndian((int) (mp3FrameCount(mp3) / 1152));
    out.writeShortBigEndian(0);
    out.writeShortBigEndian(1);
    out.writeShortBigEndian(2);
    out.writeShortBigEndian(1);
    // 62 bytes are written by now, so 42 zeros follow. The frame must be exactly the 104 bytes its
    // header implies, or the next header would not be where a decoder looks for it.
    out.writeRepeatedByte(0, 104 - out.getDataSize());
    out.write(mp3.getData(), mp3.getSize());
    return out.getMemoryBlock();
}
} // namespace craftedaudio
