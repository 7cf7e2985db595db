#include "core/CLoadMessages.h"

#include "core/CDialogService.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
thread_local CLoadMessages* current = nullptr;

/** Whether the message of an audio file that cannot be played tells of a file that is not there:
    it says so, or the file it names (quoted, first) is gone by now. */
bool tellsOfAMissingFile(const juce::String& message)
{
    if (message.endsWith(": it does not exist."))
        return true;
    const juce::String start = "The audio file \"", end = "\" cannot be played: ";
    const int at = message.startsWith(start) ? message.indexOf(start.length(), end) : -1;
    if (at < 0)
        return false;
    const auto path = message.substring(start.length(), at);
    struct stat info {};
    return juce::File::isAbsolutePath(path) && ::stat(path.toRawUTF8(), &info) != 0
           && (errno == ENOENT || errno == ENOTDIR);
}

/** What the box says of audio files that cannot be played, all of them or those of `missing` that
    are not there: their paths stay, and what makes them play. */
juce::String whatMakesThemPlay(int files, int missing)
{
    if (missing == files)
        return "Their paths stay in the project: with the files back where they are named (or their drive attached), "
               "opening the project again plays them.";
    if (missing == 0)
        return "Their paths stay in the project: with each replaced by a file that can be played, opening the project "
               "again plays them.";
    return "Their paths stay in the project: with the missing files back where they are named (or their drive "
           "attached) and the others replaced by files that can be played, opening the project again plays them.";
}

/** The first kListed of `messages`, one a line, and how many more there are. */
juce::String listed(const juce::StringArray& messages)
{
    juce::StringArray lines;
    for (int i = 0; i < juce::jmin(messages.size(), CLoadMessages::kListed); ++i)
        lines.add(messages[i]);
    if (messages.size() > CLoadMessages::kListed)
        lines.add("and " + juce::String(messages.size() - CLoadMessages::kListed) + " more.");
    return lines.joinIntoString("\n");
}
} // namespace

/** What one load gathered, shared by its collector and the shares of its background work. */
struct CLoadMessages::Later::Gathered
{
    mutable std::mutex mutex;
    juce::StringArray unplayable, others, otherTitles;
    /** How many of `unplayable` tell of files that are not there. */
    int missing = 0;
    std::set<juce::String> seen;
    /** Shares alive. */
    int shares = 0;
    /** The load has ended and posted its box; what comes now goes into the one after. */
    bool posted = false;
    /** Never shown: the load failed, or its show is gone. */
    bool abandoned = false;

    void collect(const juce::String& title, const juce::String& message, bool isUnplayable)
    {
        const bool isMissing = isUnplayable && tellsOfAMissingFile(message); // outside the lock: it may ask the disk
        const std::lock_guard<std::mutex> guard(mutex);
        if (abandoned || !seen.insert(message).second)
            return;
        if (isUnplayable)
        {
            unplayable.add(message);
            missing += isMissing ? 1 : 0;
        }
        else
        {
            others.add(message);
            otherTitles.add(title);
        }
    }

    juce::String titleLocked() const
    {
        return unplayable.isEmpty() && others.size() == 1 ? otherTitles[0] : juce::String("KelvaDMX");
    }

    juce::String textLocked() const
    {
        juce::StringArray parts;
        if (unplayable.size() == 1)
            parts.add(unplayable[0]);
        else if (unplayable.size() > 1)
        {
            parts.add(juce::String(unplayable.size()) + " audio files of this project cannot be played:\n" + listed(unplayable));
            // Putting files back is advice only for files that are not there: a damaged file, an
            // empty one or one refused for memory is there already.
            parts.add(whatMakesThemPlay(unplayable.size(), missing));
        }
        if (!others.isEmpty())
            parts.add(listed(others));
        return parts.joinIntoString("\n\n");
    }

    /** The title and text of one box for what was gathered, which is then forgotten (the texts
        stay seen). Needs mutex. */
    std::pair<juce::String, juce::String> takeLocked()
    {
        std::pair<juce::String, juce::String> box { titleLocked(), textLocked() };
        unplayable.clear();
        missing = 0;
        others.clear();
        otherTitles.clear();
        return box;
    }

    /** Posts what was gathered as one box and forgets it. Needs mutex. */
    void postLocked()
    {
        const auto [title, text] = takeLocked();
        if (text.isNotEmpty() && !abandoned)
            juce::MessageManager::callAsync([title = title, text = text] { CDialogService::get().showMessage(title, text); });
    }
};

