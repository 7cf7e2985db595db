/*
 * Puts the Bluetooth output in front of a simulated central and compares the bytes it writes with
 * packets built here by a separate encoder. A test switches the output on, takes the central from
 * the factory, lets it advertise and accept the connection, and then passes 512-byte frames to
 * sendDMXData. What the central received is taken back and emptied in the same step, so earlier
 * traffic has to be drained before a send is examined. Events of the connection arrive through the
 * message loop, which the tests pump before looking at readiness. The central pointer is borrowed
 * and has to be fetched again once the output is replaced or switched on anew.
 */
#include "output/CBluetoothInterface.h"

#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "lib/bluetooth/SimulatedCentral.h"
#include "support/ByteCompare.h"
#include "support/MessageLoopTest.h"

#include <thread>
#include <vector>

namespace
{
const juce::String kAdapterID = "C0:FF:EE:00:00:01";

// Builds a peripheral in two independent parts: the advertised service, by which the scan finds
// it, and the GATT table, in which the output looks up its characteristic once connected. Both are
// needed to become ready.
SimulatedCentral::Peripheral dmxAdapter()
{
    SimulatedCentral::Peripheral p;
    p.info.identifier = kAdapterID;
    p.info.name = "DMX Bridge";
    p.advertisedServices.add(CBluetoothInterface::kAdvertisedService);
    BluetoothCentral::CharacteristicInfo dmx;
    dmx.uuid = CBluetoothInterface::kDMXCharacteristic;
    dmx.canWriteWithoutResponse = true;
    p.gatt[CBluetoothInterface::kDMXService] = { dmx };
    return p;
}

/** A record as the adapter reads it: first channel and channel count. */
struct Record
{
    // The header leaves nine bits for start and seven for count, so start runs from 0 to 511 and
    // count from 1 to 127. A longer run of channels needs several records.
    int start, count;
};

/** The bytes of a packet of records over a frame: header little-endian, bits 0-8 the first
    channel, bits 9-15 the count, then the values. */
std::vector<uint8_t> packet(const juce::MemoryBlock& frame, std::initializer_list<Record> records)
{
    std::vector<uint8_t> bytes;
    for (auto& r : records)
    {
        // For start 127 and count 52 this gives 127 + 52 * 512 = 26751, or 0x687F, which goes out
        // as 7F 68. A count above 127 would lose its upper bits in the two casts below.
        const int header = r.start | (r.count << 9);
        bytes.push_back(uint8_t(header & 0xff));
        bytes.push_back(uint8_t(header >> 8));
        // The values are read from the frame at the moment of the call, so the expected bytes have
        // to be built before the frame is changed again.
        for (int i = 0; i < r.count; ++i)
            bytes.push_back(static_cast<const uint8_t*>(frame.getData())[r.start + i]);
    }
    return bytes;
}

// Neighbouring channels differ by 7 modulo 256, so a record that is shifted by a channel shows up
// in the comparison. With seed 3, channel 36 holds 255 and channel 37 wraps to 6. The pattern
// repeats after 256 channels.
juce::MemoryBlock patternFrame(int seed)
{
    juce::MemoryBlock frame(512, true);
    for (int i = 0; i < 512; ++i)
        static_cast<uint8_t*>(frame.getData())[i] = uint8_t(i * 7 + seed);
    return frame;
}

class BluetoothOutputTest : public MessageLoopTest
{
protected:
    void SetUp() override { output = std::make_unique<CBluetoothInterface>(); }
    void TearDown() override { output.reset(); }

