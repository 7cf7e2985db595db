#include "core/CEngine.h"

#include "core/CClock.h"
#include "core/CLoadMessages.h"
#include "core/CSettings.h"
#include "core/CUtil.h"
#include "core/CShowLinks.h"
#include "core/CVarProjectSource.h"
#include "core/CVarRecordWriter.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterValue.h"
#include "output/CArtNetInterface.h"
#include "output/CBluetoothInterface.h"
#include "output/CSACNInterface.h"
#include "output/CScriptEngine.h"
#include "output/CSerialDMXInterface.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
CSingletonHolder<CEngine> engineInstance;
std::atomic<bool> timerStartsOnCreation { true };
/** Set on the render timer's thread by its first tick: its ticks hand their message to the notice
    poster. */
thread_local bool onRenderTimerThread = false;

inline uint8_t roundHalfAway(float x)
{
    // What lround gives, without the library call, for the values the render produces: the
    // fraction x - whole is exact in single precision, so the comparison decides as lround does.
    if (x >= 0.0f && x < 256.0f)
    {
        const int whole = (int) x;
        return (uint8_t) juce::jmin(255, whole + (x - (float) whole >= 0.5f ? 1 : 0));
    }
    return (uint8_t) juce::jlimit(0, 255, (int) std::lround(x));
}

// Asks for the cache lines of an object ahead of use. The render walks thousands of small objects
// on the heap, and without a hint it waits for each of their lines in turn. Only addresses are
// computed here; nothing is read.
inline void prefetchObject(const void* object, size_t bytes)
{
    const auto* p = static_cast<const char*>(object);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(p + offset);
}
}

CEngine* CEngine::sharedInstance()
{
    return engineInstance.get();
}

CEngine* CEngine::getInstanceWithoutCreating()
{
    return engineInstance.getWithoutCreating();
}

void CEngine::deleteInstance()
{
    engineInstance.deleteInstance();
}

/** Delivers the render's announcements to whichever engine exists then. */
class CEngine::RenderNoticeMessage : public juce::MessageManager::MessageBase
{
public:
    void messageCallback() override
    {
        if (auto* engine = CEngine::getInstanceWithoutCreating())
            engine->deliverRenderNotices();
    }
};

CEngine::CEngine()
{
    // The singleton pointer is set by sharedInstance() after this returns; objects built here
    // reach the engine through `this`, never through sharedInstance().
    auto* sacn = new CSACNInterface();
    auto* artnet = new CArtNetInterface();
    auto* bluetooth = new CBluetoothInterface();
    auto* serial = new CSerialDMXInterface();
    interfaces.add(artnet);
    interfaces.add(sacn);
    interfaces.add(bluetooth);
    interfaces.add(serial);
    sACNInterface = sacn;
    artNetInterface = artnet;
    bluetoothInterface = bluetooth;
    serialInterface = serial;

    renderBlock.setSize(kRenderBlockSize, true);
    for (int u = 0; u < kUniverseCount; ++u)
        lastSent.add(new juce::MemoryBlock(kUniverseSize, true));

    // The built-in parameter types are known before any profile is read.
    CParameter::allParameterTypes();

    executers.add(new CExecuter(0, 1));
    for (int page = 1; page <= 20; ++page)
        for (int index = 1; index <= 10; ++index)
            executers.add(new CExecuter(page, index));

    links = std::make_unique<CShowLinks>(*this);
    renderNotice = new RenderNoticeMessage();
    CParameterValueLinks::install(links.get());

    if (timerStartsOnCreation.load())
        startRenderTimer();
}

void CEngine::setRenderTimerStartsOnCreation(bool shouldStart)
{
    timerStartsOnCreation = shouldStart;
}

CEngine::~CEngine()
{
    renderTimer.stop(); // waits for a running tick
    if (CParameterValueLinks::installed() == links.get())
        CParameterValueLinks::install(nullptr);

    // While this engine is still the shared instance, anything that reaches for the engine as it
    // goes finds this one rather than building a new one.
    fixtures.clear();
    profiles.clear();
    sequences.clear();
    presets.clear();
    executers.clear();
    cueLists.clear();
    for (int i = interfaces.size(); --i >= 0;)
        interfaces.remove(i, true);
    lastSent.clear(true);
    layouts.clear();
    effects.clear();
    groups.clear();

    engineInstance.clear(this);
}

// ------------------------------------------------------------------------------------------------
bool CEngine::addProfile(CProfile* profile)
{
    if (profile == nullptr)
        return false;
    const bool added = profiles.add(profile);
    projectModified = true;
    sendChangeMessage("profile");
    return added;
}

bool CEngine::addFixture(CFixture* fixture)
{
    if (fixture == nullptr)
        return false;
    const bool added = fixtures.add(fixture);
    projectModified = true;
    updateAddressOccupancy();
    dmxDirty = true;
    sendChangeMessage("fixture");
    return added;
}

