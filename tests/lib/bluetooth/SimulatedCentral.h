#pragma once

#include "lib/bluetooth/BluetoothCentral.h"

#include <atomic>
#include <map>
#include <vector>

/** A Bluetooth LE central with simulated peripherals, driven by hand from a test: power, what
    peripherals advertise, connections that complete or drop, an adjustable write limit and a
    can-send flag. Every value written without response is kept, byte for byte. */
class SimulatedCentral : public BluetoothCentral
{
public:
    struct Peripheral
    {
        PeripheralInfo info;
        juce::StringArray advertisedServices;
        bool connectable = true;
        /** Service UUID -> its characteristics, discovered after a connection. */
        std::map<juce::String, juce::Array<CharacteristicInfo>> gatt;
        bool knownToSystem = true;  ///< found by a restore
    };

    struct Write
    {
        juce::String device, service, characteristic;
        juce::MemoryBlock value;
    };

    explicit SimulatedCentral(BluetoothManager& owner) : BluetoothCentral(owner) {}

    // Test controls (message thread) --------------------------------------------------------------
    void setPowered(bool on) { stateChanged(on ? BluetoothManager::eStatePoweredOn : BluetoothManager::eStatePoweredOff); }

    void addPeripheral(const Peripheral& p) { peripherals[p.info.identifier] = p; }

    /** The peripheral advertises: a running scan whose filter it matches finds it. */
    void advertise(const juce::String& identifier, int rssi = -40)
    {
        auto& p = peripherals.at(identifier);
        if (scanning && (scanFilter.isEmpty() || p.advertisedServices.contains(scanFilter, true)))
            peripheralDiscovered(p.info, p.connectable, rssi);
    }

    /** A pending connection completes: connected, then services and characteristics discovered. */
    void completeConnection(const juce::String& identifier)
    {
        auto& p = peripherals.at(identifier);
        p.info.connecting = false;
        p.info.connected = true;
        p.info.maxWriteWithoutResponse = writeLimit;
        peripheralConnected(identifier);
        juce::Array<ServiceInfo> services;
        for (auto& [uuid, characteristics] : p.gatt)
            services.add({ uuid, true });
        servicesDiscovered(identifier, services);
        for (auto& [uuid, characteristics] : p.gatt)
            characteristicsDiscovered(identifier, uuid, characteristics);
    }

    /** The peripheral reports another write limit (an MTU exchange). */
    void setWriteLimit(const juce::String& identifier, size_t limit)
    {
        writeLimit = limit;
        peripherals.at(identifier).info.maxWriteWithoutResponse = limit;
        peripheralUpdated(identifier);
    }

    void drop(const juce::String& identifier)
    {
        auto& p = peripherals.at(identifier);
        p.info.connected = p.info.connecting = false;
        peripheralDisconnected(identifier, "out of range");
    }

    void failConnection(const juce::String& identifier)
    {
        auto& p = peripherals.at(identifier);
        p.info.connecting = false;
        peripheralFailedToConnect(identifier, "page timeout");
    }

    /** The platform may send again: queued values go out, one per characteristic. */
    void setCanSend(const juce::String& identifier, bool can)
    {
        canSend = can;
        if (can)
            readyToSendWriteWithoutResponse(identifier);
    }

    std::vector<Write> takeWrites()
    {
        const juce::ScopedLock sl(writeLock);
        auto result = std::move(writes);
        writes.clear();
        return result;
    }

    size_t writeLimit = 20;
    int connectRequests = 0;
    std::map<juce::String, Peripheral> peripherals;

    // BluetoothCentral ----------------------------------------------------------------------------
    bool isScanning() const override { return scanning; }

    bool canSendWriteWithoutResponse(const juce::String&) override { return canSend; }

    bool writeWithoutResponse(const juce::String& identifier, const juce::String& service,
                              const juce::String& characteristic, const juce::MemoryBlock& value) override
    {
        const juce::ScopedLock sl(writeLock);
        writes.push_back({ identifier, service, characteristic, value });
        return true;
    }

protected:
    std::optional<PeripheralInfo> getPeripheral(const juce::String& identifier) const override
    {
        const auto it = peripherals.find(identifier);
        if (it == peripherals.end())
            return std::nullopt;
        return it->second.info;
    }

    void platformStartScan(const juce::String& service) override
    {
        scanning = true;
        scanFilter = service;
    }

    void platformStopScan() override { scanning = false; }

    void platformConnect(const juce::String& identifier) override
    {
        ++connectRequests;
        peripherals.at(identifier).info.connecting = true;
    }

    void platformDisconnect(const juce::String& identifier) override
    {
        auto& p = peripherals.at(identifier);
        p.info.connected = p.info.connecting = false;
    }

    std::optional<PeripheralInfo> platformRetrieve(const juce::String& identifier) override
    {
        const auto it = peripherals.find(identifier);
        if (it == peripherals.end() || !it->second.knownToSystem)
            return std::nullopt;
        return it->second.info;
    }

private:
    bool scanning = false;
    juce::String scanFilter;
    std::atomic<bool> canSend { true };
    juce::CriticalSection writeLock;
    std::vector<Write> writes;
};

/** Installs a factory that makes SimulatedCentrals for every new manager central, and remembers
    the last one made; restores the BlueZ central when it goes. */
class SimulatedCentralFactory
{
public:
    SimulatedCentralFactory()
    {
        BluetoothManager::setDefaultCentralFactory([this](BluetoothManager& owner) {
            auto central = std::make_unique<SimulatedCentral>(owner);
            last = central.get();
            if (configure)
                configure(*central);
            return std::unique_ptr<BluetoothCentral>(std::move(central));
        });
    }
    ~SimulatedCentralFactory() { BluetoothManager::setDefaultCentralFactory(nullptr); }

    SimulatedCentral* last = nullptr;
    std::function<void(SimulatedCentral&)> configure;
};
