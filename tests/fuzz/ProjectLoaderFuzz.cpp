// libFuzzer target: any bytes as a project file. The loader must skip what it cannot use and never
// crash, hang or leak; saving afterwards must work on whatever was loaded.
#include "core/CEngine.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static auto configHome = juce::File::createTempFile("kelvadmx-fuzz-config");
    configHome.createDirectory();
    setenv("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    // A project that switches the Bluetooth output on must not reach the machine's Bluetooth.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + configHome.getChildFile("no-system-bus").getFullPathName()).toRawUTF8(), 1);
    // Set up once and never shut down: libFuzzer leaves through exit(), after static objects that
    // a shut-down would still need are gone.
    juce::initialiseJuce_GUI();
    CEngine::setRenderTimerStartsOnCreation(false);
    CEngine::sharedInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::var project;
    if (juce::JSON::parse(juce::String::fromUTF8(reinterpret_cast<const char*>(data), (int) size), project).failed())
        return 0;
    auto* engine = CEngine::sharedInstance();
    engine->clearAll();
    engine->load(project);
    auto* saved = new juce::DynamicObject();
    juce::var holder(saved);
    engine->save(saved, false);
    engine->renderTick(0);
    return 0;
}
