#pragma once

#include "lib/bluetooth/BluetoothManager.h"
#include "output/CDMXInterface.h"

#include <array>
#include <functional>
#include <memory>

/** Sends one configured universe to a Bluetooth LE DMX adapter.

    Only the channels that changed since the last frame go out, as delta records (a two-byte
    little-endian header, bits 0-8 the first channel and bits 9-15 the channel count 1..127,
    then the values) packed into values written without response to the adapter's DMX
    characteristic, each no longer than the adapter's write limit. After every (re)connection,
    and after queued values had to be abandoned, the whole universe goes out once.

    The output follows the adapter through its BluetoothManager: it is ready while the adapter
    is connected, its DMX characteristic may be written without response and its write limit is
    known, and it asks to reconnect by itself when the adapter drops. No keep-alive.

    Threads: sendDMXData runs on the render tick; connect, setEnabled and the change callbacks on
    the message thread (a project load on the worker posts what must run there). The settings
    page reaches the central through getManager() and listens to this output's own broadcaster,
    which forwards every change of the manager and the selected adapter. */
class CBluetoothInterface : public CDMXInterface,
                            public juce::ChangeListener,
                            public juce::ChangeBroadcaster,
                            private juce::Timer
{
public:
    /** The service the adapters advertise: the settings page scans with this filter. */
    static constexpr const char* kAdvertisedService = "33B5376D-0942-1F91-379B-AC5AF36B9EFA";
    static constexpr const char* kDMXService = "BFA00000-247D-6E1C-448C-223DFA0BD00C";
    static constexpr const char* kDMXCharacteristic = "BFA00001-247D-6E1C-448C-223DFA0BD00C";
    static constexpr int kMaximumRecordChannels = 127;
    static constexpr int kRecordHeaderSize = 2;
    /** More values than this waiting for the adapter are abandoned for a full send. */
    static constexpr int kMaximumQueuedValues = 10;
    /** A dropped adapter is asked to reconnect at once, then at most once per interval. */
    static constexpr int kReconnectIntervalMs = 1000;

    CBluetoothInterface();
    ~CBluetoothInterface() override;

    /** On: a new Bluetooth central (the system may then ask for Bluetooth access). Off: not
        ready, and the adapter is deselected and forgotten. */
    void setEnabled(bool shouldBeEnabled) override;

    /** Packs the changed channels of the configured universe into delta records and queues
        them for the adapter. False when not ready or for another universe. */
    bool sendDMXData(juce::MemoryBlock& data, int universe) override;

    /** "BLE": "universe", then "enabled" through setEnabled, then "device", which is restored
        (and connected once the central finds it). */
    bool load(juce::var settings) override;
    /** "BLE": "enabled", "universe" and "device": the selected adapter, else the one still to be
        found again; no "device" when there is neither. */
    void save(juce::DynamicObject* settings) override;

    /** Empty while ready or switched off; otherwise why it does not send: the central's state
        ("Bluetooth is off", "Bluetooth LE is not available: no Bluetooth adapter", ...), "No
        adapter selected", or what the selected adapter is doing. */
    juce::String getStatusText() const override;

    /** Selects another adapter (null: none), connects it and marks the project modified: the
        operator's choice on the settings page. */
    void connect(BluetoothManager::BluetoothDevice::Ptr newDevice);

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** The central library: the device list, scans and the central's state for the settings page. */
    BluetoothManager& getManager() { return manager; }
    /** The selected adapter, or null. */
    BluetoothManager::BluetoothDevice::Ptr getDevice() const;
    bool hasDevice() const { return getDevice() != nullptr; }
    /** The identifier of the adapter to find again (saved as "device"). */
    juce::String getDeviceIdentifier() const;

    /** 0-based index of the universe that is sent; a change is an edit of the project. */
    void setUniverse(int universeIndex);
    int getUniverse() const { return universe.load(); }

private:
    void selectDevice(BluetoothManager::BluetoothDevice::Ptr newDevice, bool byOperator);
    void deviceChanged();
    void reconnectSoon();
    void timerCallback() override;
    /** Runs f on the message thread: now when already there, else posted while this output lives. */
    void onMessageThread(std::function<void()> f);
    /** Closes a record of count channels from start: appends it to the packet, handing the
        packet over first when the record would not fit within the limit. */
    void appendRecord(const uint8_t* data, int start, int count, size_t limit);
    void flushPacket();

    BluetoothManager manager;
    BluetoothManager::BluetoothDevice::Ptr device;
    BluetoothManager::BluetoothCharacteristic::Ptr characteristic;
    std::atomic<int> universe { 0 };
    juce::String deviceIdentifier;
    juce::MemoryBlock lastFrame;
    bool fullSend = false;
    /** The value being packed: a whole universe in records of 127 channels fits, whatever the limit. */
    std::array<uint8_t, kUniverseSize + kRecordHeaderSize * (kUniverseSize / kMaximumRecordChannels + 1)> packet {};
    size_t packetSize = 0;
    std::shared_ptr<bool> alive;
    juce::uint32 lastReconnect = 0;  // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE(CBluetoothInterface)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CBluetoothInterface)
};
