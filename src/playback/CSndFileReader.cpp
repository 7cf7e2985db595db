#include "playback/CSndFileReader.h"

#include "core/CRegularFileInputStream.h"
#include "core/CUtil.h"
#include "playback/CMpegDecoder.h"

#include <fcntl.h>
#include <malloc.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace
{
/** libsndfile tells why an open failed only through a value of the whole process (sf_strerror of
    no file). Opens run side by side (shared): one that fails is made again alone (exclusive), and
    reads its own reason. Serialising every open made the message thread's WAVs wait on the
    lengthFinder's compressed files at each load. */
std::shared_mutex openMutex;

sf_count_t streamLength(void* user)
{
    return (sf_count_t) static_cast<juce::InputStream*>(user)->getTotalLength();
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user)
{
    return (sf_count_t) CUtil::seekStream(*static_cast<juce::InputStream*>(user), (juce::int64) offset, whence);
}

sf_count_t streamRead(void* destination, sf_count_t count, void* user)
{
    auto* stream = static_cast<juce::InputStream*>(user);
    auto* out = static_cast<char*>(destination);
    sf_count_t total = 0;
    while (total < count)
    {
        const int piece = (int) std::min<sf_count_t>(count - total, 1 << 20);
        const int got = stream->read(out + total, piece);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

sf_count_t streamWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t streamTell(void* user)
{
    return (sf_count_t) static_cast<juce::InputStream*>(user)->getPosition();
}

bool startsWith(const char* bytes, int available, int offset, const char* tag)
{
    const int length = (int) std::strlen(tag);
    return available >= offset + length && std::memcmp(bytes + offset, tag, (size_t) length) == 0;
}

/** The container the first bytes announce, of the kinds the console plays (0 for anything else):
    only those reach libsndfile (MPEG audio goes to libmpg123), so none of its parsers for other
    kinds (Sound Designer, MAT files, AU, ...) ever sees an outside file. A decoder skips an ID3v2
    tag and looks anew at what follows it, so a tag is taken only before an MPEG frame. `reason`
    says why not. */
int announcedContainer(juce::InputStream& stream, juce::String& reason)
{
    char head[12] = {};
    stream.setPosition(0);
    const int n = stream.read(head, (int) sizeof(head));
    stream.setPosition(0);
    int container = 0;
    if ((startsWith(head, n, 0, "RIFF") || startsWith(head, n, 0, "RIFX")) && startsWith(head, n, 8, "WAVE"))
        container = SF_FORMAT_WAV;
    else if (startsWith(head, n, 0, "RF64") && startsWith(head, n, 8, "WAVE"))
        container = SF_FORMAT_RF64;
    else if (startsWith(head, n, 0, "FORM") && (startsWith(head, n, 8, "AIFF") || startsWith(head, n, 8, "AIFC")))
        container = SF_FORMAT_AIFF;
    else if (startsWith(head, n, 0, "fLaC"))
        container = SF_FORMAT_FLAC;
    else if (startsWith(head, n, 0, "OggS"))
        container = SF_FORMAT_OGG;
    else if (n >= 2 && CMpegDecoder::isFrameSync(reinterpret_cast<const juce::uint8*>(head)))
        container = SF_FORMAT_MPEG;
    else if (startsWith(head, n, 0, "ID3") && n >= 10)
    {
        juce::uint8 next[2] = {};
        if (stream.setPosition(CMpegDecoder::firstFrameAt(stream)) && stream.read(next, 2) == 2 && CMpegDecoder::isFrameSync(next))
            container = SF_FORMAT_MPEG;
        stream.setPosition(0);
        if (container == 0)
        {
            reason = "it begins with an ID3 tag that no MP3 audio follows";
            return 0;
        }
    }
    if (container == 0)
        reason = "it is not a WAV, RF64, AIFF, FLAC, Ogg or MP3 file";
    return container;
}

/** libsndfile's own text for a refusal, as " (libsndfile: ...)", where it says more than the
    console's words for the error's kind; else empty. */
juce::String libsndfileSays(int error, const juce::String& text)
{
    const auto said = text.trim().trimCharactersAtEnd(".");
    const bool adds = error > SF_ERR_UNSUPPORTED_ENCODING && said.isNotEmpty()
                      && !said.equalsIgnoreCase("Unspecified internal error");
    return adds ? " (libsndfile: " + said + ")" : juce::String();
}

/** Why libsndfile refused a file, in the console's words. */
juce::String refusalOf(int error)
{
    switch (error)
    {
        case SF_ERR_UNRECOGNISED_FORMAT: return "its contents are not those of a file the console plays";
        case SF_ERR_SYSTEM: return "it cannot be read";
        case SF_ERR_MALFORMED_FILE: return "it is damaged";
        case SF_ERR_UNSUPPORTED_ENCODING: return "its samples are in an encoding the console does not decode";
        default: return "it is damaged or in an encoding the console does not decode";
    }
}

juce::String secondsText(juce::int64 frames, double rate)
{
    return juce::String((double) frames / rate, 1) + " s";
}

/** Walks the chunks of a RIFF, RIFX, RF64 or AIFF file from the first: `visit` gets each chunk's
    four characters, the size it claims and where it starts, and returns false to stop. Only the
    chunk headers are read, at most 4096 of them. False for a file of none of these kinds. */
bool walkChunks(juce::InputStream& stream, const std::function<bool(const char*, juce::uint32, juce::int64)>& visit)
{
    char head[12] = {};
    stream.setPosition(0);
    const int n = stream.read(head, (int) sizeof(head));
    const bool bigEndian = startsWith(head, n, 0, "FORM") || startsWith(head, n, 0, "RIFX");
    if (n < 12 || !(bigEndian || startsWith(head, n, 0, "RF64") || startsWith(head, n, 0, "RIFF")))
        return false;
    const juce::int64 length = stream.getTotalLength();
    juce::int64 position = 12;
    for (int chunks = 0; chunks < 4096 && position + 8 <= length; ++chunks)
    {
        char header[8] = {};
        stream.setPosition(position);
        if (stream.read(header, 8) != 8)
            break;
        juce::uint32 size = 0;
        std::memcpy(&size, header + 4, 4);
        size = bigEndian ? juce::ByteOrder::swapIfLittleEndian(size) : juce::ByteOrder::swapIfBigEndian(size);
        if (!visit(header, size, position))
            break;
        position += 8 + (juce::int64) size + (juce::int64) (size & 1);
    }
    return true;
}

bool isRF64(juce::InputStream& stream)
{
    char head[4] = {};
    stream.setPosition(0);
    return stream.read(head, 4) == 4 && std::memcmp(head, "RF64", 4) == 0;
}

/** For a RIFF, RF64 or AIFF file libsndfile refused: the first chunk that claims more bytes than
    the file holds, named for the operator (libsndfile's own reason is often just "Unspecified
    internal error"); empty when every chunk fits. */
juce::String chunkBeyondTheFile(juce::InputStream& stream)
{
    const bool rf64 = isRF64(stream);
    const juce::int64 length = stream.getTotalLength();
    juce::String found;
    walkChunks(stream, [&](const char* header, juce::uint32 size, juce::int64 position) {
        // An RF64 file gives the length of its data in its ds64 chunk.
        if (rf64 && std::memcmp(header, "data", 4) == 0)
            return false;
        if (position + 8 + (juce::int64) size + (juce::int64) (size & 1) <= length + 1)
            return true;
        const juce::String id = juce::String(juce::CharPointer_ASCII(header), 4).retainCharacters(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
        found = "its '" + id + "' chunk claims " + juce::String(size) + " bytes, more than the file holds";
        return false;
    });
    return found;
}

/** The bytes of samples a RIFF or AIFF header claims (its 'data' chunk, or its 'SSND' chunk less
    the 8 bytes before the samples), whether or not the file holds them; -1 when it names none.
    libsndfile trims the claim to the file's size, and an operator should hear of a cut-off file. */
juce::int64 claimedSampleBytes(juce::InputStream& stream)
{
    if (isRF64(stream))
        return -1;
    juce::int64 claimed = -1;
    walkChunks(stream, [&claimed](const char* header, juce::uint32 size, juce::int64) {
        if (std::memcmp(header, "data", 4) == 0)
            claimed = size;
        else if (std::memcmp(header, "SSND", 4) == 0)
            claimed = std::max<juce::int64>(0, (juce::int64) size - 8);
        return claimed < 0;
    });
    return claimed;
}

juce::String formatNameOf(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV file";
        case SF_FORMAT_RF64: return "RF64 file";
        case SF_FORMAT_AIFF: return "AIFF file";
        case SF_FORMAT_FLAC: return "FLAC file";
        case SF_FORMAT_OGG: return "Ogg file";
        case SF_FORMAT_MPEG: return "MP3 file";
        default: return {};
    }
}

/** Bytes a sample takes in the file for the encodings whose frames all have one size; 0 for the
    compressed ones. FLAC names its sample size as a PCM subtype too, so the container decides first. */
int bytesPerSampleOf(int format)
{
    const int container = format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64
        && container != SF_FORMAT_AIFF)
        return 0;
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

/** The most frames `bytes` of a FLAC or Ogg file can decode to, from the smallest frame or packet
    of its format for the most frames; -1 where no bound is known. A claim above it cannot be true,
    whatever a seek to its end finds (a crafted file puts a real last second there). Each bound
    is one that no honest file reaches (a FLAC of digital silence holds a few hundred frames a
    byte, one of constant blocks of 65 535 frames a few thousand):
    - FLAC: a frame of 65 536 frames takes at least 12 bytes: a header of 8 (sync and codes, a
      frame number of at least one byte, a 16-bit block size, CRC-8), a CONSTANT subframe of at
      least 12 bits for each channel (8 of header, a value of at least 4), padded to a byte, and
      CRC-16; one of 32 768 frames needs no block size bytes: 10 bytes. Taken as 65 536 frames
      per 10 bytes, which leaves room.
    - Vorbis: a packet decodes to at most 4096 frames (blocks of at most 8192 samples overlap by
      half), and takes at least one byte of the file (its lacing value) besides page headers.
    - Opus: a packet holds at most 120 ms, 5760 frames at 48 kHz (fewer at the lower rates it is
      decoded at), and likewise takes at least one byte. */
juce::int64 mostFramesIn(int format, juce::int64 bytes)
{
    juce::int64 frames = 0, per = 1;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        frames = 65536, per = 10;
    else if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        frames = 4096;
    else if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        frames = 5760;
    else
        return -1;
    if (bytes > std::numeric_limits<juce::int64>::max() / frames)
        return std::numeric_limits<juce::int64>::max();
    return (bytes * frames + per - 1) / per;
}

/** Bytes a decoder of a container may ask for at most while it sets up and reads: Vorbis keeps
    blocks of up to 8192 samples for each of up to 255 channels several times over; FLAC blocks of
    65 535 samples for 8 channels; an MP3 decoder a few frames. 0 for PCM: libsndfile reads it
    into buffers of a few kilobytes, and checks what it allocates. */
juce::int64 mostADecoderTakes(int container)
{
    switch (container)
    {
        case SF_FORMAT_OGG: return (juce::int64) 96 << 20;
        case SF_FORMAT_FLAC: return (juce::int64) 16 << 20;
        case SF_FORMAT_MPEG: return (juce::int64) 8 << 20;
        default: return 0;
    }
}

/** The text of a small file of /proc in `buffer`, from one read() (the kernel makes such a file
    whole for a read of a page); empty when it cannot be read. */
const char* procText(const char* path, char* buffer, size_t size)
{
    buffer[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return buffer;
    ssize_t n = 0;
    do
        n = ::read(fd, buffer, size - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    buffer[std::max<ssize_t>(0, n)] = 0;
    return buffer;
}

/** Room left for more memory: what stays before a soft limit of the address space or of the data
    segment, and what the system has available; -1 when none of them can be read. */
juce::int64 readMemoryHeadroom()
{
    juce::int64 headroom = -1;
    const auto least = [&headroom](juce::int64 room) { headroom = headroom < 0 ? room : std::min(headroom, room); };
    char text[4096];
    const juce::int64 page = sysconf(_SC_PAGESIZE);
    rlimit space {}, data {};
    const bool spaceLimited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    const bool dataLimited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (spaceLimited || dataLimited)
    {
        // statm: the program's size in pages first, its data and stack sixth.
        long long size = 0, resident = 0, shared = 0, code = 0, library = 0, dataPages = 0;
        const int fields = std::sscanf(procText("/proc/self/statm", text, sizeof(text)), "%lld %lld %lld %lld %lld %lld",
                                       &size, &resident, &shared, &code, &library, &dataPages);
        if (spaceLimited && fields >= 1)
            least((juce::int64) space.rlim_cur - (juce::int64) size * page);
        if (dataLimited && fields >= 6)
            least((juce::int64) data.rlim_cur - (juce::int64) dataPages * page);
    }
    if (const char* line = std::strstr(procText("/proc/meminfo", text, sizeof(text)), "MemAvailable:"))
    {
        long long kilobytes = 0;
        if (std::sscanf(line + std::strlen("MemAvailable:"), "%lld", &kilobytes) == 1)
            least((juce::int64) kilobytes * 1024);
    }
    return headroom;
}

/** Memory kept free beyond what a decoder may ask for: the show, its views and the audio device
    go on working when a decoder was refused. */
constexpr juce::int64 kMemoryReserve = (juce::int64) 64 << 20;

/** The sample rate an AIFF's COMM chunk states, as an 80-bit extended number; -1 when there is
    none. libsndfile gives a rate of 0 as 1 Hz, which the operator would not recognise. */
double aiffStatedRate(juce::InputStream& stream)
{
    char head[12] = {};
    stream.setPosition(0);
    if (stream.read(head, 12) != 12 || !startsWith(head, 12, 0, "FORM"))
        return -1.0;
    double rate = -1.0;
    walkChunks(stream, [&stream, &rate](const char* header, juce::uint32 size, juce::int64 position) {
        if (std::memcmp(header, "COMM", 4) != 0)
            return true;
        juce::uint8 extended[10] = {};
        if (size >= 18 && stream.setPosition(position + 8 + 8) && stream.read(extended, 10) == 10)
        {
            const int exponent = ((extended[0] & 0x7F) << 8) | extended[1];
            juce::uint64 mantissa = 0;
            for (int i = 2; i < 10; ++i)
                mantissa = (mantissa << 8) | extended[i];
            rate = mantissa == 0 ? 0.0 : std::ldexp((double) mantissa, exponent - 16383 - 63);
            if ((extended[0] & 0x80) != 0)
                rate = -rate;
        }
        return false;
    });
    stream.setPosition(0);
    return rate;
}

/** What was found of the files opened: their shape (format, channels, rate, the header's claims)
    and length (a PCM file's at open, a confirmed claim or a count of a compressed one), or the
    refusal of a file whose count ran out of its budget, by the file's identity. Enough for every
    file of a show: a show opened again opens no decoder until its files are read, and none is
    decoded twice, nor a refused one decoded again at each load. */
struct CountCache
{
    struct Entry
    {
        juce::int64 frames = -1; // -1 for a file refused, or one not known
        juce::String refusal;
        int format = 0, channels = 0, rate = 0; // format 0: the shape is not known
        juce::int64 claimedFrames = -1;
        double statedRate = 0.0;
    };
    static constexpr size_t kEntries = 4096;
    std::mutex mutex;
    /** Most recently used first. */
    std::list<std::pair<juce::String, Entry>> entries;
    struct Hash
    {
        size_t operator()(const juce::String& s) const { return (size_t) s.hash(); }
    };
    std::unordered_map<juce::String, decltype(entries)::iterator, Hash> byKey;

    /** The entry for `key`, copied out; frames is -1 and refusal empty when there is none. */
    Entry find(const juce::String& key)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        const auto it = byKey.find(key);
        if (it == byKey.end())
            return {};
        entries.splice(entries.begin(), entries, it->second);
        return it->second->second;
    }

    void add(const juce::String& key, const Entry& entry)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (const auto it = byKey.find(key); it != byKey.end())
        {
            entries.erase(it->second);
            byKey.erase(it);
        }
        entries.emplace_front(key, entry);
        byKey.emplace(key, entries.begin());
        if (entries.size() > kEntries)
        {
            byKey.erase(entries.back().first);
            entries.pop_back();
        }
    }
};

CountCache& countCache()
{
    static CountCache cache;
    return cache;
}

std::atomic<juce::int64> decodersOpened { 0 };
} // namespace

/** A decoder over a fresh stream: libmpg123 for MPEG audio, libsndfile for every other kind. The
    rest of the reader sees one way to seek and read, and the shape in `info` either way. */
struct CSndFileReader::Handle
{
    std::unique_ptr<juce::InputStream> stream;
    SF_VIRTUAL_IO io { streamLength, streamSeek, streamRead, streamWrite, streamTell };
    SF_INFO info {};
    SNDFILE* file = nullptr;
    std::unique_ptr<CMpegDecoder> mpeg;
    juce::int64 fileBytes = 0;
    int container = 0;
    /** The frames the header claims; -1 for none (an MP3 claims them only in a Xing, Info or VBRI
        frame). */
    juce::int64 claimedFrames = -1;

    ~Handle()
    {
        mpeg.reset(); // before the stream it reads
        if (file != nullptr)
            sf_close(file);
    }

    /** A decoder over a fresh stream, or null with the reason. */
    static std::unique_ptr<Handle> open(const StreamOpener& opener, juce::String& reason)
    {
        auto h = std::make_unique<Handle>();
        h->stream = opener != nullptr ? opener() : nullptr;
        if (h->stream == nullptr)
        {
            reason = "it cannot be read";
            return nullptr;
        }
        h->fileBytes = h->stream->getTotalLength();
        if (h->fileBytes <= 0)
        {
            reason = "it is empty";
            return nullptr;
        }
        h->container = announcedContainer(*h->stream, reason);
        if (h->container == 0)
            return nullptr;
        // libvorbis and libFLAC do not all check what they are given: a decoder must never start
        // on what the process cannot give it. Reading /proc costs little, but every open of a
        // show's file would pay it: PCM, which needs next to nothing, is not checked.
        const auto takes = mostADecoderTakes(h->container);
        if (const auto headroom = takes > 0 ? getMemoryHeadroom() : -1; headroom >= 0 && headroom < takes + kMemoryReserve)
        {
            reason = "there is not enough memory left to decode it";
            return nullptr;
        }
        if (h->container == SF_FORMAT_MPEG)
        {
            if (!openMpeg(h, reason))
                return nullptr;
            return h;
        }
        {
            const std::shared_lock<std::shared_mutex> sideBySide(openMutex);
            h->file = sf_open_virtual(&h->io, SFM_READ, &h->info, h->stream.get());
            ++decodersOpened;
        }
        if (h->file == nullptr)
        {
            const std::unique_lock<std::shared_mutex> alone(openMutex);
            h->stream->setPosition(0);
            h->info = {};
            h->file = sf_open_virtual(&h->io, SFM_READ, &h->info, h->stream.get());
            if (h->file == nullptr)
            {
                const int error = sf_error(nullptr);
                const auto chunk = chunkBeyondTheFile(*h->stream);
                reason = (chunk.isNotEmpty() ? chunk : refusalOf(error)) + libsndfileSays(error, sf_strerror(nullptr));
                return nullptr;
            }
        }
        const int found = h->info.format & SF_FORMAT_TYPEMASK;
        const bool asAnnounced = found == h->container || (h->container == SF_FORMAT_WAV && found == SF_FORMAT_WAVEX);
        if (formatNameOf(h->info.format).isEmpty() || !asAnnounced)
        {
            reason = "it is not a WAV, RF64, AIFF, FLAC, Ogg or MP3 file";
            return nullptr;
        }
        if (h->info.channels <= 0)
        {
            reason = "it has no channels";
            return nullptr;
        }
        // Nothing for a length the header does not know (SF_COUNT_MAX, negative).
        if (h->info.frames > 0 && h->info.frames < SF_COUNT_MAX)
            h->claimedFrames = (juce::int64) h->info.frames;
        return h;
    }

    /** libsndfile stops an MP3 at the length it estimates from the first frame when no Xing or
        Info frame counts them (a variable-rate file of 15 s would play 2), and libmpg123 under it
        reads no VBRI frame: MPEG audio is decoded by libmpg123 directly. */
    static bool openMpeg(const std::unique_ptr<Handle>& h, juce::String& reason)
    {
        h->mpeg = CMpegDecoder::open(*h->stream, reason);
        ++decodersOpened;
        if (h->mpeg == nullptr)
            return false;
        const int layer = h->mpeg->getLayer();
        h->info.format = SF_FORMAT_MPEG
                         | (layer == 1 ? SF_FORMAT_MPEG_LAYER_I : layer == 2 ? SF_FORMAT_MPEG_LAYER_II : SF_FORMAT_MPEG_LAYER_III);
        h->info.channels = h->mpeg->getChannels();
        h->info.samplerate = h->mpeg->getSampleRate();
        h->info.seekable = 1;
        h->info.frames = 0;
        h->claimedFrames = h->mpeg->getClaimedFrames();
        return true;
    }

    /** Moves to `frame`: the frame reached, as sf_seek() gives it. */
    juce::int64 seek(juce::int64 frame)
    {
        return mpeg != nullptr ? mpeg->seek(frame) : (juce::int64) sf_seek(file, (sf_count_t) frame, SEEK_SET);
    }

    /** Up to `frames` frames, as sf_readf_float() gives them. */
    juce::int64 readf(float* interleaved, juce::int64 frames)
    {
        return mpeg != nullptr ? mpeg->read(interleaved, frames) : (juce::int64) sf_readf_float(file, interleaved, (sf_count_t) frames);
    }

    /** Whether the decoder gives the frame at `frame`. */
    bool gives(juce::int64 frame, float* oneFrame) { return seek(frame) == frame && readf(oneFrame, 1) == 1; }
};

/** The decoders open in the process, least recently used first. A reader that opens or reads one
    closes the others that are idle, and the least recently used while there are too many; it only
    tries their locks, so a reader being read keeps its decoder. */
struct CSndFileReader::OpenDecoders
{
    std::mutex mutex;
    std::vector<CSndFileReader*> readers;
    int channels = 0;

    static OpenDecoders& get()
    {
        // Never destroyed: a reader may go after the statics at exit.
        static auto* decoders = new OpenDecoders();
        return *decoders;
    }

    /** `reader` (whose decoderMutex the caller holds) has its decoder open and is read now.
        Readers that are played keep theirs: the budget is for the others. */
    void use(CSndFileReader* reader)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        removeLocked(reader);
        readers.push_back(reader);
        channels += reader->openedChannels;
        int idleChannels = 0, idleReaders = 0;
        for (auto* r : readers)
            if (!r->held.load())
            {
                idleChannels += r->openedChannels;
                ++idleReaders;
            }
        const auto now = juce::Time::getMillisecondCounter();
        for (size_t i = 0; i + 1 < readers.size();)
        {
            auto* other = readers[i];
            const bool over = idleChannels > kOpenDecoderChannels || idleReaders > kOpenDecoders;
            const bool idle = now - other->lastUse.load() > kIdleMs;
            if (!other->held.load() && (over || idle) && other->decoderMutex.try_lock())
            {
                channels -= other->openedChannels;
                idleChannels -= other->openedChannels;
                --idleReaders;
                readers.erase(readers.begin() + (std::ptrdiff_t) i);
                other->releaseDecoder();
                other->decoderMutex.unlock();
                continue;
            }
            ++i;
        }
    }

    void remove(CSndFileReader* reader)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        removeLocked(reader);
    }

    void removeLocked(CSndFileReader* reader)
    {
        if (const auto it = std::find(readers.begin(), readers.end(), reader); it != readers.end())
        {
            channels -= reader->openedChannels;
            readers.erase(it);
        }
    }
};

