/*
 * Carries requests down to a backend and backend events up into the manager's device model.
 * Requests check the stored state first: a scan or restore made too early is remembered and
 * replayed by the state event that reports power on. Connection events carry little data
 * themselves; they make the code re-read the backend's current view of the peripheral and copy it
 * into the model. Discovery builds on earlier steps: a device must be in the model before its
 * services are accepted, a service before its characteristics, and a characteristic before its
 * values. Reports that arrive without that parent are dropped.
 */
#include "lib/bluetooth/BluetoothCentral.h"

#include "platform/SystemLog.h"

using Device = BluetoothManager::BluetoothDevice;
using Service = BluetoothManager::BluetoothService;
using Characteristic = BluetoothManager::BluetoothCharacteristic;

BluetoothCentral::BluetoothCentral(BluetoothManager& manager) : owner(manager)
{
}

BluetoothCentral::~BluetoothCentral() = default;

void BluetoothCentral::trace(const juce::String& line)
{
    SystemLog::write("Bluetooth: " + line);
}

juce::String BluetoothCentral::getStateDescription() const
{
    juce::String text;
    switch (state)
    {
        case BluetoothManager::eStateResetting: text = "Bluetooth is restarting"; break;
        case BluetoothManager::eStateUnsupported: text = "Bluetooth LE is not available"; break;
        case BluetoothManager::eStateUnauthorized: text = "Bluetooth access is not allowed"; break;
        case BluetoothManager::eStatePoweredOff: text = "Bluetooth is off"; break;
        case BluetoothManager::eStatePoweredOn: text = "Bluetooth is on"; break;
        case BluetoothManager::eStateUnknown:
        default: text = "Bluetooth state unknown"; break;
    }
    // A cause is appended after a colon: powered off with cause "no adapter" gives "Bluetooth is
    // off: no adapter".
    return stateCause.isEmpty() ? text : text + ": " + stateCause;
}

// ------------------------------------------------------------------------------------------------
void BluetoothCentral::startScan(const juce::String& serviceUuid)
{
    // Only the latest early request is kept: asking for service A and then B before power on scans
    // for B alone. The device list is left as it is until the scan really starts.
    if (state != BluetoothManager::eStatePoweredOn)
    {
        pendingScan = true;
        pendingScanService = serviceUuid;
        return;
    }
    owner.clearDevices();
    platformStartScan(serviceUuid);
    pendingScan = false;
    pendingScanService.clear();
    trace("isScanning " + juce::String(isScanning() ? 1 : 0));
}

void BluetoothCentral::stopScan()
{
    // Dropping the held request matters even when no scan runs; otherwise a scan stopped before
    // power on would still start once Bluetooth comes up.
    pendingScan = false;
    pendingScanService.clear();
    if (isScanning())
        platformStopScan();
}

void BluetoothCentral::connect(const juce::String& identifier)
{
    // Needs a peripheral the backend already knows. One that is connected or on its way is left
    // alone, so repeated calls do not start a second attempt.
    const auto peripheral = getPeripheral(identifier);
    if (!peripheral || peripheral->connected || peripheral->connecting)
        return;
    trace("connect " + identifier);
    platformConnect(identifier);
    // Re-reads the backend right after the request, so the model can show the connecting flag
    // without waiting for an event.
    updateDeviceInfo(identifier);
}

void BluetoothCentral::disconnect(const juce::String& identifier)
{
    // The connected flag is not tested, so the request also reaches the backend while a connection
    // is still being made. The model changes later, when the backend reports the outcome.
    if (getPeripheral(identifier))
        platformDisconnect(identifier);
}

void BluetoothCentral::restore(const juce::String& identifier)
{
    trace("try restoring " + identifier);
    // One identifier is held at a time; a later early restore replaces it.
    if (state != BluetoothManager::eStatePoweredOn)
    {
        pendingRestoreIdentifier = identifier;
        return;
    }
    pendingRestoreIdentifier.clear();
    if (const auto peripheral = platformRetrieve(identifier))
        addDevice(*peripheral);
}

