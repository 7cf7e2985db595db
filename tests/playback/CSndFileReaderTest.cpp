#include "playback/CSndFileReader.h"

#include "support/AddressSpaceLimit.h"
#include "support/CraftedAudio.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kFrames = 2048; // in every crafted WAV and AIFF: one 16-bit channel at 44.1 kHz

/** Bytes in the byte order a header wants. */
struct Bytes
{
    juce::MemoryOutputStream out;
    Bytes& text(const char* t) { out.write(t, std::strlen(t)); return *this; }
    Bytes& le16(int v) { out.writeShort((short) v); return *this; }
    Bytes& le32(juce::uint32 v) { out.writeInt((int) v); return *this; }
    Bytes& le64(juce::uint64 v) { out.writeInt64((juce::int64) v); return *this; }
    Bytes& be16(int v) { out.writeShortBigEndian((short) v); return *this; }
    Bytes& be32(juce::uint32 v) { out.writeIntBigEndian((int) v); return *this; }
    Bytes& zeros(size_t n) { out.writeRepeatedByte(0, n); return *this; }
    Bytes& add(const juce::MemoryBlock& b) { out.write(b.getData(), b.getSize()); return *this; }
    Bytes& repeat(const char* t, int times) { for (int i = 0; i < times; ++i) text(t); return *this; }
    juce::MemoryBlock block() { return out.getMemoryBlock(); }
};

/** The samples of every crafted file: a ramp, so that a frame read from the wrong place shows. */
juce::int16 sampleAt(int i) { return (juce::int16) ((i * 13) % 20000 - 10000); }

juce::MemoryBlock samples16(bool bigEndian)
{
    Bytes b;
    for (int i = 0; i < kFrames; ++i)
        bigEndian ? b.be16(sampleAt(i)) : b.le16(sampleAt(i));
    return b.block();
}

juce::MemoryBlock chunk(const char* id, const juce::MemoryBlock& body, juce::uint32 claimed)
{
    Bytes b;
    b.text(id).le32(claimed).add(body);
    if (body.getSize() % 2 != 0)
        b.zeros(1);
    return b.block();
}

juce::MemoryBlock chunk(const char* id, const juce::MemoryBlock& body)
{
    return chunk(id, body, (juce::uint32) body.getSize());
}

juce::MemoryBlock fmtChunk()
{
    return chunk("fmt ", Bytes().le16(1).le16(1).le32(44100).le32(88200).le16(2).le16(16).block());
}

juce::MemoryBlock dataChunk() { return chunk("data", samples16(false)); }

/** RIFF, WAVE and the chunks as given; the RIFF size is that of what follows it. */
juce::MemoryBlock wav(std::initializer_list<juce::MemoryBlock> chunks)
{
    Bytes body;
    body.text("WAVE");
    for (const auto& c : chunks)
        body.add(c);
    const auto b = body.block();
    return Bytes().text("RIFF").le32((juce::uint32) b.getSize()).add(b).block();
}

