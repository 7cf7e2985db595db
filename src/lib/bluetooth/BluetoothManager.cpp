/*
 * Holds the shared model of devices, their services and characteristics, and passes commands to a
 * replaceable central. Scan, connect, disconnect and restore requests go through onMessageThread,
 * while state queries and queued writes use the central directly under centralLock. Lookups hand
 * out counted pointers or copied arrays, so a caller can keep using a result after the lock is
 * released or the model is cleared. Outgoing values are first queued on their characteristic, then
 * sent from the front of that queue when the central accepts them.
 */
#include "lib/bluetooth/BluetoothManager.h"

#include "lib/bluetooth/BlueZCentral.h"
#include "lib/bluetooth/BluetoothCentral.h"

namespace
{
juce::CriticalSection factoryLock;
BluetoothManager::CentralFactory defaultFactory;

// Gives UUIDs one spelling, so " 180a " and "180A" both become "180A". The constructors and the
// lookups share it; an entry stored in a map under any other form would not be found.
juce::String uuidKey(const juce::String& uuid)
{
    return uuid.trim().toUpperCase();
}
}

// ------------------------------------------------------------------------------------------------
BluetoothManager::BluetoothCharacteristic::BluetoothCharacteristic(const juce::String& characteristicUuid, bool read,
                                                                   bool write, bool writeWithoutResponse, bool notify)
    : BluetoothAttribute(uuidKey(characteristicUuid)),
      canRead(read),
      canWrite(write),
      canWriteWithoutResponse(writeWithoutResponse),
      canNotify(notify)
{
}

int BluetoothManager::BluetoothCharacteristic::getQueuedCount() const
{
    const juce::ScopedLock sl(queueLock);
    return writeQueue.size();
}

bool BluetoothManager::BluetoothCharacteristic::clearQueue()
{
    const juce::ScopedLock sl(queueLock);
    const bool hadValues = !writeQueue.isEmpty();
    writeQueue.clear();
    return hadValues;
}

juce::MemoryBlock BluetoothManager::BluetoothCharacteristic::getValue() const
{
    const juce::ScopedLock sl(queueLock);
    return value;
}

BluetoothManager::BluetoothService::BluetoothService(const juce::String& serviceUuid, bool primary)
    : BluetoothAttribute(uuidKey(serviceUuid)), isPrimary(primary)
{
}

BluetoothManager::BluetoothCharacteristic::Ptr
BluetoothManager::BluetoothService::getCharacteristic(const juce::String& characteristicUuid) const
{
    const juce::ScopedLock sl(characteristics.getLock());
    // A missing key yields a default-constructed pointer, so an unknown UUID gives null and adds
    // nothing to the map.
    return characteristics[uuidKey(characteristicUuid)];
}

juce::ReferenceCountedArray<BluetoothManager::BluetoothCharacteristic>
BluetoothManager::BluetoothService::getCharacteristics() const
{
    juce::ReferenceCountedArray<BluetoothCharacteristic> result;
    // Iterating a HashMap does not lock it, so the lock must span the whole loop. The result
    // follows hash order, not the order of discovery.
    const juce::ScopedLock sl(characteristics.getLock());
    for (auto characteristic : characteristics)
        result.add(characteristic);
    return result;
}

// The identifier is kept exactly as given, unlike the UUIDs of services and characteristics, so
// getDevice() needs the same spelling and case.
BluetoothManager::BluetoothDevice::BluetoothDevice(const juce::String& identifier, const juce::String& advertisedName,
                                                   bool isConnected)
    : BluetoothAttribute(identifier), name(advertisedName.isEmpty() ? juce::String("No name") : advertisedName)
{
    connected = isConnected;
}

juce::String BluetoothManager::BluetoothDevice::getName() const
{
    const juce::ScopedLock sl(nameLock);
    return name;
}

BluetoothManager::BluetoothService::Ptr BluetoothManager::BluetoothDevice::getService(const juce::String& serviceUuid) const
{
    const juce::ScopedLock sl(services.getLock());
    return services[uuidKey(serviceUuid)];
}

