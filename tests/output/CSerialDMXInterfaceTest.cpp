/*
 * Checks the serial DMX output against a pseudo-terminal that plays the widget: what is sent on
 * one side is read back byte for byte on the other. The fixture lists the terminal's slave path
 * under a shared device name, so open() finds it by name, and the expected frames are built here
 * independently of the class. Most tests drive an output of their own through open, setUniverse
 * and sendDMXData, one of them from a second thread. The last uses the engine's output, where
 * hand-run ticks decide when a frame goes out.
 */
#include "output/CSerialDMXInterface.h"

#include "core/CJSONWriter.h"
#include "core/EngineTestShow.h"
#include "lib/serialport/PseudoTerminal.h"
#include "platform/SerialDeviceList.h"
#include "support/ByteCompare.h"
#include "support/CManualClock.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
const juce::String kWidgetName = "KelvaDMX test widget";

// Fills each slot from its index, so a shifted or dropped byte shows up in a comparison. With seed
// 3 the block starts 3, 8, 13, and slot 51 wraps to 258 & 0xff = 2. The pattern repeats after 256
// slots.
juce::MemoryBlock universeOf(size_t size, uint8_t seed)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>((i * 5 + seed) & 0xff);
    return block;
}

/** The widget's output-only send-DMX message for a universe. */
std::vector<uint8_t> expectedFrame(const juce::MemoryBlock& data)
{
    // The length counts the start code plus 512 slots: 513 is 0x0201, hence 0x01 before 0x02. With
    // the five leading bytes, the slots and the end byte, a frame is 5 + 512 + 1 = 518 bytes.
    std::vector<uint8_t> frame = { 0x7E,        // start of message
                                   0x06,        // label 6: output-only send DMX
                                   0x01, 0x02,  // data length 513, low byte first
                                   0x00 };      // DMX start code
    // Slots past the end of a short block are expected as zero, so the frame length doesn't depend
    // on the block size.
    for (size_t i = 0; i < 512; ++i)
        frame.push_back(i < data.getSize() ? static_cast<uint8_t>(data[i]) : 0);
    frame.push_back(0xE7);                      // end of message
    return frame;
}

/** A pseudo-terminal listed among the serial devices, standing in for a DMX widget. */
class CSerialDMXInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(widget.isValid());
        SerialDeviceList::addExtraDevice(kWidgetName, widget.slavePath);
    }
    void TearDown() override { SerialDeviceList::removeExtraDevice(kWidgetName); }

    // Belongs to the fixture, so it outlives the serial object that is local to a test body.
    PseudoTerminal widget;
};
}

TEST_F(CSerialDMXInterfaceTest, SendsOnlyItsUniverseAsWidgetFrames)
{
    CManualClock clock;
    CSerialDMXInterface serial;
    EXPECT_FALSE(serial.keepAlive);
    EXPECT_TRUE(serial.getDeviceList().contains(kWidgetName));

    serial.setUniverse(2);
    serial.open(kWidgetName);
    ASSERT_TRUE(serial.ready) << serial.getStatusText();
    EXPECT_EQ(serial.getStatusText(), "");

    auto data = universeOf(512, 3);
    // Just one of these sixteen sends may reach the wire. A stray second frame would stay unread
    // in the terminal and be taken for the all-zero frame below, failing that comparison.
    for (int universe = 0; universe < 16; ++universe)
    {
        SCOPED_TRACE(universe);
        EXPECT_EQ(serial.sendDMXData(data, universe), universe == 2);
    }
    auto received = widget.read(CSerialDMXInterface::kFrameSize);
    auto expected = expectedFrame(data);
    EXPECT_TRUE(sameBytes(received.data(), received.size(), expected.data(), expected.size()));

    // All zeros, and a short block padded: always 518 bytes.
    for (const size_t size : { size_t(512), size_t(100) })
    {
        SCOPED_TRACE(size);
        // The second argument clears the block. The 100-byte block must arrive with 412 zero slots
        // after its data, not with leftovers of the full frame sent first.
        data = size == 512 ? juce::MemoryBlock(512, true) : universeOf(size, 9);
        ASSERT_TRUE(serial.sendDMXData(data, 2));
        received = widget.read(CSerialDMXInterface::kFrameSize);
        expected = expectedFrame(data);
        EXPECT_TRUE(sameBytes(received.data(), received.size(), expected.data(), expected.size()));
    }
    EXPECT_EQ(serial.getLastSentTime(2), 0);  // no keep-alive, no send times
}