juce::MemoryBlock text(const juce::String& s)
{
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

juce::MemoryBlock nested(const char* open, const char* close, int levels)
{
    return Bytes().repeat(open, levels).repeat(close, close[0] != 0 ? levels : 0).block();
}

/** An AIFF of kFrames frames with `extra` before or after its SSND chunk. */
juce::MemoryBlock aiff(const juce::MemoryBlock& extra, bool extraFirst)
{
    Bytes comm;
    // 44100 as an 80-bit extended number: exponent 0x400E, mantissa 0xAC44 << 48
    comm.text("COMM").be32(18).be16(1).be32(kFrames).be16(16).be16(0x400E).be32(0xAC440000).be32(0);
    Bytes ssnd;
    ssnd.text("SSND").be32(8 + 2 * kFrames).be32(0).be32(0).add(samples16(true));
    Bytes body;
    body.text("AIFF").add(comm.block());
    if (extraFirst)
        body.add(extra);
    body.add(ssnd.block());
    if (!extraFirst)
        body.add(extra);
    const auto b = body.block();
    return Bytes().text("FORM").be32((juce::uint32) b.getSize()).add(b).block();
}

/** The rows of files that hung or killed the console through JUCE's readers, and a few more. */
struct Crafted
{
    const char* name;
    juce::MemoryBlock bytes;
    /** Frames the file holds, or -1 when it is to be refused. */
    int frames;
};

std::vector<Crafted> craftedFiles()
{
    std::vector<Crafted> rows;
    const auto big = [](const char* id, bool beforeData) {
        const auto c = chunk(id, Bytes().zeros(64).block(), 0xFFFFFFFFu);
        return beforeData ? wav({ fmtChunk(), c, dataChunk() }) : wav({ fmtChunk(), dataChunk(), c });
    };

    // A cut-off file: a LIST 'adtl' header of 12 bytes at the end of 4 152 bytes, its chunk
    // claiming 100 000 bytes more.
    {
        auto cut = wav({ fmtChunk(), dataChunk() });
        cut.append("LIST", 4);
        const juce::uint32 claimed = 100000;
        cut.append(&claimed, 4);
        cut.append("adtl", 4);
        rows.push_back({ "cut-off LIST adtl", cut, kFrames });
    }
    // A data chunk that claims more than the file holds: what is there plays.
    {
        auto half = samples16(false);
        half.setSize(kFrames); // half of the frames
        rows.push_back({ "data longer than the file", wav({ fmtChunk(), chunk("data", half, 2 * kFrames) }), kFrames / 2 });
    }
    // Deep XML in iXML and axml; a self-referencing entity.
    rows.push_back({ "iXML 30 000 levels", wav({ fmtChunk(), chunk("iXML", nested("<a>", "</a>", 30000)), dataChunk() }), kFrames });
    rows.push_back({ "iXML 200 000 levels", wav({ fmtChunk(), chunk("iXML", nested("<a>", "</a>", 200000)), dataChunk() }), kFrames });
    rows.push_back({ "axml 32 000 unclosed", wav({ fmtChunk(), chunk("axml", nested("<a>", "", 32000)), dataChunk() }), kFrames });
    rows.push_back({ "iXML entity of itself",
                     wav({ fmtChunk(), chunk("iXML", text("<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>")), dataChunk() }),
                     kFrames });
    // smpl and cue claiming 2 GB and 2^31-1 loops or points; a row of oversized labl sub-chunks.
    rows.push_back({ "smpl 2 GB, 2^31-1 loops",
                     wav({ fmtChunk(), dataChunk(),
                           chunk("smpl", Bytes().le32(0).le32(0).le32(22675).le32(60).le32(0).le32(0).le32(0)
                                             .le32(0x7FFFFFFF).le32(0).zeros(24).block(), 0x7FFFFFFF) }),
                     kFrames });
    rows.push_back({ "cue 2 GB, 2^31-1 points",
                     wav({ fmtChunk(), dataChunk(),
                           chunk("cue ", Bytes().le32(0x7FFFFFFF).le32(1).le32(0).text("data").zeros(12).block(), 0x7FFFFFFF) }),
                     kFrames });
    {
        Bytes labels;
        labels.text("adtl");
        for (int i = 0; i < 64; ++i)
            labels.text("labl").le32(0x7FFFFFF0).le32((juce::uint32) i).text("name");
        rows.push_back({ "oversized labl sub-chunks", wav({ fmtChunk(), dataChunk(), chunk("LIST", labels.block()) }), kFrames });
    }
    // Chunks of 0xFFFFFFFF bytes: after the samples they are skipped; before them they hide the
    // data chunk, and the file is refused.
    struct Big { const char* id; const char* after; const char* before; };
    for (const auto& b : { Big { "bext", "bext after the samples", "bext before the samples" },
                           Big { "smpl", "smpl after the samples", "smpl before the samples" },
                           Big { "cue ", "cue after the samples", "cue before the samples" },
                           Big { "inst", "inst after the samples", "inst before the samples" } })
    {
        rows.push_back({ b.after, big(b.id, false), kFrames });
        rows.push_back({ b.before, big(b.id, true), -1 });
    }
    const auto inst = Bytes().text("INST").be32(0xFFFFFFFFu).zeros(20).block();
    rows.push_back({ "AIFF INST after SSND", aiff(inst, false), kFrames });
    rows.push_back({ "AIFF INST before SSND", aiff(inst, true), -1 });
    // RF64 whose ds64 claims 2^40 data bytes and 2^39 frames.
    rows.push_back({ "RF64 claiming 1 TB",
                     Bytes().text("RF64").le32(0xFFFFFFFFu).text("WAVE")
                         .add(chunk("ds64", Bytes().le64(0xFFFFFFFFu).le64(1ull << 40).le64(1ull << 39).le32(0).block()))
                         .add(fmtChunk()).text("data").le32(0xFFFFFFFFu).add(samples16(false)).block(),
                     kFrames });
    // Not audio at all, or too little of it.
    rows.push_back({ "text", text("just a text that someone renamed"), -1 });
    rows.push_back({ "RIFF header only", Bytes().text("RIFF").le32(4).text("WAVE").block(), -1 });
    rows.push_back({ "FLAC marker only", text("fLaC"), -1 });
    return rows;
}

/** A reader over bytes with its length found, as a sequence takes it; null with the reason when
    the file is refused at open or when its length is sought. */
std::unique_ptr<CSndFileReader> openBytes(const juce::MemoryBlock& bytes, juce::String& reason,
                                          juce::int64 budget = CSndFileReader::kCountBudget)
{
    auto reader = CSndFileReader::open([&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes, false); }, reason);
    if (reader != nullptr && !reader->findLength(reason, {}, budget))
        reader.reset();
    return reader;
}

/** A temporary folder, and files written by JUCE's writers into it. */
class CSndFileReaderTest : public MessageLoopTest
{
protected:
    static constexpr int kToneFrames = 30000;

    void SetUp() override
    {
        folder = juce::File::createTempFile("kelvadmx-sndfile");
        ASSERT_TRUE(folder.createDirectory());
        writers.registerBasicFormats();
    }
    void TearDown() override { folder.deleteRecursively(); }

