#pragma once

#include "output/CDMXInterface.h"

#include <memory>

class SerialPort;
class SerialPortOutputStream;

/** Sends one configured universe to a serial DMX widget as the widget's output-only send-DMX
    message (label 6) at 57600 baud, 8N1. Sends only on change (no keep-alive).

    sendDMXData runs on the render tick and only hands the frame to the writer thread
    ("SerialOutThread"), which always writes the newest frame. open and setUniverse run on the
    message thread (settings page) or the project worker (load). A device that fails while
    running makes the output not ready, with the cause in its status text. */
class CSerialDMXInterface : public CDMXInterface
{
public:
    static constexpr int kBaudRate = 57600;
    static constexpr int kFrameSize = 518;

    CSerialDMXInterface();
    ~CSerialDMXInterface() override;

    /** Closes the current device and opens the one listed under this name (exact, case-sensitive
        match). An empty name changes nothing at all; another name is an edit of the project. */
    void open(const juce::String& deviceName);

    /** The names of the machine's serial devices, in listing order. */
    juce::StringArray getDeviceList() const;

    bool sendDMXData(juce::MemoryBlock& data, int universe) override;
    bool load(juce::var settings) override;
    void save(juce::DynamicObject* settings) override;

    /** Empty, "device not found", "unable to open device: " or "device error: " and the cause. */
    juce::String getStatusText() const override;

    /** 0-based index of the universe that is sent; a change is an edit of the project and hands
        the new universe out on the next tick. */
    void setUniverse(int universeIndex);
    int getUniverse() const { return universe.load(); }
    juce::String getName() const;

private:
    enum eStatus
    {
        eStatusOK,
        eStatusNotFound,
        eStatusOpenError,
        eStatusDeviceError
    };

    void setStatus(eStatus newStatus, int errorNumber = 0);

    std::unique_ptr<SerialPort> port;
    std::unique_ptr<SerialPortOutputStream> stream;
    juce::MemoryBlock frame;
    juce::String name;
    std::atomic<int> universe { 0 };
    std::atomic<int> status { eStatusOK };
    std::atomic<int> statusError { 0 };
    /** Serialises open() calls against each other, without holding up sends. */
    juce::CriticalSection openLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSerialDMXInterface)
};
