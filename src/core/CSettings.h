#pragma once

#include "core/CSingletonHolder.h"

#include <juce_data_structures/juce_data_structures.h>

/** The per-machine settings in "settings.xml" in the settings folder (a show's own settings live
    in the project file). A singleton made on first use by any thread, deleted at shut-down after
    writing what is still pending. Values are guarded by PropertySet's own lock.

    The file has the XML format of JUCE's PropertiesFile, which this class used to be, and is
    written as that writes it: 3 s after a change, or at deletion. It is not read by JUCE's reader,
    which a damaged file could send down the stack, round an entity or into /dev/zero before the
    console ever opened: only a regular file of at most kMaxFileBytes is read, without blocking,
    through CXmlText (no document type, no entities, bounded nesting), in time linear in its
    entries. A refused file is kept beside it under another name (fileMovedAside), the console
    starts with the default settings and the operator is told why once the message loop runs.
    A settings file that is a symbolic link is written where it leads. A write that fails (a
    folder that cannot be written) is reported the same way, once until a write succeeds again. */
class CSettings : public juce::PropertySet, public juce::DeletedAtShutdown, private juce::Timer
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

    /** "settings.xml" in the settings folder. */
    const juce::File& getFile() const noexcept { return file; }

    /** Writes the file if a value changed since it was last written; false when the write failed. */
    bool saveIfNeeded();

    /** Largest settings file read: the console writes a few kilobytes. */
    static constexpr juce::int64 kMaxFileBytes = 16 * 1024 * 1024;
    /** Time from a change to the write. */
    static constexpr int kMillisecondsBeforeSaving = 3000;

    /** The name a refused file was given, or File() when none was refused. */
    juce::File fileMovedAside() const { return movedAside; }

protected:
    void propertyChanged() override;

private:
    friend class CSingletonHolder<CSettings>;
    CSettings();
    /** Reads the file; a refused one is moved aside and reported. */
    void load();
    bool save();
    void timerCallback() override;

    const juce::File file;
    juce::File movedAside;
    bool needsWriting = false;
    /** Set when a refused file could not be moved aside: writing would replace it. */
    bool keepFileUnwritten = false;
    /** Set once a failed write has been reported, until a write succeeds. */
    bool writeFailureReported = false;

    JUCE_DECLARE_NON_COPYABLE(CSettings)
};