    static float toneAt(int channel, int i)
    {
        const float v = 0.5f * std::sin((float) i * 0.031f) + 0.25f * std::sin((float) i * 0.0017f);
        return channel == 0 ? v : -v;
    }

    juce::File writeTone(const juce::String& name, int bits, int quality = 0, int frames = kToneFrames)
    {
        auto file = folder.getChildFile(name);
        auto* format = writers.findFormatForFileExtension(file.getFileExtension());
        EXPECT_NE(format, nullptr);
        if (format == nullptr)
            return file;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), 48000.0, 2, bits, {}, quality));
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr)
            return file;
        stream.release();
        juce::AudioBuffer<float> tone(2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                tone.setSample(c, i, toneAt(c, i));
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
        return file;
    }

    static juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> out((int) reader.numChannels, (int) reader.lengthInSamples);
        EXPECT_TRUE(reader.read(&out, 0, (int) reader.lengthInSamples, 0, true, true));
        return out;
    }

    juce::File folder;
    juce::AudioFormatManager writers;
};
} // namespace

TEST_F(CSndFileReaderTest, CraftedFilesPlayWhatTheyHoldOrAreRefusedWithAReason)
{
    for (const auto& row : craftedFiles())
    {
        SCOPED_TRACE(row.name);
        juce::String reason;
        auto reader = openBytes(row.bytes, reason);
        if (row.frames < 0)
        {
            EXPECT_EQ(reader, nullptr);
            EXPECT_TRUE(reason.isNotEmpty());
            // A chunk too long for the file is named.
            if (juce::String(row.name).contains("before"))
            {
                EXPECT_TRUE(reason.contains("chunk claims 4294967295 bytes, more than the file holds")) << reason;
            }
            continue;
        }
        ASSERT_NE(reader, nullptr) << reason;
        EXPECT_EQ(reader->numChannels, 1u);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(reader->lengthInSamples, row.frames);

        // The samples are those written, and past the end there is silence.
        juce::AudioBuffer<float> out(1, row.frames + 100);
        out.applyGain(0.0f);
        ASSERT_TRUE(reader->read(&out, 0, row.frames + 100, 0, true, false));
        for (int i : { 0, 1, row.frames / 2, row.frames - 1 })
            EXPECT_FLOAT_EQ(out.getSample(0, i), (float) sampleAt(i) / 32768.0f) << i;
        EXPECT_EQ(out.getMagnitude(0, row.frames, 100), 0.0f);
    }
}

TEST_F(CSndFileReaderTest, CraftedFilesAreReadWithinAFewHundredMegabytesOfAddressSpace)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space";
#else
    // JUCE's readers allocated what a chunk claimed (4 GB for 0xFFFFFFFF, gigabytes of loops and
    // points). Here every row is opened and read in a child whose address space may grow by only
    // 256 MB: an allocation from a claim fails there, and the child says which row.
    const auto rows = craftedFiles();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rlimit limit {};
        getrlimit(RLIMIT_AS, &limit);
        juce::MemoryBlock status;
        juce::File("/proc/self/statm").loadFileAsData(status);
        const auto pages = juce::String::fromUTF8((const char*) status.getData(), (int) status.getSize()).getLargeIntValue();
        limit.rlim_cur = (rlim_t) pages * (rlim_t) sysconf(_SC_PAGESIZE) + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            try
            {
                juce::String reason;
                auto reader = openBytes(rows[i].bytes, reason);
                if (reader != nullptr)
                {
                    juce::AudioBuffer<float> out(1, (int) reader->lengthInSamples);
                    reader->read(&out, 0, (int) reader->lengthInSamples, 0, true, false);
                }
            }
            catch (...)
            {
                _exit(10 + (int) i);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << (code >= 10 && code - 10 < (int) rows.size() ? rows[(size_t) (code - 10)].name : "?");
#endif
}

TEST_F(CSndFileReaderTest, FilesWrittenByJuceReadBackTheSamplesWritten)
{
    struct Case { const char* name; int bits; const char* format; float tolerance; };
    const Case cases[] = {
        { "tone.wav", 24, "WAV file", 1.0e-6f },
        { "tone.aiff", 16, "AIFF file", 1.0e-4f },
        { "tone.flac", 24, "FLAC file", 1.0e-6f },
        { "tone.ogg", 16, "Ogg file", 0.05f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = writeTone(c.name, c.bits, juce::String(c.format) == "Ogg file" ? 8 : 0);
        juce::String reason;
        auto reader = CSndFileReader::open(file, reason);
        ASSERT_NE(reader, nullptr) << reason;
        ASSERT_TRUE(reader->findLength(reason)) << reason;
        EXPECT_EQ(reader->getFormatName(), c.format);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->lengthInSamples, kToneFrames);

        const auto all = readAll(*reader);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kToneFrames; ++i)
                worst = std::max(worst, std::abs(all.getSample(ch, i) - toneAt(ch, i)));
        EXPECT_LE(worst, c.tolerance);

        // Reading from the middle (a seek) gives the same frames as reading through.
        juce::AudioBuffer<float> part(2, 500);
        ASSERT_TRUE(reader->read(&part, 0, 500, 20000, true, true));
        for (int i = 0; i < 500; i += 50)
            EXPECT_NEAR(part.getSample(1, i), all.getSample(1, 20000 + i), 1.0e-6f) << i;
    }
}

