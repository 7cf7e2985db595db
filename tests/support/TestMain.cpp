// Test main for every test executable: a JUCE message manager without a display, and a private
// settings folder so no test touches the user's own.
#include "core/CEngine.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    auto configHome = juce::File::createTempFile("kelvadmx-test-config");
    configHome.createDirectory();
    setenv("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    // No test reaches the machine's own Bluetooth: the system bus points nowhere unless a test
    // starts a private one with a mocked BlueZ.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + configHome.getChildFile("no-system-bus").getFullPathName()).toRawUTF8(), 1);

    // Tests drive the render tick by hand with their own clock; a running timer would race them.
    CEngine::setRenderTimerStartsOnCreation(false);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        CEngine::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
    }
    configHome.deleteRecursively();
    return result;
}