juce::ReferenceCountedArray<BluetoothManager::BluetoothService> BluetoothManager::BluetoothDevice::getServices() const
{
    juce::ReferenceCountedArray<BluetoothService> result;
    const juce::ScopedLock sl(services.getLock());
    for (auto service : services)
        result.add(service);
    return result;
}

// ------------------------------------------------------------------------------------------------
BluetoothManager::BluetoothManager() : alive(std::make_shared<bool>(true))
{
}

BluetoothManager::~BluetoothManager()
{
    // The central is detached under the lock but destroyed after it, so other threads see no
    // central while the backend shuts down. It goes before the devices are cleared, because it
    // holds a reference to this manager and must not outlive the model.
    std::unique_ptr<BluetoothCentral> old;
    {
        const juce::ScopedLock sl(centralLock);
        old = std::move(central);
    }
    old.reset();
    clearDevices();
}

void BluetoothManager::setDefaultCentralFactory(CentralFactory factory)
{
    const juce::ScopedLock sl(factoryLock);
    defaultFactory = std::move(factory);
}

void BluetoothManager::callOnMessageThread(const std::shared_ptr<bool>& lifetime, std::function<void()> f)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        f();
        return;
    }
    // Only a weak reference travels with the posted call, so a pending call does not extend the
    // lifetime. The test is reliable when the owner is destroyed on the message thread, since the
    // owner then cannot vanish between the test and f().
    std::weak_ptr<bool> weak = lifetime;
    juce::MessageManager::callAsync([weak, f = std::move(f)] {
        if (weak.lock() != nullptr)
            f();
    });
}

void BluetoothManager::createCentral()
{
    onMessageThread([this] {
        CentralFactory factory;
        {
            // The factory is copied so that it runs without factoryLock held. A later
            // setDefaultCentralFactory() leaves an existing central alone and takes effect at the
            // next createCentral().
            const juce::ScopedLock sl(factoryLock);
            factory = defaultFactory;
        }
        // The new central is built while the old one is still installed, so its constructor must
        // cope with both existing for a moment.
        auto fresh = factory ? factory(*this) : std::unique_ptr<BluetoothCentral>(new BlueZCentral(*this));
        std::unique_ptr<BluetoothCentral> old;
        {
            const juce::ScopedLock sl(centralLock);
            old = std::move(central);
            central = std::move(fresh);
        }
        old.reset();  // outside the lock: a backend may take a moment to stop
        sendChangeMessage();
    });
}

bool BluetoothManager::hasCentral() const
{
    const juce::ScopedLock sl(centralLock);
    return central != nullptr;
}

BluetoothManager::eState BluetoothManager::getState() const
{
    // Holding centralLock during the call, not just the null test, keeps createCentral() from
    // destroying the central while it is being asked.
    const juce::ScopedLock sl(centralLock);
    return central != nullptr ? central->getState() : eStateUnknown;
}

juce::String BluetoothManager::getStateDescription() const
{
    const juce::ScopedLock sl(centralLock);
    return central != nullptr ? central->getStateDescription() : juce::String("Bluetooth output is off");
}

juce::String BluetoothManager::getStateCause() const
{
    const juce::ScopedLock sl(centralLock);
    return central != nullptr ? central->getStateCause() : juce::String();
}

bool BluetoothManager::isScanning() const
{
    const juce::ScopedLock sl(centralLock);
    return central != nullptr && central->isScanning();
}

void BluetoothManager::startScan(const juce::String& serviceUuid)
{
    onMessageThread([this, serviceUuid] {
        // No centralLock here: the pointer is swapped on the message thread, where this runs too.
        // Code on another thread must take the lock.
        if (central != nullptr)
            central->startScan(serviceUuid);
    });
}

void BluetoothManager::stopScan()
{
    onMessageThread([this] {
        if (central != nullptr)
            central->stopScan();
    });
}

juce::ReferenceCountedArray<BluetoothManager::BluetoothDevice> BluetoothManager::getDevices() const
{
    const juce::ScopedLock sl(deviceListLock);
    return deviceList;
}

BluetoothManager::BluetoothDevice::Ptr BluetoothManager::getDevice(const juce::String& identifier) const
{
    // The map holds raw pointers, so the counted pointer has to be made before the lock is
    // released.
    const juce::ScopedLock sl(deviceMapLock);
    return deviceMap[identifier];
}

