#pragma once

#include "output/CMidiSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>
#include <vector>

/** A MIDI system of made-up devices, installed while it lives. Tests list devices by adding them,
    feed real juce::MidiMessages into open inputs (as the MIDI thread would) and read back every
    message the controllers sent, in order, with its block position and timing. */
class FakeMidiSystem : public CMidiSystem
{
public:
    /** One message that left an output: sent at once (position -1) or scheduled in a block. */
    struct Sent
    {
        juce::MidiMessage message;
        int position = -1;
        int block = -1;
        double startMs = 0.0;
        double positionsPerSecond = 0.0;
    };

    /** Everything an output sent; kept after the port is closed. */
    struct OutputLog
    {
        juce::CriticalSection lock;
        std::vector<Sent> sent;
        int blocks = 0;
        bool backgroundThread = false;
        bool closed = false;
    };

    FakeMidiSystem() { CMidiSystem::install(this); }
    ~FakeMidiSystem() override { CMidiSystem::install(nullptr); }

    void addInput(const juce::String& name) { add(inputs, name); }
    void addOutput(const juce::String& name) { add(outputs, name); }
    void addDevice(const juce::String& name)
    {
        addInput(name);
        addOutput(name);
    }

    juce::Array<juce::MidiDeviceInfo> getInputs() override
    {
        const juce::ScopedLock sl(lock);
        return inputs;
    }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override
    {
        const juce::ScopedLock sl(lock);
        return outputs;
    }

    std::unique_ptr<InputPort> openInput(const juce::MidiDeviceInfo& device, juce::MidiInputCallback* callback) override
    {
        auto core = std::make_shared<InputCore>();
        core->callback = callback;
        auto port = std::make_unique<Input>(*this, device.name, core);
        const juce::ScopedLock sl(lock);
        openInputs[device.name] = core;
        ++inputOpenings;
        return port;
    }

    std::unique_ptr<OutputPort> openOutput(const juce::MidiDeviceInfo& device) override
    {
        auto log = std::make_shared<OutputLog>();
        const juce::ScopedLock sl(lock);
        logs[device.name] = log;
        return std::make_unique<Output>(device.name, log);
    }

    /** Delivers a message through the open, started input of that name; false when there is none. */
    bool feed(const juce::String& inputName, const juce::MidiMessage& message)
    {
        std::shared_ptr<InputCore> input;
        {
            const juce::ScopedLock sl(lock);
            auto found = openInputs.find(inputName);
            if (found == openInputs.end())
                return false;
            input = found->second;
        }
        return input->deliver(message);
    }

    bool isInputOpen(const juce::String& name)
    {
        const juce::ScopedLock sl(lock);
        return openInputs.count(name) > 0;
    }

    /** The log of the output of that name (null when it was never opened). */
    std::shared_ptr<OutputLog> log(const juce::String& name)
    {
        const juce::ScopedLock sl(lock);
        auto found = logs.find(name);
        return found == logs.end() ? nullptr : found->second;
    }

    /** The sent messages as hex byte strings ("90 3c 7f"), in order. */
    juce::StringArray sentBytes(const juce::String& name)
    {
        juce::StringArray result;
        if (auto l = log(name))
        {
            const juce::ScopedLock sl(l->lock);
            for (auto& s : l->sent)
                result.add(juce::String::toHexString(s.message.getRawData(), s.message.getRawDataSize()));
        }
        return result;
    }

    std::vector<Sent> sentMessages(const juce::String& name)
    {
        if (auto l = log(name))
        {
            const juce::ScopedLock sl(l->lock);
            return l->sent;
        }
        return {};
    }

    void clearLog(const juce::String& name)
    {
        if (auto l = log(name))
        {
            const juce::ScopedLock sl(l->lock);
            l->sent.clear();
        }
    }

    std::atomic<int> inputOpenings { 0 };

private:
    /** What an open input shares with the system, so a feed never reaches a deleted port. */
    struct InputCore
    {
        juce::MidiInputCallback* callback = nullptr;
        std::atomic<bool> started { false };
        bool closed = false;
        juce::CriticalSection deliveryLock;

        bool deliver(const juce::MidiMessage& message)
        {
            const juce::ScopedLock sl(deliveryLock);
            if (!started || closed)
                return false;
            callback->handleIncomingMidiMessage(nullptr, message);
            return true;
        }
    };

    class Input : public InputPort
    {
    public:
        Input(FakeMidiSystem& s, const juce::String& n, std::shared_ptr<InputCore> c) : system(s), name(n), core(std::move(c)) {}
        ~Input() override
        {
            {
                const juce::ScopedLock sl(system.lock);
                auto found = system.openInputs.find(name);
                if (found != system.openInputs.end() && found->second == core)
                    system.openInputs.erase(found);
            }
            // As with a real device: closing waits for a delivery in progress.
            const juce::ScopedLock sl(core->deliveryLock);
            core->closed = true;
        }
        // As with ALSA, starting and stopping only flip a flag: they never wait for a delivery.
        void start() override { core->started = true; }
        void stop() override { core->started = false; }
        bool isSource(const juce::MidiInput* source) const override { return source == nullptr; }
        juce::String getName() const override { return name; }

    private:
        FakeMidiSystem& system;
        juce::String name;
        std::shared_ptr<InputCore> core;
    };

    class Output : public OutputPort
    {
    public:
        Output(const juce::String& n, std::shared_ptr<OutputLog> l) : name(n), log(std::move(l)) {}
        ~Output() override
        {
            const juce::ScopedLock sl(log->lock);
            log->closed = true;
        }
        void sendMessageNow(const juce::MidiMessage& message) override
        {
            const juce::ScopedLock sl(log->lock);
            log->sent.push_back({ message });
        }
        void startBackgroundThread() override
        {
            const juce::ScopedLock sl(log->lock);
            log->backgroundThread = true;
        }
        void sendBlockOfMessages(const juce::MidiBuffer& block, double startMs, double positionsPerSecond) override
        {
            const juce::ScopedLock sl(log->lock);
            const int index = log->blocks++;
            for (const auto metadata : block)
                log->sent.push_back({ metadata.getMessage(), metadata.samplePosition, index, startMs, positionsPerSecond });
        }
        juce::String getName() const override { return name; }

    private:
        juce::String name;
        std::shared_ptr<OutputLog> log;
    };

    void add(juce::Array<juce::MidiDeviceInfo>& list, const juce::String& name)
    {
        const juce::ScopedLock sl(lock);
        list.add(juce::MidiDeviceInfo(name, "id:" + name));
    }

    juce::CriticalSection lock;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    std::map<juce::String, std::shared_ptr<InputCore>> openInputs;
    std::map<juce::String, std::shared_ptr<OutputLog>> logs;
};
