/*
 * Turns universe frames into delta writes for one Bluetooth LE adapter and follows that adapter's
 * connection. Changes announced by the manager or the adapter arrive in changeListenerCallback,
 * and deviceChanged decides whether the output is ready, has to wait or should reconnect. On the
 * render tick sendDMXData compares the frame with lastFrame, while appendRecord and flushPacket
 * pack the differences into values. lock covers what both sides use: the device, its
 * characteristic, lastFrame, fullSend and the packet.
 */
#include "output/CBluetoothInterface.h"

#include "core/CEngine.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace
{
// Does nothing without an engine, rather than creating one just to set a flag.
void markDMXDirty()
{
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->dmxDirty = true;
}

void markProjectModified()
{
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->projectModified = true;
}

/** An operator's change, as against a project being loaded (whose own state it is). */
bool isOperatorChange()
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    // Without an engine no project can be loading, so the change counts as the operator's.
    return engine == nullptr || !engine->projectLoading.load();
}
}

CBluetoothInterface::CBluetoothInterface() : alive(std::make_shared<bool>(true))
{
    lastFrame.setSize(kUniverseSize, true);
    manager.addChangeListener(this);
}

CBluetoothInterface::~CBluetoothInterface()
{
    // The timer, the posted functions and the manager's notifications are cut off first, so none
    // of them can reach this object while the device is released below.
    stopTimer();
    alive.reset();
    manager.removeChangeListener(this);
    manager.stopScan();
    const juce::ScopedLock sl(lock);
    if (device != nullptr)
    {
        device->removeChangeListener(this);
        manager.disconnect(device.get());
    }
    characteristic = nullptr;
    device = nullptr;
}

void CBluetoothInterface::onMessageThread(std::function<void()> f)
{
    BluetoothManager::callOnMessageThread(alive, std::move(f));
}

// ------------------------------------------------------------------------------------------------
void CBluetoothInterface::setEnabled(bool shouldBeEnabled)
{
    // Setting the same state again stops here, so it neither drops the selected adapter nor counts
    // as an edit.
    if (enabled.exchange(shouldBeEnabled) == shouldBeEnabled)
        return;
    markEdited();
    if (!shouldBeEnabled)
    {
        ready = false;
        // isOperatorChange is asked now and its answer passed on: the selection may run later on
        // the message thread, when the load that caused it is already over.
        selectDevice(nullptr, isOperatorChange());
        return;
    }
    manager.createCentral();  // announces a change once the central exists
}

void CBluetoothInterface::connect(BluetoothManager::BluetoothDevice::Ptr newDevice)
{
    selectDevice(newDevice, true);
}

// Replaces the selected adapter on the message thread. The old one is released under lock, so a
// frame being sent finishes first, and ready stays false until deviceChanged finds the new adapter
// usable.
void CBluetoothInterface::selectDevice(BluetoothManager::BluetoothDevice::Ptr newDevice, bool byOperator)
{
    onMessageThread([this, newDevice, byOperator] {
        {
            const juce::ScopedLock sl(lock);
            if (device != nullptr)
            {
                manager.disconnect(device.get());
                device->removeChangeListener(this);
                // Forgetting the identifier keeps changeListenerCallback from finding the
                // deselected adapter and selecting it again.
                deviceIdentifier.clear();
            }
            ready = false;
            characteristic = nullptr;
            device = newDevice;
        }
        manager.stopScan();
        manager.sendChangeMessage();
        if (newDevice != nullptr)
        {
            manager.connect(newDevice.get());
            newDevice->addChangeListener(this);
            newDevice->sendChangeMessage();  // evaluated at once by changeListenerCallback
        }
        // Finding the saved adapter again changes nothing the project holds.
        if (byOperator)
            markProjectModified();
    });
}

void CBluetoothInterface::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    BluetoothManager::BluetoothDevice::Ptr selected;
    juce::String wanted;
    {
        const juce::ScopedLock sl(lock);
        selected = device;
        // Both are copied under lock and used after it is released, as selectDevice and
        // deviceChanged take the lock themselves.
        wanted = deviceIdentifier;
    }
    if (selected == nullptr || source != selected.get())
    {
        // Nothing is selected but an adapter is still wanted, as after a project load: each change
        // of the manager is a chance that it has turned up.
        if (selected == nullptr && wanted.isNotEmpty() && enabled)
        {
            if (auto found = manager.getDevice(wanted))
                selectDevice(found, false);
        }
        else if (selected != nullptr && !selected->connected && !selected->connecting)
            deviceChanged();  // the central came back (adapter plugged in, Bluetooth on): try again
        sendChangeMessage();
        return;
    }
    deviceChanged();
    sendChangeMessage();
}

