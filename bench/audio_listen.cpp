// What an audience hears of many sequences playing at once, measured on the Release build: the
// test support's stand-in sound card pulls the mix of every player at a device's pace on a
// real-time thread, each sequence plays a tone file of its own, and the tones are listened to per
// 50 ms window. Also the resume of a sequence deep into a long MP3 after a long pause.
//
//   kelvadmx_audio_listen [--count N] [--formats wav,flac,ogg,mp3] [--seconds T] [--length L]
//                         [--channels C] [--folder DIR] [--files FILE...]
//   kelvadmx_audio_listen --resume [--minutes M] [--repeat R] [--files FILE]
//
// Play mode: N sequences on tone files of the formats given in turn (L seconds long, C channels,
// made in DIR, kept there and reused when DIR is given) play at once for T seconds (or until they
// have all ended). Printed per format: the share of its windows in which each tone was heard
// (least and median, and how many were heard whole), then the longest callback, the decoders
// opened while they played and the process's peak resident memory. With --files the sequences
// play those files in turn instead; their content is unknown, so instead of what is heard it
// prints how far each one's clock moved in the time it played (a clock held by a read-ahead that
// fell behind moves less).
//
// Resume mode: a sequence plays an M-minute MP3 (mono, 22.05 kHz, lowest bit rate; or the file
// given) from 80% of its length, is paused after 2 s while another file plays for 5.6 s (longer
// than an idle decoder is kept), then resumes; another sequence playing the file from its start
// is sought to 90% of it. Printed per step: the longest callback of its own (wall time less the
// time the machine kept its thread from running), its wall time and its CPU time.
#include "playback/CAudioEngine.h"
#include "playback/CSequence.h"
#include "playback/CSndFileReader.h"
#include "support/ShownMessages.h"
#include "support/StandInAudioOutput.h"
#include "support/ToneFiles.h"
#include "support/ToneListener.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace
{
using tonefiles::Format;

constexpr double kRate = StandInAudioOutput::kSampleRate;
constexpr int kWindow = 2205; // 50 ms
constexpr float kLevel = 0.1f;

struct Options
{
    int count = 64;
    std::vector<Format> formats { Format::wav, Format::flac, Format::ogg, Format::mp3 };
    double seconds = 30.0;
    double length = -1.0; // the tone files' length: `seconds` unless given
    int channels = 2;
    juce::File folder;
    juce::StringArray files;
    bool resume = false;
    double minutes = 9.0;
    int repeat = 1;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String(argv[++i]) : juce::String(); };
        if (arg == "--count")
            o.count = next().getIntValue();
        else if (arg == "--seconds")
            o.seconds = next().getDoubleValue();
        else if (arg == "--length")
            o.length = next().getDoubleValue();
        else if (arg == "--channels")
            o.channels = next().getIntValue();
        else if (arg == "--folder")
            o.folder = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--resume")
            o.resume = true;
        else if (arg == "--minutes")
            o.minutes = next().getDoubleValue();
        else if (arg == "--repeat")
            o.repeat = next().getIntValue();
        else if (arg == "--formats")
        {
            if (!tonefiles::formatsNamed(next(), o.formats))
                return false;
        }
        else if (arg == "--files")
        {
            while (i + 1 < argc && !juce::String(argv[i + 1]).startsWith("--"))
                o.files.add(juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]).getFullPathName());
        }
        else
            return false;
    }
    if (o.length <= 0.0)
        o.length = o.seconds;
    return o.count > 0 && !o.formats.empty() && o.seconds > 0.0 && o.channels > 0 && o.minutes > 0.0 && o.repeat > 0;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        pump(10);
    }
    return true;
}