int CEngine::addFixtures(const juce::Array<CFixture*>& batch)
{
    if (batch.isEmpty())
        return 0;
    const int added = fixtures.addAll(batch);
    projectModified = true;
    updateAddressOccupancy();
    dmxDirty = true;
    sendChangeMessage("fixture");
    return added;
}

int CEngine::removeFixtures(const juce::Array<int>& ids)
{
    auto removed = fixtures.takeAll(ids);
    if (removed.isEmpty())
        return 0;
    projectModified = true;
    updateAddressOccupancy();
    // the removed fixtures' channels go dark at once rather than at the next render something
    // else asks for
    dmxDirty = true;
    sendChangeMessage("fixture");
    return removed.size(); // deleted here, with no lock held, unless another thread still holds one
}

bool CEngine::addCueList(CCueList* cueList)
{
    if (cueList == nullptr)
        return false;
    const bool added = cueLists.add(cueList);
    projectModified = true;
    sendChangeMessage("cuelist");
    return added;
}

juce::WeakReference<CExecuter> CEngine::getExecuter(int page, int index) const
{
    // Pages and indices come from scripts and controllers: shifting a negative or too large page
    // is undefined, so anything outside the ID's two 16-bit halves names no executer.
    if (page < 0 || page > 0x7fff || index < 0 || index > 0xffff)
        return {};
    const int id = (page << 16) + index;
    if (id <= 0)
        return {};
    return executers.get(id);
}

juce::WeakReference<CExecuter> CEngine::getMainExecuter() const
{
    return executers.get(1);
}

void CEngine::turnOffAllExecuters()
{
    for (int page = 1; page <= 20; ++page)
        for (int index = 1; index <= 10; ++index)
        {
            auto executer = getExecuter(page, index);
            if (executer == nullptr)
                continue;
            auto list = executer->getCueList();
            if (list == nullptr || list->priority.load() >= 60)
                continue;
            executer->buttonDown(eExecuterButtonMode_Off, false);
        }
}

juce::Array<juce::WeakReference<CFixture>> CEngine::getFixtures(juce::String layer) const
{
    // Filtered outside the list lock, which the render needs: a fixture's layer is read under its
    // values lock.
    const auto all = fixtures.snapshot();
    juce::Array<juce::WeakReference<CFixture>> result;
    result.ensureStorageAllocated(all.size());
    for (auto* f : all)
        if (layer.isEmpty() || f->getLayer() == layer)
            result.add(f);
    return result;
}

juce::Array<juce::WeakReference<CFixture>> CEngine::getFixtures(juce::Array<int, juce::CriticalSection> ids) const
{
    juce::Array<juce::WeakReference<CFixture>> result;
    const juce::ScopedLock sl(ids.getLock());
    for (int id : ids)
        result.add(id >= 1 ? fixtures.get(id) : juce::WeakReference<CFixture>());
    return result;
}

namespace
{
template <class T>
juce::Array<juce::WeakReference<T>> snapshot(const COwnedMap<T>& map)
{
    // Strong references first (their storage allocated outside the list lock, which the render
    // takes for the fixtures and the cue lists), weak ones made from them without it.
    juce::Array<juce::WeakReference<T>> result;
    for (auto* o : map.snapshot())
        result.add(o);
    return result;
}
}

juce::Array<juce::WeakReference<CProfile>> CEngine::getProfiles() const { return snapshot(profiles); }

int CEngine::nextProfileID() const
{
    const auto ids = profiles.getIDs();
    int highest = ids.isEmpty() ? 0 : ids.getLast();
    fixtures.forEach([&highest](CFixture& f) { highest = juce::jmax(highest, f.profileID.load()); });
    return highest + 1;
}

juce::Array<juce::WeakReference<CFixture>> CEngine::getFixturesOfProfile(int profileID) const
{
    juce::Array<juce::WeakReference<CFixture>> result;
    for (auto* f : fixtures.snapshot())
        if (f->profileID == profileID)
            result.add(f);
    return result;
}
juce::Array<juce::WeakReference<CCueList>> CEngine::getCueLists() const { return snapshot(cueLists); }
juce::Array<juce::WeakReference<CSequence>> CEngine::getSequences() const { return snapshot(sequences); }
juce::Array<juce::WeakReference<CLayout>> CEngine::getLayouts() const { return snapshot(layouts); }

