#pragma once

#include <atomic>
#include <cstdint>

/** The "show has unsaved changes" flag. It reads and is set like an atomic bool, but it counts
    the edits, so that a save can clear it for exactly the edits it wrote: a save notes the count
    before it reads the show and, once its file is written, marks the show saved up to that count.
    An edit made while the file is written keeps the flag set.

    Threads: any. Setting true is one atomic increment; no lock. */
class CModifiedFlag
{
public:
    CModifiedFlag() = default;

    /** true: one more edit; false: every edit so far counts as saved. */
    CModifiedFlag& operator=(bool modified) noexcept
    {
        if (modified)
            edits.fetch_add(1);
        else
            markSavedUpTo(edits.load());
        return *this;
    }

    bool load() const noexcept
    {
        const auto saved = savedAt.load();
        return edits.load() > saved;
    }
    operator bool() const noexcept { return load(); }

    /** The number of edits so far, to hand to markSavedUpTo once they are written. */
    uint64_t editCount() const noexcept { return edits.load(); }
    /** The edits up to that count are saved; later ones keep the flag set. */
    void markSavedUpTo(uint64_t count) noexcept
    {
        count = count < edits.load() ? count : edits.load(); // never ahead of the edits
        auto current = savedAt.load();
        while (current < count && !savedAt.compare_exchange_weak(current, count))
        {
        }
    }

private:
    std::atomic<uint64_t> edits { 0 };
    std::atomic<uint64_t> savedAt { 0 };

    CModifiedFlag(const CModifiedFlag&) = delete;
    CModifiedFlag& operator=(const CModifiedFlag&) = delete;
};
