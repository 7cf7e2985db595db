/*
 * Checks BluetoothManager's device list, connections and write queue against a simulated central
 * inside the process, with no bus or hardware. A test plays the platform's part by calling the
 * central: power, advertisements, finished connections, readiness to send. The manager's model
 * changes within those calls, so it can be checked on the next line; change messages to listeners
 * are the exception and need the message loop. The fixture gets hold of the central through the
 * factory, after createCentral() has made it.
 */
#include "lib/bluetooth/BluetoothManager.h"
#include "lib/bluetooth/SimulatedCentral.h"
#include "support/MessageLoopTest.h"

namespace
{
const juce::String kAdvertised = "33B5376D-0942-1F91-379B-AC5AF36B9EFA";
const juce::String kService = "BFA00000-247D-6E1C-448C-223DFA0BD00C";
const juce::String kCharacteristic = "BFA00001-247D-6E1C-448C-223DFA0BD00C";

// Builds a peripheral that advertises the DMX service and, once connected, offers one writable and
// one read-only characteristic. The read-only one lets a test show that a write to it is refused.
SimulatedCentral::Peripheral adapter(const juce::String& id, const juce::String& name)
{
    SimulatedCentral::Peripheral p;
    p.info.identifier = id;
    p.info.name = name;
    p.advertisedServices.add(kAdvertised);
    BluetoothCentral::CharacteristicInfo c;
    c.uuid = kCharacteristic.toLowerCase();  // BlueZ reports lower case
    c.canWriteWithoutResponse = true;
    BluetoothCentral::CharacteristicInfo readOnly;
    readOnly.uuid = "BFA00002-247D-6E1C-448C-223DFA0BD00C";
    readOnly.canRead = true;
    // Keyed in lower case like the characteristic, while the tests look services up in upper case,
    // so a lookup succeeds only if case is evened out on the way.
    p.gatt[kService.toLowerCase()] = { c, readOnly };
    return p;
}

juce::MemoryBlock bytes(std::initializer_list<uint8_t> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append(&v, 1);
    return block;
}

// Change messages are delivered asynchronously and several may be merged into one, so a test
// should ask for more than 0, not for an exact count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class BluetoothManagerTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        manager.createCentral();
        // Set by createCentral(), so it can be read only after that call. A null here means that
        // the manager did not use the simulation, and the test body is not run.
        central = factory.last;
        ASSERT_NE(central, nullptr);
    }

    /** Bluetooth on, and one DMX adapter with this write limit found by a scan. */
    BluetoothManager::BluetoothDevice::Ptr findAdapter(size_t writeLimit)
    {
        // The order counts: a scan runs only with power on, and an advertisement adds a device
        // only while a scan runs.
        central->setPowered(true);
        // The device takes this over as its own limit when it connects.
        central->writeLimit = writeLimit;
        central->addPeripheral(adapter("AA:00:00:00:00:01", "DMX One"));
        manager.startScan(kAdvertised);
        central->advertise("AA:00:00:00:00:01");
        return manager.getDevice("AA:00:00:00:00:01");
    }

    // Declared before the manager, so it exists when the central is created and outlives the
    // manager.
    SimulatedCentralFactory factory;
    BluetoothManager manager;
    SimulatedCentral* central = nullptr;
};
}

TEST_F(BluetoothManagerTest, AScanAskedForWhileBluetoothIsOffStartsAtPowerOnWithItsFilter)
{
    central->addPeripheral(adapter("AA:00:00:00:00:01", "DMX One"));
    manager.startScan(kAdvertised);
    EXPECT_FALSE(manager.isScanning());
    // No scan is running yet, so this advertisement must leave no device behind, not even one that
    // appears at power on.
    central->advertise("AA:00:00:00:00:01");
    EXPECT_EQ(manager.getDevices().size(), 0);

    central->setPowered(true);
    EXPECT_TRUE(manager.isScanning());
    EXPECT_EQ(manager.getState(), BluetoothManager::eStatePoweredOn);
    // The second argument is the signal strength, which has to arrive in the device's rssi.
    central->advertise("AA:00:00:00:00:01", -61);
    ASSERT_EQ(manager.getDevices().size(), 1);
    auto device = manager.getDevice("AA:00:00:00:00:01");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "DMX One");
    EXPECT_EQ(device->rssi.load(), -61);

    // A peripheral that advertises another service is filtered out by the scan.
    auto other = adapter("AA:00:00:00:00:09", "Speaker");
    other.advertisedServices = { "0000180F-0000-1000-8000-00805F9B34FB" };
    central->addPeripheral(other);
    central->advertise("AA:00:00:00:00:09");
    EXPECT_EQ(manager.getDevices().size(), 1);
}