std::function<juce::int64()> CSndFileReader::memoryHeadroomForTests;
const char* const CSndFileReader::kChangedFormat =
    "it no longer has the format, channels or sample rate it was opened with, and its sequence plays silence until "
    "the file is set again";
const char* const CSndFileReader::kChangedShorter =
    "it now holds less audio than when it was opened, and its sequence plays silence from where it ends";
const char* const CSndFileReader::kChangedGone =
    "it was moved or deleted, and its sequence plays silence where it can no longer be read, until the file is back "
    "or set again";

juce::int64 CSndFileReader::getMemoryHeadroom()
{
    if (memoryHeadroomForTests != nullptr)
        return memoryHeadroomForTests();
    return readMemoryHeadroom();
}

int CSndFileReader::getOpenDecoders()
{
    auto& decoders = OpenDecoders::get();
    const std::lock_guard<std::mutex> guard(decoders.mutex);
    return (int) decoders.readers.size();
}

juce::int64 CSndFileReader::getDecodersOpened()
{
    return decodersOpened.load();
}

int CSndFileReader::getOpenDecoderChannels()
{
    auto& decoders = OpenDecoders::get();
    const std::lock_guard<std::mutex> guard(decoders.mutex);
    return decoders.channels;
}

namespace
{
/** Whether a file is there and regular; `reason` says why not, `info` what it is. */
bool isThereAndRegular(const juce::File& file, juce::String& reason, struct stat& info)
{
    if (file.getFullPathName().isEmpty() || ::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        reason = errno == EACCES ? "it cannot be read: a folder on its path does not let the console in"
                                 : "it does not exist";
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        reason = "it is not a regular file";
        return false;
    }
    return true;
}

bool isThereAndRegular(const juce::File& file, juce::String& reason)
{
    struct stat info {};
    return isThereAndRegular(file, reason, info);
}

/** What tells one file from another at one path: a file replaced by another of the same size and
    modification time (cp -p, rsync -t, a rewrite within the second) has another inode or at least
    another change time. */
juce::String identityOf(const juce::File& file, const struct stat& info)
{
    return file.getFullPathName() + "\n" + juce::String((juce::uint64) info.st_dev) + ":" + juce::String((juce::uint64) info.st_ino)
           + "\n" + juce::String((juce::int64) info.st_size) + "\n" + juce::String((juce::int64) info.st_mtim.tv_sec) + "."
           + juce::String((juce::int64) info.st_mtim.tv_nsec) + "\n" + juce::String((juce::int64) info.st_ctim.tv_sec) + "."
           + juce::String((juce::int64) info.st_ctim.tv_nsec);
}
} // namespace

