#include "playback/CReadAheadSource.h"

#include "playback/CSndFileReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
/** One step of the ramp every test file holds: frame i is i * kStep (exact in a float). */
constexpr float kStep = 1.0f / 16777216.0f;

/** A float WAV whose every frame says where it is, so a block copied from the wrong place shows. */
juce::File writeRamp(const juce::File& folder, const juce::String& name, int frames, int channels)
{
    const auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, (unsigned) channels, 32, {}, 0));
    EXPECT_NE(writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, (float) i * kStep * (c == 1 ? -1.0f : 1.0f));
    EXPECT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
    return file;
}

class CReadAheadSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("readahead");
        ASSERT_TRUE(folder.createDirectory());
        loading.startThread();
    }
    void TearDown() override
    {
        loading.stopThread(2000);
        folder.deleteRecursively();
    }

    std::unique_ptr<CReadAheadSource> sourceFor(const juce::File& file)
    {
        juce::String reason;
        auto reader = CSndFileReader::open(file, reason);
        EXPECT_NE(reader, nullptr) << reason;
        return reader != nullptr ? std::make_unique<CReadAheadSource>(std::move(reader), loading) : nullptr;
    }

    juce::File folder;
    juce::TimeSliceThread loading { "loading" };
};
}

TEST_F(CReadAheadSourceTest, EveryBlockIsWholeAndFromOneSeekWhileSeeksAndStopsComeFromAnotherThread)
{
    // The callback never waits for the loading thread, and the loading thread refills the ring
    // after each seek: a block must never mix frames of two seeks, nor frames not yet written.
    constexpr int kFileFrames = 20 * 44100;
    auto source = sourceFor(writeRamp(folder, "ramp.wav", kFileFrames, 2));
    ASSERT_NE(source, nullptr);
    constexpr int kBlock = 256;
    source->prepareToPlay(kBlock, kRate);
    source->startReading();

    std::atomic<bool> done { false };
    std::atomic<int> heard { 0 }, torn { 0 };
    // Odd while the other thread seeks, starts or stops: a block begun and ended between two such
    // calls must be the frames at the position.
    std::atomic<int> changes { 0 };
    juce::String firstTear;
    std::thread device([&] {
        juce::AudioBuffer<float> out(2, kBlock);
        while (!done.load())
        {
            const int before = changes.load();
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(out));
            const auto position = source->getNextReadPosition();
            const bool settled = before % 2 == 0 && changes.load() == before;
            const float* left = out.getReadPointer(0);
            const float* right = out.getReadPointer(1);
            if (left[0] == 0.0f && left[kBlock - 1] == 0.0f)
                continue; // a block not read yet (or the file's first frame)
            ++heard;
            if (settled && left[0] != (float) (position - kBlock) * kStep && torn++ == 0)
                firstTear = "a block of frame " + juce::String(left[0] / kStep) + " played at " + juce::String(position - kBlock);
            for (int i = 1; i < kBlock; ++i)
                if (left[i] != left[0] + (float) i * kStep || right[i] != -left[i])
                {
                    if (torn++ == 0)
                        firstTear = "frame " + juce::String(i) + ": " + juce::String(left[i] / kStep) + " after "
                                    + juce::String(left[0] / kStep);
                    break;
                }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::mt19937 random(7);
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        ++changes;
        switch (random() % 8)
        {
            case 0: source->stopReading(); break;
            case 1: source->startReading(); break;
            default: source->setNextReadPosition((juce::int64) (random() % (kFileFrames - 1000))); break;
        }
        ++changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }
    source->startReading();
    done = true;
    device.join();
    EXPECT_EQ(torn.load(), 0) << firstTear;
    EXPECT_GT(heard.load(), 100);
}

TEST_F(CReadAheadSourceTest, AStartOrSeekIsHeardFromWhereItWasAskedForAndTheEndRunsOut)
{
    // Mono at 44.1 kHz on a device of 48 kHz: both outputs carry the file, converted; positions
    // are the device's frames.
    constexpr int kFileFrames = 44100;
    auto source = sourceFor(writeRamp(folder, "mono.wav", kFileFrames, 1));
    ASSERT_NE(source, nullptr);
    constexpr int kBlock = 480;
    source->prepareToPlay(kBlock, 48000.0);
    EXPECT_EQ(source->getTotalLength(), 48000);
    source->setNextReadPosition(24000); // half a second in
    source->startReading();

    juce::AudioBuffer<float> out(2, kBlock);
    const auto pullOne = [&] {
        const auto before = source->getNextReadPosition();
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        do
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(out));
        while (source->getNextReadPosition() == before && juce::Time::getMillisecondCounter() < deadline
               && (std::this_thread::sleep_for(std::chrono::milliseconds(1)), true));
    };
    pullOne();
    EXPECT_EQ(source->getNextReadPosition(), 24000 + kBlock);
    // The converted ramp starts where the file was asked for (the interpolator's delay aside).
    const float first = out.getSample(0, kBlock - 1) / kStep;
    EXPECT_NEAR(first, 22050 + (kBlock - 1) * 44100.0 / 48000.0, 8.0);
    EXPECT_EQ(out.getSample(1, kBlock - 1), out.getSample(0, kBlock - 1));

    // Played on past the end, the position runs out of the file, as the transport needs to stop.
    for (int i = 0; i < 60 && source->getNextReadPosition() <= source->getTotalLength() + 1; ++i)
        pullOne();
    EXPECT_GT(source->getNextReadPosition(), source->getTotalLength() + 1);
    source->stopReading();
}
