#include "CCueTestShow.h"
#include "TimeCodeMessages.h"

#include "core/CDialogService.h"
#include "core/CJSONWriter.h"
#include "core/CLoadMessages.h"
#include "core/CProjectPaths.h"
#include "core/CSettings.h"
#include "output/FakeMidiSystem.h"
#include "support/CraftedAudio.h"
#include "support/ShownMessages.h"
#include "playback/CAudioEngine.h"
#include "playback/CSequence.h"
#include "playback/CSndFileReader.h"
#include "support/StandInAudioOutput.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <thread>
#include <cstring>

using namespace cuetest;
using namespace timecode;
using Rate = juce::MidiMessage::SmpteTimecodeType;

namespace
{
constexpr double kRate = StandInAudioOutput::kSampleRate;
constexpr int kBlock = StandInAudioOutput::kBlockSize; // 50 ms
constexpr float kLevel = 0.25f;
constexpr int kExecuter = (1 << 16) | 1; // executer 1.1
const juce::String kTimeCodePort { "MTC Port" };

/** A sequence read from a record that names only its audio file. */
std::unique_ptr<CSequence> loadedWithAudioFile(const juce::String& path)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("audioFile", path);
    auto sequence = std::make_unique<CSequence>(1);
    EXPECT_TRUE(sequence->load(juce::var(o)));
    return sequence;
}
}

/** Sequences over the cue show: executer 1.1 plays cue list 1 (five cues), audio files are
    written into a temporary folder, a made-up MIDI input carries time code, and where a test
    needs the audio clock to move it stands in for the sound card these machines lack. */
class CSequenceTest : public CueShowTest
{
protected:
    void SetUp() override
    {
        CueShowTest::SetUp();
        folder = juce::File::createTempFile("kelvadmx-sequence");
        ASSERT_TRUE(folder.createDirectory());
        midi.addInput(kTimeCodePort);

        auto& list = makeList(1);
        for (int n = 1; n <= 5; ++n)
            addCue(list, cue(n)).data.addChange(3, kDim, change(0.2f * (float) n));
        auto& e = executer();
        e.setCueListID(0);
        e.setCueListID(1);
        ASSERT_EQ(e.controlMode.load(), eExecuterControlMode_CueList);
        ASSERT_EQ(e.faderMode.load(), eExecuterFaderMode_Dimmer);
        engine.projectModified = false;
    }

    void TearDown() override
    {
        CueShowTest::TearDown(); // clears the show, sequences included
        CAudioEngine::sharedInstance()->gain = 0.0f;
        CSettings::sharedInstance()->removeValue("projectFolder");
        folder.deleteRecursively();
    }

    CExecuter& executer() { return *engine.executers.get(kExecuter); }
    CCueList& list() { return *engine.cueLists.get(1); }

    CSequence& addSequence(int id)
    {
        EXPECT_TRUE(engine.sequences.add(new CSequence(id, "Sequence " + juce::String(id))));
        return *engine.sequences.get(id);
    }

    /** A stereo WAV holding a constant level, so what the player puts out shows its gain. */
    juce::File writeWav(const juce::String& name, double seconds, double sampleRate = kRate)
    {
        auto file = folder.getChildFile(name);
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), sampleRate, 2, 16, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr)
            return file;
        stream.release();
        const int samples = (int) std::lround(seconds * sampleRate);
        juce::AudioBuffer<float> buffer(2, samples);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), kLevel, samples);
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, samples));
        return file;
    }

    /** Opens an audio output, as an operator's choice under Settings > General does: the sequence
        may then play, and the output prepares its player (and so the transport). */
    void openOutput()
    {
        if (output == nullptr)
            output = std::make_unique<StandInAudioOutput>();
        ASSERT_TRUE(output->isOpen());
    }

    /** Pulls blocks through the player as the audio device would; the level in the middle of the
        last block. The first quarter second after a file is seated is read ahead before anything
        plays; further on, a block the read-ahead thread has not reached yet would be a dropout that
        leaves the position where it was, so the stand-in waits for the read-ahead instead. */
    static float pull(CSequence& s, int blocks)
    {
        juce::AudioBuffer<float> out(2, kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            const double before = s.getPosition();
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;
            do
            {
                out.clear();
                s.player.audioDeviceIOCallbackWithContext(nullptr, 0, out.getArrayOfWritePointers(), 2, kBlock, {});
            } while (s.getPosition() == before && juce::Time::getMillisecondCounter() < deadline
                     && (juce::Thread::yield(), true));
        }
        return out.getSample(0, kBlock / 2);
    }

    /** Adds an event to a sequence's timeline. */
    static CSequenceEvent* addEvent(CSequence& s, double time, eExecuterButtonMode mode, float argument,
                                    int executerID = kExecuter)
    {
        auto* e = new CSequenceEvent();
        e->time = time;
        e->buttonMode = mode;
        e->executerID = executerID;
        e->argument = argument;
        CSequenceEventComparator comparator;
        const juce::ScopedLock sl(s.events.getLock());
        s.events.addSorted(comparator, e);
        return e;
    }

    static CSequenceEvent* addFader(CSequence& s, double time, float finalValue,
                                    std::initializer_list<std::pair<double, float>> course)
    {
        auto* e = addEvent(s, time, eExecuterButtonMode_None, finalValue);
        e->faderMode = eExecuterFaderMode_Dimmer;
        for (const auto& tv : course)
            e->timedValues.add(tv);
        return e;
    }

    /** Arms a sequence on the made-up time-code input. */
    void armOnTimeCode(CSequence& s)
    {
        s.midiInput = "mtc PORT"; // matched ignoring case
        s.arm();
        ASSERT_TRUE(s.isOnTimeCode());
        ASSERT_TRUE(midi.isInputOpen(kTimeCodePort));
    }

    void feedQuarterFrames(Frame t, Rate rate = Rate::fps30)
    {
        for (const auto& m : quarterFrames(t, rate))
            EXPECT_TRUE(midi.feed(kTimeCodePort, m));
    }

    /** The recorded events as text: "time mode executer argument" or "time F executer argument
        [offset:value ...]". */
    static juce::String describe(const juce::OwnedArray<CSequenceEvent, juce::CriticalSection>& list)
    {
        juce::StringArray out;
        const juce::ScopedLock sl(list.getLock());
        for (auto* e : list)
        {
            juce::String text = juce::String(e->time, 2) + " ";
            if (e->faderMode != eExecuterFaderMode_None)
            {
                text << "F " << CIdentifiedObject::idString(e->executerID) << " " << juce::String(e->argument, 2);
                for (const auto& tv : e->timedValues)
                    text << " " << juce::String(tv.first, 2) << ":" << juce::String(tv.second, 2);
            }
            else
            {
                text << kExecuterButtonModeNames[e->buttonMode] << " " << CIdentifiedObject::idString(e->executerID)
                     << " " << juce::String(e->argument, 0);
            }
            out.add(text);
        }
        return out.joinIntoString(", ");
    }

    juce::File folder;
    FakeMidiSystem midi;
    std::unique_ptr<StandInAudioOutput> output;
};

// Audio clock -------------------------------------------------------------------------------------
TEST_F(CSequenceTest, LoadsAnAudioFileWithoutASoundCardAndReportsItsDuration)
{
    auto& s = addSequence(1);
    EXPECT_EQ(s.getDuration(), 0.0);

    const auto tone = writeWav("tone.wav", 1.5);
    s.setAudioFile(tone.getFullPathName());
    EXPECT_EQ(s.getAudioFile(), tone);
    EXPECT_DOUBLE_EQ(s.getDuration(), 1.5);
    EXPECT_TRUE(engine.projectModified.load());

    // With or without a sound card the clock seeks; it runs only once played.
    s.setPosition(1.0);
    EXPECT_DOUBLE_EQ(s.getPosition(), 1.0);
    EXPECT_FALSE(s.isRunning());

    // Each kind JUCE's writers make is read through the sequence.
    juce::AudioFormatManager writers;
    writers.registerBasicFormats();
    for (const char* name : { "tone.aiff", "tone.flac", "tone.ogg", "tone.bwf" })
    {
        SCOPED_TRACE(name);
        auto file = folder.getChildFile(name);
        auto* format = writers.findFormatForFileExtension(file.getFileExtension());
        ASSERT_NE(format, nullptr);
        {
            juce::AudioBuffer<float> half(2, 22050);
            half.clear();
            std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
            const auto depths = format->getPossibleBitDepths();
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format->createWriterFor(stream.get(), kRate, 2, depths.contains(16) ? 16 : depths.getLast(), {}, 0));
            ASSERT_NE(writer, nullptr);
            stream.release();
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(half, 0, 22050));
        }
        s.setAudioFile(file.getFullPathName());
        EXPECT_EQ(s.getAudioFile(), file);
        EXPECT_DOUBLE_EQ(s.getDuration(), 0.5);
    }
}