TEST_F(CSndFileReaderTest, ACompressedFileIsAsLongAsWhatItsDecoderGives)
{
    const auto flac = writeTone("tone.flac", 16);
    const auto ogg = writeTone("tone.ogg", 16, 4);
    juce::MemoryBlock flacBytes, oggBytes;
    ASSERT_TRUE(flac.loadFileAsData(flacBytes));
    ASSERT_TRUE(ogg.loadFileAsData(oggBytes));

    // STREAMINFO claiming 2^36 - 1 frames: the 36-bit count ends its 18th byte after the marker.
    auto claims = flacBytes;
    ASSERT_GT(claims.getSize(), 26u);
    claims[21] = (char) (claims[21] | 0x0F);
    for (int i = 22; i < 26; ++i)
        claims[(size_t) i] = (char) 0xFF;
    auto cutFlac = flacBytes;
    cutFlac.setSize(flacBytes.getSize() / 2);
    auto cutOgg = oggBytes;
    cutOgg.setSize(oggBytes.getSize() / 2);

    struct Case { const char* name; const juce::MemoryBlock* bytes; bool whole; bool mayBeRefused; };
    const Case cases[] = {
        { "FLAC claiming 2^36 frames", &claims, true, false },
        { "FLAC cut in half", &cutFlac, false, false },
        // libsndfile finds an Ogg stream's length on its last page, and may refuse one without it.
        { "Ogg cut in half", &cutOgg, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String reason;
        auto reader = openBytes(*c.bytes, reason);
        if (reader == nullptr && c.mayBeRefused)
        {
            EXPECT_TRUE(reason.isNotEmpty());
            continue;
        }
        ASSERT_NE(reader, nullptr) << reason;
        if (c.whole)
            EXPECT_EQ(reader->lengthInSamples, kToneFrames);
        else
        {
            EXPECT_GT(reader->lengthInSamples, kToneFrames / 4);
            EXPECT_LT(reader->lengthInSamples, kToneFrames);
        }
        // Every frame of that length is one the decoder gives: the last one is not silence.
        juce::AudioBuffer<float> last(2, 64);
        ASSERT_TRUE(reader->read(&last, 0, 64, reader->lengthInSamples - 64, true, true));
        EXPECT_GT(last.getMagnitude(0, 64), 0.01f);
    }

    // A header's count that a seek to its last frame confirms costs no decoding: the honest FLAC
    // is measured within a budget of one sample. A count no seek confirms is decoded within the
    // budget, and a file whose end is not reached within it is refused.
    juce::String reason;
    auto honest = openBytes(flacBytes, reason, 1);
    ASSERT_NE(honest, nullptr) << reason;
    EXPECT_EQ(honest->lengthInSamples, kToneFrames);
    EXPECT_EQ(openBytes(claims, reason, 1000), nullptr);
    EXPECT_TRUE(reason.startsWith("its header gives no length that can be confirmed, and its end was not reached within "))
        << reason;
    EXPECT_TRUE(reason.endsWith(" s of audio on 2 channels")) << reason;
    ASSERT_NE(openBytes(claims, reason, 4 * kToneFrames), nullptr) << reason;

    // A file refused for its budget is not decoded again (at each load of its show): a second
    // reader of it is refused at once, whatever its budget, until the file changes.
    const auto file = folder.getChildFile("claims.flac");
    ASSERT_TRUE(file.replaceWithData(claims.getData(), claims.getSize()));
    const auto countFile = [&file](juce::int64 budget, juce::String& why) {
        auto reader = CSndFileReader::open(file, why);
        return reader != nullptr && reader->findLength(why, {}, budget);
    };
    juce::String first, second;
    EXPECT_FALSE(countFile(1000, first));
    EXPECT_FALSE(countFile(4 * kToneFrames, second));
    EXPECT_EQ(second, first);
    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::hours(1)));
    EXPECT_TRUE(countFile(4 * kToneFrames, second)) << second;
}