// Works out ready afresh from the adapter's present state, so it may be called at any time and any
// number of times. Flags are set under lock; the engine is told and a reconnection started after
// it is released.
void CBluetoothInterface::deviceChanged()
{
    bool becameReady = false;
    bool reconnect = false;
    BluetoothManager::BluetoothDevice::Ptr selected;
    {
        const juce::ScopedLock sl(lock);
        selected = device;
        if (selected == nullptr)
            return;
        auto service = selected->getService(kDMXService);
        // A connected adapter without this service is neither ready nor reconnected: the output
        // waits for a further change.
        if (selected->connected && service != nullptr)
        {
            characteristic = service->getCharacteristic(kDMXCharacteristic);
            // Not ready before the write limit is known and can hold a record with one channel.
            if (characteristic != nullptr && characteristic->canWriteWithoutResponse
                && selected->maxWriteWithoutResponse.load() >= static_cast<size_t>(kRecordHeaderSize + 1))
            {
                // What the adapter holds after a connection is unknown, so comparing with
                // lastFrame would leave channels out.
                fullSend = true;
                deviceIdentifier = selected->uuid;
                becameReady = !ready.exchange(true);
            }
            else
                ready = false;
        }
        else
        {
            ready = false;
            reconnect = !selected->connected && !selected->connecting;
        }
    }
    if (becameReady)
    {
        frameDue = true;  // the adapter gets the whole universe now, even if no channel changes
        markDMXDirty();
    }
    if (reconnect)
        reconnectSoon();
}

void CBluetoothInterface::reconnectSoon()
{
    // A connection that fails at once (the adapter switched off, BlueZ refusing) would otherwise
    // be retried in a tight loop: at most one attempt per interval.
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps round. An attempt 400
    // ms ago starts the timer for the remaining 600 ms, and further calls leave a running timer as
    // it is.
    if (lastReconnect != 0 && now - lastReconnect < static_cast<juce::uint32>(kReconnectIntervalMs))
    {
        if (!isTimerRunning())
            startTimer(static_cast<int>(kReconnectIntervalMs - (now - lastReconnect)));
        return;
    }
    // 0 stands for no attempt yet, so a counter that reads exactly 0 is stored as 1.
    lastReconnect = now == 0 ? 1 : now;
    std::cerr << "try reconnect" << std::endl;
    manager.connect(getDevice().get());
}

void CBluetoothInterface::timerCallback()
{
    // Makes the timer fire once. deviceChanged then looks at the state again, so an adapter that
    // connected in the meantime is not asked a second time.
    stopTimer();
    deviceChanged();
}

// ------------------------------------------------------------------------------------------------
void CBluetoothInterface::flushPacket()
{
    if (packetSize == 0)
        return;
    manager.write(device.get(), characteristic.get(), juce::MemoryBlock(packet.data(), packetSize));
    packetSize = 0;
}

void CBluetoothInterface::appendRecord(const uint8_t* data, int start, int count, size_t limit)
{
    // The test includes the two header bytes: with a limit of 20 and 15 bytes packed, a record of
    // 3 channels still fits (15 + 5), one of 4 sends the packet off first.
    if (packetSize + static_cast<size_t>(count + kRecordHeaderSize) > limit)
        flushPacket();
    // Start 10 with 3 channels gives 10 + 3 * 512 = 1546, or 0x060A, sent as 0x0A, 0x06.
    const uint16_t header = static_cast<uint16_t>((start & 0x1ff) | (count << 9));
    packet[packetSize++] = static_cast<uint8_t>(header & 0xff);  // little-endian
    packet[packetSize++] = static_cast<uint8_t>(header >> 8);
    std::memcpy(packet.data() + packetSize, data + start, static_cast<size_t>(count));
    packetSize += static_cast<size_t>(count);
}