TEST_F(CSequenceTest, AudioFilesThatCannotBePlayedLeaveThePreviousFile)
{
    auto& s = addSequence(1);
    const auto tone = writeWav("tone.wav", 1.5);
    s.setAudioFile(tone.getFullPathName());
    engine.projectModified = false;

    auto text = folder.getChildFile("notes.wav");
    ASSERT_TRUE(text.replaceWithText("not audio, just a renamed text"));
    auto directory = folder.getChildFile("folder.wav");
    ASSERT_TRUE(directory.createDirectory());
    // A pipe would block whoever opens it; it is refused without being opened.
    auto pipe = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Header fields the read-ahead buffer is sized from: a sample rate of 0 or of 4 GHz.
    auto withRate = [&](const juce::String& name, juce::uint32 rate) {
        auto file = writeWav(name, 0.5);
        juce::MemoryBlock bytes;
        EXPECT_TRUE(file.loadFileAsData(bytes));
        auto* data = static_cast<char*>(bytes.getData());
        for (size_t i = 0; i + 16 <= bytes.getSize(); ++i)
            if (std::memcmp(data + i, "fmt ", 4) == 0)
            {
                // chunk ID, size, format tag, channels, then the sample rate (little-endian)
                const juce::uint32 le = juce::ByteOrder::swapIfBigEndian(rate);
                std::memcpy(data + i + 12, &le, 4);
                EXPECT_TRUE(file.replaceWithData(data, bytes.getSize()));
                return file;
            }
        ADD_FAILURE() << "no format chunk in " << name;
        return file;
    };

    const juce::String refused[] = {
        {},
        folder.getChildFile("missing.wav").getFullPathName(),
        "tone.wav", // relative: names nothing
        tone.getFullPathName().toUpperCase(),
        text.getFullPathName(),
        directory.getFullPathName(),
        pipe.getFullPathName(),
        withRate("silent-rate.wav", 0).getFullPathName(),
        withRate("huge-rate.wav", 0xFFFFFFFFu).getFullPathName(),
    };
    for (const auto& path : refused)
    {
        SCOPED_TRACE(path);
        s.setAudioFile(path);
        EXPECT_EQ(s.getAudioFile(), tone);
        EXPECT_DOUBLE_EQ(s.getDuration(), 1.5);
        EXPECT_FALSE(engine.projectModified.load());
    }

    // The same path again changes nothing either.
    s.setAudioFile(tone.getFullPathName());
    EXPECT_FALSE(engine.projectModified.load());
}

namespace
{
/** Bytes in the byte order a header wants. */
struct HeaderBytes
{
    juce::MemoryOutputStream out;
    HeaderBytes& text(const char* t) { out.write(t, std::strlen(t)); return *this; }
    HeaderBytes& le16(int v) { out.writeShort((short) v); return *this; }
    HeaderBytes& le32(juce::uint32 v) { out.writeInt((int) v); return *this; }
    HeaderBytes& be16(int v) { out.writeShortBigEndian((short) v); return *this; }
    HeaderBytes& be32(juce::uint32 v) { out.writeIntBigEndian((int) v); return *this; }
    HeaderBytes& zeros(int n) { out.writeRepeatedByte(0, (size_t) n); return *this; }
};

/** A 44-byte WAV: RIFF, WAVE, a 16-byte "fmt " chunk of format 1, and a "data" chunk of
    `dataBytes` (of which 8 zeros follow). */
juce::MemoryBlock wavHeader(int channels, juce::uint32 rate, juce::uint32 bytesPerSecond, int blockAlign, int bits,
                            juce::uint32 dataBytes = 8)
{
    HeaderBytes b;
    b.text("RIFF").le32(36 + 8).text("WAVE");
    b.text("fmt ").le32(16).le16(1).le16(channels).le32(rate).le32(bytesPerSecond).le16(blockAlign).le16(bits);
    b.text("data").le32(dataBytes).zeros(8);
    return b.out.getMemoryBlock();
}

/** An AIFF at 44.1 kHz: a "COMM" chunk, and when `withSound`, an "SSND" chunk of 8 zero bytes. */
juce::MemoryBlock aiffHeader(int channels, juce::uint32 frames, int bits, bool withSound)
{
    HeaderBytes b;
    b.text("FORM").be32(4 + 26 + (withSound ? 24 : 0)).text("AIFF");
    // 44100 as an 80-bit extended number: exponent 0x400E, mantissa 0xAC44 << 48
    b.text("COMM").be32(18).be16(channels).be32(frames).be16(bits).be16(0x400E).be32(0xAC440000).be32(0);
    if (withSound)
        b.text("SSND").be32(16).be32(0).be32(0).zeros(8);
    return b.out.getMemoryBlock();
}
}

TEST_F(CSequenceTest, AudioHeadersThatTheReadersCannotReadAreRefusedBeforeAnythingDivides)
{
    auto& s = addSequence(1);
    const auto tone = writeWav("tone.wav", 1.5);
    s.setAudioFile(tone.getFullPathName());
    engine.projectModified = false;

    struct Case { const char* name; juce::MemoryBlock bytes; bool playable; };
    const Case cases[] = {
        // The headers as they are built here are read at all: 4 frames of one 16-bit channel.
        { "plain.wav", wavHeader(1, 44100, 88200, 2, 16), true },
        { "plain.aiff", aiffHeader(1, 4, 16, true), true },
        // Over 64 bits per sample the frame is bytes per second / rate: INT_MIN / -1 traps.
        { "rate-minus-one.wav", wavHeader(1, 0xFFFFFFFFu, 0x80000000u, 4, 65), false },
        // ... and with a frame of fewer bytes than channels, 32767 channels of 0 bits each.
        { "frame-below-channels.wav", wavHeader(32767, 44100, 4 * 44100, 4, 65), false },
        // Frames bigger than the reader's buffer are never read: its read loop never ends.
        { "65535-channels.wav", wavHeader(0xFFFF, 44100, 0, 0, 16), false },
        { "2000-channels.wav", wavHeader(2000, 44100, 8000 * 44100u, 8000, 32), false },
        // A sample size of 0 makes a frame of 0 bytes: the first read divides by it.
        { "zero-bits.aiff", aiffHeader(1, 1000, 0, false), false },
        { "65535-channels.aiff", aiffHeader(0xFFFF, 1000, 16, true), false },
        { "2000-channels.aiff", aiffHeader(2000, 1000, 32, true), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.getChildFile(c.name);
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        s.setAudioFile(file.getFullPathName());
        EXPECT_EQ(s.getAudioFile(), c.playable ? file : tone);
        s.setAudioFile(tone.getFullPathName());
    }
}

TEST_F(CSequenceTest, TheClockFollowsTheAudioAndFiresDueEventsInOrder)
{
    auto& s = addSequence(1);
    s.setAudioFile(writeWav("tone.wav", 2.0).getFullPathName());
    openOutput();
    addEvent(s, 0.12, eExecuterButtonMode_Go, 0.0f);
    addEvent(s, 0.22, eExecuterButtonMode_Go, 0.0f);

    EXPECT_FALSE(s.isRunning());
    s.play();
    EXPECT_TRUE(s.isRunning());

    struct Step { int blocks; double position; int cueIndex; };
    const Step steps[] = { { 2, 0.1, -1 }, { 1, 0.15, 0 }, { 1, 0.2, 0 }, { 1, 0.25, 1 } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.position);
        EXPECT_NEAR(pull(s, step.blocks), kLevel, 1.0e-3f); // the file's audio comes out
        EXPECT_NEAR(s.getPosition(), step.position, 1.0e-3);
        s.update();
        EXPECT_EQ(list().currentCueIndex.load(), step.cueIndex);
    }

    // The timer that drives update() runs while the sequence plays.
    EXPECT_TRUE(s.isTimerRunning());
    s.pause();
    EXPECT_FALSE(s.isTimerRunning());
}

