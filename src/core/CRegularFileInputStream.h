#pragma once

#include <juce_core/juce_core.h>

/** Reads a file named from outside (a project, a profile, a GDTF archive, an audio file): only a
    regular file (or a link to one) is opened, and the open never waits. Opening a FIFO for reading
    waits until something writes to it, and a device can hand out data without end; either would
    hold whoever opened it, the project queue included. The file is checked before it is opened, and
    what was opened is checked again, so that a FIFO put in its place meanwhile is refused too.

    Any thread; one stream is used by one thread at a time. */
class CRegularFileInputStream : public juce::InputStream
{
public:
    explicit CRegularFileInputStream(const juce::File& file);
    ~CRegularFileInputStream() override;

    /** False when the file is missing, unreadable or not a regular file. */
    bool openedOk() const { return fd >= 0; }

    /** True for a regular file or a link to one; nothing is opened. */
    static bool isRegularFile(const juce::File& file);

    /** Opens a regular file for reading without ever waiting: a descriptor (the caller closes it)
        and, through `size`, the file's length; -1 for anything else. */
    static int openRegularFile(const juce::File& file, juce::int64* size = nullptr);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    int fd = -1;
    juce::int64 length = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE(CRegularFileInputStream)
};
