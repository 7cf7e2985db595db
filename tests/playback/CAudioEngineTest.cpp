/*
 * Tests the shared audio engine and the file reader that goes with it. CAudioEngineFiles gives a
 * test a temporary folder and writes tones into it with JUCE's own writers, which CSndFileReader
 * then has to open, measure and read back. The engine tests work on the one shared instance, so a
 * setting changed in one test would be visible in the next and has to be put back. No audio device
 * is needed.
 */
#include "playback/CAudioEngine.h"
#include "playback/CSndFileReader.h"

#include "support/MessageLoopTest.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 44100.0;
// 22050 samples at 44100 per second last 0.5 seconds, the duration the tests expect back.
constexpr int kToneSamples = 22050;  // half a second

/** A temporary folder for the audio files a test writes. */
class CAudioEngineFiles : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("kelvadmx-audio");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** Writes a half-second stereo tone with JUCE's writer for the file's extension. */
    juce::File writeTone(const juce::String& fileName)
    {
        // Problems are recorded with ADD_FAILURE because the ASSERT macros cannot be used in a
        // function that returns a value. The file is returned even then, and the caller fails when
        // it tries to open it.
        auto file = folder.getChildFile(fileName);
        juce::AudioFormatManager writers;
        writers.registerBasicFormats();
        auto* format = writers.findFormatForFileExtension(file.getFileExtension());
        if (format == nullptr)
        {
            ADD_FAILURE() << "no format for " << fileName;
            return file;
        }

        const auto depths = format->getPossibleBitDepths();
        // 16 bits where the format offers them, otherwise the last depth it lists.
        const int bits = depths.contains(16) ? 16 : depths.getLast();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
        // createWriterFor takes the stream over only when it succeeds. Until then the unique_ptr
        // keeps it, so a null writer does not leak the stream and a working one does not lead to a
        // double delete.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format->createWriterFor(stream.get(), kSampleRate, 2, bits, {}, 0));
        if (writer == nullptr)
        {
            ADD_FAILURE() << format->getFormatName() << " cannot write " << fileName;
            return file;
        }
        stream.release();  // the writer owns it now

        juce::AudioBuffer<float> tone(2, kToneSamples);
        for (int i = 0; i < kToneSamples; ++i)
        {
            const auto v = 0.5f * std::sin(float(i) * juce::MathConstants<float>::twoPi * 440.0f / float(kSampleRate));
            tone.setSample(0, i, v);
            tone.setSample(1, i, -v);
        }
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, kToneSamples));
        // The writer is destroyed on return, which finishes and closes the file before a caller
        // reads it.
        return file;
    }

    juce::File folder;
};
} // namespace

TEST(CAudioEngine, ItsFormatManagerHoldsNoFormat)
{
    // Files from outside are read only through CSndFileReader: JUCE's readers, which parse
    // metadata chunks and trust their lengths, are not registered where anything could reach them.
    EXPECT_EQ(CAudioEngine::sharedInstance()->formatManager.getNumKnownFormats(), 0);
}

TEST_F(CAudioEngineFiles, OpensEachWritableFormatAndReportsItsDuration)
{
    struct FileCase { const char* fileName; const char* readBy; };
    const FileCase cases[] = {
        { "tone.wav", "WAV file" },   { "tone.bwf", "WAV file" },
        { "tone.aiff", "AIFF file" }, { "tone.aif", "AIFF file" },
        { "tone.flac", "FLAC file" }, { "tone.ogg", "Ogg file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        const auto file = writeTone(c.fileName);
        juce::String reason;
        auto reader = CSndFileReader::open(file, reason);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->findLength(reason)) << reason;
        EXPECT_EQ(reader->getFormatName(), c.readBy);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, kSampleRate);
        // Exact for each format, Ogg included, although its lossy coding changes the sample
        // values.
        EXPECT_EQ(reader->lengthInSamples, kToneSamples);
        EXPECT_DOUBLE_EQ(double(reader->lengthInSamples) / reader->sampleRate, 0.5);

        // The samples come back, not just a header: the tone's peak is there.
        juce::Range<float> range[2];
        // One range per channel. The tone swings between -0.5 and 0.5, so the highest level of the
        // first channel and the lowest of the second are enough to show real content; 0.05 leaves
        // room for lossy coding.
        reader->readMaxLevels(0, reader->lengthInSamples, range, 2);
        EXPECT_NEAR(range[0].getEnd(), 0.5f, 0.05f);
        EXPECT_NEAR(range[1].getStart(), -0.5f, 0.05f);
    }
}