TEST_F(CSequenceTest, PauseKeepsThePositionAndStopRewinds)
{
    auto& s = addSequence(1);
    s.setAudioFile(writeWav("tone.wav", 2.0).getFullPathName());
    openOutput();

    s.play();
    s.setPosition(1.2);
    EXPECT_DOUBLE_EQ(s.getPosition(), 1.2);
    s.pause();
    EXPECT_FALSE(s.isRunning());
    EXPECT_DOUBLE_EQ(s.getPosition(), 1.2);

    s.play();
    EXPECT_TRUE(s.isRunning());
    pull(s, 4);
    // Pausing seats the file again, so its read-ahead starts cold at 1.2 s: a block pulled before it
    // caught up leaves the resampler holding silence, which the file position does not count (seen:
    // 64 to 544 samples, by how far the read-ahead thread had got). Less than a block (2205 samples,
    // 0.05 s): the play goes on from where the pause left it, not from the start.
    EXPECT_NEAR(s.getPosition(), 1.4, 0.05);

    s.stop();
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(s.isTimerRunning());
    EXPECT_EQ(s.getPosition(), 0.0);

    // A sequence with neither file nor time code never runs.
    auto& empty = addSequence(2);
    empty.play();
    EXPECT_FALSE(empty.isRunning());
    EXPECT_EQ(empty.getPosition(), 0.0);
    empty.stop();
}

TEST_F(CSequenceTest, PlayedToItsEndItStopsRunningAndPlaysAgainFromTheStart)
{
    auto& s = addSequence(1);
    s.setAudioFile(writeWav("short.wav", 0.3).getFullPathName());
    openOutput();
    addEvent(s, 0.28, eExecuterButtonMode_Go, 0.0f); // due just before the end

    ASSERT_TRUE(s.play().wasOk());
    pull(s, 8); // 0.4 s: past the end
    // The sequence stops running (its button reads Play again), and what was due fired.
    EXPECT_TRUE(pumpUntil([&] { return !s.isRunning() && !s.isTimerRunning(); }));
    EXPECT_EQ(list().currentCueIndex.load(), 0);

    // Play again plays the file from the start, not from its end.
    ASSERT_TRUE(s.play().wasOk());
    EXPECT_LT(s.getPosition(), 0.01);
    EXPECT_NEAR(pull(s, 2), kLevel, 1.0e-3f);
    EXPECT_NEAR(s.getPosition(), 0.1, 1.0e-3);
    s.stop();
}

TEST_F(CSequenceTest, WithAnOutputOpenOnlyAPlayingSequenceHoldsADecoder)
{
    // Sequences that take files while an output is open are prepared by it; none of them may open
    // its file for that (a decoder and a second of read-ahead each, and the message thread waiting
    // for them), only the one that plays, and only until it pauses.
    openOutput();
    const auto opened = CSndFileReader::getDecodersOpened();
    std::vector<CSequence*> sequences;
    for (int i = 0; i < 40; ++i)
    {
        auto& s = addSequence(i + 1);
        s.setAudioFile(writeWav("tone" + juce::String(i) + ".wav", 1.0).getFullPathName());
        sequences.push_back(&s);
    }
    pumpUntil([] { return false; }, 300); // a read-ahead would have started by now
    EXPECT_EQ(CSndFileReader::getOpenDecoders(), 0);

    auto& s = *sequences[7];
    const auto beforePlay = CSndFileReader::getDecodersOpened();
    ASSERT_TRUE(s.play().wasOk());
    EXPECT_NEAR(pull(s, 2), kLevel, 1.0e-3f);
    EXPECT_EQ(CSndFileReader::getOpenDecoders(), 1);
    EXPECT_EQ(CSndFileReader::getDecodersOpened(), beforePlay + 1);
    s.pause();
    EXPECT_TRUE(pumpUntil([] { return CSndFileReader::getOpenDecoders() == 0; }));
    // Opening each WAV to take it counts, reading ahead for the others does not.
    EXPECT_EQ(CSndFileReader::getDecodersOpened(), opened + 41);
}

TEST_F(CSequenceTest, OnItsAudioFileItPlaysOnlyThroughAnOpenOutput)
{
    // These machines have no sound card: no output is open until the stand-in opens one.
    ASSERT_FALSE(CAudioEngine::sharedInstance()->isOutputOpen());
    auto& s = addSequence(1);
    addEvent(s, 0.0, eExecuterButtonMode_Go, 0.0f);

    // Without a file, and with a file but no output, nothing starts and the operator is told why.
    struct Refusal { const char* name; bool withFile; const char* says; };
    const Refusal refusals[] = {
        { "no file", false, "Sequence 1 \"Sequence 1\" has no audio file loaded and is not armed for MIDI time code" },
        { "no output", true, "No audio output is open, so sequence 1 \"Sequence 1\" cannot play its audio file. "
                             "Choose an output in Settings > General > Output" },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.name);
        if (r.withFile)
            s.setAudioFile(writeWav("tone.wav", 2.0).getFullPathName());
        const auto started = s.play();
        ASSERT_TRUE(started.failed());
        EXPECT_TRUE(started.getErrorMessage().startsWith(r.says)) << started.getErrorMessage();
        EXPECT_FALSE(s.isRunning());
        EXPECT_FALSE(s.isTimerRunning());
        s.update();
        EXPECT_EQ(list().currentCueIndex.load(), -1) << "no event fires";
    }

    openOutput();
    ASSERT_TRUE(s.play().wasOk());
    EXPECT_TRUE(s.isRunning());
    pull(s, 4);
    EXPECT_NEAR(s.getPosition(), 0.2, 1.0e-3);
    EXPECT_TRUE(pumpUntil([&] { return list().currentCueIndex.load() == 0; }));

    // The output closed while it plays (the operator chose none): the sequence pauses where it stood.
    output->close();
    EXPECT_TRUE(pumpUntil([&] { return !s.isRunning(); }));
    EXPECT_FALSE(s.isTimerRunning());
    EXPECT_NEAR(s.getPosition(), 0.2, 1.0e-3);
    EXPECT_TRUE(s.play().failed());
}

TEST_F(CSequenceTest, GainInDecibelsIsTakenAtEachStart)
{
    auto& s = addSequence(1);
    s.setAudioFile(writeWav("tone.wav", 2.0).getFullPathName());
    openOutput();
    auto* services = CAudioEngine::sharedInstance();

    struct Case { float decibels; float factor; };
    const Case cases[] = { { 0.0f, 1.0f }, { 6.0f, 1.99526f }, { -6.0f, 0.501187f }, { -100.0f, 0.0f }, { -130.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decibels);
        services->gain = c.decibels;
        s.setPosition(0.0);
        s.play();
        EXPECT_NEAR(s.player.getGain(), c.factor, 1.0e-4f);
        // The first block ramps from the previous gain; the second plays at the new one.
        EXPECT_NEAR(pull(s, 2), kLevel * c.factor, 1.0e-3f);

        // A change while playing waits for the next start.
        services->gain = -20.0f;
        EXPECT_NEAR(pull(s, 1), kLevel * c.factor, 1.0e-3f);
        s.pause();
    }
}

// Firing -------------------------------------------------------------------------------------------
TEST_F(CSequenceTest, ButtonEventsPressAndReleaseTheirExecuterAsASequence)
{
    auto& recorder = addSequence(9);
    recorder.setRecording(true); // proves the sequence's actions are not recorded
    auto& s = addSequence(1);
    armOnTimeCode(s);

    addEvent(s, 5.0, eExecuterButtonMode_Flash, 0.0f);
    addEvent(s, 5.0, eExecuterButtonMode_Go, 0.0f, 0);                // no executer 0
    addEvent(s, 5.5, eExecuterButtonMode_Go, 0.0f, (99 << 16) | 1);   // no such page
    addEvent(s, 6.0, eExecuterButtonMode_Flash, 1.0f);
    list().setDimmer(0.4f);

    feedQuarterFrames({ 1, 0, 5, 0 });
    EXPECT_TRUE(s.isRunning());
    EXPECT_EQ(list().currentCueIndex.load(), 0); // Flash pressed on an off list
    EXPECT_FLOAT_EQ(list().dimmer.load(), 1.0f);

    feedQuarterFrames({ 1, 0, 6, 0 });
    EXPECT_EQ(list().currentCueIndex.load(), -1); // released: off again
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.4f);

    EXPECT_EQ(describe(recorder.recordedEvents), "");
    EXPECT_EQ(engine.getRecordingSequence(), &recorder);
}