TEST_F(CSerialDMXInterfaceTest, OpenFindsOnlyListedDevicesByExactName)
{
    // Listed, but its path doesn't exist: the lookup by name succeeds and the failure comes from
    // opening the path. That separates the third case from the two that fail in the lookup.
    SerialDeviceList::addExtraDevice("unplugged widget", "/nonexistent/ttyUSB5");
    struct Case
    {
        juce::String name;
        const char* status;
    };
    const Case cases[] = {
        { "no such widget", "device not found" },
        { kWidgetName.toUpperCase(), "device not found" },  // names match case-sensitively
        { "unplugged widget", "unable to open device: No such file or directory" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSerialDMXInterface serial;
        // Each case starts from a working device, so a false ready afterwards proves that the
        // failed open gave up the old one.
        serial.open(kWidgetName);
        ASSERT_TRUE(serial.ready);

        serial.open(c.name);  // closes the open device first
        EXPECT_FALSE(serial.ready);
        EXPECT_EQ(serial.getStatusText(), c.status);
        // The requested name is kept even though the open failed.
        EXPECT_EQ(serial.getName(), c.name);
        auto data = universeOf(512, 0);
        EXPECT_FALSE(serial.sendDMXData(data, 0));
    }
    // The fixture's TearDown removes just its own widget, so this extra entry has to be taken out
    // here or it would stay listed for later tests.
    SerialDeviceList::removeExtraDevice("unplugged widget");

    CSerialDMXInterface serial;
    serial.open(kWidgetName);
    serial.open("");  // an empty name changes nothing
    EXPECT_TRUE(serial.ready);
    EXPECT_EQ(serial.getName(), kWidgetName);
}

TEST_F(CSerialDMXInterfaceTest, DeviceErrorStopsSendingAndShowsTheCause)
{
    CSerialDMXInterface serial;
    serial.open(kWidgetName);
    ASSERT_TRUE(serial.ready);

    widget.closeMaster();  // unplugged
    auto data = universeOf(512, 1);
    // The result is ignored because the failure isn't expected in the call itself: it shows later,
    // when ready drops while the message loop runs.
    serial.sendDMXData(data, 0);
    ASSERT_TRUE(pumpMessagesUntil([&] { return !serial.ready; }));

    EXPECT_EQ(serial.getStatusText(), "device error: Input/output error");
    EXPECT_FALSE(serial.sendDMXData(data, 0));

    PseudoTerminal replacement;  // plugged in again: opening it clears the error
    // Lists the new terminal under the name already in use. The frame read from the replacement
    // below shows that the name now leads to the new path.
    SerialDeviceList::addExtraDevice(kWidgetName, replacement.slavePath);
    serial.open(kWidgetName);
    EXPECT_TRUE(serial.ready);
    EXPECT_EQ(serial.getStatusText(), "");
    ASSERT_TRUE(serial.sendDMXData(data, 0));
    const auto received = replacement.read(CSerialDMXInterface::kFrameSize);
    const auto expected = expectedFrame(data);
    EXPECT_TRUE(sameBytes(received.data(), received.size(), expected.data(), expected.size()));
}

TEST_F(CSerialDMXInterfaceTest, SettingsRecordKeepsItsKeysInOrder)
{
    CSerialDMXInterface serial;
    // The keys come in a different order here than in the saved text below, so the saved order has
    // to come from save() and not from the input. Loading the name also opens the device, which is
    // why ready is expected.
    ASSERT_TRUE(serial.load(juce::JSON::parse(R"({"Serial": {"name": ")" + kWidgetName
                                              + R"(", "universe": 4, "enabled": true}})")));
    EXPECT_TRUE(serial.enabled);
    EXPECT_TRUE(serial.ready);
    EXPECT_EQ(serial.getUniverse(), 4);

    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    serial.save(settings.get());
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true),
              R"({"Serial": {"enabled": true, "universe": 4, "name": ")" + kWidgetName + R"("}})");

    // An empty name keeps the open device, and is what is saved from then on.
    ASSERT_TRUE(serial.load(juce::JSON::parse(R"({"Serial": {"enabled": true, "universe": 4}})")));
    EXPECT_TRUE(serial.ready);
    // A fresh object, so nothing of the first save can show through in the second.
    settings = new juce::DynamicObject();
    serial.save(settings.get());
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true),
              R"({"Serial": {"enabled": true, "universe": 4, "name": ""}})");

    ASSERT_TRUE(serial.load(juce::var()));  // no record: unchanged
    EXPECT_TRUE(serial.enabled);
    EXPECT_EQ(serial.getUniverse(), 4);
}