TEST_F(CSndFileReaderTest, AnID3TagIsTakenOnlyBeforeMpegAudio)
{
    // libsndfile skips the tag and guesses the format anew from what follows it.
    juce::MemoryBlock mp3;
    ASSERT_TRUE(juce::File(KELVADMX_TESTDATA_DIR "/../fuzz/corpus/audio_reader/tone.mp3").loadFileAsData(mp3));
    const auto tagged = [](const juce::MemoryBlock& after) {
        // ID3v2.4, no flags, 20 bytes of tag (a syncsafe size), all padding.
        Bytes b;
        b.text("ID3").le16(4).zeros(4);
        b.out.writeByte(20);
        return b.zeros(20).add(after).block();
    };
    const auto au = Bytes().text(".snd").be32(24).be32(2 * kFrames).be32(3).be32(44100).be32(1).add(samples16(true)).block();

    juce::String reason;
    auto reader = openBytes(tagged(mp3), reason);
    ASSERT_NE(reader, nullptr) << reason;
    EXPECT_EQ(reader->getFormatName(), "MP3 file");
    EXPECT_GT(reader->lengthInSamples, 0);

    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case refused[] = { { "AU", tagged(au) }, { "WAV", tagged(wav({ fmtChunk(), dataChunk() })) }, { "nothing", tagged({}) } };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openBytes(c.bytes, reason), nullptr);
        EXPECT_EQ(reason, "it begins with an ID3 tag that no MP3 audio follows");
    }
}

TEST_F(CSndFileReaderTest, AClaimedLengthCountsOnlyWhenTheFileHoldsIt)
{
    // Ten seconds: libsndfile takes a short stream's length from its pages, a longer one's from
    // its last page alone.
    constexpr int kTen = 480000;
    juce::MemoryBlock ogg, xingMp3;
    ASSERT_TRUE(writeTone("ten.ogg", 16, 4, kTen).loadFileAsData(ogg));
    ASSERT_TRUE(juce::File(KELVADMX_TESTDATA_DIR "/../fuzz/corpus/audio_reader/tone.mp3").loadFileAsData(xingMp3));
    const auto vbr = craftedaudio::vbrMp3WithoutXing({ { false, 1.0 }, { true, 1.0 } });
    ASSERT_GT(vbr.getSize(), 1000u);

    // A claim the file bears out costs no count (a budget of one sample); one it does not is
    // counted, and the length is what the decoder gives.
    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 budget; juce::int64 claimed; juce::int64 frames; };
    const Case cases[] = {
        { "Ogg as written", ogg, 1, kTen, kTen },
        // Its last page claims 99 hours: the seek to that position lands on the page, but no
        // second of audio ends there.
        { "Ogg whose last page claims 99 h", craftedaudio::oggEndingAt(ogg, (juce::int64) 99 * 3600 * 48000),
          CSndFileReader::kCountBudget, (juce::int64) 99 * 3600 * 48000, kTen },
        // Without a Xing, Info or VBRI frame an MP3 states no length (libsndfile estimates one from
        // the first frame's bit rate, here a silent frame of the lowest).
        { "VBR MP3 without a Xing frame", vbr, CSndFileReader::kCountBudget, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String reason;
        auto reader = openBytes(c.bytes, reason, c.budget);
        ASSERT_NE(reader, nullptr) << reason;
        EXPECT_EQ(reader->getClaimedFrames(), c.claimed);
        if (c.frames >= 0) // its end counted without the trim the last page's position gave
            EXPECT_NEAR((double) reader->lengthInSamples, (double) c.frames, c.budget == 1 ? 0.0 : 2048.0);
        else // two seconds, give or take the encoder's delay and padding
            EXPECT_NEAR((double) reader->lengthInSamples, 2.0 * 44100.0, 3000.0);
        // Nothing is read past the end: its last frames are sound.
        juce::AudioBuffer<float> last((int) reader->numChannels, 4096);
        ASSERT_TRUE(reader->read(&last, 0, 4096, reader->lengthInSamples - 4096, true, true));
        EXPECT_GT(last.getMagnitude(0, 4096), 0.01f);
    }

    // An MP3 with a Xing frame states its length, and its last second confirms it.
    juce::String reason;
    auto stated = openBytes(xingMp3, reason, 1);
    ASSERT_NE(stated, nullptr) << reason;
    EXPECT_EQ(stated->lengthInSamples, stated->getClaimedFrames());
}