TEST_F(CSequenceTest, AForwardSeekFiresWhatItPassedAndABackwardSeekFiresNothingAgain)
{
    auto& s = addSequence(1);
    armOnTimeCode(s);
    for (double t : { 1.0, 2.0, 3.0, 4.0 })
        addEvent(s, t, eExecuterButtonMode_Go, 0.0f);

    s.setPosition(3.5); // not running: nothing fires
    EXPECT_EQ(list().currentCueIndex.load(), -1);

    s.play();
    s.setPosition(3.5);
    EXPECT_EQ(list().currentCueIndex.load(), 2);
    s.setPosition(0.5);
    s.setPosition(3.5);
    EXPECT_EQ(list().currentCueIndex.load(), 2);

    // An event dragged in place is not sorted again: the cursor keeps array order.
    s.events[3]->time = 0.2;
    s.setPosition(0.3);
    EXPECT_EQ(list().currentCueIndex.load(), 3);

    // After a stop the timeline plays again from the start.
    list().off(true, false);
    armOnTimeCode(s);
    s.play();
    s.setPosition(2.5);
    EXPECT_EQ(list().currentCueIndex.load(), 1);
}

TEST_F(CSequenceTest, AFaderEventReplaysItsRecordedCourse)
{
    auto& s = addSequence(1);
    armOnTimeCode(s);
    addFader(s, 2.0, 0.9f, { { 0.0, 0.6f }, { 0.5, 0.7f }, { 1.0, 0.8f }, { 1.5, 0.9f } });
    addFader(s, 8.0, 0.35f, {}); // no course: the value at once
    s.play();

    struct Step { double position; float dimmer; };
    const Step steps[] = { { 1.9, 1.0f }, { 2.0, 0.6f }, { 2.4, 0.6f }, { 2.6, 0.7f }, { 3.2, 0.8f }, { 3.5, 0.9f } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.position);
        s.setPosition(step.position);
        EXPECT_FLOAT_EQ(list().dimmer.load(), step.dimmer);
    }

    // Finished: the event has left the active list and no longer drives the fader.
    list().setDimmer(0.3f);
    s.setPosition(3.6);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.3f);

    s.setPosition(8.0);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.35f);

    // A jump straight past a course applies its values and then its final value at once.
    s.stop();
    armOnTimeCode(s);
    s.play();
    s.setPosition(5.0);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.9f);
    s.setPosition(5.1);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.9f);

    // Going back before a course that is playing finishes it with its final value.
    s.stop();
    armOnTimeCode(s);
    s.play();
    s.setPosition(2.6);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.7f);
    s.setPosition(1.0);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.9f);
}

// Time code ----------------------------------------------------------------------------------------
TEST_F(CSequenceTest, QuarterFramesStartTheSequenceAtEveryFrameRate)
{
    struct Case { const char* name; Rate rate; float fps; double position; };
    const Case cases[] = {
        { "24 fps", Rate::fps24, 24.0f, 2.0 + 15.0 / 24.0 },
        { "25 fps", Rate::fps25, 25.0f, 2.6 },
        { "29.97 fps", Rate::fps30drop, 29.97f, 2.0 + 15.0 / 29.97 },
        { "30 fps", Rate::fps30, 30.0f, 2.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& s = addSequence(1);
        armOnTimeCode(s);
        addEvent(s, 1.0, eExecuterButtonMode_Go, 0.0f);
        addEvent(s, 2.5, eExecuterButtonMode_Go, 0.0f);
        addEvent(s, 2.7, eExecuterButtonMode_Go, 0.0f);

        const auto pieces = quarterFrames({ 1, 0, 2, 15 }, c.rate);
        for (int piece = 7; piece > 0; --piece) // any order; seven pieces do nothing
            midi.feed(kTimeCodePort, pieces[(size_t) piece]);
        EXPECT_FALSE(s.isRunning());
        EXPECT_EQ(s.getPosition(), 0.0);

        midi.feed(kTimeCodePort, pieces[0]);
        EXPECT_TRUE(s.isRunning());
        EXPECT_NEAR(s.getPosition(), c.position, 1.0e-6);
        EXPECT_FLOAT_EQ(s.getFrameRate(), c.fps);
        EXPECT_EQ(list().currentCueIndex.load(), 1); // the events at 1.0 and 2.5

        list().off(true, false);
        engine.sequences.remove(1);
    }
}

TEST_F(CSequenceTest, FullFramesMoveAndMachineControlStartsAndPauses)
{
    auto& s = addSequence(1);
    armOnTimeCode(s);
    addEvent(s, 2.0, eExecuterButtonMode_Go, 0.0f);
    addEvent(s, 4.0, eExecuterButtonMode_Go, 0.0f);

    // A full frame locates without starting.
    midi.feed(kTimeCodePort, fullFrame({ 1, 0, 3, 0 }, Rate::fps25));
    EXPECT_DOUBLE_EQ(s.getPosition(), 3.0);
    EXPECT_FLOAT_EQ(s.getFrameRate(), 25.0f);
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(list().currentCueIndex.load(), -1);

    midi.feed(kTimeCodePort, juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_play));
    EXPECT_TRUE(s.isRunning());
    midi.feed(kTimeCodePort, fullFrame({ 1, 0, 3, 1 }, Rate::fps25));
    EXPECT_EQ(list().currentCueIndex.load(), 0);

    // Stop is not followed; Pause halts firing but keeps the position.
    midi.feed(kTimeCodePort, juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_stop));
    EXPECT_TRUE(s.isRunning());
    midi.feed(kTimeCodePort, juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_pause));
    EXPECT_FALSE(s.isRunning());
    EXPECT_NEAR(s.getPosition(), 3.04, 1.0e-6);
    midi.feed(kTimeCodePort, fullFrame({ 1, 0, 5, 0 }, Rate::fps25));
    EXPECT_DOUBLE_EQ(s.getPosition(), 5.0);
    EXPECT_EQ(list().currentCueIndex.load(), 0);

    // The next complete quarter-frame time code runs it again.
    feedQuarterFrames({ 1, 0, 5, 1 }, Rate::fps25);
    EXPECT_TRUE(s.isRunning());
    EXPECT_EQ(list().currentCueIndex.load(), 1);

    // Under time code the timeline is its last event plus ten seconds, or a minute.
    EXPECT_DOUBLE_EQ(s.getDuration(), 14.0);
    {
        const juce::ScopedLock sl(s.events.getLock());
        s.events.clear();
    }
    EXPECT_DOUBLE_EQ(s.getDuration(), 60.0);

    // stop() closes the input and returns to the audio clock at 0.
    s.stop();
    EXPECT_FALSE(s.isOnTimeCode());
    EXPECT_FALSE(midi.isInputOpen(kTimeCodePort));
    EXPECT_EQ(s.getPosition(), 0.0);
    EXPECT_FALSE(s.isRunning());
}

TEST_F(CSequenceTest, OnlyTheNamedInputCarriesTimeCode)
{
    auto& s = addSequence(1);

    // Unarmed, time code is ignored.
    s.handleIncomingMidiMessage(nullptr, fullFrame({ 1, 0, 3, 0 }, Rate::fps25));
    EXPECT_EQ(s.getPosition(), 0.0);

    // An unknown or empty name leaves it on the audio clock.
    for (const char* name : { "", "MTC", "MTC Port 2" })
    {
        SCOPED_TRACE(name);
        s.midiInput = name;
        s.arm();
        EXPECT_FALSE(s.isOnTimeCode());
    }
    EXPECT_EQ(midi.inputOpenings.load(), 0);

    // apply() arms.
    s.midiInput = kTimeCodePort;
    s.apply();
    EXPECT_TRUE(s.isOnTimeCode());
    EXPECT_EQ(midi.inputOpenings.load(), 1);
}