juce::String peakMemory()
{
    for (const auto& line : juce::StringArray::fromLines(juce::File("/proc/self/status").loadFileAsString()))
        if (line.startsWith("VmHWM:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim();
    return "unknown";
}

juce::String describe(const AudioRecording::Callback& c)
{
    return juce::String(c.ownMs, 2) + " ms of its own (" + juce::String(c.wallMs, 2) + " ms wall, "
           + juce::String(c.cpuMs, 2) + " ms CPU)";
}

struct Sequences
{
    std::vector<std::unique_ptr<CSequence>> list;

    CSequence& add(const juce::File& file)
    {
        const int id = (int) list.size() + 1;
        list.push_back(std::make_unique<CSequence>(id));
        if (const auto taken = list.back()->setAudioFile(file.getFullPathName()); taken.failed())
            std::fprintf(stderr, "%s\n", taken.getErrorMessage().toRawUTF8());
        return *list.back();
    }

    bool waitUntilTaken()
    {
        return pumpUntil([this] {
            return std::none_of(list.begin(), list.end(), [](const auto& s) { return s->isAudioFilePending(); });
        }, 600000);
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[(size_t) std::min<double>((double) values.size() - 1, p * (double) values.size())];
}

int play(const Options& o)
{
    auto folder = o.folder;
    const bool ownFolder = folder == juce::File();
    if (ownFolder)
        folder = juce::File::createTempFile("kelvadmx-audio-listen");
    folder.createDirectory();

    StandInAudioOutput output(StandInAudioOutput::kPacedBlockSize);
    ShownMessages messages;
    Sequences sequences;
    std::vector<juce::String> groups; // each sequence's format (or file extension)
    const auto frequencies = ToneListener::spacedTones(o.count, kRate, kWindow);
    const bool tones = o.files.isEmpty();
    const auto made = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < o.count; ++i)
    {
        juce::File file;
        if (tones)
        {
            const auto format = o.formats[(size_t) i % o.formats.size()];
            file = folder.getChildFile("tone" + juce::String(i) + "-" + juce::String(o.length, 1) + "s-"
                                       + juce::String(o.channels) + "ch." + tonefiles::extensionOf(format));
            if (!file.existsAsFile())
            {
                tonefiles::Tone tone;
                tone.frequency = frequencies[(size_t) i];
                tone.seconds = o.length;
                tone.level = kLevel;
                tone.channels = o.channels;
                if (!tonefiles::write(file, format, tone))
                {
                    std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                    return 1;
                }
            }
        }
        else
            file = juce::File(o.files[i % o.files.size()]);
        groups.push_back(file.getFileExtension().substring(1).toLowerCase());
        sequences.add(file);
    }
    std::printf("%d sequences: files ready in %.1f s", o.count, (juce::Time::getMillisecondCounterHiRes() - made) / 1000.0);
    const auto loading = juce::Time::getMillisecondCounterHiRes();
    sequences.waitUntilTaken();
    std::printf(", taken in %.1f s\n", (juce::Time::getMillisecondCounterHiRes() - loading) / 1000.0);

    if (!output.startPulling(o.seconds + 5.0))
    {
        std::fprintf(stderr, "the stand-in output did not open\n");
        return 1;
    }
    const auto openedBefore = CSndFileReader::getDecodersOpened();
    const auto from = output.getFramesPulled();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (auto& s : sequences.list)
        if (const auto result = s->play(); result.failed())
            std::fprintf(stderr, "%s\n", result.getErrorMessage().toRawUTF8());
    pumpUntil([&] {
        return std::none_of(sequences.list.begin(), sequences.list.end(), [](const auto& s) { return s->isRunning(); });
    }, (int) (o.seconds * 1000.0));
    const double played = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::vector<double> positions;
    for (auto& s : sequences.list)
        positions.push_back(s->getPosition());
    const auto opened = CSndFileReader::getDecodersOpened() - openedBefore;
    output.stopPulling();
    const auto* recording = output.getRecording();

    std::printf("played %.1f s through a stand-in output of %d frames a period (%s)\n", played, output.getBlockSize(),
                output.isPulledInRealTime() ? "real-time" : "not real-time");
    std::map<juce::String, std::vector<int>> members;
    for (int i = 0; i < o.count; ++i)
        members[groups[(size_t) i]].push_back(i);
    if (tones)
    {
        ToneListener listener(kRate, kWindow, frequencies);
        listener.listen(recording->getChannel(0), from, recording->getFrames());
        const double span = std::min(o.length, o.seconds);
        const double expected = span / listener.getWindowSeconds();
        for (const auto& [group, indices] : members)
        {
            std::vector<double> shares;
            int whole = 0, gapped = 0, latest = 0;
            for (int i : indices)
            {
                const auto h = listener.heard(i, kLevel);
                shares.push_back(100.0 * h.windows / expected);
                whole += h.missed == 0 && h.windows >= expected - 2 ? 1 : 0;
                gapped += h.missed > 0 ? 1 : 0;
                latest = std::max(latest, h.first);
            }
            // A tone that started late (many sequences read their first quarter second at once)
            // is heard in fewer windows of a recording that ends before it does; a gap is audio
            // lost or held up while it played.
            std::printf("  %-5s %3d sequences: heard in %5.1f%% (least) / %5.1f%% (median) of their %.0f windows; %d heard whole; "
                        "%d with a gap; the last began %d ms in\n",
                        group.toRawUTF8(), (int) indices.size(), percentile(shares, 0.0), percentile(shares, 0.5), expected, whole,
                        gapped, latest * 50);
        }
    }
    else
    {
        for (const auto& [group, indices] : members)
        {
            std::vector<double> shares;
            for (int i : indices)
                shares.push_back(100.0 * std::min(positions[(size_t) i], played) / played);
            std::printf("  %-5s %3d sequences: clock moved %5.1f%% (least) / %5.1f%% (median) of the time played\n",
                        group.toRawUTF8(), (int) indices.size(), percentile(shares, 0.0), percentile(shares, 0.5));
        }
    }
    std::printf("longest callback %s; a period is %.2f ms\n", describe(recording->longestBetween(from, recording->getFrames() + 1)).toRawUTF8(),
                output.getPeriodMs());
    std::printf("decoders opened while playing: %lld; peak resident memory: %s; messages shown: %d\n", (long long) opened,
                peakMemory().toRawUTF8(), messages.shown.size());
    for (const auto& m : messages.shown)
        std::printf("  %s\n", m.toRawUTF8());

    sequences.list.clear();
    if (ownFolder)
        folder.deleteRecursively();
    return 0;
}

int resume(const Options& o)
{
    const auto folder = juce::File::createTempFile("kelvadmx-audio-listen");
    folder.createDirectory();
    juce::File longFile = o.files.isEmpty() ? folder.getChildFile("long.mp3") : juce::File(o.files[0]);
    if (o.files.isEmpty())
    {
        tonefiles::Tone tone;
        tone.frequency = 300.0;
        tone.seconds = o.minutes * 60.0;
        tone.channels = 1;
        tone.rate = 22050;
        tone.compression = 1.0;
        tonefiles::write(longFile, Format::mp3, tone);
    }
    const auto otherFile = folder.getChildFile("other.wav");
    tonefiles::Tone other;
    other.seconds = 8.0;
    tonefiles::write(otherFile, Format::wav, other);

    StandInAudioOutput output(StandInAudioOutput::kPacedBlockSize);
    ShownMessages messages;
    for (int round = 1; round <= o.repeat; ++round)
    {
        Sequences sequences;
        auto& a = sequences.add(longFile);
        auto& seeker = sequences.add(longFile);
        auto& b = sequences.add(otherFile);
        sequences.waitUntilTaken();
        const double length = a.getDuration();
        if (!output.startPulling(30.0))
            return 1;
        pump(200);
        const auto measure = [&](const char* what, const std::function<void()>& action) {
            const auto from = output.getFramesPulled();
            action();
            pump(1000);
            std::printf("  %-7s longest callback %s\n", what, describe(output.getRecording()->longestBetween(from, output.getFramesPulled() + 1)).toRawUTF8());
        };
        std::printf("round %d: %s, %.0f s; a period is %.2f ms (%s)\n", round, longFile.getFileName().toRawUTF8(), length,
                    output.getPeriodMs(), output.isPulledInRealTime() ? "real-time" : "not real-time");
        measure("start", [&] {
            a.setPosition(length * 0.8);
            a.play();
        });
        pump(1000);
        a.pause();
        b.play();
        pump(5600);
        measure("resume", [&] { a.play(); });
        seeker.play();
        pump(500);
        measure("seek", [&] { seeker.setPosition(length * 0.9); });
        output.stopPulling();
    }
    std::printf("peak resident memory: %s; messages shown: %d\n", peakMemory().toRawUTF8(), messages.shown.size());
    folder.deleteRecursively();
    return 0;
}
}

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr, "usage: %s [--count N] [--formats wav,flac,ogg,mp3] [--seconds T] [--length L] [--channels C] "
                             "[--folder DIR] [--files FILE...]\n       %s --resume [--minutes M] [--repeat R] [--files FILE]\n",
                     argv[0], argv[0]);
        return 2;
    }
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = options.resume ? resume(options) : play(options);
        CAudioEngine::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
