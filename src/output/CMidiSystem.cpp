#include "output/CMidiSystem.h"

#include <atomic>
#include <vector>

namespace
{
std::atomic<CMidiSystem*> installedSystem { nullptr };

class JuceInputPort final : public CMidiSystem::InputPort
{
public:
    explicit JuceInputPort(std::unique_ptr<juce::MidiInput> in) : input(std::move(in)) {}
    // Deleting the device unregisters its port under the ALSA client's callback lock, so a
    // callback in progress finishes first.
    ~JuceInputPort() override { input->stop(); }

    void start() override { input->start(); }
    void stop() override { input->stop(); }
    bool isSource(const juce::MidiInput* source) const override { return source == input.get(); }
    juce::String getName() const override { return input->getName(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

/** JUCE's output shares one event encoder between its own background thread and direct sends, so
    scheduled blocks are sent by a thread of ours and every send goes through one lock. */
class JuceOutputPort final : public CMidiSystem::OutputPort, private juce::Thread
{
public:
    explicit JuceOutputPort(std::unique_ptr<juce::MidiOutput> out)
        : juce::Thread("MIDI output"), output(std::move(out))
    {
    }

    ~JuceOutputPort() override
    {
        signalThreadShouldExit();
        wake.signal();
        stopThread(2000);
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        const juce::ScopedLock sl(sendLock);
        output->sendMessageNow(message);
    }

    void startBackgroundThread() override
    {
        if (!isThreadRunning())
            startThread(juce::Thread::Priority::high);
    }

    void sendBlockOfMessages(const juce::MidiBuffer& block, double startMs, double positionsPerSecond) override
    {
        if (positionsPerSecond <= 0.0)
            return;
        {
            const juce::ScopedLock sl(queueLock);
            for (const auto metadata : block)
            {
                Pending p { startMs + metadata.samplePosition * 1000.0 / positionsPerSecond, metadata.getMessage() };
                auto at = std::upper_bound(queue.begin(), queue.end(), p.atMs,
                                           [](double t, const Pending& q) { return t < q.atMs; });
                queue.insert(at, std::move(p));
            }
        }
        wake.signal();
    }

    juce::String getName() const override { return output->getName(); }

private:
    struct Pending
    {
        double atMs;
        juce::MidiMessage message;
    };

    void run() override
    {
        while (!threadShouldExit())
        {
            int waitMs = -1;
            bool due = false;
            juce::MidiMessage message;
            {
                const juce::ScopedLock sl(queueLock);
                if (!queue.empty())
                {
                    const double now = juce::Time::getMillisecondCounterHiRes();
                    if (queue.front().atMs <= now)
                    {
                        message = queue.front().message;
                        queue.erase(queue.begin());
                        due = true;
                    }
                    else
                        waitMs = juce::jmax(1, (int) (queue.front().atMs - now));
                }
            }
            if (due)
                sendMessageNow(message);
            else
                wake.wait(waitMs);
        }
    }

    std::unique_ptr<juce::MidiOutput> output;
    juce::CriticalSection sendLock;
    juce::CriticalSection queueLock;
    std::vector<Pending> queue;
    juce::WaitableEvent wake;
};

class JuceMidiSystem final : public CMidiSystem
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override
    {
        return sequencerPresent() ? juce::MidiInput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
    }

    juce::Array<juce::MidiDeviceInfo> getOutputs() override
    {
        return sequencerPresent() ? juce::MidiOutput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
    }

    std::unique_ptr<InputPort> openInput(const juce::MidiDeviceInfo& device, juce::MidiInputCallback* callback) override
    {
        if (callback == nullptr || !sequencerPresent())
            return {};
        auto input = juce::MidiInput::openDevice(device.identifier, callback);
        if (input == nullptr)
            return {};
        return std::make_unique<JuceInputPort>(std::move(input));
    }

    std::unique_ptr<OutputPort> openOutput(const juce::MidiDeviceInfo& device) override
    {
        if (!sequencerPresent())
            return {};
        auto output = juce::MidiOutput::openDevice(device.identifier);
        if (output == nullptr)
            return {};
        return std::make_unique<JuceOutputPort>(std::move(output));
    }

private:
    // Without the sequencer device every listing makes the ALSA library print an error, and the
    // device watcher lists twice a second.
    static bool sequencerPresent() { return juce::File("/dev/snd/seq").exists(); }
};
}

CMidiSystem& CMidiSystem::get()
{
    if (auto* system = installedSystem.load())
        return *system;
    static JuceMidiSystem juceSystem;
    return juceSystem;
}

void CMidiSystem::install(CMidiSystem* system)
{
    installedSystem = system;
}

int CMidiSystem::findByNamePart(const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& part)
{
    if (part.isEmpty())
        return -1;
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference(i).name.containsIgnoreCase(part))
            return i;
    return -1;
}