void CEngine::clearAll()
{
    layouts.clear();
    {
        // A sequence's clock runs on the message thread (its timer) and the MIDI thread (time
        // code). It is stopped here, outside every registry lock, and its last reference is
        // dropped on the message thread, where no timer callback of it can be running.
        setRecordingSequence(nullptr);
        auto removed = sequences.takeAll();
        for (auto* sequence : removed)
        {
            sequence->stop();
            // A count that ends before the sequence goes is not taken, nor told of.
            sequence->dropPendingAudio();
        }
        // What the background work of earlier loads finds concerns a show that is gone.
        CLoadMessages::abandonEarlierLoads();
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && !mm->isThisTheMessageThread() && !mm->hasStopMessageBeenSent())
            juce::MessageManager::callAsync([removed]() mutable { removed.clear(); });
    }
    effects.clear();
    presets.clear();
    cueLists.clear();
    groups.clear();
    fixtures.clear(); // waits for a running render, which holds the list lock
    profiles.clear();

    {
        // Resetting the executers is part of emptying the show, not an edit of it.
        const bool wasModified = projectModified.load();
        const juce::ScopedLock sl(executers.objects.getLock());
        for (auto* e : executers.objects)
        {
            e->setButtonOnlyMode(false);
            e->setMode(eExecuterControlMode_None);
        }
        projectModified = wasModified;
    }

    updateAddressOccupancy();

    for (auto* reason : { "layout", "sequence", "effect", "cuelist", "group", "preset", "fixture", "profile" })
        sendChangeMessage(reason);
}

void CEngine::setRecordingSequence(CSequence* sequence)
{
    const juce::ScopedLock rl(recordingLock);
    recordingSequence = sequence;
}

void CEngine::stopRecordingInto(const CSequence* sequence)
{
    const juce::ScopedLock rl(recordingLock);
    if (sequence != nullptr && recordingSequence.get() == sequence)
        recordingSequence = nullptr;
}

CSequence* CEngine::getRecordingSequence() const
{
    const juce::ScopedLock rl(recordingLock);
    return recordingSequence.get();
}

void CEngine::setMasterDimmer(float value, CChangeListener* except)
{
    masterDimmer = std::isnan(value) ? masterDimmer.load() : juce::jlimit(0.0f, 1.0f, value);
    dmxDirty = true;
    projectModified = true;
    sendChangeMessage("master", except);
}

void CEngine::toggleBlackOut()
{
    bool previous = blackOut.load();
    while (!blackOut.compare_exchange_weak(previous, !previous)) {}
    dmxDirty = true;
    projectModified = true;
    sendChangeMessage("BO");
}

void CEngine::setMasterSpeed(float value, CChangeListener* except)
{
    masterSpeed = std::isnan(value) ? masterSpeed.load() : juce::jlimit(0.0f, 300.0f, value);
    dmxDirty = true;
    projectModified = true;
    sendChangeMessage("speed", except);
}

juce::String CEngine::getProjectUniqueID()
{
    const juce::ScopedLock sl(stringsLock);
    if (projectUniqueID.isEmpty())
        projectUniqueID = juce::Uuid().toString(); // 32 lower-case hex digits, version 4
    return projectUniqueID;
}

void CEngine::renewProjectUniqueID()
{
    const juce::ScopedLock sl(stringsLock);
    projectUniqueID = juce::Uuid().toString();
}

juce::String CEngine::getProjectID() const { const juce::ScopedLock sl(stringsLock); return projectID; }
void CEngine::setProjectID(const juce::String& id) { const juce::ScopedLock sl(stringsLock); projectID = id; }
juce::String CEngine::getProjectName() const { const juce::ScopedLock sl(stringsLock); return projectName; }
void CEngine::setProjectName(const juce::String& n) { const juce::ScopedLock sl(stringsLock); projectName = n; }

void CEngine::setRefreshRate(int rate)
{
    if (rate < 1 || rate > 40)
        return;
    if (refreshRate.exchange(rate) == rate)
        return; // the same rate leaves a running timer alone: a project load would break its rhythm
    projectModified = true;
    if (isTimerRunning())
        startRenderTimer();
}

