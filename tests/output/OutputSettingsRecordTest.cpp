// The project's "settings" object as the engine writes it: every output adds its own member, in
// the order of the engine's output list.
#include "output/CArtNetInterface.h"
#include "output/CBluetoothInterface.h"
#include "output/CSACNInterface.h"
#include "output/CSerialDMXInterface.h"

#include "core/CEngine.h"
#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// The order of these calls fixes the order of the members in the saved text, as each output adds
// its own member to one shared object.
std::vector<std::unique_ptr<CDMXInterface>> makeOutputs()
{
    std::vector<std::unique_ptr<CDMXInterface>> outputs;
    outputs.push_back(std::make_unique<CArtNetInterface>());
    outputs.push_back(std::make_unique<CSACNInterface>());
    outputs.push_back(std::make_unique<CBluetoothInterface>());
    outputs.push_back(std::make_unique<CSerialDMXInterface>());
    return outputs;
}

juce::String saveAll(std::vector<std::unique_ptr<CDMXInterface>>& outputs)
{
    // Held by a counted pointer, because the var made for the writer shares this object instead of
    // copying it.
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    for (auto& output : outputs)
        output->save(settings.get());
    return CJSONWriter::toString(juce::var(settings.get()));
}
}

TEST(OutputSettingsRecord, SavesEveryOutputInListOrderAndLoadsItBack)
{
    // Every output is handed the whole record and must pick out its own member. Bluetooth and
    // serial have different universes, 1 and 2, so reading the other's member would show. The
    // serial name is empty, so loading opens no device.
    const juce::String record = R"({"artnet": {"enabled": true, "adapter": "127.0.0.1", "address": "127.0.0.1"},)"
                                R"( "sACN": {"enabled": true, "priority": 90, "address": "127.0.0.1"},)"
                                R"( "BLE": {"enabled": false, "universe": 1},)"
                                R"( "Serial": {"enabled": false, "universe": 2, "name": ""}})";

    auto outputs = makeOutputs();
    for (auto& output : outputs)
        EXPECT_TRUE(output->load(juce::JSON::parse(record)));

    const auto saved = saveAll(outputs);
    // Without the one-line flag the writer indents by two spaces and puts each member on its own
    // line, so layout and key order are compared along with the values.
    EXPECT_EQ(saved,
              "{\n"
              "  \"artnet\": {\n    \"enabled\": true,\n    \"adapter\": \"127.0.0.1\",\n    \"address\": \"127.0.0.1\"\n  },\n"
              "  \"sACN\": {\n    \"enabled\": true,\n    \"priority\": 90,\n    \"address\": \"127.0.0.1\"\n  },\n"
              "  \"BLE\": {\n    \"enabled\": false,\n    \"universe\": 1\n  },\n"
              "  \"Serial\": {\n    \"enabled\": false,\n    \"universe\": 2,\n    \"name\": \"\"\n  }\n"
              "}");

    auto reloaded = makeOutputs();
    for (auto& output : reloaded)
        EXPECT_TRUE(output->load(juce::JSON::parse(saved)));
    // Loading the saved text into new outputs and saving again must give the same text, so no
    // setting is lost or altered on the way round.
    EXPECT_EQ(saveAll(reloaded), saved);
}

TEST(OutputSettingsRecord, BaseOutputReadsAndWritesNothing)
{
    // Overrides just sendDMXData, which leaves load, save and setEnabled as the base class has
    // them.
    struct Bare : CDMXInterface
    {
        bool sendDMXData(juce::MemoryBlock&, int) override { return false; }
    } bare;
    // A record that holds another output's member is refused with false, and its enabled value
    // isn't taken over.
    EXPECT_FALSE(bare.load(juce::JSON::parse(R"({"artnet": {"enabled": true}})")));
    EXPECT_FALSE(bare.enabled);
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    bare.save(settings.get());
    EXPECT_EQ(settings->getProperties().size(), 0);
    bare.setEnabled(true);
    EXPECT_TRUE(bare.enabled);
    // Being enabled and being ready are separate: switching the output on doesn't claim that it
    // can send.
    EXPECT_FALSE(bare.ready);
    EXPECT_EQ(bare.keepAliveInterval, 1000);
}

TEST(OutputSettingsRecord, EveryEditOfASavedOutputSettingMarksTheProjectModified)
{
    auto& engine = *CEngine::sharedInstance();
    // Keeps the engine's timed rendering out of the way while the settings are edited.
    engine.stopRenderTimer();
    CArtNetInterface artnet;
    CSACNInterface sacn;
    CBluetoothInterface bluetooth;
    CSerialDMXInterface serial;
    // Remembered so that the shared engine gets its rate back at the end.
    const int rate = engine.getRefreshRate();

    struct Case { const char* name; std::function<void()> edit; };
    // Each edit has to differ from the value in force, so the order counts: the outputs go on
    // before they go off. The refresh rate picks whichever value is not current, 30 when the rate
    // is 25 and otherwise 25. The serial device needn't exist, since the requested name is itself
    // a setting.
    const Case cases[] = {
        { "Art-Net destination", [&] { artnet.setAddress("2.0.0.10"); } },
        { "Art-Net adapter", [&] { artnet.setAdapter("127.0.0.1"); } },
        { "sACN priority", [&] { sacn.setPriority(150); } },
        { "sACN adapter", [&] { sacn.setAdapter("127.0.0.1"); } },
        { "serial universe", [&] { serial.setUniverse(3); } },
        { "serial device", [&] { serial.open("no such widget"); } },
        { "Bluetooth universe", [&] { bluetooth.setUniverse(4); } },
        { "Art-Net on", [&] { artnet.setEnabled(true); } },
        { "sACN on", [&] { sacn.setEnabled(true); } },
        { "Bluetooth on", [&] { bluetooth.setEnabled(true); } },
        { "serial on", [&] { serial.setEnabled(true); } },
        { "Art-Net off", [&] { artnet.setEnabled(false); } },
        { "sACN off", [&] { sacn.setEnabled(false); } },
        { "serial off", [&] { serial.setEnabled(false); } },
        { "refresh rate", [&] { engine.setRefreshRate(rate == 25 ? 30 : 25); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared before each edit, or the flag raised by the previous case would let this one
        // pass.
        engine.projectModified = false;
        c.edit();
        EXPECT_TRUE(engine.projectModified.load());
    }

    // The same value again is no edit.
    engine.projectModified = false;
    // These calls repeat the last values set in the loop: the same address, priority 150, universe
    // 3, and Art-Net already off.
    artnet.setAddress("2.0.0.10");
    sacn.setPriority(150);
    serial.setUniverse(3);
    artnet.setEnabled(false);
    EXPECT_FALSE(engine.projectModified.load());
    // Comes after the last check because restoring the rate is an edit too and raises the flag
    // again.
    engine.setRefreshRate(rate);
}
