#include "output/CScriptEngine.h"

namespace
{
CScriptEngine* scriptEngineInstance = nullptr;
}

CScriptEngine* CScriptEngine::sharedInstance()
{
    // First used on the message thread during start-up, before any other thread reaches it.
    if (scriptEngineInstance == nullptr)
        scriptEngineInstance = new CScriptEngine();
    return scriptEngineInstance;
}

void CScriptEngine::deleteInstance()
{
    delete scriptEngineInstance;
}

CScriptEngine::CScriptEngine()
{
    javascriptEngine.maximumExecutionTime = juce::RelativeTime::seconds(kMaximumExecutionSeconds);
}

CScriptEngine::~CScriptEngine()
{
    if (scriptEngineInstance == this)
        scriptEngineInstance = nullptr;
}

juce::Result CScriptEngine::execute(const juce::String& script)
{
    const juce::ScopedLock sl(engineLock);
    return javascriptEngine.execute(script);
}