// ------------------------------------------------------------------------------------------------
void CEngine::updateAddressOccupancy()
{
    // Passes are serialised so that an older one never replaces a newer one's result. The fixtures
    // are walked from a snapshot: the fixture list's lock, which the render needs, is held only for
    // the copy. The result is swapped in under the occupancy lock alone: that lock is a leaf, so a
    // caller holding the fixture list can ask.
    const juce::ScopedLock pl(occupancyPassLock);
    const auto all = fixtures.snapshot();

    std::array<std::bitset<kUniverseSize>, kUniverseCount> claimed;
    // The parts (main part and cells) of one multi-cell fixture share one claim, found by their
    // universe, address and profile; the bits say which parts have joined it.
    std::unordered_map<uint64_t, juce::BigInteger> claims;
    claims.reserve((size_t) all.size());
    uint32_t patched = 0;

    for (auto* f : all)
    {
        auto profile = f->getProfile();
        if (profile == nullptr)
            continue;
        if (!f->isPatchValid())
        {
            f->addressConflict = false;
            continue;
        }
        const int u = f->universe - 1;
        const int a = f->address;
        const int footprint = profile->getFootPrint(-1);
        if (footprint < 1)
        {
            f->addressConflict = false;
            continue;
        }

        const int part = f->cellIndex + 1; // main part is 0
        const uint64_t key = ((uint64_t) u << 48) | ((uint64_t) a << 32) | (uint32_t) f->profileID.load();
        if (auto joined = claims.find(key); joined != claims.end())
        {
            f->addressConflict = joined->second[part];
            joined->second.setBit(part);
            continue;
        }

        // The range may run past channel 512 into the following universes.
        bool conflict = false;
        for (int ch = a - 1; ch < a - 1 + footprint && !conflict; ++ch)
        {
            const int uu = u + ch / kUniverseSize;
            if (uu >= kUniverseCount)
                break;
            conflict = claimed[(size_t) uu][(size_t) (ch % kUniverseSize)];
        }
        f->addressConflict = conflict;
        if (conflict)
            continue;

        for (int ch = a - 1; ch < a - 1 + footprint; ++ch)
        {
            const int uu = u + ch / kUniverseSize;
            if (uu >= kUniverseCount)
                break;
            claimed[(size_t) uu].set((size_t) (ch % kUniverseSize));
            patched |= 1u << uu;
        }
        claims[key].setBit(part);
    }

    juce::HashMap<int, juce::BigInteger, juce::DefaultHashFunctions, juce::CriticalSection> occupancy;
    for (int u = 0; u < kUniverseCount; ++u)
        if (claimed[(size_t) u].any())
        {
            juce::BigInteger bits;
            for (int ch = kUniverseSize; --ch >= 0;)
                if (claimed[(size_t) u][(size_t) ch])
                    bits.setBit(ch);
            occupancy.set(u, bits);
        }
    {
        const juce::ScopedLock ol(addressOccupancy.getLock());
        addressOccupancy.swapWith(occupancy);
    }
    patchedUniverses = patched;
}

bool CEngine::isAddressOccupied(int universe, int channel) const
{
    if (channel < 1)
        return false;
    const int u = universe - 1 + (channel - 1) / kUniverseSize;
    if (u < 0 || u >= kUniverseCount)
        return false;
    const juce::ScopedLock ol(addressOccupancy.getLock());
    return addressOccupancy[u][(channel - 1) % kUniverseSize];
}

juce::MemoryBlock CEngine::getLastSentUniverse(int u) const
{
    const juce::ScopedLock sl(lastSentLock);
    if (!juce::isPositiveAndBelow(u, lastSent.size()))
        return {};
    return *lastSent.getUnchecked(u);
}

// ------------------------------------------------------------------------------------------------
void CEngine::startRenderTimer()
{
    resetTickStatistics();
    renderTimer.start(periodForRate(refreshRate.load()));
}

void CEngine::timerTick()
{
    onRenderTimerThread = true;
    auto* observer = tickObserver.load();
    if (observer != nullptr)
        observer->timerWoke();
    const double started = juce::Time::getMillisecondCounterHiRes();
    if (tickStatisticsReset.exchange(false))
        tickCount = 0;
    const double previous = lastTickStartMs.load();
    if (tickCount.load() == 0)
    {
        firstTickStartMs = started;
        longestTickIntervalMs = 0.0;
        longestTickMs = 0.0;
        renderTimer.resetLateness();
    }
    else if (started - previous > longestTickIntervalMs.load())
    {
        longestTickIntervalMs = started - previous;
    }
    lastTickStartMs = started;
    ++tickCount;

    if (observer != nullptr)
        observer->tickStarted(renderTimer.getDueMs(), renderTimer.getWokeMs(), started, renderTimer.isFirstTickOfRun());
    renderTick(CClock::now());
    const double ended = juce::Time::getMillisecondCounterHiRes();
    if (observer != nullptr)
        observer->tickEnded(ended);
    const double took = ended - started;
    if (took > longestTickMs.load())
        longestTickMs = took;
}

CEngine::TickStatistics CEngine::getTickStatistics() const
{
    TickStatistics statistics;
    statistics.ticks = tickCount.load();
    statistics.firstStartMs = firstTickStartMs.load();
    statistics.lastStartMs = lastTickStartMs.load();
    statistics.longestIntervalMs = longestTickIntervalMs.load();
    statistics.longestTickMs = longestTickMs.load();
    statistics.longestLatenessMs = renderTimer.getLongestLatenessMs();
    return statistics;
}

void CEngine::renderTick(int64_t nowMs)
{
    const juce::ScopedLock tl(tickLock);
    if (!projectLoading.load() && dmxDirty.exchange(false))
        render(nowMs);
    send(nowMs);
}

