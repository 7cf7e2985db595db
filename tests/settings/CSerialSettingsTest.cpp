/*
 * Drives the serial settings page against a pseudo-terminal that stands in for a DMX widget.
 * Set-up lists the terminal's slave path as an extra serial device, the test picks it in the port
 * box, and the bytes sent are read back from the terminal. Tear-down releases the port first, then
 * removes the device from the list.
 */
#include "settings/CSerialSettings.h"

#include "lib/serialport/PseudoTerminal.h"
#include "output/CSerialDMXInterface.h"
#include "platform/SerialDeviceList.h"
#include "settings/SettingsTestShow.h"

namespace
{
const juce::String kWidgetName = "KelvaDMX settings widget";
}

class CSerialSettingsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be checked again
        // here.
        if (IsSkipped())
            return;
        ASSERT_TRUE(widget.isValid());
        SerialDeviceList::addExtraDevice(kWidgetName, widget.slavePath);
    }
    void TearDown() override
    {
        if (auto* serial = engine.serialInterface)
        {
            serial->setEnabled(false);
            serial->setUniverse(0);
            serial->open("no such widget"); // lets go of the pseudo-terminal before it closes
        }
        SerialDeviceList::removeExtraDevice(kWidgetName);
        SettingsTest::TearDown();
    }

    PseudoTerminal widget;
};

TEST_F(CSerialSettingsTest, ChoosingTheWidgetOpensItAndItsUniverseGoesOut)
{
    auto& serial = *engine.serialInterface;
    CSerialSettings page;
    CTestWindow w(600, 300);
    w.show(page, { 0, 0, 560, 260 });
    auto& box = page.getPortBox();
    // Combo box item IDs are never 0 in JUCE, so 0 can mean not found.
    int item = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == kWidgetName)
            item = box.getItemId(i);
    ASSERT_NE(item, 0) << "the pseudo-terminal is listed";
    clearFlags();

    box.setSelectedId(item, juce::sendNotificationSync);
    EXPECT_EQ(serial.getName(), kWidgetName);
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Running");
    EXPECT_TRUE(engine.projectModified.load());

    // The page counts universes from 1 and the interface from 0, so 16 becomes 15.
    page.getUniverseSlider().setValue(16, juce::sendNotificationSync);
    EXPECT_EQ(serial.getUniverse(), 15);
    uievents::click(page.getEnableToggle());
    EXPECT_TRUE(serial.enabled.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    writeSnapshotOnWindow(page, "SerialSettings");

    // the chosen universe reaches the widget as a send-DMX frame
    juce::MemoryBlock universe(512, true);
    universe[0] = (char) 0x2a;
    ASSERT_TRUE(serial.sendDMXData(universe, 15));
    const auto frame = widget.read(CSerialDMXInterface::kFrameSize);
    ASSERT_EQ(frame.size(), (size_t) CSerialDMXInterface::kFrameSize);
    EXPECT_EQ(frame[0], 0x7E);
    // Five bytes precede the first channel, so universe[0] arrives at index 5.
    EXPECT_EQ(frame[5], 0x2a);
}
