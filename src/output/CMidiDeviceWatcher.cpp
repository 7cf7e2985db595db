#include "output/CMidiDeviceWatcher.h"

#include "output/CMidiSystem.h"

CMidiDeviceWatcher::CMidiDeviceWatcher(std::function<void()> callback, int intervalMs)
    : onChange(std::move(callback))
{
    auto& system = CMidiSystem::get();
    inputs = system.getInputs();
    outputs = system.getOutputs();
    if (intervalMs > 0)
        startTimer(intervalMs);
}

CMidiDeviceWatcher::~CMidiDeviceWatcher()
{
    stopTimer();
}

bool CMidiDeviceWatcher::check()
{
    auto& system = CMidiSystem::get();
    auto nowInputs = system.getInputs();
    auto nowOutputs = system.getOutputs();
    if (nowInputs == inputs && nowOutputs == outputs)
        return false;
    inputs = std::move(nowInputs);
    outputs = std::move(nowOutputs);
    if (onChange)
        onChange();
    return true;
}

void CMidiDeviceWatcher::timerCallback()
{
    check();
}