// ------------------------------------------------------------------------------------------------
Device::Ptr BluetoothCentral::addDevice(const PeripheralInfo& peripheral)
{
    auto device = owner.addDeviceToModel(peripheral.identifier, peripheral.name, peripheral.connected);
    if (device == nullptr)
        return nullptr;
    trace("addDevice " + peripheral.identifier + " " + peripheral.name);
    device->connecting = peripheral.connecting;
    device->maxWriteWithoutResponse = peripheral.maxWriteWithoutResponse;
    device->maxWriteWithResponse = peripheral.maxWriteWithResponse;
    // Comes after the device is in the model and its limits are set, because a backend may report
    // services from inside this call and servicesDiscovered looks the device up there.
    deviceAdded(peripheral.identifier);
    owner.sendChangeMessage();
    return device;
}

// Copies the backend's current view into an existing model device and announces it. Returns null,
// changing nothing, when either the model or the backend does not know the identifier; it never
// adds a device.
Device::Ptr BluetoothCentral::updateDeviceInfo(const juce::String& identifier)
{
    auto device = owner.getDevice(identifier);
    const auto peripheral = getPeripheral(identifier);
    if (device == nullptr || !peripheral)
        return nullptr;
    // An empty name means the backend has none now, so the last known name stays.
    if (peripheral->name.isNotEmpty())
    {
        const juce::ScopedLock sl(device->nameLock);
        device->name = peripheral->name;
    }
    device->connected = peripheral->connected;
    device->connecting = peripheral->connecting;
    device->maxWriteWithoutResponse = peripheral->maxWriteWithoutResponse;
    device->maxWriteWithResponse = peripheral->maxWriteWithResponse;
    // A connection lost during discovery gets no servicesDiscovered to end it, so the flag is
    // cleared here.
    if (!peripheral->connected)
        device->interrogating = false;
    device->sendChangeMessage();
    return device;
}

// ------------------------------------------------------------------------------------------------
void BluetoothCentral::stateChanged(eState newState, const juce::String& cause)
{
    // Must be stored before the replay below: startScan and restore test it and would otherwise
    // just hold the request again. A held scan goes first, and a restore held beside it stays
    // held.
    state = newState;
    stateCause = cause;
    trace("centralManagerDidUpdateState " + juce::String(static_cast<int>(newState)) + (cause.isEmpty() ? "" : " " + cause));
    if (newState == BluetoothManager::eStatePoweredOn)
    {
        // Copies: both calls clear the pending fields they are given.
        if (pendingScan)
            startScan(juce::String(pendingScanService));
        else if (pendingRestoreIdentifier.isNotEmpty())
            restore(juce::String(pendingRestoreIdentifier));
    }
    owner.sendChangeMessage();
}

void BluetoothCentral::peripheralDiscovered(const PeripheralInfo& peripheral, bool connectable, int rssi)
{
    // Nameless or non-connectable peripherals are ignored, even when the model already has them,
    // so their signal strength is not updated either.
    if (peripheral.name.isEmpty() || !connectable)
        return;
    if (owner.getDevice(peripheral.identifier) != nullptr)
    {
        if (auto device = updateDeviceInfo(peripheral.identifier))
            device->rssi = rssi;
        return;
    }
    if (auto device = addDevice(peripheral))
        device->rssi = rssi;
}

void BluetoothCentral::peripheralConnected(const juce::String& identifier)
{
    trace("didConnectPeripheral " + identifier);
    auto device = updateDeviceInfo(identifier);
    if (device == nullptr)
        return;
    // servicesDiscovered keeps entries it finds, so services from an earlier connection must go
    // first or they would survive into this one. The interrogating flag then stays set until
    // services arrive or the connection drops.
    device->services.clear();
    device->interrogating = true;
}

void BluetoothCentral::peripheralFailedToConnect(const juce::String& identifier, const juce::String& error)
{
    trace("didFailToConnectPeripheral " + identifier + " " + error);
    updateDeviceInfo(identifier);
}