// Recording ----------------------------------------------------------------------------------------
TEST_F(CSequenceTest, RecordsExecuterActionsWhileArmedAndMergesThemOnStop)
{
    auto& s = addSequence(1);
    armOnTimeCode(s);
    addEvent(s, 1.0, eExecuterButtonMode_Go, 0.0f);
    s.setRecording(true);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(engine.getRecordingSequence(), &s);
    auto& e = executer();

    // The clock is not running: every action is stamped with the same position.
    s.setPosition(3.0);
    e.buttonDown(eExecuterButtonMode_Go, false);
    e.buttonDown(eExecuterButtonMode_Flash, false);
    e.buttonUp(eExecuterButtonMode_Flash, false);
    e.buttonDown(eExecuterButtonMode_None, false); // None is not recorded
    // Stamped alike, they keep the order they were made in: the release stays after its press.
    EXPECT_EQ(describe(s.recordedEvents), "3.00 Go 1.1 0, 3.00 Flash 1.1 0, 3.00 Flash 1.1 1");
    EXPECT_EQ(s.recordedEvents[0]->y, 0.7f); // 65537 mod 10, tenths

    // One gesture is one event with its course.
    s.setPosition(10.0);
    e.setFaderValue(0.6f, eExecuterFaderMode_Dimmer, false, false);
    s.setPosition(10.5);
    e.setFaderValue(0.7f, eExecuterFaderMode_Dimmer, false, false);
    s.setPosition(11.5);
    e.setFaderValue(0.9f, eExecuterFaderMode_Dimmer, false, false);
    // Rewound 3 s before the event: a new one. 1.5 s before that one: appended, offset negative.
    s.setPosition(7.0);
    e.setFaderValue(0.4f, eExecuterFaderMode_Dimmer, false, false);
    s.setPosition(5.5);
    e.setFaderValue(0.3f, eExecuterFaderMode_Dimmer, false, false);
    EXPECT_EQ(describe(s.recordedEvents),
              "3.00 Go 1.1 0, 3.00 Flash 1.1 0, 3.00 Flash 1.1 1, 7.00 F 1.1 0.30 0.00:0.40 -1.50:0.30, "
              "10.00 F 1.1 0.90 0.00:0.60 0.50:0.70 1.50:0.90");

    // Nothing recorded plays before the merge.
    EXPECT_EQ(describe(s.events), "1.00 Go 1.1 0");
    engine.projectModified = false;
    s.stop();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(engine.getRecordingSequence(), nullptr);
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(s.recordedEvents.size(), 0);
    EXPECT_EQ(describe(s.events), "1.00 Go 1.1 0, 3.00 Go 1.1 0, 3.00 Flash 1.1 0, 3.00 Flash 1.1 1, "
                                  "7.00 F 1.1 0.30 0.00:0.40 -1.50:0.30, 10.00 F 1.1 0.90 0.00:0.60 0.50:0.70 1.50:0.90");

    // Recording has ended: later actions go nowhere.
    e.buttonDown(eExecuterButtonMode_Go, false);
    EXPECT_EQ(s.recordedEvents.size(), 0);
}

TEST_F(CSequenceTest, SwitchingRecordOffKeepsTheRecordedEventsForTheNextStop)
{
    auto& s = addSequence(1);
    s.setRecording(true);
    executer().buttonDown(eExecuterButtonMode_Go, false);
    executer().setFaderValue(0.5f, eExecuterFaderMode_Dimmer, false, false);
    s.setRecording(false);
    EXPECT_EQ(engine.getRecordingSequence(), nullptr);

    // The fader gesture ended with the pass: a new pass starts a new event.
    s.setRecording(true);
    executer().setFaderValue(0.6f, eExecuterFaderMode_Dimmer, false, false);
    EXPECT_EQ(describe(s.recordedEvents), "0.00 Go 1.1 0, 0.00 F 1.1 0.50 0.00:0.50, 0.00 F 1.1 0.60 0.00:0.60");
    EXPECT_EQ(s.events.size(), 0);
    s.stop();
    EXPECT_EQ(s.events.size(), 3);
}

TEST_F(CSequenceTest, StoppingOrChoosingAnotherSequenceLeavesTheRecordingArmed)
{
    auto& a = addSequence(1);
    auto& b = addSequence(2);
    a.setRecording(true);

    b.stop();
    b.apply();
    b.setRecording(false);
    EXPECT_TRUE(a.isRecording());
    EXPECT_EQ(engine.getRecordingSequence(), &a);
    executer().buttonDown(eExecuterButtonMode_Go, false);
    EXPECT_EQ(a.recordedEvents.size(), 1);

    // Arming another for recording is what takes it over.
    b.setRecording(true);
    EXPECT_FALSE(a.isRecording());
    EXPECT_EQ(engine.getRecordingSequence(), &b);
    a.stop();
    EXPECT_EQ(engine.getRecordingSequence(), &b);
    EXPECT_EQ(a.events.size(), 1); // a's pass was merged by its own stop
}

TEST_F(CSequenceTest, RemovingAnEventKeepsPlaybackAndRecordingWhole)
{
    auto& s = addSequence(1);
    armOnTimeCode(s);
    auto* first = addEvent(s, 1.0, eExecuterButtonMode_Go, 0.0f);
    addEvent(s, 2.0, eExecuterButtonMode_Go, 0.0f);
    auto* course = addFader(s, 2.5, 0.9f, { { 0.0, 0.6f }, { 2.0, 0.9f } });
    s.play();

    s.setPosition(1.5);
    EXPECT_EQ(list().currentCueIndex.load(), 0);
    engine.projectModified = false;
    s.removeEvent(first); // fired already: the next one is still due
    EXPECT_TRUE(engine.projectModified.load());
    s.setPosition(2.6);
    EXPECT_EQ(list().currentCueIndex.load(), 1);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.6f);

    // A course being played stops driving the fader once its event is gone.
    s.removeEvent(course);
    list().setDimmer(0.2f);
    s.setPosition(5.0);
    EXPECT_FLOAT_EQ(list().dimmer.load(), 0.2f);
    EXPECT_EQ(describe(s.events), "2.00 Go 1.1 0");

    // The fader event being recorded: the next move starts a new event.
    s.setRecording(true);
    s.setPosition(6.0);
    executer().setFaderValue(0.5f, eExecuterFaderMode_Dimmer, false, false);
    s.removeEvent(s.recordedEvents[0]);
    executer().setFaderValue(0.55f, eExecuterFaderMode_Dimmer, false, false);
    EXPECT_EQ(describe(s.recordedEvents), "6.00 F 1.1 0.55 0.00:0.55");
}

// Record ------------------------------------------------------------------------------------------
TEST_F(CSequenceTest, TheRecordKeepsItsKeyOrderAndReadsBackTheSame)
{
    // Written into a project in "shows", beside which "music" lies; the chooser's folder is elsewhere.
    CSettings::sharedInstance()->setValue("projectFolder", folder.getChildFile("other").getFullPathName());
    const CProjectPaths paths(folder.getChildFile("shows/show.dmx"));
    const auto tone = writeWav("music/tone.wav", 0.5);

    auto& s = addSequence(1);
    s.setName("Opening");
    s.setAudioFile(tone.getFullPathName());
    s.midiInput = "MTC Port";
    s.zoomFactor = 80.0f;
    addEvent(s, 1.25, eExecuterButtonMode_Go, 0.0f)->y = 0.7f;
    addFader(s, 4.0, 0.62f, { { 0.0, 0.5f }, { 0.25, 0.62f } });
    s.recordedEvents.add(new CSequenceEvent()); // not merged: not saved

    const auto text = CJSONWriter::toString(s.save(), true, 5);
    EXPECT_EQ(text,
              R"({"name": "Opening", "audioFile": "../music/tone.wav", "midiInput": "MTC Port", "zoomFactor": 80.0, )"
              R"("events": [{"time": 1.25, "y": 0.7, "executerID": 65537, "arguemnt": 0.0, "buttonMode": 1, "faderMode": 0}, )"
              R"({"time": 4.0, "y": 0.5, "executerID": 65537, "arguemnt": 0.62, "buttonMode": 0, "faderMode": 1, )"
              R"("timedValues": "0.00,0.500 0.25,0.620"}]})");

    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(text, parsed).wasOk());
    auto& copy = addSequence(2);
    EXPECT_TRUE(copy.load(parsed));
    EXPECT_EQ(copy.getName(), "Opening");
    EXPECT_EQ(copy.getAudioFile(), tone);
    EXPECT_DOUBLE_EQ(copy.getDuration(), 0.5);
    EXPECT_EQ(CJSONWriter::toString(copy.save(), true, 5), text);

    // Written for no project file (a show without one yet, a copy sent elsewhere) the path is
    // absolute, and reads back from anywhere.
    juce::var withoutFile;
    {
        const CProjectPaths none({});
        withoutFile = s.save();
        EXPECT_EQ(withoutFile["audioFile"].toString(), tone.getFullPathName());
    }
    const CProjectPaths elsewhere(folder.getChildFile("elsewhere/deeper/show.dmx"));
    auto& third = addSequence(3);
    third.load(withoutFile);
    EXPECT_EQ(third.getAudioFile(), tone);
}