// Scans the frame once, keeping the open run of changed channels from start up to i (-1 when none
// is open). A run is closed by an unchanged channel, by the largest count a record can state, by a
// full packet or by the end of the universe.
bool CBluetoothInterface::sendDMXData(juce::MemoryBlock& data, int universeIndex)
{
    const juce::ScopedLock sl(lock);
    if (!ready || device == nullptr || characteristic == nullptr || universeIndex != universe.load())
        return false;
    // Values never exceed the packing buffer, which holds a whole universe in full records.
    const size_t limit = std::min(device->maxWriteWithoutResponse.load(), packet.size());
    // Below three bytes not even one channel fits behind its header, and the packing loop relies
    // on room for one.
    if (limit < static_cast<size_t>(kRecordHeaderSize + 1))
        return false;

    uint8_t frame[kUniverseSize];
    copyUniverse(data, frame);
    const auto* last = static_cast<const uint8_t*>(lastFrame.getData());

    // Values the adapter never took are dropped; their changes go out again in a full send.
    if (characteristic->getQueuedCount() > kMaximumQueuedValues && characteristic->clearQueue())
    {
        std::cerr << "abandon old BLE write data" << std::endl;
        fullSend = true;
    }

    packetSize = 0;
    int start = -1;
    for (int i = 0; i < kUniverseSize; ++i)
    {
        // With fullSend set, equal channels count as changed too, so the run goes through the
        // whole universe.
        if (frame[i] == last[i] && !fullSend)
        {
            if (start >= 0)
                appendRecord(frame, start, i - start, limit);
            start = -1;
            continue;
        }
        if (start < 0)
            start = i;
        int count = i - start + 1;
        if (count == kMaximumRecordChannels)
        {
            appendRecord(frame, start, count, limit);
            start = -1;
            continue;
        }
        // With a limit of 20, channels 0 to 17 fill an empty packet. Channel 18 makes 21 bytes, so
        // the first 18 are packed and a new run starts at 18; the second pass sends the full
        // packet and packs channel 18 by itself.
        while (start >= 0 && packetSize + static_cast<size_t>(count + kRecordHeaderSize) > limit)
        {
            if (packetSize > 0)
            {
                appendRecord(frame, start, count, limit);  // with channel i
                start = -1;
            }
            else
            {
                appendRecord(frame, start, count - 1, limit);  // fills the limit exactly
                start = i;
                count = 1;
            }
        }
    }
    if (start >= 0)
        appendRecord(frame, start, kUniverseSize - start, limit);

    // An unchanged frame leaves the packet empty and writes nothing, yet still counts as sent. A
    // full send always has a last record here, so fullSend is cleared only once the whole universe
    // is handed over.
    if (packetSize > 0)
    {
        flushPacket();
        fullSend = false;
    }
    recordSent(universeIndex);
    // Taken over even though the values may still be queued; if they are abandoned later, fullSend
    // makes up for it.
    lastFrame.replaceAll(frame, kUniverseSize);
    return true;
}

// ------------------------------------------------------------------------------------------------
bool CBluetoothInterface::load(juce::var settings)
{
    const auto member = settings.getProperty("BLE", juce::var());
    if (!member.isObject())
        return true;

    {
        const juce::ScopedLock sl(lock);
        // Set directly instead of through setUniverse, which would count the load as an edit.
        universe = static_cast<int>(member.getProperty("universe", 0));
    }
    setEnabled(static_cast<bool>(member.getProperty("enabled", false)));
    const auto identifier = member.getProperty("device", juce::String()).toString();
    bool otherAdapter = false;
    {
        const juce::ScopedLock sl(lock);
        // The same adapter keeps its connection across a load; only a different, non-empty
        // identifier leads to a deselection.
        otherAdapter = identifier.isNotEmpty() && device != nullptr && device->uuid != identifier;
    }
    // A show that names another adapter than the one connected gets its own.
    if (otherAdapter)
        selectDevice(nullptr, false);
    // Goes the same way as selectDevice and after it, because its clearing of deviceIdentifier
    // would otherwise wipe out the identifier just loaded.
    onMessageThread([this, identifier] {
        const juce::ScopedLock sl(lock);
        deviceIdentifier = identifier;
    });
    if (identifier.isNotEmpty())
        manager.restore(identifier);
    return true;
}

void CBluetoothInterface::save(juce::DynamicObject* settings)
{
    if (settings == nullptr)
        return;

    auto* member = new juce::DynamicObject();
    member->setProperty("enabled", enabled.load());
    member->setProperty("universe", universe.load());
    // The adapter to find again is kept while it is not found (not here, or saved on another
    // machine), so saving the show elsewhere does not lose it.
    juce::String identifier;
    {
        const juce::ScopedLock sl(lock);
        identifier = device != nullptr ? device->uuid : deviceIdentifier;
    }
    if (identifier.isNotEmpty())
        member->setProperty("device", identifier);
    settings->setProperty("BLE", juce::var(member));
}

juce::String CBluetoothInterface::getStatusText() const
{
    // The checks run from the general to the particular: central, selection, connection, and last
    // a connected adapter whose service, characteristic or write limit is not usable yet.
    if (!enabled || ready)
        return {};
    if (manager.getState() != BluetoothManager::eStatePoweredOn)
        return manager.getStateDescription();
    auto selected = getDevice();
    if (selected == nullptr)
        return "No adapter selected";
    if (selected->connecting)
        return "Connecting to " + selected->getName();
    if (!selected->connected)
        return "Reconnecting to " + selected->getName();
    return "Waiting for the DMX service of " + selected->getName();
}

void CBluetoothInterface::setUniverse(int universeIndex)
{
    const juce::ScopedLock sl(lock);
    if (universe.exchange(universeIndex) == universeIndex)
        return;
    markEdited();
    // lastFrame is kept, as it describes what the adapter was last sent: the next frame carries
    // the differences between the old universe and the new one.
    frameDue = true;
}

BluetoothManager::BluetoothDevice::Ptr CBluetoothInterface::getDevice() const
{
    const juce::ScopedLock sl(lock);
    return device;
}

juce::String CBluetoothInterface::getDeviceIdentifier() const
{
    const juce::ScopedLock sl(lock);
    return deviceIdentifier;
}
