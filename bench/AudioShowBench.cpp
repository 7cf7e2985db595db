// Opening a show whose sequences name audio files: 200 sequences each naming a WAV, and 800 naming
// WAV, FLAC, Ogg and MP3 files in turn (200 of each). The load opens the WAVs on the message
// thread, and the show's window comes when it returns; a compressed file is counted on
// CAudioEngine's lengthFinder and attached by a message posted to the message thread, and the show
// has settled when every sequence has its file. Each iteration opens the saved show into a cleared
// engine and pumps the message loop until it has settled: the time reported is that (manual time),
// with the load alone as load_ms.
//
// Cold: every file's times are touched first, so its identity is new and nothing is remembered of
// it. Cached: the same files again, their counts remembered from the open before.
//
// The files are written once into a folder of their own under the temporary folder and kept, so
// that builds of another revision are measured on the same files:
//     build/release/bench/kelvadmx_bench --benchmark_filter=AudioShow
#include "core/CEngine.h"
#include "core/CProjectStore.h"
#include "playback/CSequence.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr int kFilesOfAKind = 200;
constexpr int kSeconds = 2;
constexpr int kRate = 44100;

juce::File audioFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvadmx-bench-audio");
}

juce::AudioBuffer<float> tone()
{
    juce::AudioBuffer<float> buffer(2, kSeconds * kRate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, 0.4f * std::sin((float) i * (0.02f + 0.01f * (float) c)));
    return buffer;
}

bool writeWithJuce(juce::AudioFormat& format, const juce::File& file, int bits, int quality)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), kRate, 2, bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();
    const auto buffer = tone();
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

/** A constant-rate MP3 (its Info frame states its length), through libsndfile's LAME encoder. */
bool writeMp3(const juce::File& file)
{
    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(out, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    const auto buffer = tone();
    std::vector<float> interleaved;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved.push_back(buffer.getSample(c, i));
    sf_writef_float(out, interleaved.data(), buffer.getNumSamples());
    return sf_close(out) == 0;
}

/** The files of one kind, written once: the first encoded, the others copies of it. */
juce::Array<juce::File> filesOf(const juce::String& extension)
{
    const auto folder = audioFolder().getChildFile(extension);
    juce::Array<juce::File> files;
    for (int i = 0; i < kFilesOfAKind; ++i)
        files.add(folder.getChildFile("take" + juce::String(i).paddedLeft('0', 3) + "." + extension));
    if (files.getLast().existsAsFile())
        return files;
    folder.createDirectory();
    bool written = false;
    if (extension == "wav")
    {
        juce::WavAudioFormat format;
        written = writeWithJuce(format, files[0], 16, 0);
    }
    else if (extension == "flac")
    {
        juce::FlacAudioFormat format;
        written = writeWithJuce(format, files[0], 16, 0);
    }
    else if (extension == "ogg")
    {
        juce::OggVorbisAudioFormat format;
        written = writeWithJuce(format, files[0], 16, 4);
    }
    else
        written = writeMp3(files[0]);
    if (!written)
        return {};
    for (int i = 1; i < kFilesOfAKind; ++i)
        files[0].copyFileTo(files[i]);
    return files;
}

/** The files a show of `sequences` names, kinds in turn. */
juce::Array<juce::File> showFiles(int sequences)
{
    juce::Array<juce::Array<juce::File>> kinds;
    for (const char* extension : { "wav", "flac", "ogg", "mp3" })
        kinds.add(filesOf(extension));
    const int kindsUsed = sequences / kFilesOfAKind;
    juce::Array<juce::File> files;
    for (int i = 0; i < sequences; ++i)
        files.add(kinds[i % kindsUsed][i / kindsUsed]);
    return files;
}

bool settled(CEngine& engine, int sequences)
{
    const auto all = engine.getSequences();
    if (all.size() != sequences)
        return false;
    for (auto& s : all)
        if (s == nullptr || s->isAudioFilePending() || s->getAudioFile() == juce::File())
            return false;
    return true;
}

bool pumpUntilSettled(CEngine& engine, int sequences)
{
    const auto until = juce::Time::getMillisecondCounter() + 120000;
    while (!settled(engine, sequences))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

/** The show saved once: a sequence for each file, its path absolute. */
juce::File savedShow(CEngine& engine, const juce::Array<juce::File>& files)
{
    const auto project = audioFolder().getChildFile("show" + juce::String(files.size()) + ".dmx");
    engine.clearAll();
    for (int i = 0; i < files.size(); ++i)
    {
        engine.sequences.add(new CSequence(i + 1, "Sequence " + juce::String(i + 1)));
        engine.sequences.get(i + 1)->setAudioFile(files[i].getFullPathName());
    }
    if (!pumpUntilSettled(engine, files.size()) || CProjectStore::save(project, engine, false).failed())
        return {};
    engine.clearAll();
    return project;
}

/** New times for every file: a new identity, nothing remembered of it. */
void touch(const juce::Array<juce::File>& files, int round)
{
    for (auto& f : files)
    {
        const timespec times[2] = { { 1600000000 + round, 0 }, { 1600000000 + round, round } };
        utimensat(AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0);
    }
}

void BM_OpenAudioShow(benchmark::State& state)
{
    const int sequences = (int) state.range(0);
    const bool cached = state.range(1) != 0;
    const auto files = showFiles(sequences);
    if (files.size() != sequences)
    {
        state.SkipWithError("the audio files could not be written");
        return;
    }
    CEngine::setRenderTimerStartsOnCreation(false);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    const auto project = savedShow(engine, files);
    if (project == juce::File())
    {
        state.SkipWithError("the show could not be saved");
        return;
    }
    const auto openShow = [&engine, &project]() {
        CProjectStore store;
        if (store.open(project).failed())
            return false;
        engine.load(store);
        return true;
    };
    if (cached && (!openShow() || !pumpUntilSettled(engine, sequences)))
    {
        state.SkipWithError("the show did not settle");
        return;
    }

    using Clock = std::chrono::steady_clock;
    double loadMs = 0.0;
    int round = 0;
    for (auto _ : state)
    {
        engine.clearAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        if (!cached)
            touch(files, ++round);
        const auto start = Clock::now();
        if (!openShow())
        {
            state.SkipWithError("the show did not open");
            break;
        }
        const auto loaded = Clock::now();
        if (!pumpUntilSettled(engine, sequences))
        {
            state.SkipWithError("the show did not settle");
            break;
        }
        const auto done = Clock::now();
        loadMs += std::chrono::duration<double, std::milli>(loaded - start).count();
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    }
    state.counters["load_ms"] = benchmark::Counter(loadMs, benchmark::Counter::kAvgIterations);
    engine.clearAll();
}
} // namespace

BENCHMARK(BM_OpenAudioShow)
    ->ArgNames({ "sequences", "cached" })
    ->Args({ 200, 0 })
    ->Args({ 200, 1 })
    ->Args({ 800, 0 })
    ->Args({ 800, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
