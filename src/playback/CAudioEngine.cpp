#include "playback/CAudioEngine.h"

namespace
{
std::mutex audioInstanceMutex;
CAudioEngine* audioInstance = nullptr;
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

    thumbnailCache.reset();
    formatManager.clearFormats();
    loadingThread.stopThread(1000);
    deviceManager.closeAudioDevice();
}

float CAudioEngine::gainFactor(float decibels) noexcept
{
    return juce::Decibels::decibelsToGain(decibels, kSilentGainDecibels);
}