void CEngine::render(int64_t nowMs)
{
    // One pass for every value of the tick: shared effect settings and the cue lists' mixes are
    // read once per tick.
    const CParameterValue::RenderPass renderPass;
    links->takeCueListMixes();
    renderBlock.fillWith(0);
    auto* block = static_cast<uint8_t*>(renderBlock.getData());
    {
        const juce::ScopedLock fl(fixtures.objects.getLock());
        // Main parts before cells: a main part copies its whole buffer, whose cell channels are
        // zero, so a cell rendered before it (after a renumbering) would be blanked.
        bool anyCell = false;
        CFixture* const* all = fixtures.objects.begin();
        const int fixtureCount = fixtures.objects.size();
        for (int pass = 0; pass < 2 && (pass == 0 || anyCell); ++pass)
            for (int i = 0; i < fixtureCount; ++i)
            {
                auto* fixture = all[i];
                if (i + 2 < fixtureCount)
                    prefetchObject(all[i + 2], sizeof(CFixture));
                // The cell index is written under the values lock, so it is read under it too.
                const juce::ScopedLock vl(fixture->getValuesLock());
                if ((fixture->cellIndex >= 0) != (pass == 1))
                {
                    anyCell = true;
                    continue;
                }
                if (!fixture->ready.load() || !fixture->isPatchValid())
                    continue;
                renderFixture(*fixture, nowMs);
                fixture->copyToRenderBlock(block, (size_t) kRenderBlockSize);
            }
    }
    outputChanged = true;
    requestRenderNotices();
}

void CEngine::noteCueListProgress()
{
    // Posted by the render after its walk, with no fixture's lock held.
    cueListProgressChanged = true;
}

void CEngine::requestRenderNotices()
{
    if (renderNoticeWaiting.exchange(true))
        return;
    if (onRenderTimerThread)
        noticePoster.request();
    else
        postRenderNotice();
}

void CEngine::postRenderNotice()
{
    // post() keeps the message (it holds a reference of its own) when it cannot be queued.
    if (!renderNotice->post())
        renderNoticeWaiting = false;
}

void CEngine::deliverRenderNotices()
{
    // Cleared first: whatever the render changes from here on asks again.
    renderNoticeWaiting = false;
    if (outputChanged.exchange(false))
        sendChangeMessage("dmxOutput");
    if (cueListProgressChanged.exchange(false))
        for (auto* list : cueLists.snapshot())
            list->deliverProgress();
}

void CEngine::renderFixture(CFixture& fixture, int64_t nowMs)
{
    fixture.dmxBuffer.fillWith(0);
    auto* buffer = static_cast<uint8_t*>(fixture.dmxBuffer.getData());
    const int length = (int) fixture.dmxBuffer.getSize();
    // The caller holds the values lock, which also guards every value's stack, so each value renders
    // without a lock of its own.
    fixture.prefetchRenderData();
    CParameterValue* const* values = fixture.values.begin();
    const int count = fixture.values.size();
    const bool black = blackOut.load();
    const float master = masterDimmer.load();

    // The virtual dimmer (last value) first, so colours scale by this render's dimmer.
    int lastToRender = count;
    if (fixture.hasVirtualDimmer && count > 0)
    {
        values[count - 1]->renderLocked(nowMs, nullptr);
        lastToRender = count - 1;
    }

    float dimmerOutput = -1.0f; // first dimmer value's output of this render
    auto findDimmer = [&]() {
        if (dimmerOutput >= 0.0f)
            return dimmerOutput;
        for (int i = 0; i < count; ++i)
        {
            auto* v = values[i];
            if (v->isDimmer)
                return dimmerOutput = v->output.load();
        }
        return dimmerOutput = 0.0f;
    };

    for (int i = 0; i < count; ++i)
    {
        auto* value = values[i];
        bool exempt = false;
        float r;
        if (i < lastToRender)
            r = value->renderLocked(nowMs, &exempt);
        else
            r = value->output.load(); // the virtual dimmer, rendered above

        const auto& p = value->parameter;
        if ((fixture.panInvert && value->isPan) || (fixture.tiltInvert && value->isTilt))
            r = 1.0f - r;

        if (fixture.hasVirtualDimmer && value->isColor)
            r = black ? 0.0f : r * findDimmer() * master;
        else if (value->isDimmer && !exempt)
            r = black ? 0.0f : r * master;

        if (!(r >= 0.0f)) // also catches NaN
            r = 0.0f;
        r = juce::jmin(1.0f, r);
        const float x = r * 255.0f;

        const int c = p.channel.coarse, f = p.channel.fine;
        if (c <= 0 || c > length)
            continue;
        if (f > 0 && f <= length)
        {
            const float whole = std::floor(x);
            buffer[c - 1] = (uint8_t) whole;
            buffer[f - 1] = roundHalfAway((x - whole) * 255.0f);
        }
        else
        {
            buffer[c - 1] = roundHalfAway(x);
        }
    }
}

