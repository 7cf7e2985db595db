#pragma once

#include <juce_core/juce_core.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>

/** Counts the opens of the files in a folder, as the system sees them (inotify): whoever opens a
    file there, for whatever reason, and whether or not a decoder comes of it. A reader that opens
    its file again and again shows here even where it gives up before decoding. stat() is no open.
    Read by the thread that made it. */
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const juce::File& folder)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, folder.getFullPathName().toRawUTF8(), IN_OPEN) < 0)
        {
            ::close(fd);
            fd = -1;
        }
    }
    ~FileOpenWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool isWatching() const { return fd >= 0; }

    /** Forgets the opens counted so far (those not yet read too). */
    void reset()
    {
        drain();
        opens.clear();
        overflowed = false;
    }

    /** Opens of the file named `name` (in the folder) since the last reset. */
    int opensOf(const juce::String& name)
    {
        drain();
        const auto it = opens.find(name);
        return it != opens.end() ? it->second : 0;
    }

    /** Whether the system dropped events for want of room (the counts are then too low). */
    bool hasOverflowed()
    {
        drain();
        return overflowed;
    }

private:
    void drain()
    {
        if (fd < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    overflowed = true;
                else if ((event->mask & IN_OPEN) != 0 && event->len > 0)
                    ++opens[juce::String(juce::CharPointer_UTF8(event->name))];
                at += (ssize_t) sizeof(inotify_event) + event->len;
            }
        }
    }

    int fd = -1;
    std::map<juce::String, int> opens;
    bool overflowed = false;

    JUCE_DECLARE_NON_COPYABLE(FileOpenWatch)
};
