// libFuzzer target: any bytes as a project file. The loader must skip what it cannot use and never
// crash, hang or leak; saving and rendering afterwards must work on whatever was loaded. Nothing is
// sent: the project's output settings are not loaded, and every output is switched off.
#include "FuzzSupport.h"
#include "core/CUtil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::var project;
    if (juce::JSON::parse(CUtil::textFromBytes(data, size), project).failed())
        return 0;
    if (auto* object = project.getDynamicObject())
        object->removeProperty("settings"); // output addresses, serial device names
    auto& engine = *CEngine::sharedInstance();
    engine.clearAll();
    engine.load(project);
    fuzz::switchOutputsOff(engine);
    auto* saved = new juce::DynamicObject();
    juce::var holder(saved);
    engine.save(saved, false);
    engine.renderTick(0);
    fuzz::deliverPendingNowAndThen();
    return 0;
}