TEST_F(CSequenceTest, AStoredAudioPathIsLookedForBesideTheProjectThenWhereTheChooserWas)
{
    // A show folder "gig" with music in it, a chooser folder "shows" with music beside it.
    const auto inGig = writeWav("gig/music/tone.wav", 0.5);
    const auto besideShows = writeWav("music/tone.wav", 0.25);
    const auto other = writeWav("other/tone.wav", 0.75);
    CSettings::sharedInstance()->setValue("projectFolder", folder.getChildFile("shows").getFullPathName());
    const auto project = folder.getChildFile("gig/gig.dmx");

    struct Case { const char* name; juce::String stored; juce::File project; juce::File found; };
    const Case cases[] = {
        { "beside the project's file", "music/tone.wav", project, inGig },
        { "beside it, though the chooser's folder has one too", "../music/tone.wav",
          folder.getChildFile("gig/sub/gig.dmx"), inGig },
        { "written before paths followed the project: from the chooser's folder", "../music/tone.wav",
          folder.getChildFile("a/b/old.dmx"), besideShows },
        { "an absolute path as it stands", other.getFullPathName(), project, other },
        { "no project file: from the chooser's folder", "../music/tone.wav", {}, besideShows },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CProjectPaths paths(c.project);
        EXPECT_EQ(loadedWithAudioFile(c.stored)->getAudioFile(), c.found);
    }
}

TEST_F(CSequenceTest, RecordsAreReadLeniently)
{
    struct Case { const char* name; const char* json; const char* events; float zoom; };
    const Case cases[] = {
        { "missing keys read as 0", R"({"events": [{}]})", "0.00 None 0.0 0", 50.0f },
        { "sorted once read, also within a second", R"({"zoomFactor": 20, "events": [{"time": 3, "executerID": 65537,
            "buttonMode": 1}, {"time": 0.5, "executerID": 65537, "buttonMode": 4}, {"time": 0.2, "executerID": 65537,
            "buttonMode": 5}]})", "0.20 Off 1.1 0, 0.50 Back 1.1 0, 3.00 Go 1.1 0", 20.0f },
        { "only two-part tokens give pairs", R"({"events": [{"time": 2, "executerID": 65537, "faderMode": 1,
            "arguemnt": 0.4, "timedValues": "0.5 1,2,3  0.7,0.4"}]})", "2.00 F 1.1 0.40 0.70:0.40", 50.0f },
        { "times below 0 start at 0, unknown modes are none", R"({"events": [{"time": -4, "executerID": 65537,
            "buttonMode": 42, "faderMode": -1}]})", "0.00 None 1.1 0", 50.0f },
        { "what is no number reads as 0", R"({"zoomFactor": "big", "events": [{"time": "soon", "executerID": [1],
            "arguemnt": {}, "buttonMode": "Go"}]})", "0.00 None 0.0 0", 50.0f },
        { "no events", R"({"events": "none", "zoomFactor": -2})", "", 50.0f },
        { "elements that are no records", R"({"events": [5, "x", null, {"time": 1, "executerID": 65537,
            "buttonMode": 2}]})", "1.00 Flash 1.1 0", 50.0f },
        { "numbers beyond range", R"({"zoomFactor": 1e300, "events": [{"time": 1e300, "executerID": 1e20,
            "y": 9, "arguemnt": 1e300, "buttonMode": 1e20, "faderMode": 1, "timedValues": "1e300,1 0,1e300 1,0.5"}]})",
          "360000.00 F 0.0 0.00 1.00:0.50", 50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::var record;
        ASSERT_TRUE(juce::JSON::parse(c.json, record).wasOk()) << c.json;
        CSequence s(1);
        EXPECT_TRUE(s.load(record));
        EXPECT_EQ(describe(s.events), c.events);
        EXPECT_FLOAT_EQ(s.zoomFactor.load(), c.zoom);
        const juce::ScopedLock sl(s.events.getLock());
        for (auto* e : s.events)
            EXPECT_TRUE(e->y >= 0.0f && e->y <= 1.0f);
    }

    // An audio path in a project is only ever a file to decode: a device or a pipe is not opened.
    auto pipe = folder.getChildFile("pipe.ogg");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& path : { juce::String("/dev/zero"), juce::String("../../../../../../dev/zero"),
                              pipe.getFullPathName(), folder.getFullPathName() })
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(loadedWithAudioFile(path)->getAudioFile(), juce::File());
    }
}

TEST_F(CSequenceTest, AnAudioFileMissingOrUndecodableAtLoadKeepsItsPathInTheNextSave)
{
    ASSERT_TRUE(folder.getChildFile("music/broken.wav").create());
    ASSERT_TRUE(folder.getChildFile("music/broken.wav").replaceWithText("not audio"));
    const auto project = folder.getChildFile("shows/show.dmx");

    // Written once: a FileOutputStream appends to a file that is there.
    const auto tone = writeWav("music/tone.wav", 0.5);
    for (const char* path : { "../music/gone.wav", "../music/broken.wav" })
    {
        SCOPED_TRACE(path);
        std::unique_ptr<CSequence> s;
        {
            const CProjectPaths paths(project);
            s = loadedWithAudioFile(path);
            EXPECT_EQ(s->getAudioFile(), juce::File());
            EXPECT_EQ(s->save()["audioFile"].toString(), path);
        }

        // Saved as another project, or without a file, it still names the same file.
        const auto gone = folder.getChildFile("music").getChildFile(juce::File(path).getFileName());
        struct Target { juce::File project; juce::String stored; };
        const Target targets[] = {
            { folder.getChildFile("exported/copy.dmx"), "../music/" + gone.getFileName() },
            { folder.getChildFile("shows/deeper/copy.dmx"), "../../music/" + gone.getFileName() },
            { {}, gone.getFullPathName() },
        };
        for (const auto& t : targets)
        {
            const CProjectPaths paths(t.project);
            EXPECT_EQ(s->save()["audioFile"].toString(), t.stored);
        }

        // Once a file is chosen and loads, that one is saved.
        const CProjectPaths paths(project);
        EXPECT_TRUE(s->setAudioFile(tone.getFullPathName()).wasOk());
        EXPECT_EQ(s->save()["audioFile"].toString(), "../music/tone.wav");
    }
}