TEST_F(CSndFileReaderTest, AClaimMoreThanTheFilesBytesCanHoldIsNotBelieved)
{
    constexpr int kSecond = 48000;
    constexpr juce::int64 k99Hours = (juce::int64) 99 * 3600 * kSecond;
    juce::MemoryBlock flac, ogg, silence, dense;
    ASSERT_TRUE(writeTone("short.flac", 16, 0, 91200).loadFileAsData(flac));
    ASSERT_TRUE(writeTone("ten.ogg", 16, 4, 10 * kSecond).loadFileAsData(ogg));
    {
        // Three minutes of digital silence: a few bytes a block.
        juce::FlacAudioFormat format;
        auto* stream = new juce::MemoryOutputStream(silence, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, kSecond, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> zeros(2, kSecond);
        zeros.clear();
        for (int second = 0; second < 180; ++second)
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(zeros, 0, kSecond));
    }
    // Eight channels of constant blocks of 65 535 frames: 2 440 frames a byte.
    ASSERT_TRUE(juce::File(KELVADMX_TESTDATA_DIR "/../fuzz/corpus/audio_reader/flac_dense_65535_frame_blocks.flac").loadFileAsData(dense));

    // The crafted files put their last seconds at the 99 hours they claim: decoded from a seek
    // there, their last second is there and ends where claimed. No FLAC or Ogg of their size can
    // hold that: they are counted, and are as long as they are (libFLAC fills the gap in the frame
    // numbers with a few blocks of silence). Honest files that hold many frames a byte are still
    // taken at their word, which costs no count (a budget of one sample).
    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 budget; bool crafted; juce::int64 frames; double within; };
    const Case cases[] = {
        { "FLAC of 1.9 s claiming 99 h", craftedaudio::flacMovedToEndAt(flac, k99Hours, 91200 - kSecond),
          CSndFileReader::kCountBudget, true, 91200, 4 * 4096.0 },
        { "Ogg of 10 s claiming 99 h", craftedaudio::oggMovedToEndAt(ogg, k99Hours, 5 * kSecond), CSndFileReader::kCountBudget,
          true, 10 * kSecond, 2048.0 },
        { "FLAC of 3 minutes of silence", silence, 1, false, 180 * kSecond, 0.0 },
        { "FLAC of 65 535-frame blocks", dense, 1, false, 39976350, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String reason;
        auto reader = openBytes(c.bytes, reason, c.budget);
        ASSERT_NE(reader, nullptr) << reason;
        if (c.crafted)
            EXPECT_GT(reader->getClaimedFrames(), k99Hours - 60 * kSecond);
        else
            EXPECT_EQ(reader->getClaimedFrames(), c.frames);
        EXPECT_NEAR((double) reader->lengthInSamples, (double) c.frames, c.within);
    }
}

TEST_F(CSndFileReaderTest, AnMp3IsAsLongAsTheFramesItHoldsAndPlaysThemAll)
{
    using craftedaudio::mp3FrameCount;
    constexpr int kSecond = 44100;
    // Loud, then silent: a length guessed from the first frame's bit rate is an eighth of the real
    // one. It ends loud, so that where its last second is shows. Its frames are counted from their
    // headers: no sample is decoded for it (a budget of one).
    const auto loudFirst = craftedaudio::vbrMp3WithoutXing({ { true, 1.0 }, { false, 13.0 }, { true, 1.0 } });
    juce::String reason;
    auto reader = openBytes(loudFirst, reason, 1);
    ASSERT_NE(reader, nullptr) << reason;
    EXPECT_EQ(reader->getClaimedFrames(), -1);
    EXPECT_EQ(reader->lengthInSamples, mp3FrameCount(loudFirst));
    EXPECT_NEAR((double) reader->lengthInSamples, 15.0 * kSecond, 3000.0) << "the encoder's delay and padding";
    const auto level = [&reader](juce::int64 from, int frames) {
        juce::AudioBuffer<float> block(2, frames);
        EXPECT_TRUE(reader->read(&block, 0, frames, from, true, true));
        return block.getRMSLevel(0, 0, frames);
    };
    const auto end = reader->lengthInSamples;
    for (int tenth = 0; tenth < 9; ++tenth)
        EXPECT_GT(level(end - kSecond + tenth * kSecond / 10, kSecond / 10), 0.2f) << "tenth " << tenth;
    EXPECT_LT(level(end - 3 * kSecond, kSecond), 0.01f);

    // Its count is a claim of a VBRI frame, which libmpg123 decodes as a frame of silence: no
    // notice that the file holds less than it claims.
    const auto vbri = craftedaudio::withVbriFrame(craftedaudio::vbrMp3WithoutXing({ { false, 1.0 }, { true, 1.0 } }));
    auto stated = openBytes(vbri, reason, 1);
    ASSERT_NE(stated, nullptr) << reason;
    EXPECT_EQ(stated->getClaimedFrames(), mp3FrameCount(vbri) - 1152);
    EXPECT_EQ(stated->lengthInSamples, mp3FrameCount(vbri));

    // A Xing frame's count is a claim too: cut in half, the file holds half of it, and says so.
    const auto whole = craftedaudio::vbrMp3({ { true, 2.0 } });
    auto cut = whole;
    cut.setSize(whole.getSize() / 2);
    auto wholeReader = openBytes(whole, reason, 1);
    ASSERT_NE(wholeReader, nullptr) << reason;
    EXPECT_EQ(wholeReader->lengthInSamples, wholeReader->getClaimedFrames());
    EXPECT_NEAR((double) wholeReader->lengthInSamples, 2.0 * kSecond, 1.0) << "gapless";
    auto cutReader = openBytes(cut, reason);
    ASSERT_NE(cutReader, nullptr) << reason;
    EXPECT_EQ(cutReader->getClaimedFrames(), wholeReader->lengthInSamples);
    EXPECT_NEAR((double) cutReader->lengthInSamples, 1.0 * kSecond, 0.1 * kSecond);
}