    /** Switched on, Bluetooth powered, the adapter found by a scan, picked and connected with
        write limit M: ready. */
    void connectAdapter(size_t writeLimit, int universe = 0)
    {
        output->setUniverse(universe);
        output->setEnabled(true);
        // Fetched after switching on, because a test may have replaced the output since the last
        // call and the old pointer would then refer to the central of the previous one.
        central = factory.last;
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on
        // with an output that is not connected.
        ASSERT_NE(central, nullptr);
        // Set before the connection so that the limit is already known when the service is found;
        // a limit of 0 would hold the output back from becoming ready.
        central->writeLimit = writeLimit;
        central->addPeripheral(dmxAdapter());
        central->setPowered(true);
        output->getManager().startScan(CBluetoothInterface::kAdvertisedService);
        // The advertisement has to follow startScan, and the device is expected in the manager
        // straight after it, without pumping.
        central->advertise(kAdapterID);
        auto device = output->getManager().getDevice(kAdapterID);
        ASSERT_NE(device, nullptr);
        output->connect(device);
        central->completeConnection(kAdapterID);
        // Accepting the connection is not enough: the output becomes ready through later events on
        // the message loop.
        ASSERT_TRUE(pumpUntil([&] { return output->ready.load(); }));
    }

    // Hands over the values in the order they were written and leaves the central's list empty.
    // Tests also call it without using the result, to discard a full send before they look at a
    // delta.
    std::vector<std::vector<uint8_t>> writtenValues()
    {
        std::vector<std::vector<uint8_t>> values;
        for (auto& w : central->takeWrites())
        {
            EXPECT_EQ(w.characteristic, CBluetoothInterface::kDMXCharacteristic);
            auto* b = static_cast<const uint8_t*>(w.value.getData());
            values.emplace_back(b, b + w.value.getSize());
        }
        return values;
    }

    SimulatedCentralFactory factory;
    // Declared after the factory, so it would be destroyed first even without the reset in
    // TearDown.
    std::unique_ptr<CBluetoothInterface> output;
    SimulatedCentral* central = nullptr;
};
}