bool CSndFileReader::precheck(const juce::File& file, juce::String& reason, bool& compressed)
{
    compressed = false;
    if (!isThereAndRegular(file, reason))
        return false;
    CRegularFileInputStream stream(file);
    if (!stream.openedOk())
    {
        reason = "it cannot be read";
        return false;
    }
    if (stream.getTotalLength() <= 0)
    {
        reason = "it is empty";
        return false;
    }
    const int container = announcedContainer(stream, reason);
    compressed = container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG;
    return container != 0;
}

std::unique_ptr<CSndFileReader> CSndFileReader::open(const juce::File& file, juce::String& reason)
{
    struct stat info {};
    if (!isThereAndRegular(file, reason, info))
        return nullptr;
    StreamOpener opener = [file]() -> std::unique_ptr<juce::InputStream> {
        auto stream = std::make_unique<CRegularFileInputStream>(file);
        if (!stream->openedOk())
            return nullptr;
        return stream;
    };
    const auto key = identityOf(file, info);
    std::unique_ptr<CSndFileReader> reader;
    if (const auto known = countCache().find(key); known.frames >= 0 && known.format != 0)
    {
        // The same file as before: its shape and length are known, and its decoder is opened when
        // it is read (and is read only if it is of that shape).
        reader.reset(new CSndFileReader(std::move(opener), nullptr, known.format, known.channels, known.rate, (juce::int64) info.st_size));
        reader->claimedFrames = known.claimedFrames;
        reader->statedSampleRate = known.statedRate;
        reader->lengthInSamples = known.frames;
        reader->lengthKnown = true;
    }
    else
    {
        reader = open(std::move(opener), reason);
        if (reader == nullptr)
            return nullptr;
    }
    reader->file = file;
    reader->fileDevice = (juce::uint64) info.st_dev;
    reader->fileInode = (juce::uint64) info.st_ino;
    reader->fileSize = (juce::int64) info.st_size;
    reader->fileModified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    reader->lastPathCheck = juce::Time::getMillisecondCounter();
    reader->cacheKey = key;
    if (reader->lengthKnown && reader->handle != nullptr)
        reader->remember(reader->lengthInSamples); // a PCM file's
    return reader;
}

