#pragma once

#include <juce_core/juce_core.h>

/** Where the paths a project stores (its sequences' audio files) are taken from: the folder of the
    project's own file, so that a show folder moves whole (to another place, another machine or
    another user's home) with the files it names beside it.

    The code that writes or reads a project file names, for its own thread and while it works,
    the project file those paths belong to: a scope on its stack. A sequence saved or loaded on
    that thread writes and reads its paths against it. A backup names the project it belongs to,
    since it is read back as that project. Without a scope, or for a show without a file yet,
    paths are written absolute. Nothing is shared between threads. */
class CProjectPaths
{
public:
    /** Paths written or read on the calling thread while this lives belong to `projectFile` (the
        innermost scope when nested); an empty File stands for a show that has no file yet. */
    explicit CProjectPaths(const juce::File& projectFile);
    ~CProjectPaths();

    /** The folder of the calling thread's project file; File() without a scope or without a file. */
    static juce::File getBaseFolder();

    /** What a project whose file lies in `baseFolder` stores for `file`: the path from there when
        both lie on one file system under a common folder below the root ("music/tone.wav", or
        "../music/tone.wav" for a music folder beside the show's folder); else the absolute path
        (another drive, a system folder, no base at all). */
    static juce::String toStored(const juce::File& file, const juce::File& baseFolder);

    /** A stored path as read against `readFrom`, written again for a project in `writeTo`: the
        text as it stands when it is absolute or the folder is the same, else the file it names
        from `readFrom`, as toStored() gives it for `writeTo`. */
    static juce::String rebase(const juce::String& stored, const juce::File& readFrom, const juce::File& writeTo);

private:
    juce::File baseFolder;
    CProjectPaths* outer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CProjectPaths)
};