TEST_F(BluetoothOutputTest, TheFirstSendAfterAConnectionCoversTheUniverseWithinTheWriteLimit)
{
    struct Case
    {
        const char* name;
        size_t limit;
        std::vector<std::vector<Record>> packets;
    };
    // With 600 bytes, 512 values and five headers make 522. With 182, a record of 127 channels
    // takes 129 bytes and one of 52 takes 54; together that is 183, one too many, so they travel
    // apart. The last two take 129 + 29 = 158 bytes and share a value.
    const Case cases[] = {
        { "M = 600: one packet of 522 bytes", 600, { { { 0, 127 }, { 127, 127 }, { 254, 127 }, { 381, 127 }, { 508, 4 } } } },
        { "M = 182: five packets",
          182,
          { { { 0, 127 } }, { { 127, 52 } }, { { 179, 127 } }, { { 306, 52 } }, { { 358, 127 }, { 485, 27 } } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a new connection, since the full send happens on the first frame after
        // connecting and a used output would send a delta.
        output = std::make_unique<CBluetoothInterface>();
        connectAdapter(c.limit, 2);
        auto frame = patternFrame(3);
        EXPECT_TRUE(output->sendDMXData(frame, 2));
        const auto values = writtenValues();
        ASSERT_EQ(values.size(), c.packets.size());
        for (size_t p = 0; p < values.size(); ++p)
        {
            SCOPED_TRACE(p);
            std::vector<uint8_t> expected;
            // packet() takes an initializer list, which can't be made from a vector at run time,
            // so the records are encoded one by one and joined.
            for (auto& r : c.packets[p])
            {
                auto part = packet(frame, { r });
                expected.insert(expected.end(), part.begin(), part.end());
            }
            EXPECT_TRUE(sameBytes(values[p].data(), values[p].size(), expected.data(), expected.size()));
            EXPECT_LE(values[p].size(), c.limit);
        }
        // The full send is over: the same frame again sends nothing.
        EXPECT_TRUE(output->sendDMXData(frame, 2));
        EXPECT_TRUE(writtenValues().empty());
    }
    // One header spelt out: channels 0 to 126 are start 0, count 127.
    output = std::make_unique<CBluetoothInterface>();
    connectAdapter(600);
    // Zeros are sent as well: the first frame goes out whatever it holds, not as a difference from
    // an assumed dark universe.
    juce::MemoryBlock zeros(512, true);
    output->sendDMXData(zeros, 0);
    const auto values = writtenValues();
    ASSERT_EQ(values.size(), 1u);
    // 127 shifted left by nine is 0xFE00, so the low byte comes first as 00 and the high byte
    // follows as FE.
    EXPECT_EQ(values[0][0], 0x00);
    EXPECT_EQ(values[0][1], 0xFE);
}

TEST_F(BluetoothOutputTest, OnlyChangedChannelsGoOutAsRecordsSplitAtTheLimit)
{
    // Twenty bytes hold one header and 18 channels, small enough for a short run of changes to
    // need splitting.
    connectAdapter(20);
    juce::MemoryBlock frame(512, true);
    output->sendDMXData(frame, 0);  // the full send after connecting
    writtenValues();

    // Channels 0 to 29 changed with M = 20: 0-17 fill the first value; 18 alone, then 19-29.
    auto* bytes = static_cast<uint8_t*>(frame.getData());
    // Values start at 100 so that each of the 30 channels really differs from the zeros sent
    // before; a channel that stayed at 0 would break the run into two records.
    for (int i = 0; i < 30; ++i)
        bytes[i] = uint8_t(100 + i);
    EXPECT_TRUE(output->sendDMXData(frame, 0));
    auto values = writtenValues();
    ASSERT_EQ(values.size(), 2u);
    // The expected sizes are 2 + 18 = 20 bytes for the first value, and 3 + 13 = 16 for the second
    // with its two records.
    auto first = packet(frame, { { 0, 18 } });
    auto second = packet(frame, { { 18, 1 }, { 19, 11 } });
    EXPECT_TRUE(sameBytes(values[0].data(), values[0].size(), first.data(), first.size()));
    EXPECT_TRUE(sameBytes(values[1].data(), values[1].size(), second.data(), second.size()));
    EXPECT_EQ(values[0].size(), 20u);
    EXPECT_EQ(values[1].size(), 16u);

    // Channels 10, 11 and 12: one record.
    bytes[10] = 1, bytes[11] = 2, bytes[12] = 3;
    output->sendDMXData(frame, 0);
    values = writtenValues();
    // 10 + 3 * 512 = 1546, or 0x060A, low byte first.
    const uint8_t run[] = { 0x0A, 0x06,  // start 10, 3 channels
                            1, 2, 3 };
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(sameBytes(values[0].data(), values[0].size(), run, sizeof(run)));

    // Channels 10 and 12, 11 unchanged: two records of one channel.
    bytes[10] = 9, bytes[12] = 8;
    output->sendDMXData(frame, 0);
    values = writtenValues();
    // One record over channels 10 to 12 would take five bytes instead of these six, but it would
    // carry the unchanged channel 11. Records hold changed channels only.
    const uint8_t split[] = { 0x0A, 0x02, 9,   // start 10, 1 channel
                              0x0C, 0x02, 8 }; // start 12, 1 channel
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(sameBytes(values[0].data(), values[0].size(), split, sizeof(split)));

    // The last channel: start 511 takes bit 8 of the header.
    bytes[511] = 77;
    output->sendDMXData(frame, 0);
    values = writtenValues();
    // 511 + 512 = 1023, or 0x03FF: the lowest bit of the second byte still belongs to the start,
    // and the count begins one bit above it.
    const uint8_t last[] = { 0xFF, 0x03, 77 };  // start 511, 1 channel
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(sameBytes(values[0].data(), values[0].size(), last, sizeof(last)));
}

TEST_F(BluetoothOutputTest, AnUnchangedFrameSendsNothingButCountsAsSentAndOtherUniversesAreRefused)
{
    connectAdapter(182, 4);
    auto frame = patternFrame(1);
    output->sendDMXData(frame, 4);
    writtenValues();
    // True means the frame is dealt with, not that bytes were written. The sent time counts for
    // such a frame too.
    EXPECT_TRUE(output->sendDMXData(frame, 4));
    EXPECT_TRUE(writtenValues().empty());
    EXPECT_GT(output->getLastSentTime(4), 0);

    // Refusal shows in three ways: the result is false, the other universe gets no sent time, and
    // nothing reaches the adapter.
    EXPECT_FALSE(output->sendDMXData(frame, 3));
    EXPECT_EQ(output->getLastSentTime(3), 0);
    EXPECT_TRUE(writtenValues().empty());
}

TEST_F(BluetoothOutputTest, AbandonedQueuedValuesAreFollowedByAFullSend)
{
    connectAdapter(600);
    juce::MemoryBlock frame(512, true);
    output->sendDMXData(frame, 0);
    writtenValues();

    // The adapter stops taking values: eleven small deltas wait.
    central->setCanSend(kAdapterID, false);
    auto* bytes = static_cast<uint8_t*>(frame.getData());
    // Each round changes one new channel, from 0 to 200 in steps of 20, and so queues one more
    // value. i + 1 keeps the value for channel 0 from being 0, which would be no change and would
    // queue nothing.
    for (int i = 0; i < 11; ++i)
    {
        bytes[i * 20] = uint8_t(i + 1);
        output->sendDMXData(frame, 0);
    }
    auto device = output->getDevice();
    auto characteristic = device->getService(CBluetoothInterface::kDMXService)
                              ->getCharacteristic(CBluetoothInterface::kDMXCharacteristic);
    // Eleven waiting values are still kept; the queue is given up by the send that follows, not by
    // the one that made it this long.
    EXPECT_EQ(characteristic->getQueuedCount(), 11);

    // The next frame drops them, and goes out whole so the dropped changes are not lost.
    bytes[300] = 5;
    output->sendDMXData(frame, 0);
    // The single value left is the full frame, which at this limit fits into one packet of 522
    // bytes.
    EXPECT_EQ(characteristic->getQueuedCount(), 1);
    central->setCanSend(kAdapterID, true);
    const auto values = writtenValues();
    ASSERT_EQ(values.size(), 1u);
    // Built from the frame as it is now, with the eleven abandoned changes and channel 300 in it.
    // A delta of channel 300 alone would leave the adapter with stale values.
    const auto whole = packet(frame, { { 0, 127 }, { 127, 127 }, { 254, 127 }, { 381, 127 }, { 508, 4 } });
    EXPECT_TRUE(sameBytes(values[0].data(), values[0].size(), whole.data(), whole.size()));
}

TEST_F(BluetoothOutputTest, NotReadyUntilTheWriteLimitIsKnownAndHoldsARecord)
{
    output->setEnabled(true);
    central = factory.last;
    // Zero stands for a limit that is not known yet; the connection completes all the same.
    central->writeLimit = 0;
    central->addPeripheral(dmxAdapter());
    central->setPowered(true);
    output->getManager().startScan(CBluetoothInterface::kAdvertisedService);
    central->advertise(kAdapterID);
    output->connect(output->getManager().getDevice(kAdapterID));
    central->completeConnection(kAdapterID);
    // Pumping gives a wrong transition to ready the time to happen, without which the check below
    // would prove little.
    pump();
    EXPECT_FALSE(output->ready);
    EXPECT_EQ(output->getStatusText(), "Waiting for the DMX service of DMX Bridge");

    central->setWriteLimit(kAdapterID, 2);  // too short for a header and one channel
    pump();
    EXPECT_FALSE(output->ready);

    // Three bytes are the smallest useful limit: two for the header and one channel.
    central->setWriteLimit(kAdapterID, 3);
    EXPECT_TRUE(pumpUntil([&] { return output->ready.load(); }));
    EXPECT_EQ(output->getStatusText(), "");
    juce::MemoryBlock frame(512, true);
    output->sendDMXData(frame, 0);
    const auto values = writtenValues();
    // A header for each channel makes 512 values of three bytes, and the last one carries channel
    // 511.
    ASSERT_EQ(values.size(), 512u);  // one channel per value
    const uint8_t lastValue[] = { 0xFF, 0x03, 0 };
    EXPECT_TRUE(sameBytes(values.back().data(), values.back().size(), lastValue, sizeof(lastValue)));
}

TEST_F(BluetoothOutputTest, ADroppedAdapterIsReconnectedAndGetsTheWholeUniverseAgain)
{
    connectAdapter(600);
    auto* engine = CEngine::sharedInstance();
    auto frame = patternFrame(9);
    output->sendDMXData(frame, 0);
    writtenValues();
    EXPECT_EQ(central->connectRequests, 1);

    central->drop(kAdapterID);
    ASSERT_TRUE(pumpUntil([&] { return central->connectRequests == 2; }));  // "try reconnect"
    EXPECT_FALSE(output->ready);
    EXPECT_EQ(output->getStatusText(), "Connecting to DMX Bridge");
    // A frame handed over while the connection is down is refused, even though it equals the last
    // one sent.
    EXPECT_FALSE(output->sendDMXData(frame, 0));

    // Cleared while the output is still connecting, so that the flag found below must have been
    // set on the way to ready. Without it an engine with no changed channel would have no mark
    // that a frame is due.
    engine->dmxDirty = false;
    central->completeConnection(kAdapterID);
    ASSERT_TRUE(pumpUntil([&] { return output->ready.load(); }));
    EXPECT_TRUE(engine->dmxDirty);
    output->sendDMXData(frame, 0);  // unchanged since before the drop, yet sent whole
    const auto values = writtenValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].size(), 522u);

    // A connection that fails is tried again too, but not in a tight loop: once per interval.
    central->drop(kAdapterID);
    ASSERT_TRUE(pumpUntil([&] { return central->connectRequests == 3; }));
    const auto failedAt = juce::Time::getMillisecondCounter();
    central->failConnection(kAdapterID);
    pump(100);
    EXPECT_EQ(central->connectRequests, 3);
    EXPECT_TRUE(pumpUntil([&] { return central->connectRequests == 4; }));
    // The allowance of 50 ms absorbs timer inaccuracy. The unsigned difference stays right even if
    // the millisecond counter wraps in between.
    EXPECT_GE(juce::Time::getMillisecondCounter() - failedAt, juce::uint32(CBluetoothInterface::kReconnectIntervalMs - 50));
    EXPECT_EQ(output->getStatusText(), "Connecting to DMX Bridge");

    // An adapter that keeps failing is tried at most once per interval: every attempt fails at once
    // for a stretch of a few intervals. A loaded machine makes fewer attempts, never more, so only
    // the upper side is bounded here.
    const int before = central->connectRequests;  // the last one is still connecting
    const auto stretchFrom = juce::Time::getMillisecondCounter();
    // One below the request count, so the first pass of the loop already fails the attempt that is
    // still pending. After that each new request is failed once.
    int failed = before - 1;
    while (juce::Time::getMillisecondCounter() - stretchFrom < juce::uint32(3 * CBluetoothInterface::kReconnectIntervalMs))
    {
        if (central->connectRequests > failed)
        {
            failed = central->connectRequests;
            central->failConnection(kAdapterID);
        }
        pump(10);
    }
    const auto stretchMs = juce::Time::getMillisecondCounter() - stretchFrom;
    // A stretch just over three intervals allows 3 + 1 = 4 further attempts. The extra one is
    // there because the stretch can begin at any point within an interval.
    EXPECT_LE(central->connectRequests - before, int(stretchMs / CBluetoothInterface::kReconnectIntervalMs) + 1)
        << "attempts in " << stretchMs << " ms";
}