std::unique_ptr<CSndFileReader> CSndFileReader::open(StreamOpener opener, juce::String& reason)
{
    auto handle = Handle::open(opener, reason);
    if (handle == nullptr)
        return nullptr;

    const auto& info = handle->info;
    const juce::int64 channels = info.channels;
    const int bytesPerSample = bytesPerSampleOf(info.format);
    const juce::int64 claimed = handle->claimedFrames;
    juce::int64 frames = 0;
    if (bytesPerSample > 0)
    {
        // Every frame takes the same bytes in the file: no more frames than the file has room for,
        // and the last one is read to be sure it is there.
        const juce::int64 room = handle->fileBytes / (bytesPerSample * channels);
        const juce::int64 limit = std::max<juce::int64>(0, std::min(claimed, room));
        std::vector<float> oneFrame((size_t) channels);
        if (limit > 0 && handle->gives(limit - 1, oneFrame.data()))
            frames = limit;
        else if (limit > 0)
        {
            // The frames from 0 to `low` are there, the one at `high` is not.
            juce::int64 low = 0, high = limit - 1;
            while (low < high)
            {
                const juce::int64 middle = low + (high - low) / 2;
                if (handle->gives(middle, oneFrame.data()))
                    low = middle + 1;
                else
                    high = middle;
            }
            frames = low;
        }
    }

    juce::int64 claimedByHeader = claimed;
    double statedRate = info.samplerate;
    if (bytesPerSample > 0)
    {
        // libsndfile reads on from where it left the stream.
        const auto position = handle->stream->getPosition();
        if (const auto bytes = claimedSampleBytes(*handle->stream); bytes >= 0)
            claimedByHeader = std::max(claimed, bytes / (bytesPerSample * channels));
        if (handle->container == SF_FORMAT_AIFF)
            if (const auto rate = aiffStatedRate(*handle->stream); rate >= 0.0 && std::isfinite(rate))
                statedRate = rate;
        handle->stream->setPosition(position);
    }
    const int format = info.format, rate = info.samplerate;
    const auto bytes = handle->fileBytes;
    auto* reader = new CSndFileReader(std::move(opener), std::move(handle), format, (int) channels, rate, bytes);
    std::unique_ptr<CSndFileReader> owned(reader);
    reader->claimedFrames = claimedByHeader;
    reader->statedSampleRate = statedRate;
    reader->lengthKnown = bytesPerSample > 0;
    reader->lengthInSamples = frames;
    {
        const std::lock_guard<std::mutex> guard(reader->decoderMutex);
        reader->lastUse = juce::Time::getMillisecondCounter();
        OpenDecoders::get().use(reader);
    }
    return owned;
}