TEST_F(BluetoothManagerTest, PeripheralsWithoutANameOrNotConnectableNeverEnterTheList)
{
    central->setPowered(true);
    // With an empty filter the scan lets every service through, so what keeps the first two out is
    // their missing name and not being connectable.
    manager.startScan({});
    auto nameless = adapter("AA:00:00:00:00:02", "");
    auto beacon = adapter("AA:00:00:00:00:03", "Beacon");
    beacon.connectable = false;
    central->addPeripheral(nameless);
    central->addPeripheral(beacon);
    central->addPeripheral(adapter("AA:00:00:00:00:04", "DMX"));
    // The last identifier is advertised twice: four advertisements, two of them refused and two
    // for the same device, must leave one entry.
    for (auto id : { "AA:00:00:00:00:02", "AA:00:00:00:00:03", "AA:00:00:00:00:04", "AA:00:00:00:00:04" })
        central->advertise(id);
    ASSERT_EQ(manager.getDevices().size(), 1);  // and one object per identifier
    EXPECT_EQ(manager.getDevices()[0]->uuid, "AA:00:00:00:00:04");
}

TEST_F(BluetoothManagerTest, ANewScanEmptiesTheListButAHeldDeviceSurvives)
{
    central->setPowered(true);
    central->addPeripheral(adapter("AA:00:00:00:00:01", "DMX One"));
    manager.startScan(kAdvertised);
    central->advertise("AA:00:00:00:00:01");
    // This reference keeps the object alive after the list has let go of it.
    auto held = manager.getDevice("AA:00:00:00:00:01");
    ASSERT_NE(held, nullptr);

    // Asking again empties the list even though a scan is already running.
    manager.startScan(kAdvertised);
    EXPECT_EQ(manager.getDevices().size(), 0);
    EXPECT_EQ(manager.getDevice("AA:00:00:00:00:01"), nullptr);
    EXPECT_EQ(held->getName(), "DMX One");

    // Events for it no longer reach the model until it is found again.
    central->completeConnection("AA:00:00:00:00:01");
    EXPECT_FALSE(held->connected);
    central->advertise("AA:00:00:00:00:01");
    // The device comes back as a new object. Whoever holds the old one has to look it up again by
    // its identifier, or it will see no further events.
    EXPECT_NE(manager.getDevice("AA:00:00:00:00:01"), held);
}

TEST_F(BluetoothManagerTest, RestoreWaitsForPowerOnAndFindsOnlyWhatTheSystemKnows)
{
    auto known = adapter("AA:00:00:00:00:01", "DMX One");
    known.advertisedServices.clear();  // a restore needs no advertisement
    central->addPeripheral(known);
    auto unknown = adapter("AA:00:00:00:00:05", "Gone");
    unknown.knownToSystem = false;
    central->addPeripheral(unknown);

    // Bluetooth is still off, so the request waits, and setPowered() below carries it out.
    manager.restore("AA:00:00:00:00:01");
    EXPECT_EQ(manager.getDevices().size(), 0);
    central->setPowered(true);
    ASSERT_EQ(manager.getDevices().size(), 1);

    // Power is on now, so this is answered at once, and an identifier that the system does not
    // know adds nothing.
    manager.restore("AA:00:00:00:00:05");
    manager.restore("0A1B2C3D-0000-4000-8000-00000000ABCD");  // another host's identifier
    EXPECT_EQ(manager.getDevices().size(), 1);
}

TEST_F(BluetoothManagerTest, AWaitingScanRunsInPreferenceToAWaitingRestore)
{
    central->addPeripheral(adapter("AA:00:00:00:00:01", "DMX One"));
    manager.restore("AA:00:00:00:00:01");
    manager.startScan(kAdvertised);
    // Both requests are waiting and the restore came first, yet only the scan runs. Nothing has
    // been advertised, so any device in the list would have come from the restore.
    central->setPowered(true);
    EXPECT_TRUE(manager.isScanning());
    EXPECT_EQ(manager.getDevices().size(), 0);
}