TEST_F(BluetoothOutputTest, TheAdapterChoiceIsSavedRestoredAndForgottenWhenSwitchedOff)
{
    auto* engine = CEngine::sharedInstance();
    connectAdapter(182, 3);
    EXPECT_TRUE(engine->projectModified);  // the operator picked an adapter
    EXPECT_EQ(output->getDeviceIdentifier(), kAdapterID);

    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    output->save(settings.get());
    // Compared as text, so the order of the keys and the absence of further ones count too.
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true),
              R"({"BLE": {"enabled": true, "universe": 3, "device": "C0:FF:EE:00:00:01"}})");

    // A fresh output loads it: the saved adapter is restored once Bluetooth is on and connected,
    // which changes nothing the project holds.
    output = std::make_unique<CBluetoothInterface>();
    ASSERT_TRUE(output->load(juce::var(settings.get())));
    // Cleared after the load, so that what is checked later is the effect of restoring and
    // connecting alone.
    engine->projectModified = false;
    central = factory.last;
    ASSERT_NE(central, nullptr);
    central->writeLimit = 182;
    central->addPeripheral(dmxAdapter());
    // The saved identifier is reported before any device has been found for it, so saving at this
    // moment would not lose it.
    EXPECT_EQ(output->getDeviceIdentifier(), kAdapterID);
    EXPECT_EQ(output->getStatusText(), "Bluetooth state unknown");
    central->setPowered(true);
    // No scan and no connect call precede this: the output asks for the saved adapter by itself
    // once power is on.
    ASSERT_TRUE(pumpUntil([&] { return central->connectRequests == 1; }));
    central->completeConnection(kAdapterID);
    ASSERT_TRUE(pumpUntil([&] { return output->ready.load(); }));
    EXPECT_EQ(output->getUniverse(), 3);
    EXPECT_FALSE(engine->projectModified);

    // Switching off forgets the adapter: on again, nothing connects until one is picked.
    output->setEnabled(false);
    EXPECT_FALSE(output->ready);
    EXPECT_FALSE(output->hasDevice());
    EXPECT_EQ(output->getDeviceIdentifier(), "");
    EXPECT_TRUE(engine->projectModified);
    settings = new juce::DynamicObject();
    output->save(settings.get());
    // The device key is left out when no adapter is chosen, while the universe outlives switching
    // off.
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true), R"({"BLE": {"enabled": false, "universe": 3}})");
    output->setEnabled(true);
    central = factory.last;
    // The central fetched after switching on again is given the peripheral anew; the adapter is in
    // reach, so that no request means it was forgotten and not that it was missing.
    central->addPeripheral(dmxAdapter());
    central->setPowered(true);
    pump();
    EXPECT_EQ(central->connectRequests, 0);
    EXPECT_EQ(output->getStatusText(), "No adapter selected");

    ASSERT_TRUE(output->load(juce::JSON::parse(R"({"Serial": {}})")));  // no record: unchanged
    EXPECT_EQ(output->getUniverse(), 3);
    EXPECT_TRUE(output->enabled);
}