bool CSndFileReader::findLength(juce::String& reason, const std::function<bool()>& shouldStop, juce::int64 budget)
{
    if (lengthKnown)
        return true;
    if (cacheKey.isNotEmpty())
        if (const auto known = countCache().find(cacheKey); known.refusal.isNotEmpty())
        {
            reason = known.refusal;
            return false;
        }
    const std::lock_guard<std::mutex> guard(decoderMutex);
    // Counted, the file is not read again until it is played or drawn.
    const struct Closing
    {
        CSndFileReader& reader;
        ~Closing() { reader.dropDecoder(); }
    } closing { *this };
    if (!haveDecoder())
    {
        reason = changed.load() ? "it changed while it was read" : "it cannot be read";
        return false;
    }
    const juce::int64 channels = openedChannels;
    const double rate = std::max(1.0, sampleRate);
    const auto maxFrames = (juce::int64) (kMaxSeconds * rate);
    juce::int64 frames = 0;
    decoderPosition = -1;
    bool confirmed = false;
    if (handle->mpeg != nullptr)
    {
        // The frames of an MPEG stream are counted from their headers, walked to the end: the
        // work is bounded by the file's size, and the count is what a decoder gives. A Xing, Info
        // or VBRI frame's count is only a claim. Where the walk cannot tell, a decoder opened
        // afresh counts them as any other (the walk has changed this one).
        frames = handle->mpeg->countFrames();
        if (frames > maxFrames)
        {
            reason = "it holds more than " + secondsText(maxFrames, rate) + " of audio";
            remember(-1, reason);
            return false;
        }
        confirmed = frames >= 0;
        if (!confirmed)
        {
            frames = 0;
            dropDecoder();
            if (!haveDecoder())
            {
                reason = changed.load() ? "it changed while it was read" : "it cannot be read";
                return false;
            }
        }
    }
    else if (claimedFrames > 0 && claimedFrames <= maxFrames && claimedFrames <= mostFramesIn(openedFormat, handle->fileBytes))
    {
        // A header's count is confirmed by decoding the last second it claims: from a seek there
        // the decoder must give exactly that second and end. A seek alone proves nothing: an Ogg
        // stream's last page may claim any position, and the seek then lands on it (a file of 10
        // seconds taken for 99 hours).
        const juce::int64 tail = std::min(claimedFrames, std::max<juce::int64>(framesPerBlock, std::min<juce::int64>((juce::int64) rate, kTailSamples / channels)));
        const auto from = claimedFrames - tail;
        if (handle->seek(from) == from)
        {
            juce::int64 got = 0;
            while (got <= tail)
            {
                const auto n = handle->readf(interleaved.data(), framesPerBlock);
                if (n <= 0)
                    break;
                got += n;
            }
            confirmed = got == tail;
        }
        if (confirmed)
            frames = claimedFrames;
    }
    if (!confirmed)
    {
        // Any other count may be anything (a FLAC STREAMINFO of 2^36 frames, an Ogg stream whose
        // last page is cut off or lies, one more than its bytes can hold, a packet of one byte that
        // decodes to 8192 frames on 255 channels): the frames are those the decoder gives, within
        // the budget of work.
        if (handle->seek(0) != 0)
        {
            dropDecoder();
            if (!haveDecoder())
            {
                reason = changed.load() ? "it changed while it was read" : "it cannot be read";
                return false;
            }
        }
        juce::int64 work = 0;
        for (;;)
        {
            if (shouldStop != nullptr && shouldStop())
            {
                reason = "its length was not found before it was no longer needed";
                return false;
            }
            const auto got = handle->readf(interleaved.data(), framesPerBlock);
            if (got <= 0)
                break;
            frames += got;
            work += got * channels;
            if (work > budget || frames > maxFrames)
            {
                reason = "its header gives no length that can be confirmed, and its end was not reached within "
                         + secondsText(frames, rate) + " of audio on " + juce::String(channels) + " channels";
                remember(-1, reason);
                return false;
            }
        }
    }
    lengthInSamples = frames;
    lengthKnown = true;
    remember(frames);
    return true;
}

