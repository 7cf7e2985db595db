/*
 * Runs BluetoothManager against a mocked BlueZ on a private D-Bus, from the scan down to the bytes
 * that reach the mocked adapter. The fixture starts the mock before a test calls createCentral(),
 * because the central finds its bus through the process's environment. Results come back through
 * the message loop, so the tests pump until a condition holds before they check what follows from
 * it. The last test has no mock and points the system bus at a path where nothing listens.
 */
#include "lib/bluetooth/BlueZMock.h"
#include "lib/bluetooth/BluetoothManager.h"

namespace
{
// The scan filters on a different service from the one that holds the characteristic: kAdvertised
// goes to startScan(), kService is looked up once connected.
const juce::String kAdvertised = "33B5376D-0942-1F91-379B-AC5AF36B9EFA";
const juce::String kService = "BFA00000-247D-6E1C-448C-223DFA0BD00C";
const juce::String kCharacteristic = "BFA00001-247D-6E1C-448C-223DFA0BD00C";
// On BlueZ the address is also the device's identifier, so the same string is given to the mock
// and to getDevice().
const juce::String kFirst = "C0:FF:EE:00:00:01";
const juce::String kSecond = "C0:FF:EE:00:00:02";

juce::MemoryBlock block(std::initializer_list<uint8_t> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
        b.append(&v, 1);
    return b;
}

class BlueZCentralTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        juce::String whyNot;
        // A skip here keeps the test body from running, so no test calls a mock control whose
        // proxy was not created.
        if (!mock.start(whyNot))
            GTEST_SKIP() << "mocked BlueZ not available: " << whyNot;
    }

    /** A central on the mock with one powered adapter, scanning for DMX adapters. */
    void startScanning()
    {
        mock.addAdapter();
        manager.createCentral();
        // Power has to be on first: a scan asked for earlier is only kept waiting, and
        // isScanning() would be false below.
        ASSERT_TRUE(pumpUntil([&] { return manager.getState() == BluetoothManager::eStatePoweredOn; }))
            << manager.getStateDescription();
        manager.startScan(kAdvertised);
        EXPECT_TRUE(manager.isScanning());
    }

    // Returns null when the device is not found within 5 seconds. A connection that does not
    // complete still returns the device, so callers check its state themselves.
    BluetoothManager::BluetoothDevice::Ptr findAndConnect(const juce::String& address)
    {
        if (!pumpUntil([&] { return manager.getDevice(address) != nullptr; }, 5000))
            return nullptr;
        auto device = manager.getDevice(address);
        manager.connect(device.get());
        // Being connected is not enough to write: the limit must be above 0 as well, since a write
        // longer than the limit is dropped.
        pumpUntil([&] { return device->connected && device->maxWriteWithoutResponse.load() > 0; }, 5000);
        return device;
    }

    // Declared before the manager, so it is destroyed after it and the bus is still there while
    // the manager shuts down.
    BlueZMock mock;
    BluetoothManager manager;
};
}

