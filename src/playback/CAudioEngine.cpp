#include "playback/CAudioEngine.h"

namespace
{
std::mutex audioInstanceMutex;
CAudioEngine* audioInstance = nullptr;

// Clients outlive any one instance of the services, so their list is not a member.
std::mutex clientsMutex;
juce::Array<CAudioEngine::Client*> clients;
}

CAudioEngine* CAudioEngine::getInstanceWithoutCreating()
{
    const std::lock_guard<std::mutex> guard(audioInstanceMutex);
    return audioInstance;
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
    const std::lock_guard<std::mutex> guard(audioInstanceMutex);
    if (audioInstance == nullptr)
        audioInstance = new CAudioEngine();
    return audioInstance;
}

void CAudioEngine::deleteInstance()
{
    CAudioEngine* toDelete = nullptr;
    {
        const std::lock_guard<std::mutex> guard(audioInstanceMutex);
        toDelete = audioInstance;
    }
    delete toDelete;
}

CAudioEngine::CAudioEngine()
{
    formatManager.registerBasicFormats();

    // No saved state here: the project brings its own device setup. The result text says which
    // device failed to open; with no sound card it is empty and no device is open, which is fine.
    deviceManager.initialiseWithDefaultDevices(kInputChannels, kOutputChannels);

    loadingThread.startThread(juce::Thread::Priority::normal);
}

CAudioEngine::~CAudioEngine()
{
    {
        const std::lock_guard<std::mutex> guard(audioInstanceMutex);
        if (audioInstance == this)
            audioInstance = nullptr;
    }

    // Sources still reading ahead on loadingThread and players still registered with
    // deviceManager must let go before either is destroyed.
    {
        const std::lock_guard<std::mutex> guard(clientsMutex);
        for (auto* client : clients)
            client->audioServicesClosing(*this);
        clients.clear();
    }

    thumbnailCache.reset();
    formatManager.clearFormats();
    loadingThread.stopThread(1000);
    deviceManager.closeAudioDevice();
}

float CAudioEngine::gainFactor(float decibels) noexcept
{
    return juce::Decibels::decibelsToGain(decibels, kSilentGainDecibels);
}
