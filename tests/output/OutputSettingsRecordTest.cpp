// The project's "settings" object as the engine writes it: every output adds its own member, in
// the order of the engine's output list.
#include "output/CArtNetInterface.h"
#include "output/CBluetoothInterface.h"
#include "output/CSACNInterface.h"
#include "output/CSerialDMXInterface.h"

#include "core/CJSONWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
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
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    for (auto& output : outputs)
        output->save(settings.get());
    return CJSONWriter::toString(juce::var(settings.get()));
}
}

TEST(OutputSettingsRecord, SavesEveryOutputInListOrderAndLoadsItBack)
{
    const juce::String record = R"({"artnet": {"enabled": true, "adapter": "127.0.0.1", "address": "127.0.0.1"},)"
                                R"( "sACN": {"enabled": true, "priority": 90, "address": "127.0.0.1"},)"
                                R"( "BLE": {"enabled": false, "universe": 1},)"
                                R"( "Serial": {"enabled": false, "universe": 2, "name": ""}})";

    auto outputs = makeOutputs();
    for (auto& output : outputs)
        EXPECT_TRUE(output->load(juce::JSON::parse(record)));

    const auto saved = saveAll(outputs);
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
    EXPECT_EQ(saveAll(reloaded), saved);
}

TEST(OutputSettingsRecord, BaseOutputReadsAndWritesNothing)
{
    struct Bare : CDMXInterface
    {
        bool sendDMXData(juce::MemoryBlock&, int) override { return false; }
    } bare;
    EXPECT_FALSE(bare.load(juce::JSON::parse(R"({"artnet": {"enabled": true}})")));
    EXPECT_FALSE(bare.enabled);
    juce::DynamicObject::Ptr settings = new juce::DynamicObject();
    bare.save(settings.get());
    EXPECT_EQ(settings->getProperties().size(), 0);
    bare.setEnabled(true);
    EXPECT_TRUE(bare.enabled);
    EXPECT_FALSE(bare.ready);
    EXPECT_EQ(bare.keepAliveInterval, 1000);
}