TEST_F(BluetoothOutputTest, AnIdentifierFromAnotherMachineIsKeptButNotFound)
{
    const auto foreign = R"({"BLE": {"enabled": true, "universe": 0, "device": "0A1B2C3D-0000-4000-8000-00000000ABCD"}})";
    ASSERT_TRUE(output->load(juce::JSON::parse(foreign)));
    central = factory.last;
    central->addPeripheral(dmxAdapter());
    central->setPowered(true);
    pump();
    EXPECT_FALSE(output->hasDevice());
    EXPECT_EQ(central->connectRequests, 0);
    EXPECT_EQ(output->getStatusText(), "No adapter selected");

    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    output->save(settings.get());
    // The text saved equals the text loaded, so opening and saving a show on another machine does
    // not erase its adapter.
    EXPECT_EQ(CJSONWriter::toString(juce::var(settings.get()), true), juce::String(foreign));
}

TEST_F(BluetoothOutputTest, LoadingAShowThatNamesAnotherAdapterSwitchesToIt)
{
    connectAdapter(182);
    // Same services, other identity: both adapters would do, and the identifier alone decides.
    auto second = dmxAdapter();
    second.info.identifier = "C0:FF:EE:00:00:02";
    second.info.name = "Second Bridge";
    central->addPeripheral(second);

    ASSERT_TRUE(output->load(juce::JSON::parse(R"({"BLE": {"enabled": true, "universe": 0, "device": "C0:FF:EE:00:00:02"}})")));
    EXPECT_FALSE(output->ready);
    EXPECT_FALSE(central->peripherals.at(kAdapterID).info.connected);  // the first one is let go
    // The switch to the second device is completed on the message loop, so its connection can be
    // accepted only after this wait.
    ASSERT_TRUE(pumpUntil([&] { return output->hasDevice() && output->getDevice()->uuid == "C0:FF:EE:00:00:02"; }));
    central->completeConnection("C0:FF:EE:00:00:02");
    EXPECT_TRUE(pumpUntil([&] { return output->ready.load(); }));

    // The same adapter named again stays connected.
    ASSERT_TRUE(output->load(juce::JSON::parse(R"({"BLE": {"enabled": true, "universe": 0, "device": "C0:FF:EE:00:00:02"}})")));
    // Checked without pumping: loading must not even briefly let go of an adapter that is already
    // the right one.
    EXPECT_TRUE(output->ready);
}

