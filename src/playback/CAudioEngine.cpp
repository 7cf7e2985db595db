#include "playback/CAudioEngine.h"

#include "core/CSingletonHolder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
CSingletonHolder<CAudioEngine> audioInstance;

// Clients outlive any one instance of the services, so their list is not a member.
std::mutex clientsMutex;
juce::Array<CAudioEngine::Client*> clients;
}

CAudioEngine* CAudioEngine::getInstanceWithoutCreating()
{
    return audioInstance.getWithoutCreating();
}

void CAudioEngine::addClient(Client* client)
{
    const std::lock_guard<std::mutex> guard(clientsMutex);
    if (client != nullptr)
        clients.addIfNotAlreadyThere(client);
}

void CAudioEngine::removeClient(Client* client)
{
    const std::lock_guard<std::mutex> guard(clientsMutex);
    clients.removeAllInstancesOf(client);
}

CAudioEngine* CAudioEngine::sharedInstance()
{
    return audioInstance.get();
}

void CAudioEngine::deleteInstance()
{
    audioInstance.deleteInstance();
}

CAudioEngine::CAudioEngine()
{
    // No saved state here: the project brings its own device setup. The result text says which
    // device failed to open; with no sound card it is empty and no device is open, which is fine.
    deviceManager.initialiseWithDefaultDevices(kInputChannels, kOutputChannels);

    for (auto& thread : loadingThreads)
        thread.startThread(juce::Thread::Priority::normal);
}

CAudioEngine::~CAudioEngine()
{
    // Unlike the engine, the services are not found while they close: a client must not start
    // using them again from its closing call.
    audioInstance.clear(this);
    // A length still being found is no longer wanted; its sequence hears nothing more of it.
    lengthFinder.removeAllJobs(true, 5000);

    // Sources still reading ahead on loadingThreads and players still registered with
    // deviceManager must let go before either is destroyed.
    {
        const std::lock_guard<std::mutex> guard(clientsMutex);
        for (auto* client : clients)
            client->audioServicesClosing(*this);
        clients.clear();
    }

    thumbnailCache.reset();
    formatManager.clearFormats();
    for (auto& thread : loadingThreads)
        thread.stopThread(1000);
    deviceManager.closeAudioDevice();
}

void CAudioEngine::LoadingThread::run()
{
    // The weight of nice -10 (not real time: it opens files and decodes, and must not keep the
    // processor from the message thread); without the right to it, normal priority.
    setpriority(PRIO_PROCESS, (id_t) syscall(SYS_gettid), -10);
    juce::TimeSliceThread::run();
}

juce::TimeSliceThread& CAudioEngine::nextLoadingThread()
{
    static std::atomic<unsigned> turn { 0 };
    return loadingThreads[turn++ % kLoadingThreads];
}

bool CAudioEngine::isOutputOpen() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // The manager keeps a device it could not open with any channel (a setup of no outputs).
    return device != nullptr && device->isOpen() && !device->getActiveOutputChannels().isZero();
}

float CAudioEngine::gainFactor(float decibels) noexcept
{
    return juce::Decibels::decibelsToGain(decibels, kSilentGainDecibels);
}