TEST_F(CAudioEngineFiles, GivesNoReaderForWhatNoFormatReads)
{
    auto empty = folder.getChildFile("empty.wav");
    ASSERT_TRUE(empty.create());
    auto text = folder.getChildFile("notes.wav");
    ASSERT_TRUE(text.replaceWithText("not audio at all, just a text that someone renamed"));
    auto cutHeader = folder.getChildFile("cut.flac");
    // The length is given because the data holds zero bytes, at which a plain string would end
    // after four. The format's marker is right, but the header breaks off behind it.
    ASSERT_TRUE(cutHeader.replaceWithData("fLaC\0\0", 6));

    // The last entry is the folder itself: a path that exists but is no file must be refused with
    // a reason as well.
    const juce::File files[] = { folder.getChildFile("missing.wav"), empty, text, cutHeader, folder };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        juce::String reason;
        EXPECT_EQ(CSndFileReader::open(file, reason), nullptr);
        EXPECT_TRUE(reason.isNotEmpty());
    }
}

TEST(CAudioEngine, GainInDecibelsBecomesAFactorAndSilenceAtTheFloor)
{
    struct GainCase { float decibels; float factor; };
    // The factor is 10 to the power of decibels / 20: 6 dB gives 10^0.3, about 1.99526. At -100 dB
    // the formula would still give 0.00001, but from there down the factor is exactly 0, while -99
    // dB keeps its tiny value.
    const GainCase cases[] = {
        { 0.0f, 1.0f }, { 6.0f, 1.99526f }, { -6.0f, 0.501187f }, { -30.0f, 0.0316228f },
        { -99.0f, 1.12202e-5f }, { -100.0f, 0.0f }, { -140.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decibels);
        // The tolerance scales with the expected factor, so small factors are compared as strictly
        // as large ones. For an expected 0 it is 0 as well, which demands true silence.
        EXPECT_NEAR(CAudioEngine::gainFactor(c.decibels), c.factor, c.factor * 1.0e-4f);
    }

    auto* audio = CAudioEngine::sharedInstance();
    EXPECT_EQ(audio->gain.load(), 0.0f);
    audio->gain = -100.0f;
    EXPECT_EQ(audio->getGainFactor(), 0.0f);
    audio->gain = 6.0f;
    EXPECT_NEAR(audio->getGainFactor(), 1.99526f, 1.0e-4f);
    // Restores the value that the first gain check of this test expects to find on the shared
    // instance.
    audio->gain = 0.0f;
}

TEST(CAudioEngine, RunsWithoutAnAudioDevice)
{
    auto* audio = CAudioEngine::sharedInstance();

    // These machines have no sound card; whatever the machine, the services work without one.
    for (auto& thread : audio->loadingThreads)
    {
        EXPECT_TRUE(thread.isThreadRunning());
        EXPECT_EQ(thread.getThreadName(), "loading thread");
    }

    juce::AudioSourcePlayer player;
    // Registering and removing a callback has to work even when no device is there to call it.
    audio->deviceManager.addAudioCallback(&player);
    audio->deviceManager.removeAudioCallback(&player);

    if (audio->deviceManager.getCurrentAudioDevice() == nullptr)
    {
        EXPECT_EQ(audio->deviceManager.createStateXml(), nullptr);  // no explicit setup to save
    }
}

TEST(CAudioEngine, CreationFromSeveralThreadsMakesOneInstance)
{
    // Removes the instance earlier tests have used, so that the threads below really compete to
    // create it.
    CAudioEngine::deleteInstance();

    std::vector<CAudioEngine*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own slot and the vector is not resized meanwhile, so no lock is
    // needed. The slots are read after the joins.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CAudioEngine::sharedInstance(); });
    for (auto& t : threads)
        t.join();

    for (auto* instance : seen)
        EXPECT_EQ(instance, CAudioEngine::sharedInstance());

    // Deleted and made again, it is whole again.
    CAudioEngine::deleteInstance();
    EXPECT_TRUE(CAudioEngine::sharedInstance()->loadingThreads[0].isThreadRunning());
}

TEST_F(CAudioEngineFiles, ThumbnailsShareOneCacheAndReadThroughTheFileReader)
{
    auto* audio = CAudioEngine::sharedInstance();
    auto& cache = audio->getThumbnailCache();
    EXPECT_EQ(&cache, &audio->getThumbnailCache());

    const auto file = writeTone("waveform.wav");
    // The engine's format manager knows no formats, so the thumbnail could not open the file by
    // itself and is given a finished reader. 512 is the number of audio samples summed up in one
    // thumbnail point.
    juce::AudioThumbnail thumbnail(512, audio->formatManager, cache);
    juce::String reason;
    auto reader = CSndFileReader::open(file, reason);
    ASSERT_NE(reader, nullptr);
    // The thumbnail takes ownership of the reader, hence release(). The hash is the key under
    // which the shared cache stores the waveform.
    thumbnail.setReader(reader.release(), file.hashCode64());

    // The waveform is loaded in the background after setReader returns, so length and peak are
    // checked once it is complete.
    EXPECT_TRUE(pumpUntil([&] { return thumbnail.isFullyLoaded(); }));
    EXPECT_DOUBLE_EQ(thumbnail.getTotalLength(), 0.5);
    EXPECT_NEAR(thumbnail.getApproximatePeak(), 0.5f, 0.05f);
}