TEST_F(BluetoothOutputTest, EveryOtherChannelChangedStaysWithinALargeLimit)
{
    connectAdapter(600);
    juce::MemoryBlock frame(512, true);
    output->sendDMXData(frame, 0);
    writtenValues();
    auto* bytes = static_cast<uint8_t*>(frame.getData());
    // 256 separate channels make 256 records of three bytes, 768 in total. That is more than one
    // value of 600 can hold, which has room for 200 such records.
    for (int i = 0; i < 512; i += 2)
        bytes[i] = 1;
    output->sendDMXData(frame, 0);
    const auto values = writtenValues();
    size_t total = 0;
    for (auto& v : values)
    {
        EXPECT_LE(v.size(), 600u);
        EXPECT_EQ(v.size() % 3, 0u);  // one-channel records only
        total += v.size();
    }
    EXPECT_EQ(total, 256u * 3);
}

TEST_F(BluetoothOutputTest, AnAdapterOutOfReachIsConnectedAgainWhenTheCentralComesBack)
{
    connectAdapter(182);
    // A copy, taken before the entry is erased, to bring the same adapter back later. It still
    // says connected, which is why both flags are cleared before it is added again.
    auto kept = central->peripherals.at(kAdapterID);
    central->drop(kAdapterID);
    central->peripherals.erase(kAdapterID);  // the platform lost it with its Bluetooth adapter
    pump(100);
    EXPECT_FALSE(output->ready);
    // Counted after the pause, so attempts made while the adapter was gone do not disturb the
    // comparison below.
    const int requests = central->connectRequests;

    kept.info.connected = kept.info.connecting = false;
    central->addPeripheral(kept);
    central->setPowered(true);  // the central announces it is back
    ASSERT_TRUE(pumpUntil([&] { return central->connectRequests == requests + 1; }));
    central->completeConnection(kAdapterID);
    EXPECT_TRUE(pumpUntil([&] { return output->ready.load(); }));
}

