#include "core/CEngine.h"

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

CEngine::CEngine() = default;

CEngine::~CEngine()
{
    const std::lock_guard<std::mutex> guard(engineInstanceMutex);
    if (engineInstance == this)
        engineInstance = nullptr;
}