TEST_F(BlueZCentralTest, ScansConnectsDiscoversAndWritesThroughTheAcquiredSocket)
{
    startScanning();
    mock.addDMXAdapter(kFirst, "DMX Bridge", true, 185);
    auto device = findAndConnect(kFirst);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "DMX Bridge");
    EXPECT_TRUE(device->connected);
    EXPECT_EQ(device->maxWriteWithoutResponse.load(), 182u);  // the MTU less the 3-byte write header
    auto service = device->getService(kService);
    ASSERT_NE(service, nullptr);
    auto characteristic = service->getCharacteristic(kCharacteristic);
    ASSERT_NE(characteristic, nullptr);
    EXPECT_TRUE(characteristic->canWriteWithoutResponse);
    EXPECT_EQ(mock.callCount("/org/bluez/hci0", "SetDiscoveryFilter"), 1);

    manager.write(device.get(), characteristic.get(), block({ 0x0A, 0x06, 1, 2, 3 }));
    manager.write(device.get(), characteristic.get(), block({ 0x00, 0x02, 255 }));
    // An empty queue shows that both writes went out at once rather than waiting for a later
    // chance to send.
    EXPECT_EQ(characteristic->getQueuedCount(), 0);
    // The two writes may turn up in different polls, so they are gathered here until both have
    // arrived. Comparing them by index then checks their order, and that they were not joined
    // together.
    std::vector<std::vector<uint8_t>> written;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto& w : mock.takeWritten(kFirst))
            written.push_back(w);
        return written.size() >= 2;
    }));
    EXPECT_EQ(written[0], (std::vector<uint8_t> { 0x0A, 0x06, 1, 2, 3 }));
    EXPECT_EQ(written[1], (std::vector<uint8_t> { 0x00, 0x02, 255 }));

    // The adapter drops: the device says so, and writes wait in the queue.
    mock.dropDevice(kFirst);
    // The drop reaches the manager as a D-Bus signal, so the device still counts as connected
    // until the loop has run.
    ASSERT_TRUE(pumpUntil([&] { return !device->connected; }));
    EXPECT_EQ(device->maxWriteWithoutResponse.load(), 0u);
    manager.write(device.get(), characteristic.get(), block({ 1 }));  // longer than the limit now: dropped
    EXPECT_EQ(characteristic->getQueuedCount(), 0);

    // Connected again: services rebuilt, a new socket acquired.
    manager.connect(device.get());
    // The old limit was reset to 0 by the drop, so seeing 182 again proves a fresh negotiation and
    // not a leftover value.
    ASSERT_TRUE(pumpUntil([&] { return device->connected && device->maxWriteWithoutResponse.load() == 182u; }));
    // Looked up again because the reconnection rebuilt the services; the earlier pointer belongs
    // to the previous connection.
    auto again = device->getService(kService)->getCharacteristic(kCharacteristic);
    ASSERT_NE(again, nullptr);
    manager.write(device.get(), again.get(), block({ 0x05, 0x02, 7 }));
    ASSERT_TRUE(pumpUntil([&] { return !mock.takeWritten(kFirst).empty(); }));
    EXPECT_EQ(mock.connectCount(kFirst), 2);
}

TEST_F(BlueZCentralTest, ACharacteristicThatCannotBeAcquiredIsWrittenAsACommandWithinItsMTU)
{
    startScanning();
    mock.addDMXAdapter(kSecond, "Old Bridge", false, 23);
    auto device = findAndConnect(kSecond);
    ASSERT_NE(device, nullptr);
    // Without a socket the limit still comes from the MTU: 23 less the 3-byte header leaves 20.
    EXPECT_EQ(device->maxWriteWithoutResponse.load(), 20u);
    auto characteristic = device->getService(kService)->getCharacteristic(kCharacteristic);
    manager.write(device.get(), characteristic.get(), block({ 0x00, 0x02, 42 }));
    std::vector<std::vector<uint8_t>> written;
    ASSERT_TRUE(pumpUntil([&] {
        written = mock.takeWritten(kSecond);
        return !written.empty();
    }));
    EXPECT_EQ(written[0], (std::vector<uint8_t> { 0x00, 0x02, 42 }));
}

TEST_F(BlueZCentralTest, RestoreFindsAKnownAddressAndNothingForAnotherHostsIdentifier)
{
    mock.addAdapter();
    mock.addDMXAdapter(kFirst, "DMX Bridge", true, 185);
    manager.createCentral();
    manager.restore("0A1B2C3D-0000-4000-8000-00000000ABCD");  // saved on another system
    manager.restore("C0:FF:EE:00:00");                         // no address
    // Given in lower case to show that the address is matched whatever its case; the device still
    // reports it in upper case.
    manager.restore(kFirst.toLowerCase());
    ASSERT_TRUE(pumpUntil([&] { return manager.getDevices().size() > 0; }));
    // One more round of the loop lets any late result of the two refused restores arrive, so that
    // the count of one means something.
    pump();
    ASSERT_EQ(manager.getDevices().size(), 1);
    EXPECT_EQ(manager.getDevices()[0]->uuid, kFirst);
}

