// libFuzzer target: any bytes as a project file, read as the console opens one. The reader must
// refuse what is not JSON, the loader skip what it cannot use, and neither crash, hang or leak;
// saving afterwards (as a stream and as a tree) must work on whatever was loaded.
#include "core/CEngine.h"
#include "core/CProjectStore.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static auto configHome = juce::File::createTempFile("kelvadmx-fuzz-config");
    configHome.createDirectory();
    setenv("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    // Set up once and never shut down: libFuzzer leaves through exit(), after static objects that
    // a shut-down would still need are gone.
    juce::initialiseJuce_GUI();
    CEngine::setRenderTimerStartsOnCreation(false);
    CEngine::sharedInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CProjectStore file;
    if (file.open(data, size).failed())
        return 0;
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->load(file);
    juce::MemoryOutputStream text;
    CProjectStore::write(text, *engine, false);
    auto* saved = new juce::DynamicObject();
    juce::var holder(saved);
    engine->save(saved, false);
    engine->renderTick(0);
    return 0;
}
