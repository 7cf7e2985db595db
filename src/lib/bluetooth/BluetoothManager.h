#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class BluetoothCentral;

/** A small Bluetooth LE central: the peripherals the machine has seen, their services and
    characteristics, connections, and values queued to be written without response.

    The platform side (a BluetoothCentral: BlueZ over D-Bus on Linux, a simulated one in tests)
    fills the model on the message thread and every change is announced through JUCE change
    broadcasters: the manager when a device was added or the central's state changed, a device
    when its name, connection state, write limits, services or characteristics changed.

    Threads: everything runs on the message thread except write() and the queue processing it
    starts, which the render tick calls. Calls that reach the central from another thread (a
    project loading on the worker) are posted to the message thread, in order. The fields that
    the tick reads are atomics or read under a lock.

    Locks, outermost first: the DMX output's own lock, centralLock, a characteristic's queue
    lock, the backend's own locks. The device map lock may enclose the device list lock; a
    device's service map and a service's characteristic map are taken alone. */
class BluetoothManager : public juce::ChangeBroadcaster
{
public:
    /** The state of the machine's Bluetooth central (the values CoreBluetooth uses). */
    enum eState
    {
        eStateUnknown = 0,
        eStateResetting = 1,
        eStateUnsupported = 2,
        eStateUnauthorized = 3,
        eStatePoweredOff = 4,
        eStatePoweredOn = 5
    };

    /** Anything with a Bluetooth identifier: for a device the platform's peripheral identifier
        (on Linux the BlueZ address, "AA:BB:CC:DD:EE:FF"), for a service or characteristic its
        UUID in upper case. */
    class BluetoothAttribute : public juce::ReferenceCountedObject
    {
    public:
        explicit BluetoothAttribute(const juce::String& identifier) : uuid(identifier) {}
        const juce::String uuid;
    };

    class BluetoothCharacteristic : public BluetoothAttribute, public juce::ChangeBroadcaster
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<BluetoothCharacteristic>;

        BluetoothCharacteristic(const juce::String& characteristicUuid, bool read, bool write,
                                bool writeWithoutResponse, bool notify);

        /** Values waiting to be written without response (any thread). */
        int getQueuedCount() const;
        /** Drops every waiting value; true when there were any (any thread). */
        bool clearQueue();
        juce::MemoryBlock getValue() const;

        const bool canRead, canWrite, canWriteWithoutResponse, canNotify;
        std::atomic<bool> isNotifying { false };

