#pragma once

#include "output/CDMXInterface.h"

/** Sends one configured universe to a Bluetooth LE DMX adapter.

    For now it has no Bluetooth LE central behind it: it keeps the operator's choices (enabled,
    universe, the adapter's identifier) and their project record, never becomes ready, and
    refuses every send. No keep-alive: a universe goes out only when it changed.
    sendDMXData runs on the render tick; the rest on the message thread or the project worker. */
class CBluetoothInterface : public CDMXInterface
{
public:
    CBluetoothInterface();
    ~CBluetoothInterface() override = default;

    /** Switching off also makes the output not ready and forgets the adapter it should restore. */
    void setEnabled(bool shouldBeEnabled) override;

    /** False: no adapter is connected. */
    bool sendDMXData(juce::MemoryBlock& data, int universe) override;

    /** "BLE": "universe", then "enabled" through setEnabled, then "device" (the identifier of
        the adapter to find again). */
    bool load(juce::var settings) override;
    /** "BLE": "enabled", "universe" and, only while an adapter is selected, "device". */
    void save(juce::DynamicObject* settings) override;

    /** 0-based index of the universe that is sent; a change is an edit of the project. */
    void setUniverse(int universeIndex);
    int getUniverse() const { return universe.load(); }
    juce::String getDeviceIdentifier() const;
    /** True while an adapter is selected; never, until there is a Bluetooth LE central. */
    bool hasDevice() const { return false; }

private:
    std::atomic<int> universe { 0 };
    juce::String deviceIdentifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CBluetoothInterface)
};