CSndFileReader::CSndFileReader(StreamOpener o, std::unique_ptr<Handle> h, int format, int channels, int rate, juce::int64 bytes)
    : juce::AudioFormatReader(nullptr, formatNameOf(format)), opener(std::move(o)), handle(std::move(h))
{
    openedFormat = format;
    openedChannels = channels;
    openedRate = rate;
    openedBytes = bytes;
    sampleRate = openedRate;
    statedSampleRate = openedRate;
    numChannels = (unsigned int) openedChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // At most 16 384 samples a block, whatever the channel count.
    framesPerBlock = std::max(1, 16384 / openedChannels);
    decoderPosition = -1;
}

void CSndFileReader::remember(juce::int64 frames, const juce::String& refusal)
{
    if (cacheKey.isEmpty())
        return;
    CountCache::Entry entry;
    entry.frames = frames;
    entry.refusal = refusal;
    entry.format = openedFormat;
    entry.channels = openedChannels;
    entry.rate = openedRate;
    entry.claimedFrames = claimedFrames;
    entry.statedRate = statedSampleRate;
    countCache().add(cacheKey, entry);
}

CSndFileReader::~CSndFileReader()
{
    // Out of the list first: nobody closes this decoder from now on.
    OpenDecoders::get().remove(this);
}