void BluetoothCentral::peripheralDisconnected(const juce::String& identifier, const juce::String& error)
{
    trace("didDisconnectPeripheral " + identifier + " " + error);
    updateDeviceInfo(identifier);
}

void BluetoothCentral::peripheralUpdated(const juce::String& identifier)
{
    updateDeviceInfo(identifier);
}

void BluetoothCentral::peripheralReadRSSI(const juce::String& identifier, int rssi)
{
    trace("didReadRSSI " + identifier + " " + juce::String(rssi));
    if (auto device = owner.getDevice(identifier))
        device->rssi = rssi;
}

void BluetoothCentral::servicesDiscovered(const juce::String& identifier, const juce::Array<ServiceInfo>& services,
                                          const juce::StringArray& invalidated)
{
    auto device = owner.getDevice(identifier);
    if (device == nullptr)
        return;
    juce::StringArray uuids;
    for (auto& s : services)
        uuids.add(s.uuid);
    trace("didDiscoverServices " + identifier + " (" + uuids.joinIntoString(", ") + ")");
    trace("maximumWriteValueLengthForType " + juce::String(device->maxWriteWithoutResponse.load()));
    {
        const juce::ScopedLock sl(device->services.getLock());
        for (auto& s : services)
        {
            Service::Ptr service = new Service(s.uuid, s.isPrimary);
            // A service already present keeps its object, and with it the characteristics found so
            // far, when the same list is reported again.
            if (!device->services.contains(service->uuid))
                device->services.set(service->uuid, service);
        }
        // Removal runs last, so a service that is both listed and invalidated ends up removed.
        // Each UUID is trimmed and upper-cased before the lookup.
        for (auto& gone : invalidated)
            device->services.remove(gone.trim().toUpperCase());
    }
    device->interrogating = false;
    device->sendChangeMessage();
}

void BluetoothCentral::characteristicsDiscovered(const juce::String& identifier, const juce::String& serviceUuid,
                                                 const juce::Array<CharacteristicInfo>& characteristics)
{
    auto device = owner.getDevice(identifier);
    if (device == nullptr)
        return;
    auto service = device->getService(serviceUuid);
    if (service == nullptr)
        return;
    juce::StringArray uuids;
    {
        const juce::ScopedLock sl(service->characteristics.getLock());
        for (auto& c : characteristics)
        {
            uuids.add(c.uuid);
            Characteristic::Ptr characteristic =
                new Characteristic(c.uuid, c.canRead, c.canWrite, c.canWriteWithoutResponse, c.canNotify);
            if (!service->characteristics.contains(characteristic->uuid))
                service->characteristics.set(characteristic->uuid, characteristic);
        }
    }
    trace("didDiscoverCharacteristicsForService " + service->uuid + " (" + uuids.joinIntoString(", ") + ")");
    // Cleared for an empty list too, so a service without characteristics also counts as finished.
    service->interrogating = false;
    device->sendChangeMessage();
}

void BluetoothCentral::characteristicUpdated(const juce::String& identifier, const juce::String& serviceUuid,
                                             const juce::String& characteristicUuid, const juce::MemoryBlock& value,
                                             bool notifying)
{
    trace("didUpdateValueForCharacteristic " + characteristicUuid);
    auto device = owner.getDevice(identifier);
    auto service = device != nullptr ? device->getService(serviceUuid) : nullptr;
    auto characteristic = service != nullptr ? service->getCharacteristic(characteristicUuid) : nullptr;
    if (characteristic == nullptr)
        return;
    characteristic->isNotifying = notifying;
    {
        // The value is replaced under the lock so that a thread holding queueLock does not see it
        // half written; the announcement goes out after the lock is released.
        const juce::ScopedLock sl(characteristic->queueLock);
        characteristic->value = value;
    }
    characteristic->sendChangeMessage();
}

void BluetoothCentral::readyToSendWriteWithoutResponse(const juce::String& identifier)
{
    if (auto device = owner.getDevice(identifier))
        owner.processWriteQueueWithoutResponse(device.get());
}