TEST_F(CSndFileReaderTest, ACountIsRememberedForTheFileItselfNotItsNameSizeAndTime)
{
    // Two FLACs of one size, one cut short and padded: a file put in the other's place with the
    // same size and modification time (cp -p, rsync -t) is counted anew.
    juce::MemoryBlock whole;
    ASSERT_TRUE(writeTone("tone.flac", 16).loadFileAsData(whole));
    auto cut = whole;
    std::memset(static_cast<char*>(cut.getData()) + whole.getSize() / 2, 0, whole.getSize() - whole.getSize() / 2);

    const auto file = folder.getChildFile("song.flac");
    ASSERT_TRUE(file.replaceWithData(whole.getData(), whole.getSize()));
    struct stat before {};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &before), 0);
    const auto count = [&file] {
        juce::String reason;
        auto reader = CSndFileReader::open(file, reason);
        return reader != nullptr && reader->findLength(reason) ? reader->lengthInSamples : (juce::int64) -1;
    };
    ASSERT_EQ(count(), kToneFrames);

    {
        // Rewritten in place, then given its old modification time to the nanosecond.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        out.setPosition(0);
        ASSERT_TRUE(out.write(cut.getData(), cut.getSize()));
    }
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    ASSERT_EQ(file.getSize(), (juce::int64) whole.getSize());
    const auto counted = count();
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, kToneFrames);
}

TEST_F(CSndFileReaderTest, AFileOpenedBeforeOpensNoDecoderUntilItIsRead)
{
    // A show opened again: its files are known by their identity, and open without a decoder
    // (nothing is set up, nothing of them is read, no memory is checked) until they are read.
    int checks = 0;
    CSndFileReader::memoryHeadroomForTests = [&checks] { ++checks; return (juce::int64) -1; };
    const struct Restore
    {
        ~Restore() { CSndFileReader::memoryHeadroomForTests = nullptr; }
    } restore;
    for (const auto& file : { writeTone("tone.wav", 16), writeTone("tone.flac", 16) })
    {
        SCOPED_TRACE(file.getFileName());
        juce::String reason;
        auto first = CSndFileReader::open(file, reason);
        ASSERT_NE(first, nullptr) << reason;
        ASSERT_TRUE(first->findLength(reason)) << reason;
        const auto all = readAll(*first);

        const auto opened = CSndFileReader::getDecodersOpened();
        checks = 0;
        auto again = CSndFileReader::open(file, reason);
        ASSERT_NE(again, nullptr) << reason;
        EXPECT_EQ(CSndFileReader::getDecodersOpened(), opened);
        EXPECT_EQ(checks, 0);
        EXPECT_TRUE(again->isLengthKnown());
        EXPECT_EQ(again->lengthInSamples, kToneFrames);
        EXPECT_EQ(again->getFormatName(), first->getFormatName());
        EXPECT_EQ(again->numChannels, 2u);
        EXPECT_EQ(again->sampleRate, 48000.0);
        EXPECT_EQ(again->getClaimedFrames(), first->getClaimedFrames());

        // Read, it opens its decoder, and reads what the first reader read.
        juce::AudioBuffer<float> part(2, 500);
        ASSERT_TRUE(again->read(&part, 0, 500, 20000, true, true));
        EXPECT_EQ(CSndFileReader::getDecodersOpened(), opened + 1);
        for (int i = 0; i < 500; i += 50)
            EXPECT_EQ(part.getSample(1, i), all.getSample(1, 20000 + i)) << i;
    }

    // A PCM file is not checked for memory even at its first open: its decoder takes next to
    // nothing.
    checks = 0;
    juce::String reason;
    EXPECT_NE(CSndFileReader::open(writeTone("other.wav", 16), reason), nullptr) << reason;
    EXPECT_EQ(checks, 0);
}