void CSndFileReader::closeDecoder()
{
    const std::lock_guard<std::mutex> guard(decoderMutex);
    dropDecoder();
}

void CSndFileReader::dropDecoder()
{
    OpenDecoders::get().remove(this);
    const bool large = handle != nullptr && openedChannels > kTrimAboveChannels;
    releaseDecoder();
    // The set-up of a decoder of many channels is freed in pieces too small to go back to the
    // system by themselves: a show of hundreds of such files would keep the peak of its counts.
    if (large)
        malloc_trim(0);
}

void CSndFileReader::releaseDecoder()
{
    handle.reset();
    std::vector<float>().swap(interleaved); // assigning {} would keep its capacity
    decoderPosition = -1;
}

bool CSndFileReader::haveDecoder()
{
    lastUse = juce::Time::getMillisecondCounter();
    if (handle == nullptr)
    {
        handle = reopen();
        if (handle == nullptr)
            return false;
        decoderPosition = 0;
    }
    if (interleaved.empty())
        interleaved.resize((size_t) framesPerBlock * (size_t) openedChannels);
    OpenDecoders::get().use(this);
    return true;
}

void CSndFileReader::tell(std::atomic<bool>& flag, const char* why)
{
    if (!flag.exchange(true) && onChanged != nullptr)
        onChanged(why);
}

std::unique_ptr<CSndFileReader::Handle> CSndFileReader::reopen()
{
    if (changed.load() || unreadable.load())
        return nullptr;
    juce::String reason;
    auto fresh = Handle::open(opener, reason);
    if (fresh == nullptr)
    {
        // Gone, damaged, unreadable or refused for memory: told once, and not opened again until
        // the file changes (checkStillThere) or the operator plays it again (retry). A player
        // reading ahead would otherwise reopen it many times a second.
        unreadable = true;
        if (file != juce::File() && !file.exists())
            tell(toldGone, kChangedGone);
        else if (!toldUnreadable.exchange(true) && onUnreadable != nullptr)
            onUnreadable(reason);
        return nullptr;
    }
    // The buffers and the channel count every reader of this one relies on are those first
    // opened: a decoder of anything else is not read.
    if (fresh->info.format != openedFormat || fresh->info.channels != openedChannels || fresh->info.samplerate != openedRate)
    {
        tell(changed, kChangedFormat);
        return nullptr;
    }
    return fresh;
}

