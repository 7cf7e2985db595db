#pragma once

#include "core/CProjectSource.h"

#include <memory>

class CEngine;

/** A project file on disk. Saving streams the records through CJSONStreamWriter into a temporary
    file beside the target, which replaces the target only once it is complete. Opening reads the
    file's bytes once, checks that they are one well-formed JSON object (simdjson; a file that only
    juce::JSON's more lenient reading accepts is read through it, as before), and then serves as the
    CEngine::load source: the cue lists, cues and change sets are built straight from the
    parser, the smaller records are handed over as juce::var values with the meaning juce::JSON
    gives them (a repeated key keeps its first place and its last value).

    One thread at a time; the engine part is read and written as CEngine::load and save do. */
class CProjectStore : public CProjectSource
{
public:
    CProjectStore();
    ~CProjectStore() override;

    /** Writes `leading`'s members (the file header, the window state...), the engine part, then
        `trailing`'s members, multi-line with at most 5 decimal places, and replaces the target.
        A failed write leaves the target as it was and is reported. With `replaced` given, a
        target that already holds exactly these bytes is kept (see CUtil::replaceFileAtomically).
        A non-empty `uniqueID` is written in place of the project's own (see CEngine::save). */
    static juce::Result save(const juce::File& target, CEngine& engine, bool fixturesAndSettingsOnly,
                             const juce::var& leading = {}, const juce::var& trailing = {},
                             bool* replaced = nullptr, const juce::String& uniqueID = {});
    /** The same text to a stream; false when a write failed. */
    static bool write(juce::OutputStream& out, CEngine& engine, bool fixturesAndSettingsOnly,
                      const juce::var& leading = {}, const juce::var& trailing = {},
                      const juce::String& uniqueID = {});

    /** Reads the file and checks it; the show is not touched. Fails for an unreadable file, or
        bytes that are not one JSON object as juce::JSON would read it. */
    juce::Result open(const juce::File& file);
    /** The same for bytes in memory (copied). */
    juce::Result open(const void* data, size_t size);

    /** After a successful open: the top-level members that are not the engine's, as an object
        (the header, window and workspace keys). */
    juce::var getOtherMembers();

    // CProjectSource: valid after a successful open.
    juce::var getMember(const char* key) override;
    void forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn) override;
    void forEachCueList(const std::function<CCueListPtr(int id)>& make) override;

private:
    struct Reader;
    juce::Result open(std::unique_ptr<Reader> loaded);

    std::unique_ptr<Reader> reader;
    // A file only juce::JSON reads, as a parsed value.
    std::unique_ptr<CProjectSource> parsed;
    juce::var parsedProject;

    JUCE_DECLARE_NON_COPYABLE(CProjectStore)
};
