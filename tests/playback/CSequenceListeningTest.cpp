// Sequences listened to as an audience hears them: a stand-in sound card pulls the mix of every
// player at a device's pace on a real-time thread, each sequence plays a tone of its own, and
// what is heard is measured per 50 ms window. The verdicts are on audio lost (a tone missing from
// a window it should fill, a callback held up), never on when the audio came: a busy machine may
// start a read-ahead late, but it must not lose what it plays.
#include "playback/CAudioEngine.h"
#include "playback/CSequence.h"
#include "playback/CSndFileReader.h"
#include "support/FileOpenWatch.h"
#include "support/MessageLoopTest.h"
#include "support/ShownMessages.h"
#include "support/StandInAudioOutput.h"
#include "support/ToneFiles.h"
#include "support/ToneListener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

namespace
{
using tonefiles::Format;

constexpr double kRate = StandInAudioOutput::kSampleRate;
constexpr int kWindow = 2205; // 50 ms
constexpr float kLevel = 0.1f;
/** Long enough to be heard whole or not, short enough for 64 of them at once to stay quick. */
constexpr double kToneSeconds = 3.0;
const Format kFourFormats[] = { Format::wav, Format::flac, Format::ogg, Format::mp3 };

/** Whether a tone of `seconds` was heard whole: in as many windows as it lasts (less one at each
    end, where it begins or ends within a window) and in every window between its first and its
    last. */
bool heardWhole(const ToneListener::Heard& h, double seconds)
{
    const int expected = (int) (seconds / 0.05);
    return h.missed == 0 && h.windows >= expected - 2 && h.windows <= expected + 1;
}

juce::String describe(const ToneListener::Heard& h, double seconds)
{
    return "heard in " + juce::String(h.windows) + " of " + juce::String((int) (seconds / 0.05)) + " windows ("
           + juce::String(h.first) + " to " + juce::String(h.last) + ", " + juce::String(h.missed) + " missed between)";
}
}

class CSequenceListeningTest : public MessageLoopTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::createTempFile("kelvadmx-listening");
        folder.createDirectory();
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    void SetUp() override
    {
        output = std::make_unique<StandInAudioOutput>(StandInAudioOutput::kPacedBlockSize);
        ASSERT_TRUE(output->isOpen());
    }

    void TearDown() override
    {
        output->stopPulling();
        sequences.clear();
        output.reset();
    }

    /** The tone file of tone `index` in `format`, `seconds` long, made once for the run. */
    static juce::File toneFile(Format format, int index, double seconds, int channels = 2)
    {
        const auto file = folder.getChildFile("tone" + juce::String(index) + "-" + juce::String(seconds, 1) + "s-"
                                              + juce::String(channels) + "ch." + tonefiles::extensionOf(format));
        if (!file.existsAsFile())
        {
            tonefiles::Tone tone;
            tone.frequency = frequencyOf(index);
            tone.seconds = seconds;
            tone.level = kLevel;
            tone.channels = channels;
            EXPECT_TRUE(tonefiles::write(file, format, tone)) << file.getFullPathName();
        }
        return file;
    }

    static double frequencyOf(int index) { return ToneListener::spacedTones(index + 1, kRate, kWindow).back(); }

    CSequence& addSequence(const juce::File& file)
    {
        const int id = (int) sequences.size() + 1;
        sequences.push_back(std::make_unique<CSequence>(id, "Sequence " + juce::String(id)));
        auto& s = *sequences.back();
        EXPECT_TRUE(s.setAudioFile(file.getFullPathName()).wasOk()) << file.getFullPathName();
        return s;
    }

    /** Waits until every sequence has taken its file (compressed ones are taken a moment later). */
    bool waitUntilTaken()
    {
        return pumpUntil([this] {
            return std::none_of(sequences.begin(), sequences.end(), [](const auto& s) { return s->isAudioFilePending(); });
        });
    }

    /** The longest callback of the recording (by its own time) from frame `from` to `to`. */
    AudioRecording::Callback longestCallback(juce::int64 from, juce::int64 to = std::numeric_limits<juce::int64>::max()) const
    {
        return output->getRecording()->longestBetween(from, to);
    }

    /** A listener for the first `count` tones over the recording from frame `from` to its end. */
    ToneListener listenFrom(juce::int64 from, int count) const
    {
        ToneListener listener(kRate, kWindow, ToneListener::spacedTones(count, kRate, kWindow));
        const auto* recording = output->getRecording();
        listener.listen(recording->getChannel(0), from, recording->getFrames());
        return listener;
    }

    static juce::File folder;
    ShownMessages messages;
    std::unique_ptr<StandInAudioOutput> output;
    std::vector<std::unique_ptr<CSequence>> sequences;
};