void CSndFileReader::checkStillThere()
{
    if (file == juce::File())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastPathCheck < 1000)
        return;
    lastPathCheck = now;
    struct stat info {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        // What is open of it still plays; a decoder opened again finds nothing.
        tell(toldGone, kChangedGone);
        return;
    }
    const auto modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    if ((juce::uint64) info.st_dev == fileDevice && (juce::uint64) info.st_ino == fileInode
        && (juce::int64) info.st_size == fileSize && modified == fileModified)
        return;
    // Another file in its place (copied over by rename, as most tools do), or this one written
    // again (whole again after it was cut short): it is read afresh from now on, if it is what was
    // first opened, and one that could not be opened is tried once more.
    const bool sameFile = (juce::uint64) info.st_dev == fileDevice && (juce::uint64) info.st_ino == fileInode;
    const bool shrank = sameFile && (juce::int64) info.st_size < fileSize;
    fileDevice = (juce::uint64) info.st_dev;
    fileInode = (juce::uint64) info.st_ino;
    fileSize = (juce::int64) info.st_size;
    fileModified = modified;
    // Cut short in place: the decoder finds where it now ends (and that is told once); opened
    // again, it would only be told a second time.
    if (shrank)
        return;
    dropDecoder();
    shortEnd = -1;
    unreadable = false;
}

bool CSndFileReader::hasFailed() const
{
    return changed.load() || unreadable.load() || toldGone.load() || toldShorter.load();
}

void CSndFileReader::retry()
{
    unreadable = false;
}

void CSndFileReader::setHeld(bool isHeld)
{
    held = isHeld;
}

bool CSndFileReader::seekTo(juce::int64 frame)
{
    if (decoderPosition == frame && handle != nullptr)
        return true;
    if (handle != nullptr && handle->seek(frame) == frame)
    {
        decoderPosition = frame;
        return true;
    }
    handle = reopen();
    if (handle != nullptr && handle->seek(frame) == frame)
    {
        decoderPosition = frame;
        return true;
    }
    decoderPosition = -1;
    return false;
}

bool CSndFileReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    const std::lock_guard<std::mutex> guard(decoderMutex);
    checkStillThere();
    int done = 0;

    // Frames before the start or past the length (or past where the file was found to end) are
    // silence, and nothing decodes them.
    if (startSampleInFile < 0)
        done = (int) std::min<juce::int64>(numSamples, -startSampleInFile);
    const juce::int64 first = startSampleInFile + done;
    const juce::int64 end = shortEnd >= 0 ? std::min(shortEnd, lengthInSamples) : lengthInSamples;
    const int available = (int) juce::jlimit<juce::int64>(0, numSamples - done, end - first);
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr && done > 0)
            std::fill_n(reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer, done, 0.0f);

    done += decode(reinterpret_cast<float* const*>(destChannels), numDestChannels, startOffsetInDestBuffer + done, first, available);
    const int written = std::min(numDestChannels, (int) numChannels);
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
        {
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            if (c >= written)
                std::fill_n(out, numSamples, 0.0f);
            else if (done < numSamples)
                std::fill_n(out + done, numSamples - done, 0.0f);
        }
    return true;
}

int CSndFileReader::readFrames(float* const* dest, int numDest, juce::int64 startSample, int numSamples)
{
    const std::lock_guard<std::mutex> guard(decoderMutex);
    checkStillThere();
    if (startSample < 0)
        return 0;
    const juce::int64 end = shortEnd >= 0 ? std::min(shortEnd, lengthInSamples) : lengthInSamples;
    const int available = (int) juce::jlimit<juce::int64>(0, numSamples, end - startSample);
    const int got = decode(dest, numDest, 0, startSample, available);
    if (got > 0)
        toldUnreadable = false; // read again after it changed: a later failure is news
    return got;
}

int CSndFileReader::decode(float* const* dest, int numDest, int offset, juce::int64 first, int available)
{
    const int channels = (int) numChannels;
    const int written = std::min(numDest, channels);
    int decoded = 0;
    if (available > 0 && haveDecoder() && seekTo(first))
    {
        while (decoded < available)
        {
            const int want = std::min(framesPerBlock, available - decoded);
            const auto got = (int) handle->readf(interleaved.data(), want);
            if (got <= 0)
                break;
            for (int c = 0; c < written; ++c)
                if (auto* out = dest[c])
                {
                    out += offset + decoded;
                    for (int i = 0; i < got; ++i)
                        out[i] = interleaved[(size_t) (i * channels + c)];
                }
            decoded += got;
            decoderPosition += got;
            if (got < want)
                break;
        }
        if (decoded < available)
            decoderPosition = -1;
    }
    if (available > 0 && decoded < available && handle != nullptr && !changed.load())
    {
        // The file ended before its length: from here on it is silence, and no block past this
        // point opens, seeks or decodes it again. Cut short while in use, it is told.
        shortEnd = first + decoded;
        struct stat info {};
        if (file != juce::File() && ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_size < openedBytes)
            tell(toldShorter, kChangedShorter);
    }
    return decoded;
}
