/*
 * Adds a device type of its own to the audio services' device manager, makes its one device
 * current and, when asked, runs a thread that calls the device's callback once per block period
 * and records the sound and its timing. The outer class holds no pointer to the device but finds
 * it through the manager when needed, since the services may be gone and the device with them.
 * Stopping the device joins the pulling thread before the callback hears of the stop. The
 * recording belongs to the outer class and must outlive the thread that fills it.
 */
#include "StandInAudioOutput.h"

#include "playback/CAudioEngine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
const juce::String kTypeName { "Stand-in" };
const juce::String kDeviceName { "Stand-in output" };

juce::int64 nanosOf(const timespec& t)
{
    return (juce::int64) t.tv_sec * 1000000000 + (juce::int64) t.tv_nsec;
}

juce::int64 nowNs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return nanosOf(t);
}

/** The calling thread's run-queue wait so far (the second field of its schedstat: time runnable
    but not run), from a file kept open; 0 where the system keeps no such account. */
class RunQueueWait
{
public:
    // The path names the calling thread, so the object must be made on the thread it measures, as
    // pull() does.
    RunQueueWait()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", (long) syscall(SYS_gettid));
        file = ::open(path, O_RDONLY | O_CLOEXEC);
    }
    ~RunQueueWait()
    {
        if (file >= 0)
            ::close(file);
    }
    juce::int64 nanos() const
    {
        char text[128];
        // Reading at offset 0 each time gets fresh figures without opening the file again, which
        // would add to the time being measured.
        const ssize_t n = file >= 0 ? ::pread(file, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        char* end = nullptr;
        // The first call only steps over the first field: from "5000 1200 7" it stops after 5000,
        // and the second call returns 1200.
        std::strtoull(text, &end, 10);
        return (juce::int64) std::strtoull(end, nullptr, 10);
    }

private:
    int file = -1;
};

class Device final : public juce::AudioIODevice
{
public:
    explicit Device(int block) : juce::AudioIODevice(kDeviceName, kTypeName), blockSize(block) {}
    ~Device() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { StandInAudioOutput::kSampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
        active.clear();
    }
    bool isOpen() override { return opened; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;
        // The callback is prepared before it is published, so the pulling thread cannot call it
        // unprepared. A second start is ignored until stop() has cleared the first.
        newCallback->audioDeviceAboutToStart(this);
        const std::lock_guard<std::mutex> guard(callbackMutex);
        callback = newCallback;
    }
    void stop() override
    {
        // Joined first, so no block is being played when the callback is told of the stop. The
        // exchange below leaves null behind, so a repeated stop(), such as the destructor's
        // through close(), tells nobody twice.
        stopPulling();
        juce::AudioIODeviceCallback* stopping = nullptr;
        {
            const std::lock_guard<std::mutex> guard(callbackMutex);
            stopping = std::exchange(callback, nullptr);
        }
        if (stopping != nullptr)
            stopping->audioDeviceStopped();
    }
    // Pulled by hand nothing calls the callback by itself, so nothing would acknowledge a
    // transport's stop; pulled at its pace it plays as a sound card does.
    bool isPlaying() override { return pulling.load(); }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return StandInAudioOutput::kSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    bool startPulling(AudioRecording& into)
    {
        if (!opened || pulling.load())
            return false;
        // A request left from the last run would end the new thread at once, so the flags are set
        // before it starts. Setting pulling here rather than in the thread makes isPlaying() true
        // as soon as this returns.
        stopRequested = false;
        pulled = 0;
        pulling = true;
        thread = std::thread([this, &into] { pull(into); });
        return true;
    }

    void stopPulling()
    {
        stopRequested = true;
        // The thread sees the request after its current sleep or callback. With no thread to join,
        // this only sets flags, so it can be called at any time by the controlling thread.
        if (thread.joinable())
            thread.join();
        pulling = false;
    }

