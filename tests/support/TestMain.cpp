// Test main for every test executable: a JUCE message manager without a display, and a private
// settings folder so no test touches the user's own.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    auto configHome = juce::File::createTempFile("kelvadmx-test-config");
    configHome.createDirectory();
    setenv("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    configHome.deleteRecursively();
    return result;
}
