// The Bluetooth output inside the engine, on the BlueZ central: against a mocked BlueZ on a
// private bus, and on a machine with no Bluetooth at all.
#include "output/CBluetoothInterface.h"

#include "core/EngineTestShow.h"
#include "lib/bluetooth/BlueZMock.h"

#include <cstdlib>

namespace
{
const juce::String kAdapterID = "C0:FF:EE:00:00:01";

/** Applies delta packets to a frame, checking each against the write limit and the record rules. */
void applyPackets(const std::vector<std::vector<uint8_t>>& packets, size_t limit, uint8_t* frame, int& records)
{
    for (auto& p : packets)
    {
        ASSERT_FALSE(p.empty());
        ASSERT_LE(p.size(), limit);
        size_t at = 0;
        while (at < p.size())
        {
            ASSERT_LE(at + 2, p.size());
            const int header = p[at] | (p[at + 1] << 8);
            const int start = header & 0x1ff, count = header >> 9;
            ASSERT_GE(count, 1);
            ASSERT_LE(start + count, 512);
            ASSERT_LE(at + 2 + size_t(count), p.size());
            std::copy(p.begin() + long(at + 2), p.begin() + long(at + 2 + size_t(count)), frame + start);
            at += 2 + size_t(count);
            ++records;
        }
    }
}

class BluetoothEngineTest : public EngineTest
{
protected:
    void TearDown() override
    {
        output.setEnabled(false);
        pump(20);
        EngineTest::TearDown();
    }

    CBluetoothInterface& output = *engine.bluetoothInterface;
};

class BluetoothBlueZTest : public BluetoothEngineTest
{
protected:
    void SetUp() override
    {
        BluetoothEngineTest::SetUp();
        juce::String whyNot;
        if (!mock.start(whyNot))
            GTEST_SKIP() << "mocked BlueZ not available: " << whyNot;
    }

    void TearDown() override
    {
        BluetoothEngineTest::TearDown();
        mock.stop();
    }

    /** What reached the adapter since the last call, as the frame it makes of it. */
    int collect(uint8_t* frame, size_t limit, int expectedRecords = 1)
    {
        int records = 0;
        pumpUntil([&] {
            applyPackets(mock.takeWritten(kAdapterID), limit, frame, records);
            return records >= expectedRecords;
        });
        pump(20);
        applyPackets(mock.takeWritten(kAdapterID), limit, frame, records);
        return records;
    }

    BlueZMock mock;
};
}

TEST_F(BluetoothEngineTest, WithNoBluetoothTheConsoleRunsAndTheOutputSaysWhy)
{
    const ScopedSystemBusAddress noBus(ScopedSystemBusAddress::nowhere());

    addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    patch(1, 1, 1, 1);
    output.setEnabled(true);
    output.getManager().startScan(CBluetoothInterface::kAdvertisedService);
    push(1, "dimmer.dimmer", 1.0f);
    tick(25);  // the tick runs on, and never offers the universe to an output that is not ready
    EXPECT_EQ(channel(1, 1), 255);
    EXPECT_TRUE(pumpUntil([&] { return output.getManager().getState() == BluetoothManager::eStateUnsupported; }));
    EXPECT_FALSE(output.ready);
    EXPECT_TRUE(output.getStatusText().startsWith("Bluetooth LE is not available: no system D-Bus")) << output.getStatusText();
    EXPECT_EQ(output.getLastSentTime(0), 0);
    tick(25);
}

TEST_F(BluetoothBlueZTest, WithoutAnAdapterTheOutputSaysSo)
{
    output.setEnabled(true);
    EXPECT_TRUE(pumpUntil([&] { return output.getManager().getState() == BluetoothManager::eStateUnsupported; }));
    EXPECT_EQ(output.getStatusText(), "Bluetooth LE is not available: no Bluetooth adapter");
}

TEST_F(BluetoothBlueZTest, FindsTheAdapterByServiceConnectsAndSendsEveryChangeWithAFullSendAfterEachReconnection)
{
    addProfile(1, 3, R"({"type": "dimmer.dimmer", "channel": 1}, {"type": "color.red", "channel": 2}, {"type": "color.green", "channel": 3})");
    for (int f = 0; f < 4; ++f)
        patch(f + 1, 1, 2, 1 + f * 100);
    tick();

    mock.addAdapter();
    output.setUniverse(1);
    output.setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return output.getManager().getState() == BluetoothManager::eStatePoweredOn; }));
    output.getManager().startScan(CBluetoothInterface::kAdvertisedService);
    mock.addDMXAdapter(kAdapterID, "DMX Bridge", true, 185);
    ASSERT_TRUE(pumpUntil([&] { return output.getManager().getDevices().size() == 1; }));
    output.connect(output.getManager().getDevice(kAdapterID));
    ASSERT_TRUE(pumpUntil([&] { return output.ready.load(); })) << output.getStatusText();
    EXPECT_EQ(output.getStatusText(), "");

    // The first change goes out with the whole universe.
    uint8_t adapterFrame[512];
    std::fill(std::begin(adapterFrame), std::end(adapterFrame), 0xAA);
    push(1, "dimmer.dimmer", 1.0f);
    push(2, "color.red", 0.5f);
    tick(25);
    EXPECT_EQ(collect(adapterFrame, 182, 6), 6);  // records of 127, 52, 127, 52, 127 and 27 channels
    auto sent = engine.getLastSentUniverse(1);
    EXPECT_EQ(std::memcmp(adapterFrame, sent.getData(), 512), 0);
    EXPECT_EQ(adapterFrame[0], 255);
    EXPECT_EQ(adapterFrame[101], 128);

    // Each later change: only what changed.
    push(3, "color.green", 1.0f);
    push(4, "dimmer.dimmer", 0.2f);
    tick(25);
    EXPECT_EQ(collect(adapterFrame, 182, 2), 2);
    sent = engine.getLastSentUniverse(1);
    EXPECT_EQ(std::memcmp(adapterFrame, sent.getData(), 512), 0);

    // The adapter drops: the output reconnects by itself and sends everything again.
    mock.dropDevice(kAdapterID);
    ASSERT_TRUE(pumpUntil([&] { return mock.connectCount(kAdapterID) == 2 && output.ready.load(); }));
    std::fill(std::begin(adapterFrame), std::end(adapterFrame), 0xAA);
    tick(25);  // no channel changed, yet the adapter gets the whole universe again
    EXPECT_EQ(collect(adapterFrame, 182, 6), 6);
    sent = engine.getLastSentUniverse(1);
    EXPECT_EQ(std::memcmp(adapterFrame, sent.getData(), 512), 0);

    // The project keeps the settings.
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    output.save(settings.get());
    EXPECT_EQ(settings->getProperty("BLE")["device"].toString(), kAdapterID);
    EXPECT_EQ(static_cast<int>(settings->getProperty("BLE")["universe"]), 1);
}