TEST_F(BluetoothManagerTest, AConnectionRebuildsTheServicesAndDiscoversTheirCharacteristics)
{
    auto device = findAdapter(182);
    ASSERT_NE(device, nullptr);
    ChangeCounter changes;
    device->addChangeListener(&changes);

    manager.connect(device.get());
    EXPECT_TRUE(device->connecting);
    manager.connect(device.get());  // already connecting: no second request
    EXPECT_EQ(central->connectRequests, 1);

    // The simulation finishes the connection and the discovery of services and characteristics
    // within this call, so no interrogating flag may still be set below.
    central->completeConnection("AA:00:00:00:00:01");
    EXPECT_TRUE(device->connected);
    EXPECT_FALSE(device->connecting);
    EXPECT_FALSE(device->interrogating);
    EXPECT_EQ(device->maxWriteWithoutResponse.load(), 182u);
    auto service = device->getService(kService);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->interrogating);
    auto characteristic = service->getCharacteristic(kCharacteristic);
    ASSERT_NE(characteristic, nullptr);
    EXPECT_EQ(characteristic->uuid, kCharacteristic);  // upper case whatever the platform says
    EXPECT_TRUE(characteristic->canWriteWithoutResponse);
    EXPECT_FALSE(characteristic->canRead);
    // The model is already up to date, but the listener hears of it only when the message loop
    // runs.
    EXPECT_TRUE(pumpUntil([&] { return changes.count > 0; }));

    central->drop("AA:00:00:00:00:01");
    EXPECT_FALSE(device->connected);
    // The counter is destroyed before the device reference above it, so it has to be taken off the
    // device's listeners first.
    device->removeChangeListener(&changes);
}

TEST_F(BluetoothManagerTest, WritesAreCheckedAgainstTheLimitAndDrainOnePerReadyNotification)
{
    // A limit of 4 bytes puts the edge within reach: 5 bytes are refused, while the 4-byte write
    // further down is accepted.
    auto device = findAdapter(4);
    ASSERT_NE(device, nullptr);
    manager.connect(device.get());
    central->completeConnection("AA:00:00:00:00:01");
    auto service = device->getService(kService);
    auto characteristic = service->getCharacteristic(kCharacteristic);
    auto readOnly = service->getCharacteristic("BFA00002-247D-6E1C-448C-223DFA0BD00C");

    manager.write(device.get(), characteristic.get(), bytes({ 1, 2, 3, 4, 5 }));  // one byte too long
    manager.write(device.get(), readOnly.get(), bytes({ 1 }));                   // cannot be written
    // Neither write may be queued: a refused one left at the head would hold up those behind it.
    EXPECT_EQ(characteristic->getQueuedCount(), 0);
    EXPECT_TRUE(central->takeWrites().empty());

    // While the platform cannot send, accepted writes pile up in the order they were made.
    central->setCanSend("AA:00:00:00:00:01", false);
    manager.write(device.get(), characteristic.get(), bytes({ 1 }));
    manager.write(device.get(), characteristic.get(), bytes({ 2, 2 }));
    manager.write(device.get(), characteristic.get(), bytes({ 3, 3, 3, 3 }));
    EXPECT_EQ(characteristic->getQueuedCount(), 3);
    EXPECT_TRUE(central->takeWrites().empty());

    central->setCanSend("AA:00:00:00:00:01", true);  // exactly one goes, the oldest
    auto writes = central->takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, bytes({ 1 }));
    EXPECT_EQ(writes[0].service, kService);
    EXPECT_EQ(writes[0].characteristic, kCharacteristic);
    EXPECT_EQ(characteristic->getQueuedCount(), 2);

    // The new write joins the end and the oldest leaves: { 2, 2 } and { 3, 3, 3, 3 } become three
    // entries, { 2, 2 } is sent, and two remain.
    manager.write(device.get(), characteristic.get(), bytes({ 4 }));  // a write also drains one
    writes = central->takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, bytes({ 2, 2 }));
    EXPECT_EQ(characteristic->getQueuedCount(), 2);
}

TEST(BluetoothManager, WithoutACentralNothingIsWrittenAndTheStateSaysSo)
{
    BluetoothManager manager;
    EXPECT_FALSE(manager.hasCentral());
    EXPECT_EQ(manager.getState(), BluetoothManager::eStateUnknown);
    EXPECT_EQ(manager.getStateDescription(), "Bluetooth output is off");
    // Without a central these requests are accepted quietly and have no effect, so callers need
    // not ask hasCentral() first.
    manager.startScan({});
    manager.restore("AA:00:00:00:00:01");
    EXPECT_FALSE(manager.isScanning());
    EXPECT_EQ(manager.getDevices().size(), 0);
}
