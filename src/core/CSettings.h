#pragma once

#include "core/CSingletonHolder.h"

#include <juce_data_structures/juce_data_structures.h>

/** The per-machine settings in "settings.xml" in the settings folder (a show's own settings live
    in the project file). A singleton made on first use by any thread, deleted at shut-down after
    writing what is still pending. Values are guarded by PropertySet's own lock. */
class CSettings : public juce::PropertiesFile, public juce::DeletedAtShutdown
{
public:
    static CSettings* sharedInstance();
    /** Deletes the singleton (writing pending changes), so a test can read the file afresh. */
    static void deleteInstance();

    ~CSettings() override;

    /** The folder named by "profileFolder" when something exists there, else "profile" in the
        settings folder, created when missing. */
    juce::File profileFolder();

    /** "backup" in the settings folder, created when missing. */
    juce::File projectBackUpFolder();

    /** The folder that holds "settings.xml". */
    static juce::File settingsFolder();

    static juce::PropertiesFile::Options options();

private:
    friend class CSingletonHolder<CSettings>;
    CSettings();
    JUCE_DECLARE_NON_COPYABLE(CSettings)
};