    juce::int64 getFramesPulled() const { return pulled.load(); }
    bool isRealTime() const { return realTime.load(); }

private:
    void pull(AudioRecording& recording)
    {
        // A sound card's thread is real-time: a callback then runs when its period comes, and a
        // lock holder it waits for inherits its priority. Where the system refuses, it runs at
        // normal priority.
        sched_param param {};
        // Half of the highest priority, 49 where that is 99; the lower bound of 1 also covers a
        // query that fails with -1.
        param.sched_priority = juce::jmax(1, sched_get_priority_max(SCHED_FIFO) / 2);
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        pthread_setname_np(pthread_self(), "stand-in audio");

        const RunQueueWait queued;
        juce::AudioBuffer<float> out(2, blockSize);
        // 512 frames at 44100 Hz give 11609977 ns; the fraction dropped is under a nanosecond a
        // block.
        const auto periodNs = (juce::int64) ((double) blockSize * 1.0e9 / StandInAudioOutput::kSampleRate);
        juce::int64 next = nowNs(CLOCK_MONOTONIC);
        while (!stopRequested.load())
        {
            const timespec due { (time_t) (next / 1000000000), (long) (next % 1000000000) };
            // The sleep is to an absolute time, so the callback's own duration does not lengthen
            // the period, and a sleep broken by a signal resumes towards the same moment.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
            if (stopRequested.load())
                break;

            // With no callback set, the block is recorded as silence instead of repeating the last
            // one.
            out.clear();
            const auto queuedBefore = queued.nanos();
            const auto cpuBefore = nowNs(CLOCK_THREAD_CPUTIME_ID);
            const auto wallBefore = nowNs(CLOCK_MONOTONIC);
            {
                // Held through the call, so start() cannot change the callback in mid-block. A
                // wait for this lock counts in the wall time, which began above.
                const std::lock_guard<std::mutex> guard(callbackMutex);
                if (callback != nullptr)
                    callback->audioDeviceIOCallbackWithContext(nullptr, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
            }
            const auto wallAfter = nowNs(CLOCK_MONOTONIC);
            const auto cpuAfter = nowNs(CLOCK_THREAD_CPUTIME_ID);
            const auto queuedAfter = queued.nanos();

            AudioRecording::Callback c;
            c.frame = pulled.load();
            c.wallMs = (float) ((double) (wallAfter - wallBefore) / 1.0e6);
            // Wall time less the time spent waiting for a processor: 5 ms with 2 ms queued gives 3
            // ms. The queue readings are taken outside the wall readings and may cover a little
            // more, hence the floor of 0.
            c.ownMs = (float) ((double) juce::jmax<juce::int64>(0, wallAfter - wallBefore - (queuedAfter - queuedBefore)) / 1.0e6);
            c.cpuMs = (float) ((double) (cpuAfter - cpuBefore) / 1.0e6);
            recording.add(out.getArrayOfReadPointers(), blockSize, c);
            // Raised after the block is recorded, so a count read on another thread covers only
            // blocks already handed to the recording.
            pulled.store(c.frame + blockSize);

            // A period missed (a callback that took too long, a thread kept from running) is not
            // made up by a burst: the device plays on from now, as a sound card does after an
            // underrun.
            next += periodNs;
            // If a block due at 100 ms ends at 130 ms, the next would be due at 111.6 ms, already
            // past, so it moves to 130 ms.
            next = juce::jmax(next, nowNs(CLOCK_MONOTONIC));
        }
    }

    const int blockSize;
    std::mutex callbackMutex;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger active;
    bool opened = false;

    std::thread thread;
    std::atomic<bool> pulling { false }, stopRequested { false }, realTime { false };
    std::atomic<juce::int64> pulled { 0 };
};

class Type final : public juce::AudioIODeviceType
{
public:
    explicit Type(int block) : juce::AudioIODeviceType(kTypeName), blockSize(block) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray(kDeviceName);
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && !asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return outputName == kDeviceName ? new Device(blockSize) : nullptr;
    }

private:
    const int blockSize;
};

Device* standInDevice(juce::AudioDeviceManager* devices)
{
    // Null also when another type's device is current; callers treat that as no device.
    return devices != nullptr ? dynamic_cast<Device*>(devices->getCurrentAudioDevice()) : nullptr;
}
}

StandInAudioOutput::StandInAudioOutput(int block) : services(CAudioEngine::sharedInstance()), blockSize(block)
{
    auto& devices = services->deviceManager;
    formerType = devices.getCurrentAudioDeviceType();
    auto owned = std::make_unique<Type>(blockSize);
    // The manager takes ownership of the type below; this pointer is kept to name it for removal
    // in the destructor.
    type = owned.get();
    devices.addAudioDeviceType(std::move(owned));
    // Closed first: switching types with a device open waits 1.5 s for the system's devices.
    devices.closeAudioDevice();
    devices.setCurrentAudioDeviceType(kTypeName, false);
    // Already the current type (an earlier stand-in's, when there was no type before it): the
    // switch did nothing, so the output is chosen by name.
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = kDeviceName;
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = true;
    setup.sampleRate = kSampleRate;
    setup.bufferSize = blockSize;
    // False means the setup is not taken as the user's explicit choice, so it does not enter the
    // device state the manager would save.
    devices.setAudioDeviceSetup(setup, false);
}

StandInAudioOutput::~StandInAudioOutput()
{
    stopPulling();
    if (auto* devices = manager())
    {
        // The device closes before its type is removed, because removal deletes the type; the
        // former type is chosen in between so that the manager is not left on the removed one.
        devices->closeAudioDevice();
        if (formerType.isNotEmpty())
            devices->setCurrentAudioDeviceType(formerType, false);
        devices->removeAudioDeviceType(type);
    }
}

juce::AudioDeviceManager* StandInAudioOutput::manager() const
{
    // A test may close the services (as shut-down does) while the stand-in lives.
    return CAudioEngine::getInstanceWithoutCreating() == services ? &services->deviceManager : nullptr;
}

bool StandInAudioOutput::isOpen() const
{
    return manager() != nullptr && services->isOutputOpen();
}

void StandInAudioOutput::close()
{
    if (auto* devices = manager())
        devices->closeAudioDevice();
}

bool StandInAudioOutput::startPulling(double seconds)
{
    auto* device = standInDevice(manager());
    if (device == nullptr || device->isPlaying())
        return false;
    // Replaced only once no thread is filling the old one; a pointer got earlier from
    // getRecording() ends here. Two seconds make room for 88200 frames.
    recording = std::make_unique<AudioRecording>(2, (juce::int64) (seconds * kSampleRate), blockSize);
    return device->startPulling(*recording);
}

void StandInAudioOutput::stopPulling()
{
    // The services may be gone (and their device with them, which stopped it).
    if (auto* device = standInDevice(manager()))
        device->stopPulling();
}

juce::int64 StandInAudioOutput::getFramesPulled() const
{
    auto* device = standInDevice(manager());
    return device != nullptr ? device->getFramesPulled() : 0;
}

bool StandInAudioOutput::isPulledInRealTime() const
{
    auto* device = standInDevice(manager());
    return device != nullptr && device->isRealTime();
}