namespace
{
/** What is told outside any load (a file changed under each of many playing sequences): gathered
    while a box is waiting to open or open, and shown in the next box, one for all of it. */
struct Outside
{
    CLoadMessages::Later::Gathered gathered;
    /** A box for what is gathered is asked for (guarded by the gathering's mutex). */
    bool asked = false;
};

Outside& outside()
{
    static Outside instance;
    return instance;
}

/** Shows what was told outside a load since the last such box. Message thread, no box open. */
void showOutside()
{
    auto& o = outside();
    std::pair<juce::String, juce::String> box;
    {
        const std::lock_guard<std::mutex> guard(o.gathered.mutex);
        box = o.gathered.takeLocked();
        o.gathered.seen.clear(); // the same text told again later is news again
        o.asked = false;
    }
    if (box.second.isNotEmpty())
        CDialogService::get().showMessage(box.first, box.second);
}

void tellOutsideALoad(const juce::String& title, const juce::String& message, bool isUnplayable)
{
    auto& o = outside();
    o.gathered.collect(title, message, isUnplayable);
    {
        const std::lock_guard<std::mutex> guard(o.gathered.mutex);
        if (o.asked)
            return; // a box for it is asked for already: it goes into that one
        o.asked = true;
    }
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && manager->isThisTheMessageThread())
        CDialogService::get().whenNoBoxIsOpen(showOutside);
    else
        juce::MessageManager::callAsync([] { CDialogService::get().whenNoBoxIsOpen(showOutside); });
}

/** Every load's gathering still alive, for abandonEarlierLoads. */
std::mutex loadsMutex;
std::vector<std::weak_ptr<CLoadMessages::Later::Gathered>>& loads()
{
    static std::vector<std::weak_ptr<CLoadMessages::Later::Gathered>> all;
    return all;
}
} // namespace

CLoadMessages::Later::Later(std::shared_ptr<Gathered> g) : gathered(std::move(g))
{
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    ++gathered->shares;
}

CLoadMessages::Later::~Later()
{
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    // The last share of a load that has ended: what the background found comes now, at once.
    if (--gathered->shares == 0 && gathered->posted)
        gathered->postLocked();
}

void CLoadMessages::Later::add(const juce::String& title, const juce::String& message)
{
    gathered->collect(title, message, false);
}

void CLoadMessages::Later::addUnplayableAudioFile(const juce::String& message)
{
    gathered->collect("KelvaDMX", message, true);
}

CLoadMessages::CLoadMessages() : gathered(std::make_shared<Later::Gathered>()), outer(current)
{
    current = this;
    const std::lock_guard<std::mutex> guard(loadsMutex);
    auto& all = loads();
    all.erase(std::remove_if(all.begin(), all.end(), [](const auto& w) { return w.expired(); }), all.end());
    all.push_back(gathered);
}

CLoadMessages::~CLoadMessages()
{
    current = outer;
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    if (!gathered->posted)
        gathered->abandoned = true;
}

void CLoadMessages::add(const juce::String& title, const juce::String& message)
{
    if (auto* collector = current)
        collector->gathered->collect(title, message, false);
    else
        tellOutsideALoad(title, message, false);
}

void CLoadMessages::addUnplayableAudioFile(const juce::String& message)
{
    if (auto* collector = current)
        collector->gathered->collect("KelvaDMX", message, true);
    else
        tellOutsideALoad("KelvaDMX", message, true);
}

std::shared_ptr<CLoadMessages::Later> CLoadMessages::later()
{
    auto* collector = current;
    return collector != nullptr ? std::shared_ptr<Later>(new Later(collector->gathered)) : nullptr;
}

void CLoadMessages::abandonEarlierLoads()
{
    const std::lock_guard<std::mutex> guard(loadsMutex);
    for (const auto& weak : loads())
        if (const auto g = weak.lock())
        {
            const std::lock_guard<std::mutex> inner(g->mutex);
            if (g->posted)
                g->abandoned = true;
        }
}

juce::String CLoadMessages::getTitle() const
{
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    return gathered->titleLocked();
}

juce::String CLoadMessages::getText() const
{
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    return gathered->textLocked();
}

void CLoadMessages::post()
{
    const std::lock_guard<std::mutex> guard(gathered->mutex);
    gathered->posted = true;
    gathered->postLocked();
}