TEST_F(BlueZCentralTest, AnAdapterBlueZHasForgottenIsRestoredByAddressAndFoundByDiscovery)
{
    mock.addAdapter();
    manager.createCentral();
    manager.restore(kFirst);
    ASSERT_TRUE(pumpUntil([&] { return manager.getDevice(kFirst) != nullptr; }));
    auto device = manager.getDevice(kFirst);
    // The mock has no such device yet, so the entry rests on the address alone and carries a
    // placeholder name.
    EXPECT_EQ(device->getName(), "No name");

    manager.connect(device.get());
    EXPECT_TRUE(device->connecting);
    // Connecting to a device BlueZ does not know starts a discovery. The adapter is added only
    // after that call is seen, so it can be found in no other way.
    ASSERT_TRUE(pumpUntil([&] { return mock.callCount("/org/bluez/hci0", "StartDiscovery") == 1; }));
    mock.addDMXAdapter(kFirst, "DMX Bridge", true, 185);  // in range again
    ASSERT_TRUE(pumpUntil([&] { return device->connected && device->maxWriteWithoutResponse.load() == 182u; }));
    EXPECT_EQ(device->getName(), "DMX Bridge");
    // The discovery served the connection only and has to end once the device is found.
    EXPECT_TRUE(pumpUntil([&] { return mock.callCount("/org/bluez/hci0", "StopDiscovery") == 1; }));
}

TEST_F(BlueZCentralTest, AnAdapterStillConnectedInBlueZIsTakenOverOnRestore)
{
    mock.addAdapter();
    mock.addDMXAdapter(kFirst, "DMX Bridge", true, 185);
    // Done before the central exists, so the manager meets a connection it did not make. This is
    // also the one connection counted at the end.
    mock.connectElsewhere(kFirst);
    manager.createCentral();
    manager.restore(kFirst);
    ASSERT_TRUE(pumpUntil([&] { return manager.getDevice(kFirst) != nullptr; }));
    auto device = manager.getDevice(kFirst);
    // The test never calls connect(): a limit of 182 shows that the restore alone took over the
    // link and prepared it for writing.
    ASSERT_TRUE(pumpUntil([&] { return device->maxWriteWithoutResponse.load() == 182u; }));
    EXPECT_TRUE(device->connected);
    auto characteristic = device->getService(kService)->getCharacteristic(kCharacteristic);
    ASSERT_NE(characteristic, nullptr);
    manager.write(device.get(), characteristic.get(), block({ 0x00, 0x02, 1 }));
    ASSERT_TRUE(pumpUntil([&] { return !mock.takeWritten(kFirst).empty(); }));
    EXPECT_EQ(mock.connectCount(kFirst), 1);  // no second connection asked for
}

TEST_F(BlueZCentralTest, TheStateFollowsTheAdapterPowerAndItsAbsence)
{
    manager.createCentral();
    // Unsupported is not final here: the same central moves to powered on when an adapter appears.
    ASSERT_TRUE(pumpUntil([&] { return manager.getState() == BluetoothManager::eStateUnsupported; }));
    EXPECT_EQ(manager.getStateDescription(), "Bluetooth LE is not available: no Bluetooth adapter");

    manager.startScan(kAdvertised);  // waits for an adapter that is on
    EXPECT_FALSE(manager.isScanning());
    mock.addAdapter();
    ASSERT_TRUE(pumpUntil([&] { return manager.getState() == BluetoothManager::eStatePoweredOn; }));
    EXPECT_TRUE(manager.isScanning());

    mock.setPowered(false);
    ASSERT_TRUE(pumpUntil([&] { return manager.getState() == BluetoothManager::eStatePoweredOff; }));
    EXPECT_EQ(manager.getStateDescription(), "Bluetooth is off");
}

TEST(BlueZCentral, WithoutASystemBusTheStateSaysSoAndNothingWaits)
{
    // Declared before the manager so that the environment is put back only after the manager is
    // gone.
    const ScopedSystemBusAddress noBus(ScopedSystemBusAddress::nowhere());
    BluetoothManager manager;
    manager.createCentral();
    manager.startScan(kAdvertised);
    manager.restore(kFirst);
    EXPECT_TRUE(pumpMessagesUntil([&] { return manager.getState() == BluetoothManager::eStateUnsupported; }));
    EXPECT_TRUE(manager.getStateDescription().startsWith("Bluetooth LE is not available: no system D-Bus"))
        << manager.getStateDescription();
    EXPECT_FALSE(manager.isScanning());
    EXPECT_EQ(manager.getDevices().size(), 0);
}