TEST_F(CSerialDMXInterfaceTest, ReopeningWhileTheTickSendsNeitherBlocksNorBreaks)
{
    CSerialDMXInterface serial;
    serial.open(kWidgetName);
    ASSERT_TRUE(serial.ready);

    // Both values are shared with the tick thread, hence atomic: this thread sets stop, the other
    // counts the accepted sends.
    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    std::thread tick([&] {
        // The thread owns its block, since sendDMXData takes it by non-const reference.
        auto data = universeOf(512, 2);
        while (!stop)
            if (serial.sendDMXData(data, 0))
                ++sent;
    });

    // Nobody reads the widget, so its buffer fills and the writer stalls; reopening must not wait on it.
    for (int n = 0; n < 20; ++n)
    {
        // Failing to find this device closes the widget, so each round makes a real close and
        // reopen while the other thread keeps sending. In odd rounds the universe is 1 at the
        // reopening, which refuses the thread's universe 0 until the last call sets it back.
        serial.open("no such widget");
        serial.setUniverse(n % 2);
        serial.open(kWidgetName);
        serial.setUniverse(0);
    }
    // Taken after the last reopening, so the count can't pass on sends made during the loop. The
    // check that follows is an EXPECT, so even when it fails the thread is still stopped and
    // joined.
    const int sentBefore = sent.load();
    EXPECT_TRUE(pumpMessagesUntil([&] { return sent.load() > sentBefore; }));  // still sending
    stop = true;
    // The thread uses locals of this test by reference, so it must end before they go; destroying
    // a joinable std::thread would also terminate the program.
    tick.join();
    EXPECT_TRUE(serial.ready);
}

namespace
{
/** The engine's own serial output on the pseudo-terminal widget, driven by hand-run ticks. */
class SerialWidgetOnTheTickTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(widget.isValid());
        SerialDeviceList::addExtraDevice(kWidgetName, widget.slavePath);
    }
    void TearDown() override
    {
        // The test changes both settings on the engine's output, so they are put back before the
        // base class tears down.
        engine.serialInterface->setEnabled(false);
        engine.serialInterface->setUniverse(0);
        SerialDeviceList::removeExtraDevice(kWidgetName);
        EngineTest::TearDown();
    }

    void tick()
    {
        // The clock moves first, so each tick renders at a new time, 25 ms after the one before.
        clock.advance(25);
        engine.renderTick(clock.nowMs());
    }

    PseudoTerminal widget;
};
}

TEST_F(SerialWidgetOnTheTickTest, ANewlyReadyWidgetGetsTheCurrentFrameAtOnce)
{
    addProfile(1, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    patch(1, 1, 1, 1);
    patch(2, 1, 2, 1);
    // Gives the two universes different levels in channel 1: 1.0 becomes 255 in universe 0, and
    // 0.2 becomes 0.2 * 255 = 51 in universe 1. The level read back thus tells which universe was
    // sent.
    push(1, "dimmer.dimmer", 1.0f);
    push(2, "dimmer.dimmer", 0.2f);
    engine.renderTick(clock.nowMs()); // the frame goes out before the widget can take it
    auto* serial = engine.serialInterface;
    serial->open(kWidgetName);
    ASSERT_TRUE(serial->ready) << serial->getStatusText();

    // No channel changes in any step.
    struct Case { const char* name; std::function<void()> step; int level; };
    // The steps build on each other and their order matters: universe 1, chosen in the second,
    // stays in force, so the later ones expect 51. The last step ticks between off and on so that
    // the engine renders once with the output disabled.
    const Case cases[] = {
        { "switched on", [&] { serial->setEnabled(true); }, 255 },
        { "given another universe", [&] { serial->setUniverse(1); }, 51 },
        { "reopened", [&] { serial->open(kWidgetName); }, 51 },
        { "switched off and on", [&] { serial->setEnabled(false); tick(); serial->setEnabled(true); }, 51 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.step();
        tick();
        const auto frame = widget.read(CSerialDMXInterface::kFrameSize);
        // Fatal on a short read, because the next check indexes into the frame.
        ASSERT_EQ(frame.size(), static_cast<size_t>(CSerialDMXInterface::kFrameSize));
        // Index 5 is the first slot, after the start byte, the label, two length bytes and the
        // start code.
        EXPECT_EQ(frame[5], c.level);  // channel 1
        tick();
        // The frame of the first tick has been read completely, so even a single byte here would
        // come from the second tick.
        EXPECT_TRUE(widget.read(1, 50).empty()) << "an unchanged universe is not sent again";
    }
}
