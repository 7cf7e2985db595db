#pragma once

#include <juce_core/juce_core.h>

/** Where the paths a project stores (its sequences' audio files) are taken from: the folder of the
    project's own file, so that a show folder moves whole (to another place, another machine or
    another user's home) with the files it names beside it.

    The code that writes or reads a project file names, for its own thread and while it works,
    the project file those paths belong to: a scope on its stack. A sequence saved or loaded on
    that thread writes and reads its paths against it. A backup names the project it belongs to,
    since it is read back as that project, and is written with absolute paths, so that it also
    opens on its own, wherever it lies or is copied to. Without a scope, or for a show without a
    file yet, paths are written absolute. Nothing is shared between threads. */
class CProjectPaths
{
public:
    /** How the file written or read holds its paths: from its project's folder, or absolute (a
        backup of that project). */
    enum eStoredPaths
    {
        eStoredPaths_Relative,
        eStoredPaths_Absolute
    };

    /** Paths written or read on the calling thread while this lives belong to `projectFile` (the
        innermost scope when nested); an empty File stands for a show that has no file yet. */
    explicit CProjectPaths(const juce::File& projectFile, eStoredPaths stored = eStoredPaths_Relative);
    ~CProjectPaths();

    /** The folder of the calling thread's project file; File() without a scope or without a file. */
    static juce::File getBaseFolder();
    /** Whether the file written or read on the calling thread holds its paths absolute: written so,
        or read as a copy (a backup) whose absolute paths become its project's own again. */
    static bool storesAbsolute();

    /** What a project whose file lies in `baseFolder` stores for `file`: the path from there when
        both lie under a common folder below the root, on the show's drive ("music/tone.wav", or
        "../music/tone.wav" for a music folder beside the show's folder); else the absolute path
        (another drive, a system folder, no base at all). The way down from the common folder to
        the file decides: a symbolic link on it belongs to the show's tree (a music folder linked
        to another drive moves with the show), a folder on another drive before any link is that
        drive's, and a part that is missing today was named on the show's drive. */
    static juce::String toStored(const juce::File& file, const juce::File& baseFolder);

private:
    juce::File baseFolder;
    eStoredPaths stored = eStoredPaths_Relative;
    CProjectPaths* outer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CProjectPaths)
};
