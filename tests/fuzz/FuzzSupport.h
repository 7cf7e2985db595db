#pragma once
// Shared set-up of the libFuzzer targets: JUCE and the engine initialised once, a private scratch
// folder for settings and files that is removed however the run ends, and outputs that stay off.
#include "core/CEngine.h"
#include "output/CDMXInterface.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace fuzz
{
inline std::string& scratchPath()
{
    static std::string path;
    return path;
}

inline void removeScratch()
{
    if (scratchPath().empty() || getpid() != std::stoi(scratchPath().substr(scratchPath().rfind('-') + 1)))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath(), ignored);
}

/** A folder of this process under $TMPDIR (scripts/fuzz.sh points it into its own folder, which
    it removes when libFuzzer leaves through _Exit after a time-out or an interrupt); removed at
    exit and when a sanitizer reports. XDG_CONFIG_HOME points into it. */
inline juce::File makeScratch()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && *tmp != 0) ? tmp : "/tmp";
    scratchPath() = base + "/kelvadmx-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(scratchPath() + "/config");
    std::atexit(removeScratch);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(removeScratch);
    setenv("XDG_CONFIG_HOME", (scratchPath() + "/config").c_str(), 1);
    return juce::File(scratchPath());
}

/** JUCE and the engine, set up once and never shut down: libFuzzer leaves through exit(), after
    static objects that a shut-down would still need are gone. The render timer stays off. */
inline CEngine& initialise()
{
    makeScratch();
    // A project that switches the Bluetooth output on must not reach the machine's Bluetooth.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + scratchPath() + "/no-system-bus").c_str(), 1);
    juce::initialiseJuce_GUI();
    CEngine::setRenderTimerStartsOnCreation(false);
    return *CEngine::sharedInstance();
}

/** Change messages and posted calls pile up without a message loop: every few hundred inputs
    they are delivered, which also runs what they trigger. */
inline void deliverPendingNowAndThen()
{
    static int count = 0;
    if (++count % 256 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

/** Fuzzed data may switch outputs on and name any address: they are switched off again before
    anything could be sent. */
inline void switchOutputsOff(CEngine& engine)
{
    for (auto* output : engine.interfaces)
        output->setEnabled(false);
}
}
