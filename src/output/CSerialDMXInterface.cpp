/*
 * Keeps one prebuilt widget frame and sends a universe by overwriting its slots and handing the
 * whole frame to a writer stream. open swaps the port and stream under lock but does the slow
 * closing and opening outside it, so sendDMXData is not held up meanwhile. The ready flag gates
 * sending: open sets it once a stream is in place, and a refused write or the stream's error
 * callback clears it. The status fields carry the cause to getStatusText.
 */
#include "output/CSerialDMXInterface.h"

#include "lib/serialport/SerialPort.h"
#include "lib/serialport/SerialPortOutputStream.h"

#include <cstring>

namespace
{
constexpr uint8_t kStartOfMessage = 0x7E;
constexpr uint8_t kLabelOutputOnlySendDMX = 0x06;
constexpr uint8_t kEndOfMessage = 0xE7;
// The slots come after the start byte, the label, two length bytes and the DMX start code; 5 + 512
// slots + the end byte make up kFrameSize, 518.
constexpr int kOffsetSlots = 5;
}

CSerialDMXInterface::CSerialDMXInterface()
    : frame(kFrameSize, true)
{
    auto* bytes = static_cast<uint8_t*>(frame.getData());
    bytes[0] = kStartOfMessage;
    bytes[1] = kLabelOutputOnlySendDMX;
    // 513 is 0x0201, so 0x01 is stored here and 0x02 in the next byte.
    bytes[2] = static_cast<uint8_t>((kUniverseSize + 1) & 0xff);  // data length 513, low byte first
    bytes[3] = static_cast<uint8_t>((kUniverseSize + 1) >> 8);
    bytes[4] = 0;                                                   // DMX start code
    bytes[kFrameSize - 1] = kEndOfMessage;
}

CSerialDMXInterface::~CSerialDMXInterface()
{
    const juce::ScopedLock sl(lock);
    ready = false;
    // The stream was built on a raw pointer to the port, so it has to go first.
    stream.reset();
    port.reset();
}

void CSerialDMXInterface::setStatus(eStatus newStatus, int errorNumber)
{
    // Stored before the status, so a reader that sees the new status finds its error number
    // already there.
    statusError = errorNumber;
    status = newStatus;
}

void CSerialDMXInterface::open(const juce::String& deviceName)
{
    if (deviceName.isEmpty())
        return;

    const juce::ScopedLock openGuard(openLock);

    std::unique_ptr<SerialPortOutputStream> oldStream;
    std::unique_ptr<SerialPort> oldPort;
    {
        const juce::ScopedLock sl(lock);
        ready = false;
        oldStream = std::move(stream);
        oldPort = std::move(port);
        if (name != deviceName)
            markEdited();
        name = deviceName;
    }
    // Stopping the old writer may take a while: never while the render tick could wait for the lock.
    oldStream.reset();
    oldPort.reset();
    setStatus(eStatusOK);  // after the old writer is gone, so its last report cannot linger

    const auto devices = SerialPort::getSerialPortPaths();
    const int index = devices.getAllKeys().indexOf(deviceName);  // case-sensitive, unlike the array's lookup
    if (index < 0)
    {
        setStatus(eStatusNotFound);
        return;
    }

    auto newPort = std::make_unique<SerialPort>(devices.getAllValues()[index]);
    std::unique_ptr<SerialPortOutputStream> newStream;
    if (newPort->open())
    {
        newPort->setConfig(kBaudRate);
        newStream = std::make_unique<SerialPortOutputStream>(newPort.get());
        // Takes no lock: the destructor resets the stream while holding it, so a writer waiting
        // for it here could block the shutdown.
        newStream->onDeviceError = [this](int error) {
            // The cause first: whoever sees the output not ready reads why.
            setStatus(eStatusDeviceError, error);
            ready = false;
        };
        newStream->startThread();
    }
    else
    {
        setStatus(eStatusOpenError, newPort->lastError());
    }

    const juce::ScopedLock sl(lock);
    // After a failed open the port is still kept, but stream is null, so ready stays false and
    // sendDMXData refuses frames.
    port = std::move(newPort);
    stream = std::move(newStream);
    if (stream != nullptr)
    {
        frameDue = true;  // even when reopened between two ticks
        ready = true;
    }
}

juce::StringArray CSerialDMXInterface::getDeviceList() const
{
    return SerialPort::getSerialPortPaths().getAllKeys();
}

bool CSerialDMXInterface::sendDMXData(juce::MemoryBlock& data, int universeIndex)
{
    const juce::ScopedLock sl(lock);
    if (!ready || universeIndex != universe || stream == nullptr)
        return false;

    copyUniverse(data, static_cast<uint8_t*>(frame.getData()) + kOffsetSlots);
    if (!stream->write(frame.getData(), frame.getSize()))
    {
        ready = false;  // the writer has stopped on a device error and says why
        return false;
    }
    return true;
}

void CSerialDMXInterface::setUniverse(int universeIndex)
{
    const juce::ScopedLock sl(lock);
    // exchange returns the previous value, so choosing the same universe again neither marks an
    // edit nor forces a frame.
    if (universe.exchange(universeIndex) == universeIndex)
        return;
    markEdited();
    frameDue = true;
}

juce::String CSerialDMXInterface::getName() const
{
    const juce::ScopedLock sl(lock);
    return name;
}

bool CSerialDMXInterface::load(juce::var settings)
{
    const auto member = settings.getProperty("Serial", juce::var());
    // Settings without a "Serial" object still count as loaded and leave the current values alone.
    if (!member.isObject())
        return true;

    enabled = static_cast<bool>(member.getProperty("enabled", false));
    const auto deviceName = member.getProperty("name", juce::String()).toString();
    {
        const juce::ScopedLock sl(lock);
        universe = static_cast<int>(member.getProperty("universe", 0));
        // Set before open is called, which then finds the name unchanged and does not mark the
        // project as edited by its own loading.
        name = deviceName;
    }
    open(deviceName);
    return true;
}

void CSerialDMXInterface::save(juce::DynamicObject* settings)
{
    if (settings == nullptr)
        return;

    // Owned by the reference-counted var that wraps it below.
    auto* member = new juce::DynamicObject();
    member->setProperty("enabled", enabled.load());
    member->setProperty("universe", universe.load());
    member->setProperty("name", getName());
    settings->setProperty("Serial", juce::var(member));
}

juce::String CSerialDMXInterface::getStatusText() const
{
    switch (status.load())
    {
        case eStatusNotFound: return "device not found";
        case eStatusOpenError: return "unable to open device: " + juce::String(std::strerror(statusError.load()));
        case eStatusDeviceError: return "device error: " + juce::String(std::strerror(statusError.load()));
        default: return {};
    }
}
