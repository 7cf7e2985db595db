#include "output/CBluetoothInterface.h"

#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

TEST(CBluetoothInterface, KeepsItsRecordAndNeverSendsWithoutAnAdapter)
{
    CBluetoothInterface bluetooth;
    EXPECT_FALSE(bluetooth.keepAlive);
    ASSERT_TRUE(bluetooth.load(juce::JSON::parse(
        R"({"BLE": {"device": "0A1B2C3D-0000-4000-8000-00000000ABCD", "enabled": true, "universe": 3}})")));
    EXPECT_TRUE(bluetooth.enabled);
    EXPECT_FALSE(bluetooth.ready);
    EXPECT_EQ(bluetooth.getUniverse(), 3);
    EXPECT_EQ(bluetooth.getDeviceIdentifier(), "0A1B2C3D-0000-4000-8000-00000000ABCD");

    juce::MemoryBlock data(512, true);
    EXPECT_FALSE(bluetooth.sendDMXData(data, 3));
    EXPECT_EQ(bluetooth.getLastSentTime(3), 0);

    // No adapter is selected, so "device" is not written.
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    bluetooth.save(settings.get());
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true), R"({"BLE": {"enabled": true, "universe": 3}})");

    bluetooth.setEnabled(false);  // switching off forgets the adapter
    EXPECT_FALSE(bluetooth.enabled);
    EXPECT_EQ(bluetooth.getDeviceIdentifier(), "");

    ASSERT_TRUE(bluetooth.load(juce::JSON::parse(R"({"Serial": {}})")));  // no record: unchanged
    EXPECT_EQ(bluetooth.getUniverse(), 3);
}
