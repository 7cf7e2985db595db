// Noticing MIDI devices coming and going by comparing the device lists, and starting without any.
#include "output/CMidiDeviceWatcher.h"

#include "FakeMidiSystem.h"
#include "output/CController.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

class CMidiDeviceWatcherTest : public MessageLoopTest
{
};

TEST_F(CMidiDeviceWatcherTest, ReportsEveryChangeOfEitherListOnce)
{
    FakeMidiSystem midi;
    midi.addDevice("Pads");
    int changes = 0;
    CMidiDeviceWatcher watcher([&] { ++changes; }, 0);
    EXPECT_FALSE(watcher.check()) << "the first look is taken at construction";

    midi.addInput("Keys in");
    EXPECT_TRUE(watcher.check());
    EXPECT_FALSE(watcher.check());
    midi.addOutput("Keys out");
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(changes, 2);
}

TEST_F(CMidiDeviceWatcherTest, LooksByItselfOnTheMessageThread)
{
    FakeMidiSystem midi;
    int changes = 0;
    CMidiDeviceWatcher watcher([&] { ++changes; }, 20);
    midi.addDevice("Late surface");
    EXPECT_TRUE(pumpUntil([&] { return changes == 1; }));
}

TEST(CMidiSystem, TheSystemsOwnDevicesNeedNotExist)
{
    // Whatever this machine lists (nothing, without a sound card), a controller asking for a port
    // that is not there opens nothing and keeps working.
    auto& system = CMidiSystem::get();
    const auto inputs = system.getInputs();
    EXPECT_EQ(CMidiSystem::findByNamePart(inputs, ""), -1);
    EXPECT_EQ(CMidiSystem::findByNamePart(inputs, "no such device at all 7f3a"), -1);

    CController controller("Nothing");
    EXPECT_TRUE(controller.loadScript("var midiInput = \"no such device at all 7f3a\"; var midiOutput = midiInput;").wasOk());
    controller.openDevicesNow();
    EXPECT_FALSE(controller.isInputOpen());
    EXPECT_FALSE(controller.isOutputOpen());
}
