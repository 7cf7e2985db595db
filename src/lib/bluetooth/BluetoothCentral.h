#pragma once

#include "lib/bluetooth/BluetoothManager.h"

#include <optional>

/** The platform side of the Bluetooth LE central: it owns the platform's central, turns every
    platform event into an update of the manager's model followed by a change announcement, holds
    a scan or a restore asked for before Bluetooth is powered on until it is, and traces every
    event to the system log.

    A backend (BlueZ on Linux, a simulated peripheral in tests) supplies the platform operations
    below and reports events through the protected calls, always on the message thread. Only
    canSendWriteWithoutResponse and writeWithoutResponse are called from the render tick; they
    must never block. */
class BluetoothCentral
{
public:
    using eState = BluetoothManager::eState;

    /** What the platform knows of a peripheral right now. */
    struct PeripheralInfo
    {
        juce::String identifier;
        juce::String name;  ///< empty when it has none
        bool connected = false;
        bool connecting = false;
        size_t maxWriteWithoutResponse = 0;
        size_t maxWriteWithResponse = 0;
    };

    struct ServiceInfo
    {
        juce::String uuid;
        bool isPrimary = true;
    };

    struct CharacteristicInfo
    {
        juce::String uuid;
        bool canRead = false, canWrite = false, canWriteWithoutResponse = false, canNotify = false;
    };

    explicit BluetoothCentral(BluetoothManager& owner);
    virtual ~BluetoothCentral();

    // Called by the manager (message thread) -----------------------------------------------------
    eState getState() const { return state; }
    /** The state in words, with the platform's cause when it gave one. */
    juce::String getStateDescription() const;
    /** The platform's cause for the state, empty when it gave none. */
    const juce::String& getStateCause() const { return stateCause; }
    virtual bool isScanning() const = 0;

    void startScan(const juce::String& serviceUuid);
    void stopScan();
    void connect(const juce::String& identifier);
    void disconnect(const juce::String& identifier);
    void restore(const juce::String& identifier);

    // Render tick --------------------------------------------------------------------------------
    /** Whether a write without response to this peripheral would go out now. */
    virtual bool canSendWriteWithoutResponse(const juce::String& identifier) = 0;
    /** Writes one value without response; false when the peripheral or characteristic is not
        found or the value could not be handed over (it then stays queued). */
    virtual bool writeWithoutResponse(const juce::String& identifier, const juce::String& serviceUuid,
                                      const juce::String& characteristicUuid, const juce::MemoryBlock& value) = 0;

protected:
    // Platform operations (message thread) -------------------------------------------------------
    /** The platform's current view of a peripheral it has seen; nothing when it knows none. */
    virtual std::optional<PeripheralInfo> getPeripheral(const juce::String& identifier) const = 0;
    virtual void platformStartScan(const juce::String& serviceUuid) = 0;
    virtual void platformStopScan() = 0;
    virtual void platformConnect(const juce::String& identifier) = 0;
    virtual void platformDisconnect(const juce::String& identifier) = 0;
    /** Looks a peripheral the system knows up by identifier, for a restore. */
    virtual std::optional<PeripheralInfo> platformRetrieve(const juce::String& identifier) = 0;
    /** A device entered the model. A backend whose platform keeps connections across runs
        takes over the services of one that is already connected here. */
    virtual void deviceAdded(const juce::String& identifier) { juce::ignoreUnused(identifier); }

    // Events a backend reports (message thread) --------------------------------------------------
    void stateChanged(eState newState, const juce::String& cause = {});
    void peripheralDiscovered(const PeripheralInfo& peripheral, bool connectable, int rssi);
    void peripheralConnected(const juce::String& identifier);
    void peripheralFailedToConnect(const juce::String& identifier, const juce::String& error);
    void peripheralDisconnected(const juce::String& identifier, const juce::String& error);
    /** Name or write limits changed. */
    void peripheralUpdated(const juce::String& identifier);
    void peripheralReadRSSI(const juce::String& identifier, int rssi);
    /** The peripheral's services as discovered now; those listed as invalidated are removed. */
    void servicesDiscovered(const juce::String& identifier, const juce::Array<ServiceInfo>& services,
                            const juce::StringArray& invalidated = {});
    void characteristicsDiscovered(const juce::String& identifier, const juce::String& serviceUuid,
                                   const juce::Array<CharacteristicInfo>& characteristics);
    void characteristicUpdated(const juce::String& identifier, const juce::String& serviceUuid,
                               const juce::String& characteristicUuid, const juce::MemoryBlock& value, bool notifying);
    void readyToSendWriteWithoutResponse(const juce::String& identifier);

    /** Writes one trace line to the system log. */
    static void trace(const juce::String& line);

    BluetoothManager& owner;

private:
    BluetoothManager::BluetoothDevice::Ptr addDevice(const PeripheralInfo& peripheral);
    BluetoothManager::BluetoothDevice::Ptr updateDeviceInfo(const juce::String& identifier);

    eState state = BluetoothManager::eStateUnknown;
    juce::String stateCause;
    bool pendingScan = false;
    juce::String pendingScanService;
    juce::String pendingRestoreIdentifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BluetoothCentral)
};