TEST_F(CSequenceTest, APathFoundAtNeitherPlaceIsWrittenElsewhereForWhereItWillBeFoundAgain)
{
    // An old show in "home/old" whose path was written from the chooser's folder, "shows" on a
    // drive that is not attached now.
    const auto drive = folder.getChildFile("drive");
    CSettings::sharedInstance()->setValue("projectFolder", drive.getChildFile("shows").getFullPathName());
    const auto project = folder.getChildFile("home/old/old.dmx");
    const auto showsMusic = folder.getChildFile("home/music");
    std::unique_ptr<CSequence> s;
    {
        const CProjectPaths paths(project);
        s = loadedWithAudioFile("../music/tone.wav");
    }
    ASSERT_EQ(s->getAudioFile(), juce::File());

    const auto exported = folder.getChildFile("exports/copy.dmx");
    using Paths = CProjectPaths;
    struct Case { const char* name; bool showsMusicThere; juce::File project; Paths::eStoredPaths paths; juce::String stored; };
    const Case cases[] = {
        { "beside the project it came from: as read", false, project, Paths::eStoredPaths_Relative, "../music/tone.wav" },
        { "exported: where the earlier rule put it", false, exported, Paths::eStoredPaths_Relative, "../drive/music/tone.wav" },
        { "in a backup", false, project, Paths::eStoredPaths_Absolute,
          drive.getChildFile("music/tone.wav").getFullPathName() },
        { "exported, the show's music folder there: one file is missing from it", true, exported,
          Paths::eStoredPaths_Relative, "../home/music/tone.wav" },
        { "in a backup, the show's music folder there", true, project, Paths::eStoredPaths_Absolute,
          showsMusic.getChildFile("tone.wav").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.showsMusicThere ? showsMusic.createDirectory().wasOk() : showsMusic.deleteRecursively());
        const CProjectPaths paths(c.project, c.paths);
        EXPECT_EQ(s->save()["audioFile"].toString(), c.stored);
    }

    // With the drive attached again, the exported copy finds the file.
    ASSERT_TRUE(showsMusic.deleteRecursively());
    juce::var copy;
    {
        const CProjectPaths paths(exported);
        copy = s->save();
    }
    const auto tone = writeWav("drive/music/tone.wav", 0.5);
    const CProjectPaths paths(exported);
    EXPECT_EQ(loadedWithAudioFile(copy["audioFile"].toString())->getAudioFile(), tone);
}

TEST_F(CSequenceTest, AFileFoundFromTheChoosersFolderButNotTakenIsNamedFromThereElsewhere)
{
    // Found where the earlier rule puts it, but it cannot be decoded today.
    CSettings::sharedInstance()->setValue("projectFolder", folder.getChildFile("shows").getFullPathName());
    const auto broken = folder.getChildFile("music/broken.wav");
    ASSERT_TRUE(broken.getParentDirectory().createDirectory());
    ASSERT_TRUE(broken.replaceWithText("not audio"));
    std::unique_ptr<CSequence> s;
    {
        const CProjectPaths paths(folder.getChildFile("a/b/old.dmx"));
        s = loadedWithAudioFile("../music/broken.wav");
    }
    ASSERT_EQ(s->getAudioFile(), juce::File());
    const CProjectPaths paths(folder.getChildFile("exports/copy.dmx"));
    EXPECT_EQ(s->save()["audioFile"].toString(), "../music/broken.wav");
}

// Audio services ----------------------------------------------------------------------------------
TEST_F(CSequenceTest, AudioServicesClosingFirstLeaveTheSequenceWhole)
{
    auto& s = addSequence(1);
    const auto tone = writeWav("tone.wav", 1.0);
    s.setAudioFile(tone.getFullPathName());
    openOutput();
    s.play();

    // At shut-down the services go before the engine and its sequences.
    CAudioEngine::deleteInstance();
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.getDuration(), 0.0);
    EXPECT_EQ(s.getAudioFile(), tone); // still part of the show
    s.stop();

    // New services: the same file loads again.
    s.setAudioFile(tone.getFullPathName());
    EXPECT_DOUBLE_EQ(s.getDuration(), 1.0);
}

