#include "playback/CCueList.h"

#include "core/CEngine.h"
#include "core/CUtil.h"
#include "core/CVarRecordWriter.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterValue.h"
#include "output/CScriptEngine.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace
{
// A time from a file: finite and not negative, else 0.
float timeFrom(const juce::var& v)
{
    const double d = (double) v;
    return std::isfinite(d) && d > 0.0 ? (float) d : 0.0f;
}

bool hasKey(const juce::var& record, const char* key)
{
    auto* o = record.getDynamicObject();
    return o != nullptr && o->hasProperty(key);
}

const juce::String kDimmerType { "dimmer.dimmer" };
}

bool CCueList::Level::store(float v) noexcept
{
    if (std::isnan(v))
        return false;
    value = juce::jlimit(0.0f, 1.0f, v);
    return true;
}

CCueList::CCueList(int id) : CIdentifiedObject(id)
{
    storeName("Cuelist " + juce::String(id));
}

CCueList::~CCueList()
{
    masterReference.clear();
}

void CCueList::setName(juce::String newName)
{
    storeName(std::move(newName));
    CEngine::sharedInstance()->projectModified = true;
    sendChangeMessage("");
}

// ------------------------------------------------------------------------------------------------
int CCueList::indexOfCue(int cueID) const
{
    const juce::ScopedLock ll(cues.objects.getLock());
    int lo = 0, hi = cues.objects.size();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        const int id = cues.objects.getObjectPointerUnchecked(mid)->getID();
        if (id == cueID)
            return mid;
        if (id < cueID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

juce::WeakReference<CCue> CCueList::currentCue() const
{
    return cues.getObjectAtIndex(currentCueIndex.load());
}

void CCueList::setCurrentCueIndex(int index)
{
    // the index is part of the saved record
    if (currentCueIndex.exchange(index) != index)
        CEngine::sharedInstance()->projectModified = true;
}

void CCueList::goToCue(int cueID, float fade)
{
    const juce::ScopedLock pl(playbackLock);
    const int n = indexOfCue(cueID);
    if (n < 0)
        return;
    const int current = currentCueIndex.load();
    if (n > current)
    {
        for (int i = current + 1; i <= n; ++i)
            if (auto cue = cues.getObjectAtIndex(i))
            {
                cue->remove(0.0f, false);
                cue->applyInternal(cue->data, fade, false);
            }
    }
    else if (n < current)
    {
        for (int i = current; i > n; --i)
            if (auto cue = cues.getObjectAtIndex(i))
                cue->remove(fade, false);
    }
    setCurrentCueIndex(n);
    sendChangeMessage("");
}

juce::WeakReference<CCue> CCueList::getNextCue(bool& wrapped)
{
    wrapped = false;
    const int next = currentCueIndex.load() + 1;
    if (next < cues.size())
        return cues.getObjectAtIndex(next);
    if (loop.load())
    {
        wrapped = true;
        return cues.getObjectAtIndex(0);
    }
    return {};
}

void CCueList::go()
{
    const juce::ScopedLock pl(playbackLock);
    bool wrapped = false;
    auto next = getNextCue(wrapped);
    if (next == nullptr)
    {
        off(false, false);
        return;
    }
    goToCue(next->getID(), -1.0f);
    if (wrapped)
        if (auto* first = next.get())
        {
            // back on the first cue: run its fade again
            first->remove(0.0f, false);
            first->applyInternal(first->data, -1.0f, false);
        }
}

void CCueList::back()
{
    const juce::ScopedLock pl(playbackLock);
    const int current = currentCueIndex.load();
    if (current >= 1)
    {
        auto cue = cues.getObjectAtIndex(current);
        if (cue == nullptr)
            return;
        cue->remove(-1.0f, false);
        setCurrentCueIndex(current - 1);
        sendChangeMessage("");
        return;
    }
    if (loop.load())
    {
        if (auto last = cues.getObjectAtIndex(cues.size() - 1))
            goToCue(last->getID(), -1.0f);
        return;
    }
    off(false, true);
}

void CCueList::off(bool immediately, bool darkFirst)
{
    const juce::ScopedLock pl(playbackLock);
    const int current = currentCueIndex.load();
    const float fade = immediately ? 0.0f : offTime.load();
    for (int i = 0; i <= current; ++i)
        if (auto cue = cues.getObjectAtIndex(i))
            cue->remove(fade, darkFirst);
    setCurrentCueIndex(-1);
    sendChangeMessage("");
}

void CCueList::flash(bool down)
{
    const juce::ScopedLock pl(playbackLock);
    if (down)
    {
        // Without cues there is nothing to flash; leaving the dimmer alone keeps later cues from
        // playing dark.
        if (cues.size() == 0)
            return;
        // Presses overlap (two executers on this list, both Flash buttons of one, a sequence
        // replaying a flash): only the first one saves what the list was.
        if (flashPresses++ > 0)
            return;
        flashWasActive = currentCue() != nullptr;
        if (!flashWasActive)
            if (auto first = cues.getObjectAtIndex(0))
                goToCue(first->getID(), 0.0f);
        flashDimmer = dimmer.load();
        setDimmer(1.0f);
        return;
    }
    // A release restores only what a press changed, and only once the last press is released.
    if (flashPresses == 0 || --flashPresses > 0)
        return;
    setDimmer(flashDimmer);
    if (!flashWasActive)
        off(true, false);
}

void CCueList::setDimmer(float value)
{
    if (std::isnan(value))
        return;
    value = juce::jlimit(0.0f, 1.0f, value);

    const juce::ScopedLock pl(playbackLock);
    const float old = dimmer.load();
    if (value == old)
        return;
    if (value > old && autoStart.load() && std::abs(old) < 0.001f && currentCueIndex.load() == -1)
        go();
    else if (value < 0.001f && autoOff.load() && currentCue() != nullptr)
        off(false, false);

    dimmer.store(value);
    auto* engine = CEngine::sharedInstance();
    engine->dmxDirty = true;
    engine->projectModified = true;
    sendChangeMessage("dimmer");
}

// ------------------------------------------------------------------------------------------------
bool CCueList::addCue()
{
    const juce::ScopedLock pl(playbackLock);
    auto reference = currentCue();
    if (reference == nullptr)
        reference = cues.getObjectAtIndex(cues.size() - 1);

    juce::uint32 newID = 1u << 16;
    if (reference != nullptr && reference->getID() != 0)
    {
        const auto id = (juce::uint32) reference->getID();
        const auto major = id >> 16;
        if ((id & 0xffffu) != 0)
            newID = id + 1; // 3.5 gives 3.6
        else
        {
            newID = (major + 1) << 16; // 3 gives 4, else 3.1
            if (major == 0xffffu || cues.contains((int) newID))
                newID = (major << 16) | 1u;
        }
    }
    if (cues.contains((int) newID))
        return false;

    auto* engine = CEngine::sharedInstance();
    auto cue = std::make_unique<CCue>((int) newID, getID());
    cue->update();
    if (cue->data.getFadeTime(eParameterCategoryAll) == 0.0f && cue->data.getDelayTime(eParameterCategoryAll) == 0.0f)
        cue->data.setFadeTime(eParameterCategoryAll, engine->programmer.cueTime);

    cues.add(cue.release());
    updateMIB();
    engine->projectModified = true;
    sendChangeMessage("");
    return true;
}

void CCueList::deleteCue(int cueID)
{
    const juce::ScopedLock pl(playbackLock);
    const int index = indexOfCue(cueID);
    auto cue = cues.get(cueID);
    if (index < 0 || cue == nullptr)
        return;

    const bool wasCurrent = index == currentCueIndex.load();
    if (wasCurrent)
    {
        back();
        // Back from the first cue of a looping list goes round to the last cue and leaves this one
        // under it: its changes must not outlive it on the stacks.
        if (index <= currentCueIndex.load())
            if (auto* stillActive = cue.get())
                stillActive->remove(-1.0f, false);
    }
    else if (auto* c = cue.get())
    {
        c->remove(0.0f, false);
    }

    cues.remove(cueID);
    const int current = currentCueIndex.load();
    if (index < current)
        setCurrentCueIndex(current - 1);
    else if (index == current) // the only cue of a looping list
        setCurrentCueIndex(index - 1);

    updateMIB();
    CEngine::sharedInstance()->projectModified = true;
    sendChangeMessage("");
}

void CCueList::changeID(int oldID, int newID)
{
    const juce::ScopedLock pl(playbackLock);
    auto cue = cues.get(oldID);
    if (oldID == newID || cue == nullptr)
        return;
    auto other = cues.get(newID); // exchanges IDs with this one
    const auto current = currentCue();

    // The changes on the stacks carry their cue's ID: a renumbered cue's come off under the old one.
    juce::Array<CCue*> active;
    for (int i = 0, last = currentCueIndex.load(); i <= last; ++i)
        if (auto c = cues.getObjectAtIndex(i))
            active.add(c.get());
    for (auto* renumbered : { cue.get(), other.get() })
        if (renumbered != nullptr && active.contains(renumbered))
            renumbered->remove(0.0f, false);

    cues.swap(oldID, newID);
    updateMIB();

    // The same cue stays current, wherever it now stands; every cue up to it is on the stacks and
    // none after it, so Back and Off release exactly what is playing.
    const int newCurrent = current != nullptr ? indexOfCue(current->getID()) : -1;
    for (int i = 0, n = cues.size(); i < n; ++i)
    {
        auto ref = cues.getObjectAtIndex(i);
        auto* c = ref.get();
        if (c == nullptr)
            continue;
        const bool renumbered = c == cue.get() || c == other.get();
        const bool wasActive = active.contains(c);
        if (i <= newCurrent && (renumbered || !wasActive))
        {
            c->remove(0.0f, false);
            c->applyInternal(c->data, 0.0f, true);
        }
        else if (i > newCurrent && wasActive && !renumbered)
        {
            c->remove(0.0f, false);
        }
    }
    currentCueIndex = newCurrent;
    CEngine::sharedInstance()->projectModified = true;
}

// ------------------------------------------------------------------------------------------------
void CCueList::reportTimingProgress(int cueID, float progress)
{
    {
        // Only the short list lock: the render thread holds a fixture's values lock here, so the
        // playback lock (taken before those) is out of bounds. Holding the list lock keeps the cue
        // alive until it is used.
        const juce::ScopedLock ll(cues.objects.getLock());
        const int index = indexOfCue(cueID);
        if (index < 0)
            return;
        auto* cue = cues.objects.getObjectPointerUnchecked(index);
        cue->progress = progress;
        if (index == currentCueIndex.load() && progress >= 1.0f)
        {
            // The completion step runs on the message thread (deliverProgress). A Go made this the
            // current cue, so its weak-reference anchor exists and this copy allocates nothing.
            completedCue = cue;
            completionWaiting = true;
        }
    }
    // Announced by the message thread: building a message here would allocate on the tick.
    progressChanged = true;
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->noteCueListProgress();
}

void CCueList::deliverProgress()
{
    juce::WeakReference<CCue> reported;
    bool complete = false;
    {
        const juce::ScopedLock ll(cues.objects.getLock());
        complete = completionWaiting.exchange(false);
        reported = completedCue;
        completedCue = nullptr;
    }
    if (progressChanged.exchange(false))
        sendChangeMessage("progress");
    // A list deleted from the show meanwhile does nothing more.
    if (complete)
        if (auto* engine = CEngine::getInstanceWithoutCreating(); engine != nullptr && engine->cueLists.find(getID()).get() == this)
            completeCue(reported);
}

void CCueList::completeCue(const juce::WeakReference<CCue>& reported)
{
    juce::String script;
    {
        const juce::ScopedLock pl(playbackLock);
        auto current = currentCue();
        auto* cue = current.get();
        // A step that arrives after the list moved on belongs to a cue that is no longer playing:
        // it must neither snap in another cue's copies nor start its Follow early.
        if (cue == nullptr || cue != reported.get())
            return;
        if (cue->mibData.items.size() > 0)
            cue->applyInternal(cue->mibData, 0.0f, true);
        script = cue->script;
    }

    // Outside the playback lock: a script may run for seconds and may itself operate this list.
    if (script.isNotEmpty())
        CScriptEngine::sharedInstance()->execute(script);

    const juce::ScopedLock pl(playbackLock);
    bool wrapped = false;
    auto next = getNextCue(wrapped);
    if (next != nullptr && next->trigger == CCue::kTriggerFollow)
        go();
}

// ------------------------------------------------------------------------------------------------
void CCueList::setCueTrigger(CCue& cue, int trigger)
{
    const juce::ScopedLock pl(playbackLock);
    cue.trigger = trigger;
}

void CCueList::setCueMIB(CCue& cue, int mib)
{
    const juce::ScopedLock pl(playbackLock);
    cue.mib = mib;
}

void CCueList::setCueNote(CCue& cue, juce::String note)
{
    {
        const juce::ScopedLock pl(playbackLock);
        cue.note.swapWith(note);
    }
    // `note` now holds the old text, freed here (when it was the last holder) after the lock.
}

void CCueList::setCueScript(CCue& cue, juce::String script)
{
    {
        const juce::ScopedLock pl(playbackLock);
        cue.script.swapWith(script);
    }
}

// ------------------------------------------------------------------------------------------------
void CCueList::updateMIB()
{
    const juce::ScopedLock pl(playbackLock);
    static const juce::Array<eParameterCategory> categoryFilters { eParameterCategoryPosition, eParameterCategoryColor,
                                                                  eParameterCategoryFocus, eParameterCategoryGobo };
    auto moves = [](const juce::String& type) { return categoryFilters.contains(CParameter::type2category(type)); };

    juce::Array<juce::WeakReference<CCue>> list;
    for (int i = 0, n = cues.size(); i < n; ++i)
        list.add(cues.getObjectAtIndex(i));

    for (auto& ref : list)
        if (auto* cue = ref.get())
        {
            cue->mibData.clear();
            cue->mibTarget = {};
        }

    for (int g = 1; g < list.size(); ++g)
    {
        auto* m = list.getReference(g).get();
        auto* p = list.getReference(g - 1).get();
        if (m == nullptr || p == nullptr || m->mib == 0)
            continue;

        // Strong references, one per item: the show may drop a fixture on another thread meanwhile.
        juce::Array<COwnedMap<CFixture>::Ptr> fixtures;
        for (int id : m->data.getFixtureIDs())
            fixtures.add(id >= 1 ? CEngine::sharedInstance()->fixtures.find(id) : nullptr);
        auto movable = [&](const CParameterValueChange& c, const juce::String& type) {
            return moves(type) && c.sourceSubType != kParameterValueChangeSource_Effect;
        };

        // The earlier cue must leave every fixture of the mib cue dark and must not set what would
        // be moved; one lit or conflicting fixture moves nothing at all.
        bool passes = true;
        for (int k = 0; k < fixtures.size() && passes; ++k)
        {
            auto* fixture = fixtures.getReference(k).get();
            auto* item = m->data.items[k];
            if (fixture == nullptr || item == nullptr)
                continue;
            bool considered = false;
            for (auto& entry : item->changes)
                considered = considered || moves(entry.first);
            if (!considered)
                continue;

            const int fid = fixture->getID();
            auto dimmer = p->data.getChange(fid, kDimmerType);
            if (dimmer != nullptr && dimmer->endValue > 0.0f)
            {
                passes = false;
                break;
            }
            for (auto& entry : item->changes)
                if (entry.second != nullptr && movable(*entry.second, entry.first)
                    && p->data.getChange(fid, entry.first) != nullptr)
                {
                    passes = false;
                    break;
                }
        }
        if (!passes)
            continue;

        m->mibTarget = p->getIDString();
        for (int k = 0; k < fixtures.size(); ++k)
        {
            auto* fixture = fixtures.getReference(k).get();
            auto* item = m->data.items[k];
            if (fixture == nullptr || item == nullptr)
                continue;
            for (auto& entry : item->changes)
            {
                if (entry.second == nullptr || !movable(*entry.second, entry.first))
                    continue;
                CParameterValueChange copy(*entry.second);
                copy.fadeInTime = copy.fadeOutTime = 0.0f;
                copy.delayInTime = copy.delayOutTime = 1.0f;
                p->mibData.addChange(fixture->getID(), entry.first, copy);
            }
        }
    }
}

// ------------------------------------------------------------------------------------------------
juce::var CCueList::save()
{
    auto* o = new juce::DynamicObject();
    juce::var holder(o);
    CVarRecordWriter writer(*o);
    write(writer);
    return holder;
}

void CCueList::write(CRecordWriter& out)
{
    record().write(out);
}

void CCueList::write(CRecordWriter& out, Record& scratch)
{
    record(scratch);
    scratch.write(out);
}

CCueList::Record CCueList::record()
{
    Record r;
    record(r);
    return r;
}

void CCueList::record(Record& r)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt)
    {
        std::optional<juce::ScopedLock> whole; // the last attempt (the lock is re-entrant)
        if (attempt == kAttempts)
            whole.emplace(playbackLock);

        COwnedMap<CCue>::List list;
        {
            const juce::ScopedLock pl(playbackLock);
            list = cues.snapshot();
        }
        // Sized before the copy: under the lock each cue only fills its slot.
        r.cues.resize((size_t) list.size());
        for (int i = 0; i < list.size(); ++i)
        {
            {
                const juce::ScopedLock pl(playbackLock);
                auto* cue = list.getObjectPointerUnchecked(i);
                auto& slot = r.cues[(size_t) i];
                slot.first = cue->getID();
                cue->record(slot.second);
            }
            if (afterCueCopied != nullptr && !whole)
                afterCueCopied(i + 1);
        }

        const juce::ScopedLock pl(playbackLock);
        bool same;
        {
            const juce::ScopedLock ll(cues.objects.getLock());
            same = cues.objects.size() == list.size();
            for (int i = 0; same && i < list.size(); ++i)
                same = cues.objects.getObjectPointerUnchecked(i) == list.getObjectPointerUnchecked(i)
                       && list.getObjectPointerUnchecked(i)->getID() == r.cues[(size_t) i].first;
        }
        if (!same)
            continue;
        r.name = getStoredName();
        r.autoStart = autoStart.load();
        r.autoOff = autoOff.load();
        r.htp = htp.load();
        r.loop = loop.load();
        r.offTime = offTime.load();
        r.dimmer = dimmer.load();
        r.priority = priority.load();
        r.currentCueIndex = currentCueIndex.load();
        return;
    }
}

