#pragma once

#include "lib/bluetooth/BluetoothCentral.h"

#include <map>
#include <memory>
#include <set>

/** The Linux central: BlueZ over the system D-Bus.

    A thread of its own ("BlueZ") connects to the system bus, follows BlueZ's object manager and
    property changes, and runs the D-Bus event loop; everything it hears is posted to the message
    thread, where this object keeps its mirror of BlueZ's objects and reports events to the model.
    No D-Bus call ever waits on the message thread or the render tick: method calls are
    asynchronous, and writes go out through the socket AcquireWrite hands over (non-blocking; the
    MTU it returns minus the 3-byte ATT header is the write limit), or, where a characteristic
    cannot be acquired, as a WriteValue of type "command" that expects no reply.

    A peripheral's identifier is its Bluetooth address ("AA:BB:CC:DD:EE:FF"). Scans filter on the
    service UUID and the LE transport. BlueZ forgets unpaired devices a while after they
    disconnect: such a device is restored by its address all the same, and connecting it runs a
    discovery until BlueZ sees it again. With no system bus, no BlueZ or no adapter, the state
    says so and nothing else happens. */
class BlueZCentral : public BluetoothCentral, private juce::Timer
{
public:
    explicit BlueZCentral(BluetoothManager& owner);
    ~BlueZCentral() override;

    bool isScanning() const override;
    bool canSendWriteWithoutResponse(const juce::String& identifier) override;
    bool writeWithoutResponse(const juce::String& identifier, const juce::String& serviceUuid,
                              const juce::String& characteristicUuid, const juce::MemoryBlock& value) override;

    /** One property set of one interface, as plain values (strings, numbers, string arrays). */
    using Properties = std::map<juce::String, juce::var>;
    using Interfaces = std::map<juce::String, Properties>;

protected:
    std::optional<PeripheralInfo> getPeripheral(const juce::String& identifier) const override;
    void platformStartScan(const juce::String& serviceUuid) override;
    void platformStopScan() override;
    void platformConnect(const juce::String& identifier) override;
    void platformDisconnect(const juce::String& identifier) override;
    std::optional<PeripheralInfo> platformRetrieve(const juce::String& identifier) override;
    void deviceAdded(const juce::String& identifier) override;

    /** Whether an identifier is a Bluetooth address as BlueZ names devices. */
    static bool isAddress(const juce::String& identifier);

private:
    struct Bus;
    struct WriteChannel;

    // Message thread: what the bus thread posts.
    void busFailed(eState newState, const juce::String& cause);
    void objectsLoaded(const std::map<juce::String, Interfaces>& objects);
    void interfacesAdded(const juce::String& path, const Interfaces& interfaces);
    void interfacesRemoved(const juce::String& path, const juce::StringArray& names);
    void propertiesChanged(const juce::String& path, const juce::String& interface, const Properties& changed,
                           const juce::StringArray& invalidated);
    void bluezLost();
    void busLost(const juce::String& cause);
    void connectFailed(const juce::String& identifier, const juce::String& error);
    void writeAcquired(const juce::String& identifier, const juce::String& characteristicPath, int fd, int mtu);
    void acquireFailed(const juce::String& identifier, const juce::String& characteristicPath);
    /** A characteristic this side writes: through a socket (fd), or through WriteValue (-1). */
    void addChannel(const juce::String& identifier, const juce::String& characteristicPath, int fd, size_t limit);

    void refreshState();
    void deviceChanged(const juce::String& path, const Properties& changed);
    void resolveServices(const juce::String& devicePath);
    void closeChannels(const juce::String& identifier);
    void timerCallback() override;
    /** Starts or stops BlueZ's discovery: it runs for a scan, and while a device to connect
        is not known to BlueZ. */
    void updateDiscovery();
    void deviceSeen(const juce::String& devicePath);

    const Interfaces* find(const juce::String& path) const;
    const Properties* findInterface(const juce::String& path, const juce::String& interface) const;
    juce::String devicePathFor(const juce::String& identifier) const;
    juce::String identifierFor(const juce::String& devicePath) const;
    bool matchesScanFilter(const Properties& device) const;
    PeripheralInfo describe(const juce::String& devicePath) const;

    std::unique_ptr<Bus> bus;
    std::shared_ptr<BlueZCentral*> self;

    // Message thread only.
    std::map<juce::String, Interfaces> objects;
    juce::String adapterPath;
    bool objectsKnown = false;
    bool scanning = false;
    juce::String scanService;
    std::set<juce::String> connecting;
    /** Devices asked to connect that BlueZ does not know: connected once discovery sees them. */
    std::set<juce::String> awaited;
    bool discovering = false;
    std::map<juce::String, size_t> writeLimits;

    // Read by the render tick under channelLock.
    std::map<juce::String, std::vector<std::unique_ptr<WriteChannel>>> channels;
    juce::CriticalSection channelLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlueZCentral)
};