void CEngine::send(int64_t nowMs)
{
    if (projectLoading.load())
        return;
    const uint32_t patched = patchedUniverses.load();
    if (const uint32_t released = sentUniverses & ~patched; released != 0)
        for (auto* output : interfaces)
            output->releaseUniverses(released);
    // A universe patched since the last tick goes out even when its frame equals the last one
    // handed out before it was dropped.
    const uint32_t added = patched & ~sentUniverses;
    sentUniverses = patched;
    if (patched == 0)
        return;

    // An output that became enabled and ready since the last tick (opened, switched on, reopened
    // after an error), or whose universe changed, gets the whole frame now: one without
    // keep-alive would otherwise wait for the next change of a channel.
    uint32_t fullFrame = 0;
    for (int i = 0; i < interfaces.size() && i < 32; ++i)
    {
        auto* output = interfaces.getUnchecked(i);
        const uint32_t bit = 1u << i;
        if (output->enabled.load() && output->ready.load())
        {
            const bool due = output->frameDue.exchange(false);
            if (due || (liveOutputs & bit) == 0)
                fullFrame |= bit;
            liveOutputs |= bit;
        }
        else
        {
            liveOutputs &= ~bit;
        }
    }

    const auto* block = static_cast<const uint8_t*>(renderBlock.getData());
    for (int u = 0; u < kUniverseCount; ++u)
    {
        if ((patched & (1u << u)) == 0)
            continue;
        auto& copy = *lastSent.getUnchecked(u);
        const uint8_t* source = block + u * kUniverseSize;
        bool changed = copy.getSize() != (size_t) kUniverseSize || std::memcmp(copy.getData(), source, kUniverseSize) != 0;
        if (changed)
        {
            const juce::ScopedLock sl(lastSentLock);
            copy.replaceAll(source, kUniverseSize);
        }
        changed = changed || (added & (1u << u)) != 0;
        for (int i = 0; i < interfaces.size(); ++i)
        {
            auto* output = interfaces.getUnchecked(i);
            if (!output->enabled.load() || !output->ready.load())
                continue;
            if (changed || (i < 32 && (fullFrame & (1u << i)) != 0) || output->isKeepAliveDue(u, nowMs))
                output->sendDMXData(copy, u);
        }
    }
}

