// libFuzzer target: any text as a cue script or controller profile, run as the console runs one:
// checked before parsing, then on the script guard's thread with the "dmx" object of an empty
// engine at hand. The time limit is shortened so that endless loops do not slow the run; the
// nesting, stack and memory limits are the console's own.
#include "FuzzSupport.h"
#include "core/CUtil.h"

#include "output/CScriptEngine.h"
#include "output/CScriptGuard.h"

namespace
{
CScriptGuard* guard = nullptr;
juce::DynamicObject::Ptr dmx;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialise();
    guard = new CScriptGuard("Fuzzed script");
    dmx = CScriptEngine::createDMXObject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto script = CUtil::textFromBytes(data, size);
    if (CScriptGuard::checkScript(script).failed())
        return 0;

    std::unique_ptr<juce::JavascriptEngine> engine;
    guard->run([&engine] {
        engine = std::make_unique<juce::JavascriptEngine>();
        engine->maximumExecutionTime = juce::RelativeTime::seconds(0.1);
        CScriptGuard::checkEvaluatedText(*engine);
        engine->registerNativeObject("dmx", dmx.get());
    }, nullptr);
    auto* js = engine.get();
    guard->run([js, &script] {
        js->execute(script);
        juce::Result result = juce::Result::ok();
        CScriptGuard::callFunction(*js, "midiNoteOn", juce::var::NativeFunctionArgs({}, nullptr, 0), &result);
    }, js);
    // The engine, and any deep structure the script left in it, goes on the guard's stack.
    guard->run([&engine] { engine.reset(); }, nullptr);
    fuzz::switchOutputsOff(*CEngine::sharedInstance());
    fuzz::deliverPendingNowAndThen();
    return 0;
}
