#include "StandInAudioOutput.h"

#include "playback/CAudioEngine.h"

#include <utility>

namespace
{
const juce::String kTypeName { "Stand-in" };
const juce::String kDeviceName { "Stand-in output" };

class Device final : public juce::AudioIODevice
{
public:
    Device() : juce::AudioIODevice(kDeviceName, kTypeName) {}
    ~Device() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { StandInAudioOutput::kSampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { StandInAudioOutput::kBlockSize }; }
    int getDefaultBufferSize() override { return StandInAudioOutput::kBlockSize; }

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
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* stopping = std::exchange(callback, nullptr))
            stopping->audioDeviceStopped();
    }
    // Nothing calls the callback by itself, so nothing would acknowledge a transport's stop.
    bool isPlaying() override { return false; }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return StandInAudioOutput::kBlockSize; }
    double getCurrentSampleRate() override { return StandInAudioOutput::kSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger active;
    bool opened = false;
};

class Type final : public juce::AudioIODeviceType
{
public:
    Type() : juce::AudioIODeviceType(kTypeName) {}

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
        return outputName == kDeviceName ? new Device() : nullptr;
    }
};
}

StandInAudioOutput::StandInAudioOutput() : services(CAudioEngine::sharedInstance())
{
    auto& devices = services->deviceManager;
    formerType = devices.getCurrentAudioDeviceType();
    auto owned = std::make_unique<Type>();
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
    devices.setAudioDeviceSetup(setup, false);
}

StandInAudioOutput::~StandInAudioOutput()
{
    if (auto* devices = manager())
    {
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