// ------------------------------------------------------------------------------------------------
namespace
{
/** Finite, not negative; anything else reads as 0. */
float readTime(const juce::var& v)
{
    const double d = v.isVoid() || v.isUndefined() ? 0.0 : (double) v;
    return std::isfinite(d) && d > 0.0 ? (float) juce::jmin(d, 1.0e6) : 0.0f;
}

/** A finite number, else the fallback. */
double readNumber(const juce::var& v, double fallback)
{
    if (!(v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return fallback;
    const double d = (double) v;
    return std::isfinite(d) ? d : fallback;
}

const char* idKey(char (&buffer)[16], int id)
{
    *std::to_chars(buffer, buffer + sizeof(buffer) - 1, id).ptr = 0;
    return buffer;
}

/** Writes a registry as a collection, each record as its save() gives it. Each object saves under
    its own locks, never under the registry's: the render tick and every lookup need the registry's
    locks, and a save of a large show takes a long time. */
template <class T>
void writeCollection(CRecordWriter& out, const char* key, const COwnedMap<T>& map)
{
    out.beginObject(key);
    char id[16];
    for (auto* o : map.snapshot())
        out.writeVar(idKey(id, o->getID()), o->save());
    out.endObject();
}
}

void CEngine::save(juce::DynamicObject* project, bool fixturesAndSettingsOnly)
{
    if (project == nullptr)
        return;
    CVarRecordWriter writer(*project);
    save(writer, fixturesAndSettingsOnly);
}

void CEngine::save(CRecordWriter& out, bool fixturesAndSettingsOnly, const juce::String& uniqueID)
{
    out.writeDouble("master", masterDimmer.load());
    out.writeDouble("speed", masterSpeed.load());
    out.writeDouble("programmerTime", programmer.programmerTime);
    out.writeDouble("cueTime", programmer.cueTime);
    if (auto id = getProjectID(); id.isNotEmpty())
        out.writeString("projectID", id);
    if (auto n = getProjectName(); n.isNotEmpty())
        out.writeString("projectName", n);
    out.writeString("projectUniqueID", uniqueID.isNotEmpty() ? uniqueID : getProjectUniqueID());
    out.writeInt("refreshRate", refreshRate.load());

    auto* settings = new juce::DynamicObject();
    const juce::var settingsHolder(settings);
    for (auto* output : interfaces)
        output->save(settings);
    out.writeVar("settings", settingsHolder);

    writeCollection(out, "profiles", profiles);
    writeCollection(out, "fixtures", fixtures);
    if (!fixturesAndSettingsOnly)
    {
        writeCollection(out, "groups", groups);
        writeCollection(out, "presets", presets);
        writeCollection(out, "effects", effects);
        writeCollection(out, "sequences", sequences);
        // The bulk of a large show: written record by record, never as one tree.
        out.beginObject("cuelists");
        {
            char id[16];
            CCueList::Record scratch; // one copy's storage for every list
            for (auto* list : cueLists.snapshot())
            {
                out.beginObject(idKey(id, list->getID()));
                list->write(out, scratch);
                out.endObject();
            }
        }
        out.endObject();
        writeCollection(out, "executers", executers);
        writeCollection(out, "layouts", layouts);
    }
    out.writeVar("scripts", saveScripts());
}

void CEngine::load(juce::var project)
{
    CVarProjectSource source(std::move(project));
    load(source);
}

void CEngine::load(CProjectSource& project)
{
    projectLoading = true;

    // A project without a master opens at full: a dark master on a missing key would look like a
    // dead rig.
    setMasterDimmer((float) readNumber(project.getMember("master"), 1.0), nullptr);
    setMasterSpeed((float) readNumber(project.getMember("speed"), 0.0), nullptr);
    if (masterSpeed.load() < 1.0f)
        masterSpeed = 60.0f;

    programmer.programmerTime = readTime(project.getMember("programmerTime"));
    programmer.cueTime = readTime(project.getMember("cueTime"));

    {
        const juce::ScopedLock sl(stringsLock);
        projectID = project.getMember("projectID").toString();
        projectName = project.getMember("projectName").toString();
        projectUniqueID = project.getMember("projectUniqueID").toString();
        // The unique ID names the backup file: anything but 32 hex digits is replaced by a new one.
        if (projectUniqueID.isNotEmpty()
            && (projectUniqueID.length() != 32 || !projectUniqueID.containsOnly("0123456789abcdefABCDEF")))
            projectUniqueID = {};
    }

    const auto rate = project.getMember("refreshRate");
    if (rate.isInt() || rate.isInt64() || rate.isDouble())
    {
        const double r = (double) rate;
        if (std::isfinite(r) && r >= 1.0 && r <= 40.0)
            setRefreshRate((int) r);
    }

    const auto settings = project.getMember("settings");
    for (auto* output : interfaces)
        output->load(settings);

    // Each collection is announced once, when it is read, not once per record: a view follows an
    // announcement by rebuilding from the whole registry, and thousands of them would each rebuild
    // thousands of rows.
    bool profilesAdded = false;
    project.forEachRecord("profiles", [this, &profilesAdded](int id, const juce::var& record) {
        // Held until registered: a record that runs out of memory frees what it had built.
        auto profile = std::make_unique<CProfile>();
        profile->load(record);
        profile->setID(id);
        profilesAdded = profiles.add(profile.release()) || profilesAdded;
    });
    if (profilesAdded)
    {
        projectModified = true;
        sendChangeMessage("profile");
    }
    // Registered as addFixture() does, but the address occupancy, which walks every fixture, is
    // worked out once below rather than after each of them.
    bool fixturesAdded = false;
    project.forEachRecord("fixtures", [this, &fixturesAdded](int id, const juce::var& record) {
        if (fixtures.contains(id))
            return; // the first record of an ID wins
        auto fixture = std::make_unique<CFixture>(id);
        fixture->load(record);
        fixturesAdded = fixtures.add(fixture.release()) || fixturesAdded;
    });
    if (fixturesAdded)
    {
        projectModified = true;
        dmxDirty = true;
        sendChangeMessage("fixture");
    }

    auto loadPlain = [this, &project](auto& registry, const char* collection, const char* reason, auto make) {
        bool added = false;
        project.forEachRecord(collection, [&](int id, const juce::var& record) {
            if (registry.contains(id))
                return;
            auto object = make(id); // held until registered, as above
            object->load(record);
            added = registry.add(object.release()) || added;
        });
        if (added)
        {
            projectModified = true;
            sendChangeMessage(reason);
        }
    };
    loadPlain(groups, "groups", "group", [](int id) { return std::make_unique<CGroup>(id); });
    loadPlain(presets, "presets", "preset", [](int id) { return std::make_unique<CPreset>(id); });
    loadPlain(effects, "effects", "effect", [](int id) { return std::make_unique<CEffect>(id); });
    loadPlain(sequences, "sequences", "sequence", [](int id) { return std::make_unique<CSequence>(id); });

    project.forEachCueList([this](int id) -> CCueListPtr {
        if (cueLists.contains(id))
            return nullptr;
        // The reader holds the list while it fills it: a clear of the registry meanwhile must not
        // free it under the reader.
        CCueListPtr list(new CCueList(id));
        if (!addCueList(list.get()))
            return nullptr;
        return list;
    });
    project.forEachRecord("executers", [this](int id, const juce::var& record) {
        if (const auto executer = executers.find(id))
            executer->load(record);
    });
    loadPlain(layouts, "layouts", "layout", [](int id) { return std::make_unique<CLayout>(id); });

    loadScripts(project.getMember("scripts"));

    updateAddressOccupancy();
    dmxDirty = true;
    projectLoading = false;
}

juce::var CEngine::saveScripts()
{
    auto* scriptEngine = CScriptEngine::sharedInstance();
    auto* controllers = new juce::DynamicObject();
    juce::var controllersHolder(controllers);
    scriptEngine->forEachController([controllers](CController& c) {
        controllers->setProperty(c.getName(), c.getScriptText());
    });

    auto& wing = scriptEngine->getPlaybackController();
    auto* record = new juce::DynamicObject();
    record->setProperty("backlight", wing.backlight.load());
    record->setProperty("boButtonAction", wing.boButtonAction.load());
    juce::Array<juce::var> actions, ids;
    for (int i = 0; i < CNativeController::kXButtonCount; ++i)
    {
        actions.add(wing.getXButtonAction(i));
        ids.add(wing.getXButtonID(i));
    }
    record->setProperty("xButtonActions", actions);
    record->setProperty("xButtonActionIDs", ids);
    controllers->setProperty("playbackWing", juce::var(record));

    auto* scripts = new juce::DynamicObject();
    scripts->setProperty("controllers", controllersHolder);
    return juce::var(scripts);
}

void CEngine::loadScripts(const juce::var& scripts)
{
    auto* scriptEngine = CScriptEngine::sharedInstance();
    scriptEngine->removeAllControllers();

    juce::var wing;
    const auto controllers = scripts["controllers"];
    if (auto* object = controllers.getDynamicObject())
    {
        // Refused entries ("playbackWing", empty names or texts, a repeated name) are skipped.
        for (auto& member : object->getProperties())
            scriptEngine->addController(member.name.toString(), member.value.toString());
        wing = object->getProperty("playbackWing");
    }
    scriptEngine->getPlaybackController().load(wing);
}

// ------------------------------------------------------------------------------------------------
void CEngine::moveObject(juce::String type, int fromID, int toID, bool)
{
    bool moved = false;
    auto swapIn = [&](auto& registry) {
        moved = registry.contains(fromID) && fromID != toID;
        registry.swap(fromID, toID);
    };

    if (type == "preset")
        swapIn(presets);
    else if (type == "group")
        swapIn(groups);
    else if (type == "cuelist")
    {
        const bool exchanged = cueLists.contains(fromID) && cueLists.contains(toID);
        swapIn(cueLists);
        if (moved)
            renumberCueListReferences(fromID, toID, exchanged);
    }
    else if (type == "fixture")
        swapIn(fixtures);
    else if (type == "effect")
        swapIn(effects);
    else if (type == "sequence")
        swapIn(sequences);
    else if (type == "layout")
        swapIn(layouts);
    else
        return;

    if (moved)
        projectModified = true; // the IDs are saved show data
    sendChangeMessage(type);
}

void CEngine::renumberCueListReferences(int fromID, int toID, bool exchanged)
{
    auto map = [&](int id) {
        if (id == fromID)
            return toID;
        if (exchanged && id == toID)
            return fromID;
        return id;
    };

    // The cues carry their list's ID.
    for (int id : { fromID, toID })
        if (auto list = cueLists.get(id))
        {
            const juce::ScopedLock sl(list->cues.objects.getLock());
            for (auto* cue : list->cues.objects)
                cue->cueListID = list->getID();
        }

    // Executers follow the list they were bound to.
    {
        const juce::ScopedLock sl(executers.objects.getLock());
        for (auto* executer : executers.objects)
            if (executer->cueListID != 0)
                executer->cueListID = map(executer->cueListID);
    }

    // Running cue changes name their list as owner: renumber them so the list can still release
    // them. One fixture's values lock at a time, not under the list lock the render needs.
    for (auto* fixture : fixtures.snapshot())
    {
        const juce::ScopedLock vl(fixture->getValuesLock());
        for (auto* value : fixture->values)
            for (auto* change : value->changes)
                if (change->sourceType == kParameterValueChangeSource_Cue)
                    change->ownerID = map(change->ownerID);
    }
}

void CEngine::removeLayout(int id)
{
    if (!layouts.contains(id))
        return;
    layouts.remove(id);
    projectModified = true;
    sendChangeMessage("layout");
}