TEST_F(BluetoothOutputTest, TheTickSendsSafelyWhileTheAdapterComesAndGoes)
{
    connectAdapter(64);
    std::atomic<bool> stop { false };
    std::atomic<int> sends { 0 };
    std::thread tick([&] {  // what the render tick does, with a new frame each time
        juce::MemoryBlock frame(512, true);
        // The upper bound ends the thread even if the stop flag is never seen.
        for (int n = 0; !stop && n < 100000; ++n)
        {
            static_cast<uint8_t*>(frame.getData())[n % 512] = uint8_t(n);
            // The adapter may drop between this check and the send, and sendDMXData has to cope
            // with that; the overlap with the main thread is the point of the test.
            if (output->ready)
                output->sendDMXData(frame, 0);
            ++sends;
        }
    });
    // No ASSERT may stand between the start of the thread and its join: returning with the thread
    // still joinable would terminate the process.
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        central->drop(kAdapterID);
        pump(2);
        // Every third cycle, starting with 0, the adapter takes no values, so frames sent then
        // have to wait in the queue and meet the next drop there.
        central->setCanSend(kAdapterID, cycle % 3 != 0);
        central->completeConnection(kAdapterID);
        pump(2);
        central->takeWrites();
    }
    stop = true;
    tick.join();
    EXPECT_GT(sends.load(), 0);
    // The last cycle is 39, which is divisible by 3 and left sending blocked.
    central->setCanSend(kAdapterID, true);
    EXPECT_TRUE(pumpUntil([&] { return output->ready.load(); }));
}