void CCueList::Record::write(CRecordWriter& out) const
{
    out.writeString("name", name);
    out.writeBool("autoStart", autoStart);
    out.writeBool("autoOff", autoOff);
    out.writeDouble("offTime", offTime);
    out.writeInt("priority", priority);
    out.writeBool("htp", htp);
    out.writeBool("loop", loop);
    out.writeDouble("dimmer", dimmer);
    out.writeInt("currentCueIndex", currentCueIndex);

    out.beginObject("cues");
    char key[16];
    for (const auto& [id, cue] : cues)
    {
        *std::to_chars(key, key + sizeof(key) - 1, id).ptr = 0;
        out.beginObject(key);
        cue.write(out);
        out.endObject();
    }
    out.endObject();
}

bool CCueList::load(juce::var data)
{
    const juce::ScopedLock pl(playbackLock);
    if (auto* records = data["cues"].getDynamicObject())
        for (auto& member : records->getProperties())
        {
            auto* cue = new CCue(CUtil::parseLeadingInt(member.name.toString()), getID());
            cue->load(member.value);
            cues.add(cue); // a second cue with the same ID is dropped
        }
    loadSettingsAndRestore(data);
    return true;
}

void CCueList::loadSettingsAndRestore(const juce::var& data)
{
    const juce::ScopedLock pl(playbackLock);
    storeName(data["name"].toString());
    autoStart = (bool) data["autoStart"];
    autoOff = (bool) data["autoOff"];
    offTime = timeFrom(data["offTime"]);
    priority = (int) data["priority"];
    htp = (bool) data["htp"];
    loop = (bool) data["loop"];
    dimmer.store((float) (double) data["dimmer"]);
    const int storedIndex = hasKey(data, "currentCueIndex") ? (int) data["currentCueIndex"] : -1;

    updateMIB();
    if (storedIndex >= 0)
        if (auto cue = cues.getObjectAtIndex(storedIndex))
            goToCue(cue->getID(), 0.0f);
}
