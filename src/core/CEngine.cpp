#include "core/CEngine.h"

#include "fixtures/CParameter.h"

#include <mutex>

namespace
{
std::mutex engineInstanceMutex;
CEngine* engineInstance = nullptr;
}

CEngine* CEngine::sharedInstance()
{
    const std::lock_guard<std::mutex> guard(engineInstanceMutex);
    if (engineInstance == nullptr)
        engineInstance = new CEngine();
    return engineInstance;
}

void CEngine::deleteInstance()
{
    CEngine* toDelete = nullptr;
    {
        const std::lock_guard<std::mutex> guard(engineInstanceMutex);
        toDelete = engineInstance;
    }
    delete toDelete;
}

CEngine::CEngine()
{
    // The built-in parameter types are known before any profile is read or any view asks.
    CParameter::allParameterTypes();
}

CEngine::~CEngine()
{
    // While this engine is still the shared instance: a value that reaches for the engine as it
    // goes finds this one rather than building a new one.
    fixtures.clear();
    profiles.clear();

    const std::lock_guard<std::mutex> guard(engineInstanceMutex);
    if (engineInstance == this)
        engineInstance = nullptr;
}
