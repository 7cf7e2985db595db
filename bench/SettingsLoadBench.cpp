// Reading settings.xml at start-up: a file of many entries, as PropertiesFile writes them, read
// afresh each iteration. Each entry used to be looked for among all before it.
#include "core/CSettings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
void BM_SettingsLoad(benchmark::State& state)
{
    const int count = (int) state.range(0);
    const juce::String previous(std::getenv("XDG_CONFIG_HOME"));
    auto home = juce::File::createTempFile("bench-config");
    home.getChildFile("KelvaDMX").createDirectory();
    setenv("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
        for (int i = 0; i < count; ++i)
            text << "  <VALUE name=\"k" << i << "\" val=\"v" << i << "\"/>\n";
        text << "</PROPERTIES>\n";
        home.getChildFile("KelvaDMX/settings.xml").replaceWithText(text.toString());
    }
    for (auto _ : state)
    {
        CSettings::deleteInstance();
        benchmark::DoNotOptimize(CSettings::sharedInstance()->getAllProperties().size());
    }
    state.counters["bytes"] = (double) home.getChildFile("KelvaDMX/settings.xml").getSize();
    CSettings::deleteInstance();
    setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    home.deleteRecursively();
}
BENCHMARK(BM_SettingsLoad)->Arg(100)->Arg(10000)->Arg(400000)->Unit(benchmark::kMillisecond);
}