juce::File CSequenceListeningTest::folder;

TEST_F(CSequenceListeningTest, EverySequencePlayingAtOnceIsHeardWhole)
{
    // More sequences than any budget of decoders, each on a tone file of its own.
    struct Row { const char* name; int count; bool mp3Only; };
    const Row rows[] = { { "40 of four formats", 40, false }, { "64 of four formats", 64, false }, { "40 MP3s", 40, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < row.count; ++i)
            addSequence(toneFile(row.mp3Only ? Format::mp3 : kFourFormats[i % 4], i, kToneSeconds));
        ASSERT_TRUE(waitUntilTaken());

        ASSERT_TRUE(output->startPulling(kToneSeconds + 45.0));
        const auto openedBefore = CSndFileReader::getDecodersOpened();
        const auto from = output->getFramesPulled();
        for (auto& s : sequences)
            ASSERT_TRUE(s->play().wasOk());
        // However late each one starts, it plays to its end.
        const bool ended = pumpUntil([this] {
            return std::all_of(sequences.begin(), sequences.end(), [](const auto& s) {
                return !s->isRunning() && s->getPosition() >= s->getDuration() - 0.1;
            });
        }, 40000);
        const auto opened = CSndFileReader::getDecodersOpened() - openedBefore;
        output->stopPulling();
        EXPECT_TRUE(ended) << "the sequences did not all play to their end";

        const auto listener = listenFrom(from, row.count);
        int whole = 0;
        std::vector<double> shares;
        juce::StringArray broken;
        for (int i = 0; i < row.count; ++i)
        {
            const auto h = listener.heard(i, kLevel);
            shares.push_back(100.0 * h.windows / (kToneSeconds / 0.05));
            if (heardWhole(h, kToneSeconds))
                ++whole;
            else if (broken.size() < 5)
                broken.add(sequences[(size_t) i]->getAudioFile().getFileName() + ": " + describe(h, kToneSeconds));
        }
        std::sort(shares.begin(), shares.end());
        const auto longest = longestCallback(from);
        std::cout << "[ listened ] " << row.name << ": " << whole << " of " << row.count << " whole, heard in "
                  << shares.front() << "% (least) / " << shares[shares.size() / 2] << "% (median) of their windows; "
                  << opened << " decoders opened; longest callback " << longest.ownMs << " ms of its own ("
                  << longest.wallMs << " ms wall, " << longest.cpuMs << " ms CPU)"
                  << (output->isPulledInRealTime() ? "" : "; pulled without real-time priority") << std::endl;
        EXPECT_EQ(whole, row.count) << broken.joinIntoString("\n");
        // Each opened once to play at most: none is opened again while it plays.
        EXPECT_LE(opened, row.count);
        sequences.clear();
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.joinIntoString("\n");
}

TEST_F(CSequenceListeningTest, NoCallbackWaitsWhenASequenceStartsResumesOrSeeks)
{
    // An MP3 of eight minutes (small: mono, 22.05 kHz, the lowest bit rate): starting it deep
    // into the file, or opening it again there, costs a decoder tens of milliseconds (libsndfile's
    // MP3 seek reads the file from its start).
    const auto longFile = folder.getChildFile("eight-minutes.mp3");
    tonefiles::Tone tone;
    tone.frequency = 300.0;
    tone.seconds = 480.0;
    tone.channels = 1;
    tone.rate = 22050;
    tone.compression = 1.0;
    ASSERT_TRUE(tonefiles::write(longFile, Format::mp3, tone));

    auto& a = addSequence(longFile);
    auto& seeker = addSequence(longFile);
    auto& other = addSequence(toneFile(Format::wav, 0, 7.0));
    ASSERT_TRUE(waitUntilTaken());
    ASSERT_NEAR(a.getDuration(), 480.0, 1.0);
    ASSERT_TRUE(output->startPulling(30.0));
    pump(200);

    const auto period = (float) output->getPeriodMs();
    std::vector<std::pair<juce::String, AudioRecording::Callback>> longest;
    const auto measure = [&](const juce::String& what, const std::function<void()>& action) {
        const auto from = output->getFramesPulled();
        action();
        pump(1000);
        longest.emplace_back(what, longestCallback(from));
    };

    // Located deep into the file and started at once, as an operator does.
    measure("start", [&] {
        a.setPosition(400.0);
        ASSERT_TRUE(a.play().wasOk());
    });
    // Paused, while another file plays for longer than a decoder is kept idle; then resumed.
    a.pause();
    ASSERT_TRUE(other.play().wasOk());
    pump(5600);
    measure("resume", [&] { ASSERT_TRUE(a.play().wasOk()); });
    // Playing from its start, then sought deep into the file.
    ASSERT_TRUE(seeker.play().wasOk());
    pump(500);
    measure("seek", [&] { seeker.setPosition(440.0); });
    output->stopPulling();

    for (const auto& [what, c] : longest)
    {
        SCOPED_TRACE(what);
        std::cout << "[ listened ] " << what << ": longest callback " << c.ownMs << " ms of its own (" << c.wallMs
                  << " ms wall, " << c.cpuMs << " ms CPU), a period is " << period << " ms"
                  << (output->isPulledInRealTime() ? "" : "; pulled without real-time priority") << std::endl;
        // Its own time: what it spent running or waiting (on a lock, a file), not the time the
        // machine kept its thread from running.
        EXPECT_LE(c.ownMs, period) << "a callback was held up " << c.ownMs << " ms at frame " << c.frame;
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.joinIntoString("\n");
}

namespace
{
/** How a file that was playing stops decoding. */
enum class Breakage
{
    damaged,    // replaced (by rename over it) by a file of its kind whose content is garbage
    text,       // replaced by a text
    cutTo100,   // cut to 100 bytes in place
    unreadable, // its permissions taken away
};

/** Writes `bytes` in place of a file's content, as an editor that rewrites in place does: same
    file (inode), new length. */
bool rewriteInPlace(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out(file);
    return out.openedOk() && out.setPosition(0) && out.truncate().wasOk() && out.write(bytes.getData(), bytes.getSize())
           && (out.flush(), out.getStatus().wasOk());
}

bool breakFile(const juce::File& file, Breakage how)
{
    juce::MemoryBlock bytes;
    switch (how)
    {
        case Breakage::damaged:
        {
            // Its first page's header kept, the rest noise of the same length.
            if (!file.loadFileAsData(bytes))
                return false;
            juce::Random noise(5);
            for (size_t i = 58; i < bytes.getSize(); ++i)
                bytes[i] = (char) noise.nextInt(256);
            return file.replaceWithData(bytes.getData(), bytes.getSize()); // by rename over it
        }
        case Breakage::text:
            return file.replaceWithText("Not audio: notes someone saved over the song.\n");
        case Breakage::cutTo100:
            return ::truncate(file.getFullPathName().toRawUTF8(), 100) == 0;
        case Breakage::unreadable:
            return ::chmod(file.getFullPathName().toRawUTF8(), 0) == 0;
    }
    return false;
}
}

TEST_F(CSequenceListeningTest, AFileThatStopsDecodingIsToldOnceNeverReopenedInALoopAndPlaysOnceWhole)
{
    const bool root = geteuid() == 0;
    const auto place = folder.getChildFile("breakage");
    ASSERT_TRUE(place.createDirectory());
    FileOpenWatch opens(place);
    ASSERT_TRUE(opens.isWatching());

    struct Row { const char* name; Breakage how; Format format; };
    const Row rows[] = {
        { "replaced by a damaged file", Breakage::damaged, Format::ogg },
        { "replaced by a text", Breakage::text, Format::wav },
        { "an Ogg cut to 100 bytes", Breakage::cutTo100, Format::ogg },
        { "made unreadable", Breakage::unreadable, Format::flac },
    };
    // Each row under a playing sequence and under a paused one, then cut short in place and
    // written back whole in place, then a witness that plays all along.
    struct Played
    {
        juce::String name;
        const Row* row = nullptr; // null: cut short and written back
        bool paused = false;
        juce::File file;
        juce::MemoryBlock whole;
        CSequence* sequence = nullptr;
        juce::int64 backFrom = 0; // the frame from which it plays again
        int toldByPlay = 0;
    };
    std::vector<Played> played;
    // Long enough to play on through every step below, however slowly they go (mono: quick to make).
    const double seconds = 40.0;
    int tone = 0;
    const auto add = [&](const juce::String& name, const Row* row, bool paused, Format format) {
        Played p;
        p.name = name;
        p.row = row;
        p.paused = paused;
        p.file = place.getChildFile("song" + juce::String(tone) + "." + tonefiles::extensionOf(format));
        EXPECT_TRUE(toneFile(format, tone, seconds, 1).copyFileTo(p.file));
        EXPECT_TRUE(p.file.loadFileAsData(p.whole));
        p.sequence = &addSequence(p.file);
        played.push_back(std::move(p));
        ++tone;
    };
    for (const auto& row : rows)
    {
        // Root reads any file whatever its permissions: nothing to hear there.
        if (row.how == Breakage::unreadable && root)
        {
            std::cout << "[ skipped  ] \"" << row.name << "\": running as root, which reads any file" << std::endl;
            continue;
        }
        for (const bool paused : { false, true })
            add(juce::String(row.name) + (paused ? " while paused" : " while playing"), &row, paused, row.format);
    }
    add("a WAV cut short in place, then written back whole", nullptr, false, Format::wav);
    add("an Ogg cut short in place, then written back whole", nullptr, false, Format::ogg);
    const int witnessTone = tone;
    auto& witness = addSequence(toneFile(Format::wav, witnessTone, 60.0));
    ASSERT_TRUE(waitUntilTaken());

    ASSERT_TRUE(output->startPulling(60.0));
    const auto from = output->getFramesPulled();
    ASSERT_TRUE(witness.play().wasOk());
    for (auto& p : played)
        ASSERT_TRUE(p.sequence->play().wasOk());
    pumpUntil([&] {
        return std::all_of(played.begin(), played.end(), [](const Played& p) { return p.sequence->getPosition() >= 0.5; });
    });
    for (auto& p : played)
        if (p.paused)
            p.sequence->pause();
    for (auto& p : played)
        EXPECT_TRUE(p.row != nullptr ? breakFile(p.file, p.row->how) : ::truncate(p.file.getFullPathName().toRawUTF8(), 4096) == 0)
            << p.name;

    // Paused for longer than an idle decoder is kept while the witness reads; then played again.
    pump(5600);
    for (auto& p : played)
        if (p.paused)
            if (const auto result = p.sequence->play(); result.failed())
            {
                // Refused, saying why: that is the telling.
                EXPECT_TRUE(result.getErrorMessage().contains(p.file.getFullPathName())) << p.name << ": " << result.getErrorMessage();
                ++p.toldByPlay;
            }
    const auto told = [&](const Played& p) {
        int n = p.toldByPlay;
        for (const auto& m : messages.shown)
            n += m.contains("\"" + p.file.getFullPathName() + "\"") ? 1 : 0;
        return n;
    };
    pumpUntil([&] { return std::all_of(played.begin(), played.end(), [&](const Played& p) { return told(p) > 0; }); }, 10000);

    // Nothing opens the files again and again while the sequences stay on them.
    opens.reset();
    const auto decodersBefore = CSndFileReader::getDecodersOpened();
    pump(2500);
    const auto decoders = CSndFileReader::getDecodersOpened() - decodersBefore;
    for (auto& p : played)
    {
        SCOPED_TRACE(p.name);
        const int n = opens.opensOf(p.file.getFileName());
        std::cout << "[ listened ] " << p.name << ": told " << told(p) << " time(s), opened " << n
                  << " time(s) in 2.5 s" << std::endl;
        EXPECT_LE(n, 2);
    }
    EXPECT_FALSE(opens.hasOverflowed());
    EXPECT_LE(decoders, 2 * (juce::int64) played.size());

    // Whole again: written back in place (heard again by itself), or put back and set again.
    for (auto& p : played)
    {
        SCOPED_TRACE(p.name);
        if (p.row == nullptr)
        {
            EXPECT_TRUE(rewriteInPlace(p.file, p.whole));
            p.backFrom = output->getFramesPulled();
            continue;
        }
        if (p.row->how == Breakage::unreadable)
            EXPECT_EQ(::chmod(p.file.getFullPathName().toRawUTF8(), 0644), 0);
        else
            EXPECT_TRUE(p.file.replaceWithData(p.whole.getData(), p.whole.getSize()));
        EXPECT_TRUE(p.sequence->setAudioFile(p.file.getFullPathName()).wasOk());
    }
    ASSERT_TRUE(waitUntilTaken());
    for (auto& p : played)
        if (p.row != nullptr)
        {
            p.backFrom = output->getFramesPulled();
            if (!p.sequence->isRunning())
            {
                EXPECT_TRUE(p.sequence->play().wasOk()) << p.name;
            }
        }
    // Heard again, for at least half a second, once whole again; a busy machine may take a while.
    const auto heardAgain = [&](size_t i) {
        ToneListener again(kRate, kWindow, { frequencyOf((int) i) });
        again.listen(output->getRecording()->getChannel(0), played[i].backFrom, output->getRecording()->getFrames());
        return again.heard(0, kLevel);
    };
    const auto allHeardAgain = [&] {
        for (size_t i = 0; i < played.size(); ++i)
            if (heardAgain(i).longestRun < 10)
                return false;
        return true;
    };
    for (const auto until = juce::Time::getMillisecondCounter() + 10000; !allHeardAgain() && juce::Time::getMillisecondCounter() < until;)
        pump(250);
    output->stopPulling();

    const auto listener = listenFrom(from, witnessTone + 1);
    bool toldOnce = true;
    for (size_t i = 0; i < played.size(); ++i)
    {
        const auto& p = played[i];
        SCOPED_TRACE(p.name);
        // Told once, naming the file and why.
        EXPECT_EQ(told(p), 1);
        toldOnce = toldOnce && told(p) == 1;
        for (const auto& m : messages.shown)
            if (m.contains("\"" + p.file.getFullPathName() + "\""))
            {
                EXPECT_GE(m.fromFirstOccurrenceOf(p.file.getFullPathName() + "\"", false, false).length(), 12) << m;
            }
        const auto again = heardAgain(i);
        EXPECT_GE(again.longestRun, 10) << "not heard again once whole: in " << again.windows << " windows, at most "
                                         << again.longestRun << " in a row";
    }
    if (!toldOnce)
        std::cout << "Shown:\n" << messages.shown.joinIntoString("\n") << std::endl;
    // The witness plays on, whole, whatever happens to the others.
    const auto w = listener.heard(witnessTone, kLevel);
    EXPECT_EQ(w.missed, 0) << describe(w, 60.0);
    EXPECT_GE(w.last, listener.getNumWindows() - 2) << describe(w, 60.0);
}