TEST_F(CSndFileReaderTest, DecodersAreHeldOnlyWhileReadAndOnlyWithMemoryForThem)
{
    // 255 channels of Vorbis in 7.8 KB: each decoder sets up about 16 MB.
    const juce::File bomb(KELVADMX_TESTDATA_DIR "/../fuzz/corpus/audio_reader/vorbis_1_byte_packets_255_channels.ogg");
    ASSERT_TRUE(bomb.existsAsFile());
    const auto openAndRead = [](const juce::File& file, juce::String& reason) {
        auto reader = CSndFileReader::open(file, reason);
        if (reader != nullptr && reader->findLength(reason))
        {
            juce::AudioBuffer<float> block(2, 512);
            reader->read(&block, 0, 512, 0, true, true);
        }
        return reader;
    };

    // Forty files of a show, each counted and read once and all kept: at most the budget of
    // channels stays open.
    std::vector<std::unique_ptr<CSndFileReader>> readers;
    const auto inUseBefore = mallinfo2().uordblks;
    for (int i = 0; i < 40; ++i)
    {
        juce::String reason;
        readers.push_back(openAndRead(bomb, reason));
        ASSERT_NE(readers.back(), nullptr) << reason;
        EXPECT_LE(CSndFileReader::getOpenDecoderChannels(), CSndFileReader::kOpenDecoderChannels);
    }
    for (auto& r : readers)
        r->closeDecoder();
    EXPECT_EQ(CSndFileReader::getOpenDecoders(), 0);
#if KELVADMX_ADDRESS_SPACE_LIMITS_WORK
    // An idle reader keeps its path, format and length, and no buffer (a sanitizer counts its own
    // way).
    EXPECT_LT((mallinfo2().uordblks - inUseBefore) / readers.size(), 4096u);
#endif
    readers.clear();

    // No decoder starts where the memory it may need is not there: a file not seen before is
    // refused; one seen before opens without a decoder, and reads as silence.
    const auto unseen = folder.getChildFile("unseen.ogg");
    ASSERT_TRUE(bomb.copyFileTo(unseen));
    CSndFileReader::memoryHeadroomForTests = [] { return (juce::int64) 16 << 20; };
    juce::String reason;
    EXPECT_EQ(openAndRead(unseen, reason), nullptr);
    EXPECT_EQ(reason, "there is not enough memory left to decode it");
    const auto opened = CSndFileReader::getDecodersOpened();
    auto seen = CSndFileReader::open(bomb, reason);
    ASSERT_NE(seen, nullptr) << reason;
    juce::AudioBuffer<float> block(2, 512);
    ASSERT_TRUE(seen->read(&block, 0, 512, 0, true, true));
    EXPECT_EQ(block.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(CSndFileReader::getDecodersOpened(), opened);
    CSndFileReader::memoryHeadroomForTests = nullptr;

#if KELVADMX_ADDRESS_SPACE_LIMITS_WORK
    // For real: a child whose address space may grow by 200 MB keeps 60 of them (a gigabyte of
    // decoders held open before), and under 100 MB it refuses the file instead of dying in libvorbis.
    for (const size_t headroom : { (size_t) 200 << 20, (size_t) 90 << 20 })
    {
        SCOPED_TRACE(headroom >> 20);
        // A file the child has not seen before.
        const auto copy = folder.getChildFile("child" + juce::String(headroom >> 20) + ".ogg");
        ASSERT_TRUE(bomb.copyFileTo(copy));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            if (!limitAddressSpaceGrowth(headroom))
                _exit(2);
            try
            {
                std::vector<std::unique_ptr<CSndFileReader>> kept;
                int refused = 0;
                for (int i = 0; i < 60; ++i)
                {
                    juce::String why;
                    kept.push_back(openAndRead(copy, why));
                    refused += kept.back() == nullptr ? 1 : 0;
                }
                _exit(refused == 0 ? 0 : refused == 60 ? 4 : 5);
            }
            catch (...)
            {
                _exit(3);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), headroom > ((size_t) 100 << 20) ? 0 : 4);
    }
#endif
}

TEST_F(CSndFileReaderTest, AFileCutShortOrDeletedWhileReadIsToldOnceAndReadsAsSilence)
{
    const auto file = writeTone("tone.wav", 16);
    juce::String reason;
    auto reader = CSndFileReader::open(file, reason);
    ASSERT_NE(reader, nullptr) << reason;
    juce::StringArray told;
    reader->onChanged = [&told](const juce::String& why) { told.add(why); };
    juce::AudioBuffer<float> block(2, 1000);
    ASSERT_TRUE(reader->read(&block, 0, 1000, 0, true, true));
    EXPECT_GT(block.getMagnitude(0, 1000), 0.1f);

    // Cut to a third in place: what is past the new end is silence, told once, however often it
    // is read again.
    ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 44 + 4 * kToneFrames / 3), 0);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(reader->read(&block, 0, 1000, 20000 + 1000 * i, true, true));
        EXPECT_EQ(block.getMagnitude(0, 1000), 0.0f);
    }
    ASSERT_TRUE(reader->read(&block, 0, 1000, 1000, true, true));
    EXPECT_GT(block.getMagnitude(0, 1000), 0.1f) << "what is still there plays";
    EXPECT_EQ(told, juce::StringArray(CSndFileReader::kChangedShorter));

    // Another file of another rate put in place of one being read (a copy renamed over it, as
    // most tools do): not read, and told, at the next read a second on; and the first one deleted.
    const auto swapped = writeTone("swapped.wav", 16);
    auto other = CSndFileReader::open(swapped, reason);
    ASSERT_NE(other, nullptr) << reason;
    juce::StringArray toldOther;
    other->onChanged = [&toldOther](const juce::String& why) { toldOther.add(why); };
    ASSERT_TRUE(other->read(&block, 0, 1000, 0, true, true));
    juce::MemoryBlock slower;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream(slower, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 22050.0, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> tone(2, kToneFrames);
        tone.clear();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, kToneFrames));
    }
    ASSERT_TRUE(swapped.replaceWithData(slower.getData(), slower.getSize()));
    ASSERT_TRUE(file.deleteFile());
    juce::Thread::sleep(1100);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(reader->read(&block, 0, 1000, 0, true, true));
        ASSERT_TRUE(other->read(&block, 0, 1000, 5000, true, true));
        EXPECT_EQ(block.getMagnitude(0, 1000), 0.0f);
    }
    EXPECT_EQ(told, juce::StringArray(CSndFileReader::kChangedShorter, CSndFileReader::kChangedGone));
    EXPECT_EQ(toldOther, juce::StringArray(CSndFileReader::kChangedFormat));
}