namespace
{
/** An Ogg Vorbis tone of `channels` channels at 44.1 kHz, as JUCE's writer makes it. */
juce::MemoryBlock oggTone(int channels, double seconds)
{
    juce::MemoryBlock bytes;
    juce::OggVorbisAudioFormat ogg;
    auto* stream = new juce::MemoryOutputStream(bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(ogg.createWriterFor(stream, kRate, (unsigned) channels, 16, {}, 2));
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr)
    {
        delete stream;
        return bytes;
    }
    const int frames = (int) (seconds * kRate);
    juce::AudioBuffer<float> tone(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample(c, i, 0.3f * std::sin((float) i * 0.05f * (float) (c + 1)));
    EXPECT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
    writer.reset(); // flushes into `bytes`
    return bytes;
}

/** While it lives, the calling thread may not read past permissions, as an operator's console
    cannot: root (which CI is) reads any folder otherwise. */
class WithoutReadOverride
{
public:
    WithoutReadOverride()
    {
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { saved[0], saved[1] };
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutReadOverride()
    {
        if (dropped)
            syscall(SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};
} // namespace

TEST_F(CSequenceTest, ACompressedFileIsAttachedOnceItsLengthIsKnownAndNeverCountedTwice)
{
    // Its STREAMINFO claims 2^36 frames: no seek confirms that, so the file is decoded to count.
    const auto flac = craftedaudio::flacClaiming2e36(kRate, (int) kRate * 2);
    const auto file = folder.getChildFile("claims.flac");
    ASSERT_TRUE(file.replaceWithData(flac.getData(), flac.getSize()));

    ShownMessages messages;
    auto& s = addSequence(1);
    s.setAudioFile(writeWav("tone.wav", 1.5).getFullPathName());
    // Taken at once: the sequence names the file, and plays what it had until the count is in.
    EXPECT_TRUE(s.setAudioFile(file.getFullPathName()).wasOk());
    EXPECT_TRUE(s.isAudioFilePending());
    EXPECT_EQ(s.getAudioFile(), file);
    EXPECT_DOUBLE_EQ(s.getDuration(), 1.5);
    // Nothing counts on the caller's thread: the waveform's reader is refused until the count is
    // in, or (the job having just finished on a busy machine) opens with the counted length.
    if (auto early = CSequence::openAudioFile(file))
        EXPECT_EQ(early->lengthInSamples, (juce::int64) kRate * 2);

    ASSERT_TRUE(pumpUntil([&] { return !s.isAudioFilePending(); }));
    EXPECT_DOUBLE_EQ(s.getDuration(), 2.0);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0], "KelvaDMX: The audio file \"" + file.getFullPathName()
                                     + "\" holds 2.0 s of the 1558264.8 s its header claims: it plays what it holds.");

    // The waveform's reader knows the length at once, also after many other files were opened.
    for (int i = 0; i < 40; ++i)
        CSequence::openAudioFile(writeWav("other" + juce::String(i) + ".wav", 0.1));
    auto again = CSequence::openAudioFile(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->lengthInSamples, (juce::int64) kRate * 2);
}

TEST_F(CSequenceTest, AudioFilesAreToldAsTheyAre)
{
    auto& s = addSequence(1);

    // A mono 16-bit WAV of 4 s cut to its first 100 bytes still plays what it holds, and says so.
    HeaderBytes wav;
    wav.text("RIFF").le32(36 + 352800).text("WAVE");
    wav.text("fmt ").le32(16).le16(1).le16(1).le32(44100).le32(88200).le16(2).le16(16);
    wav.text("data").le32(352800);
    for (int i = 0; i < 28; ++i)
        wav.le16(1000 * (i % 7));
    ASSERT_EQ(wav.out.getDataSize(), 100u);
    const auto cut = folder.getChildFile("cut.wav");
    ASSERT_TRUE(cut.replaceWithData(wav.out.getData(), wav.out.getDataSize()));
    const auto taken = s.setAudioFile(cut.getFullPathName());
    EXPECT_EQ(s.getAudioFile(), cut);
    EXPECT_EQ(taken.getErrorMessage(), "The audio file \"" + cut.getFullPathName()
                                           + "\" holds 0.0 s of the 4.0 s its header claims: it plays what it holds.");
    EXPECT_DOUBLE_EQ(s.getDuration(), 28.0 / kRate) << "56 bytes of 16-bit samples";
    {
        // Read from a project, the same file is told as it is, not counted among the files that
        // cannot be played.
        CLoadMessages told;
        const CProjectPaths paths(folder.getChildFile("show.dmx"));
        auto& loaded = addSequence(99);
        auto* record = new juce::DynamicObject();
        record->setProperty("audioFile", "cut.wav");
        loaded.load(juce::var(record));
        EXPECT_EQ(loaded.getAudioFile(), cut);
        auto* missing = new juce::DynamicObject();
        missing->setProperty("audioFile", "missing.wav");
        addSequence(98).load(juce::var(missing));
        EXPECT_EQ(told.getText(), "The audio file \"" + folder.getChildFile("missing.wav").getFullPathName()
                                      + "\" cannot be played: it does not exist.\n\n" + taken.getErrorMessage());
    }

    // An AIFF whose sample rate is 0: 2 048 frames would play for half an hour.
    HeaderBytes aiff;
    aiff.text("FORM").be32(4 + 26 + 16 + 4096).text("AIFF");
    aiff.text("COMM").be32(18).be16(1).be32(2048).be16(16).zeros(10);
    aiff.text("SSND").be32(8 + 4096).be32(0).be32(0).zeros(4096);
    const auto rateless = folder.getChildFile("rateless.aiff");
    ASSERT_TRUE(rateless.replaceWithData(aiff.out.getData(), aiff.out.getDataSize()));

    // A file in a folder that cannot be entered.
    const auto locked = folder.getChildFile("locked");
    ASSERT_TRUE(locked.createDirectory());
    const auto inside = writeWav("locked/song.wav", 1.0);
    ASSERT_EQ(chmod(locked.getFullPathName().toRawUTF8(), 0), 0);

    // A RIFF header and nothing else: libsndfile calls that an internal error.
    const auto bare = folder.getChildFile("bare.wav");
    ASSERT_TRUE(bare.replaceWithData("RIFF\x04\0\0\0WAVE", 12));

    // An ID3 tag before anything but MP3 audio (an AU file, which libsndfile would parse).
    HeaderBytes tagged;
    tagged.text("ID3").le16(4).zeros(4).out.writeByte(10);
    tagged.zeros(10).text(".snd").be32(24).be32(8).be32(3).be32(44100).be32(1).zeros(8);
    const auto tag = folder.getChildFile("tagged.mp3");
    ASSERT_TRUE(tag.replaceWithData(tagged.out.getData(), tagged.out.getDataSize()));

    struct Refusal { juce::File file; juce::String reason; };
    const Refusal refusals[] = {
        { rateless, "its sample rate of 0 Hz is one no audio device plays" },
        { inside, "it cannot be read: a folder on its path does not let the console in" },
        { bare, "it is damaged or in an encoding the console does not decode" },
        { tag, "it begins with an ID3 tag that no MP3 audio follows" },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.file.getFileName());
        juce::Result result = juce::Result::ok();
        {
            WithoutReadOverride asAnOperator;
            result = s.setAudioFile(r.file.getFullPathName());
        }
        const auto start = "The audio file \"" + r.file.getFullPathName() + "\" cannot be played: ";
        EXPECT_TRUE(result.getErrorMessage().startsWith(start + r.reason)) << result.getErrorMessage();
        EXPECT_FALSE(result.getErrorMessage().contains("Unspecified internal error")) << result.getErrorMessage();
        EXPECT_EQ(s.getAudioFile(), cut);
    }
    chmod(locked.getFullPathName().toRawUTF8(), 0700);
}

TEST_F(CSequenceTest, AnAudioFileOverwrittenWithOtherChannelsIsNotReadAgain)
{
    // Played through the transport's read-ahead as the device plays it, the file is overwritten in
    // place (the decoder's descriptor reads the new bytes) with one of many more channels; seeks
    // make the read-ahead start the decoder afresh. The buffers were sized for one channel.
    ShownMessages messages;
    int id = 1;
    for (const int channels : { 16, 255 })
    {
        SCOPED_TRACE(channels);
        const auto file = folder.getChildFile("song" + juce::String(channels) + ".ogg");
        const auto mono = oggTone(1, 20.0);
        ASSERT_TRUE(file.replaceWithData(mono.getData(), mono.getSize()));
        auto& s = addSequence(id++);
        s.setAudioFile(file.getFullPathName());
        ASSERT_TRUE(pumpUntil([&] { return !s.isAudioFilePending(); }));
        ASSERT_NEAR(s.getDuration(), 20.0, 0.01);
        openOutput();
        s.play();
        pull(s, 10);

        const auto other = oggTone(channels, 2.0);
        {
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            out.setPosition(0);
            out.truncate();
            out.write(other.getData(), other.getSize());
        }
        const auto toldBefore = messages.shown.size();
        for (const double at : { 15.0, 1.0, 10.0, 0.5, 18.0, 3.0 })
        {
            s.setPosition(at);
            pull(s, 8);
            pumpUntil([&] { return messages.shown.size() > toldBefore; }, 50);
        }
        // Told once, and silent from then on.
        ASSERT_TRUE(pumpUntil([&] { return messages.shown.size() > toldBefore; }));
        pull(s, 20);
        EXPECT_EQ(pull(s, 4), 0.0f);
        pumpUntil([] { return false; }, 200);
        ASSERT_EQ(messages.shown.size(), toldBefore + 1);
        EXPECT_TRUE(messages.shown[toldBefore].contains("\"" + file.getFullPathName() + "\" was changed while it was in use"))
            << messages.shown[toldBefore];
        s.stop();
    }
}

TEST_F(CSequenceTest, WhatALoadsCountsFindLaterIsToldInOneMoreBoxOrNotAtAll)
{
    // Twenty damaged Oggs (refused only once their count runs), one FLAC whose header claims 2^36
    // frames named by ten sequences (taken with a notice), and a WAV that is missing.
    const auto flac = craftedaudio::flacClaiming2e36(kRate, (int) kRate);
    ASSERT_TRUE(folder.getChildFile("claims.flac").replaceWithData(flac.getData(), flac.getSize()));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(folder.getChildFile("damaged" + juce::String(i) + ".ogg").replaceWithText("OggS and nothing of Vorbis"));
    auto& finder = CAudioEngine::sharedInstance()->lengthFinder;
    // The counts wait until the load has ended and posted its own box.
    juce::WaitableEvent loadEnded(true);
    const auto loadShow = [&] {
        for (int i = 0; i < finder.getNumThreads(); ++i)
            finder.addJob([&loadEnded] { loadEnded.wait(10000); });
        CLoadMessages told;
        const CProjectPaths paths(folder.getChildFile("show.dmx"));
        int id = 1;
        const auto named = [&id, this](const juce::String& stored) {
            auto* record = new juce::DynamicObject();
            record->setProperty("audioFile", stored);
            addSequence(id++).load(juce::var(record));
        };
        for (int i = 0; i < 20; ++i)
            named("damaged" + juce::String(i) + ".ogg");
        for (int i = 0; i < 10; ++i)
            named("claims.flac");
        named("missing.wav");
        told.post();
        loadEnded.signal();
    };
    const auto counting = [&finder] {
        for (int i = 0; i < 2000 && finder.getNumJobs() > 0; ++i)
            juce::Thread::sleep(5);
        return finder.getNumJobs() > 0;
    };
    const auto missing = "KelvaDMX: The audio file \"" + folder.getChildFile("missing.wav").getFullPathName()
                         + "\" cannot be played: it does not exist.";

    ShownMessages messages;
    loadShow();
    ASSERT_FALSE(counting());
    // The last share goes with the last job, which the pool deletes a moment after it ran.
    pumpUntil([&] { return messages.shown.size() >= 2; });
    pump(100);
    // The load's box, and one more with each text once: twenty files that cannot be played and
    // the notice.
    ASSERT_EQ(messages.shown.size(), 2) << messages.shown.joinIntoString("\n---\n");
    EXPECT_EQ(messages.shown[0], missing);
    const auto& later = messages.shown[1];
    EXPECT_TRUE(later.startsWith("KelvaDMX: 20 audio files of this project cannot be played:\nThe audio file \"")) << later;
    EXPECT_TRUE(later.contains("\nand 15 more.\n\nTheir paths stay in the project")) << later;
    const auto notice = "The audio file \"" + folder.getChildFile("claims.flac").getFullPathName()
                        + "\" holds 1.0 s of the ";
    EXPECT_TRUE(later.contains(notice)) << later;
    EXPECT_EQ(later.indexOf(notice), later.lastIndexOf(notice)) << later;

    // Counts that end just before the show is cleared on the project worker (its sequences go
    // later, on the message thread): nothing is taken, nothing more told.
    engine.clearAll();
    pump(50);
    messages.shown.clear();
    loadEnded.reset();
    loadShow();
    ASSERT_FALSE(counting()); // their outcomes wait for the message thread
    std::thread([this] { engine.clearAll(); }).join();
    pump(200);
    EXPECT_EQ(messages.shown, juce::StringArray(missing));
}