    private:
        friend class BluetoothManager;
        friend class BluetoothCentral;
        juce::MemoryBlock value;
        juce::OwnedArray<juce::MemoryBlock> writeQueue;
        juce::CriticalSection queueLock;
    };

    class BluetoothService : public BluetoothAttribute
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<BluetoothService>;

        BluetoothService(const juce::String& serviceUuid, bool primary);

        /** The characteristic with this UUID (any case), or null. Any thread. */
        BluetoothCharacteristic::Ptr getCharacteristic(const juce::String& characteristicUuid) const;
        juce::ReferenceCountedArray<BluetoothCharacteristic> getCharacteristics() const;

        const bool isPrimary;
        std::atomic<bool> interrogating { true };

    private:
        friend class BluetoothManager;
        friend class BluetoothCentral;
        juce::HashMap<juce::String, BluetoothCharacteristic::Ptr, juce::DefaultHashFunctions, juce::CriticalSection> characteristics;
    };

    class BluetoothDevice : public BluetoothAttribute, public juce::ChangeBroadcaster
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<BluetoothDevice>;

        BluetoothDevice(const juce::String& identifier, const juce::String& advertisedName, bool isConnected);

        /** The advertised name, "No name" until the platform reports one. Any thread. */
        juce::String getName() const;
        /** The service with this UUID (any case), or null. Any thread. */
        BluetoothService::Ptr getService(const juce::String& serviceUuid) const;
        juce::ReferenceCountedArray<BluetoothService> getServices() const;

        std::atomic<bool> connected { false };
        std::atomic<bool> connecting { false };
        std::atomic<bool> interrogating { false };
        std::atomic<int> rssi { 0 };
        /** Longest value the peripheral takes in one write without response; 0 until known. */
        std::atomic<size_t> maxWriteWithoutResponse { 0 };
        std::atomic<size_t> maxWriteWithResponse { 0 };

    private:
        friend class BluetoothManager;
        friend class BluetoothCentral;
        juce::String name;
        juce::CriticalSection nameLock;
        juce::HashMap<juce::String, BluetoothService::Ptr, juce::DefaultHashFunctions, juce::CriticalSection> services;
    };

    /** Makes the platform side for a manager; the default one talks to BlueZ. */
    using CentralFactory = std::function<std::unique_ptr<BluetoothCentral>(BluetoothManager&)>;

    BluetoothManager();
    /** Releases every device; does not disconnect peripherals. Message thread. */
    ~BluetoothManager() override;

    // Central ------------------------------------------------------------------------------------
    /** Replaces the platform side with a new one from the factory (a new one each time the
        Bluetooth output is switched on), then announces a change. */
    void createCentral();
    /** The factory used by createCentral for managers made from now on and this one; null
        restores the BlueZ central. Tests install a simulated central here. */
    static void setDefaultCentralFactory(CentralFactory factory);
    bool hasCentral() const;
    /** The central's state; eStateUnknown while there is none. */
    eState getState() const;
    /** The state in words for the settings page, with the cause where the platform gave one
        ("Bluetooth is off", "No Bluetooth adapter", ...). */
    juce::String getStateDescription() const;
    /** What the platform gave as the cause of the state ("no Bluetooth adapter", ...); empty when
        it gave none or there is no central. */
    juce::String getStateCause() const;
    bool isScanning() const;

    /** Scans for peripherals advertising the service (empty: all). Before Bluetooth is powered
        on the scan waits and starts at power-on. A new scan empties the device list. */
    void startScan(const juce::String& serviceUuid);
    void stopScan();

    // Devices ------------------------------------------------------------------------------------
    /** Every known device in the order it became known (a copy; any thread). */
    juce::ReferenceCountedArray<BluetoothDevice> getDevices() const;
    /** The device with this identifier, or null. Any thread. */
    BluetoothDevice::Ptr getDevice(const juce::String& identifier) const;

    /** Asks the central to connect the device; nothing when already connected or connecting or
        unknown to the central. */
    void connect(BluetoothDevice* device);
    void disconnect(BluetoothDevice* device);
    /** Brings a peripheral the system knows back into the device list by its identifier; waits
        for power-on. An identifier the system does not know adds nothing. */
    void restore(const juce::String& identifier);

    // Writing (render tick) ----------------------------------------------------------------------
    /** Queues a value to be written without response and pushes queued values at once. Nothing
        when the characteristic cannot be written or the value is longer than the device takes. */
    void write(BluetoothDevice* device, BluetoothCharacteristic* characteristic, const juce::MemoryBlock& data);

    /** Pushes at most one queued value per characteristic of the device to the platform, when it
        can send. Any thread. */
    void processWriteQueueWithoutResponse(BluetoothDevice* device);

    /** Runs f on the message thread: at once when called there (or with no message manager),
        else posted, and then dropped when `lifetime` has ended by the time it would run. The
        library and its users reach the central and JUCE's listener lists this way. */
    static void callOnMessageThread(const std::shared_ptr<bool>& lifetime, std::function<void()> f);

private:
    friend class BluetoothCentral;

    void onMessageThread(std::function<void()> f) { callOnMessageThread(alive, std::move(f)); }
    BluetoothDevice::Ptr addDeviceToModel(const juce::String& identifier, const juce::String& name, bool connected);
    void clearDevices();

    juce::ReferenceCountedArray<BluetoothDevice> deviceList;
    juce::CriticalSection deviceListLock;
    juce::HashMap<juce::String, BluetoothDevice*> deviceMap;
    juce::CriticalSection deviceMapLock;

    /** The platform side; swapped on the message thread under centralLock, used by the tick
        under it. */
    std::unique_ptr<BluetoothCentral> central;
    mutable juce::CriticalSection centralLock;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BluetoothManager)
};