void BluetoothManager::connect(BluetoothDevice* device)
{
    if (device == nullptr)
        return;
    // The counted pointer keeps the device alive until a posted call has run, even if the model
    // drops it meanwhile.
    onMessageThread([this, d = BluetoothDevice::Ptr(device)] {
        if (central != nullptr)
            central->connect(d->uuid);
    });
}

void BluetoothManager::disconnect(BluetoothDevice* device)
{
    if (device == nullptr)
        return;
    onMessageThread([this, d = BluetoothDevice::Ptr(device)] {
        if (central != nullptr)
            central->disconnect(d->uuid);
    });
}

void BluetoothManager::restore(const juce::String& identifier)
{
    onMessageThread([this, identifier] {
        if (central != nullptr)
            central->restore(identifier);
    });
}

// Returns null for an identifier already present, which lets the caller tell a new device from a
// known one. The map lock covers both test and insertion, so two simultaneous calls cannot add the
// same device twice.
BluetoothManager::BluetoothDevice::Ptr BluetoothManager::addDeviceToModel(const juce::String& identifier,
                                                                          const juce::String& name, bool connected)
{
    const juce::ScopedLock sl(deviceMapLock);
    if (deviceMap.contains(identifier))
        return nullptr;
    BluetoothDevice::Ptr device = new BluetoothDevice(identifier, name, connected);
    {
        // The list owns the reference and the map only points, so the device enters the list
        // first.
        const juce::ScopedLock listLock(deviceListLock);
        deviceList.add(device);
    }
    deviceMap.set(identifier, device.get());
    return device;
}

void BluetoothManager::clearDevices()
{
    {
        // The map is emptied before the list, the reverse of adding, so getDevice() cannot find a
        // pointer whose last reference the list has just released.
        const juce::ScopedLock sl(deviceMapLock);
        deviceMap.clear();
    }
    const juce::ScopedLock sl(deviceListLock);
    deviceList.clear();
}

// ------------------------------------------------------------------------------------------------
void BluetoothManager::write(BluetoothDevice* device, BluetoothCharacteristic* characteristic, const juce::MemoryBlock& data)
{
    if (device == nullptr || characteristic == nullptr)
        return;
    if (!characteristic->canWrite && !characteristic->canWriteWithoutResponse)
        return;
    // With a limit of 20, a 20-byte value is queued and a 21-byte one is dropped whole, not split.
    // While the limit is still 0, every non-empty value is dropped.
    if (data.getSize() > device->maxWriteWithoutResponse.load())
        return;
    {
        const juce::ScopedLock sl(characteristic->queueLock);
        characteristic->writeQueue.add(new juce::MemoryBlock(data));
    }
    // This sends the oldest queued value, which need not be the one just added.
    processWriteQueueWithoutResponse(device);
}

void BluetoothManager::processWriteQueueWithoutResponse(BluetoothDevice* device)
{
    if (device == nullptr)
        return;
    // Held for the whole pass, so the central cannot be swapped between the readiness test and the
    // write. The queue locks are taken inside it; taking them in the opposite order elsewhere
    // could deadlock.
    const juce::ScopedLock sl(centralLock);
    if (central == nullptr)
        return;
    for (auto& service : device->getServices())
    {
        for (auto& characteristic : service->getCharacteristics())
        {
            // Readiness is asked again for each characteristic, because an earlier write in the
            // same pass may have used up the room.
            if (!characteristic->canWriteWithoutResponse || !central->canSendWriteWithoutResponse(device->uuid))
                continue;
            const juce::ScopedLock queueLock(characteristic->queueLock);
            if (characteristic->writeQueue.isEmpty())
                continue;
            if (!central->writeWithoutResponse(device->uuid, service->uuid, characteristic->uuid,
                                               *characteristic->writeQueue.getFirst()))
                continue;  // not found or not taken: it stays queued
            // Removed only after the central took it, so order is kept and a refused value is
            // tried again on a later call. With three values waiting, one pass sends the first and
            // leaves two.
            characteristic->writeQueue.remove(0);  // the array shrinks its storage when less than half used
        }
    }
}
