#include "playback/CSequence.h"

#include "core/CEngine.h"
#include "core/CLoadMessages.h"
#include "core/CProjectPaths.h"
#include "core/CSettings.h"
#include "playback/CReadAheadSource.h"
#include "playback/CSndFileReader.h"

#include <cmath>
#include <limits>

namespace
{
/** A number from a record; anything that is no number reads as 0. */
double readNumber(const juce::var& v)
{
    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
        return (double) v;
    return 0.0;
}

int readInt(const juce::var& v)
{
    const double d = readNumber(v);
    if (!std::isfinite(d) || d < (double) std::numeric_limits<int>::min() || d > (double) std::numeric_limits<int>::max())
        return 0;
    return (int) d;
}

bool isPlayable(const juce::AudioFormatReader& reader)
{
    return std::isfinite(reader.sampleRate) && reader.sampleRate >= CSequence::kMinSampleRate
           && reader.sampleRate <= CSequence::kMaxSampleRate && reader.lengthInSamples >= 0 && reader.numChannels > 0;
}

juce::String cannotBePlayed(const juce::File& file, const juce::String& reason)
{
    return "The audio file \"" + file.getFullPathName() + "\" cannot be played: " + reason + ".";
}

/** Inserts an event in time order after every event of the same time: actions stamped alike
    (recorded while the clock stands) keep the order they were made in, so a release never comes
    before its press. Needs the list's lock. */
void insertInTimeOrder(juce::OwnedArray<CSequenceEvent, juce::CriticalSection>& list, CSequenceEvent* e)
{
    int lo = 0, hi = list.size();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (CSequenceEventComparator::compareElements(list.getUnchecked(mid), e) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    list.insert(lo, e);
}

juce::var saveEvent(const CSequenceEvent& e)
{
    auto* o = new juce::DynamicObject();
    juce::var record(o);
    o->setProperty("time", e.time);
    o->setProperty("y", (double) e.y);
    o->setProperty("executerID", e.executerID);
    o->setProperty("arguemnt", (double) e.argument);
    o->setProperty("buttonMode", (int) e.buttonMode);
    o->setProperty("faderMode", (int) e.faderMode);
    if (!e.timedValues.isEmpty())
    {
        juce::StringArray pairs;
        for (const auto& tv : e.timedValues)
            pairs.add(juce::String(tv.first, 2) + "," + juce::String((double) tv.second, 3));
        o->setProperty("timedValues", pairs.joinIntoString(" "));
    }
    return record;
}

/** An event from its record, or null for a record that is no object or has no usable time. */
CSequenceEvent* loadEvent(const juce::var& record)
{
    if (!record.isObject())
        return nullptr;
    const double time = readNumber(record["time"]);
    if (!std::isfinite(time))
        return nullptr;

    auto* e = new CSequenceEvent();
    e->time = juce::jlimit(0.0, CSequence::kMaxTime, time);
    const double y = readNumber(record["y"]);
    e->y = std::isfinite(y) ? (float) juce::jlimit(0.0, 1.0, y) : 0.0f;
    e->executerID = readInt(record["executerID"]);
    const double argument = readNumber(record["arguemnt"]);
    e->argument = std::isfinite(argument) && std::abs(argument) <= (double) std::numeric_limits<float>::max()
                      ? (float) argument : 0.0f;
    // Modes index name tables in the views: an unknown one is no mode.
    const int buttonMode = readInt(record["buttonMode"]);
    e->buttonMode = buttonMode >= eExecuterButtonMode_None && buttonMode <= eExecuterButtonMode_Half
                        ? (eExecuterButtonMode) buttonMode : eExecuterButtonMode_None;
    const int faderMode = readInt(record["faderMode"]);
    e->faderMode = faderMode >= eExecuterFaderMode_None && faderMode <= eExecuterFaderMode_Speed
                       ? (eExecuterFaderMode) faderMode : eExecuterFaderMode_None;

    for (const auto& token : juce::StringArray::fromTokens(record["timedValues"].toString(), " ", ""))
    {
        const auto parts = juce::StringArray::fromTokens(token, ",", "");
        if (parts.size() != 2)
            continue;
        const double offset = parts[0].getDoubleValue();
        const double value = parts[1].getDoubleValue();
        // Offsets may be negative: a move recorded after a short rewind lies before its event.
        if (!std::isfinite(offset) || std::abs(offset) > CSequence::kMaxTime || !std::isfinite(value)
            || std::abs(value) > (double) std::numeric_limits<float>::max())
            continue;
        e->timedValues.add({ offset, (float) value });
    }
    return e;
}
}

struct CSequence::PendingAudio
{
    PendingAudio(CSequence* s, const juce::File& f) : sequence(s), file(f), told(CLoadMessages::later()) {}
    std::mutex mutex;
    CSequence* sequence;
    const juce::File file;
    std::atomic<bool> cancelled { false };
    /** The share of the load that set the file (null outside a load): what the count finds goes
        into that load's message. */
    const std::shared_ptr<CLoadMessages::Later> told;
};

CSequence::CSequence(int id, const juce::String& sequenceName) : CIdentifiedObject(id)
{
    setName(sequenceName);
    CAudioEngine::addClient(&audioClient);
}

CSequence::~CSequence()
{
    dropPendingAudio();
    stop();
    CAudioEngine::removeClient(&audioClient); // waits for a closing call in progress
    releaseAudio(nullptr);
    masterReference.clear();
    events.clear(true);
    recordedEvents.clear(true);
}

// ------------------------------------------------------------------------------------------------
juce::File CSequence::projectFolder()
{
    // Empty by default: paths were then written from the root, and still resolve from there.
    const auto folder = CSettings::sharedInstance()->getValue("projectFolder");
    return juce::File::isAbsolutePath(folder) ? juce::File(folder) : juce::File();
}

juce::File CSequence::readBaseOf(const juce::File& projectBase)
{
    return projectBase != juce::File() ? projectBase : projectFolder();
}

juce::File CSequence::findStoredAudioFile(const juce::String& stored, const juce::File& projectBase)
{
    if (juce::File::isAbsolutePath(stored))
        return juce::File(stored);
    // Beside the project's own file first; then where files written before paths followed the
    // project were relative to: the folder of the last project chooser.
    const auto besideProject = readBaseOf(projectBase).getChildFile(stored);
    if (projectBase == juce::File() || besideProject.exists())
        return besideProject;
    const auto fromChooserFolder = projectFolder().getChildFile(stored);
    return fromChooserFolder.exists() ? fromChooserFolder : besideProject;
}

juce::var CSequence::save()
{
    auto* o = new juce::DynamicObject();
    juce::var record(o);
    o->setProperty("name", getName());
    // Relative to the file being written (see CProjectPaths), so the show folder moves whole;
    // absolute in a backup, which opens on its own too.
    const auto base = CProjectPaths::getBaseFolder();
    const bool absolute = CProjectPaths::storesAbsolute();
    const auto writeFrom = absolute ? juce::File() : base;
    const auto file = getAudioFile();
    juce::String audioPath;
    if (file != juce::File())
        audioPath = CProjectPaths::toStored(file, writeFrom);
    else
    {
        const juce::ScopedLock sl(audioLock);
        // Written as it was read when it goes back beside the file it came from; elsewhere it
        // names, from there, the file it was looked for as.
        if (unloadedAudioFile.isEmpty() || (!absolute && unloadedAudioBase == base))
            audioPath = unloadedAudioFile;
        else
        {
            // Found at neither place: the show's own folder while it is there (a file is missing
            // from it), else where the earlier rule put it (a drive that is not attached now).
            auto named = unloadedAudioNamed;
            if (unloadedAudioFromChooser != juce::File() && !named.getParentDirectory().isDirectory())
                named = unloadedAudioFromChooser;
            audioPath = CProjectPaths::toStored(named, writeFrom);
        }
    }
    o->setProperty("audioFile", audioPath);
    o->setProperty("midiInput", midiInput);
    o->setProperty("zoomFactor", (double) zoomFactor.load());

    juce::Array<juce::var> list;
    {
        const juce::ScopedLock sl(events.getLock());
        for (auto* e : events)
            list.add(saveEvent(*e));
    }
    o->setProperty("events", list);
    return record;
}

bool CSequence::load(juce::var data)
{
    setName(data["name"].toString());
    midiInput = data["midiInput"].toString();
    // A zoom the editor cannot draw with keeps the default.
    const double zoom = readNumber(data["zoomFactor"]);
    if (std::isfinite(zoom) && zoom > 0.0 && zoom <= (double) std::numeric_limits<float>::max())
        zoomFactor = (float) zoom;

    const auto stored = data["audioFile"].toString();
    if (stored.isNotEmpty())
    {
        const auto base = CProjectPaths::getBaseFolder();
        const auto named = findStoredAudioFile(stored, base);
        // A relative path found at neither place may be one of the earlier rule, on a drive that
        // is not attached now: where that rule puts it is kept too.
        juce::File fromChooser;
        if (!juce::File::isAbsolutePath(stored) && projectFolder() != juce::File() && !named.exists())
            fromChooser = projectFolder().getChildFile(stored);
        if (fromChooser == named)
            fromChooser = juce::File();
        const auto loaded = setAudioFile(named.getFullPathName());
        // A file that is missing or cannot be decoded today keeps its place in the project, so
        // bringing it back (or the disk it was on) is enough. One still being measured keeps it
        // too until it is taken.
        bool taken = false;
        {
            const juce::ScopedLock sl(audioLock);
            taken = audioFile != juce::File();
            if (!taken)
            {
                // A backup read as its project gives the path the project's own form again.
                const bool fromBackup = CProjectPaths::storesAbsolute() && juce::File::isAbsolutePath(stored);
                unloadedAudioFile = fromBackup ? CProjectPaths::toStored(named, base) : stored;
                unloadedAudioBase = base;
                unloadedAudioNamed = named;
                unloadedAudioFromChooser = fromChooser;
            }
        }
        // A file that was taken may still have something to tell (it holds less than its
        // header claims): that is no refusal.
        if (loaded.failed())
        {
            if (taken)
                CLoadMessages::add("KelvaDMX", loaded.getErrorMessage());
            else
                CLoadMessages::addUnplayableAudioFile(loaded.getErrorMessage());
        }
    }

    if (const auto* list = data["events"].getArray())
    {
        const juce::ScopedLock sl(events.getLock());
        for (const auto& record : *list)
            if (auto* e = loadEvent(record))
                events.add(e);
        CSequenceEventComparator comparator;
        events.sort(comparator, true);
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
bool CSequence::isRunning() const
{
    if (isOnTimeCode())
        return timeCodeRunning.load();
    const juce::ScopedLock sl(audioLock);
    return readerSource != nullptr && transport.isPlaying();
}

double CSequence::getPosition() const
{
    if (isOnTimeCode())
        return timeCodePosition.load();
    const juce::ScopedLock sl(audioLock);
    return readerSource != nullptr ? transport.getCurrentPosition() : 0.0;
}

void CSequence::setPosition(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    seconds = juce::jmax(0.0, seconds);
    if (isOnTimeCode())
    {
        timeCodePosition = seconds;
        update();
        return;
    }
    const juce::ScopedLock sl(audioLock);
    if (readerSource != nullptr)
        transport.setPosition(seconds);
}

double CSequence::getDuration() const
{
    if (isOnTimeCode())
    {
        const juce::ScopedLock sl(events.getLock());
        return events.isEmpty() ? kTimeCodeEmptyDuration : events.getLast()->time + kTimeCodeTail;
    }
    const juce::ScopedLock sl(audioLock);
    if (readerSource == nullptr)
        return 0.0;
    const auto& reader = readerSource->getReader();
    return (double) reader.lengthInSamples / reader.sampleRate;
}

juce::File CSequence::getAudioFile() const
{
    const juce::ScopedLock sl(audioLock);
    return pendingAudio != nullptr ? pendingAudio->file : audioFile;
}

bool CSequence::isAudioFilePending() const
{
    const juce::ScopedLock sl(audioLock);
    return pendingAudio != nullptr;
}

// ------------------------------------------------------------------------------------------------
void CSequence::update()
{
    if (isRunning())
        fire();
}

void CSequence::fire()
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    if (engine == nullptr)
        return;
    const double now = getPosition();

    // Firing: the cursor is read and advanced under the events lock, so two updates (the MIDI
    // thread and a seek) never fire one event twice, and no event is deleted while it is dispatched.
    for (;;)
    {
        const juce::ScopedLock sl(events.getLock());
        const int i = lastEventIndex.load() + 1;
        if (i >= events.size())
            break;
        auto* e = events.getUnchecked(i);
        if (now < e->time)
            break;
        if (e->executerID >= 1)
        {
            if (auto executer = engine->executers.get(e->executerID))
            {
                // A fader event carries button mode None, which both calls ignore.
                if (e->argument > 0.0f)
                    executer->buttonUp(e->buttonMode, true);
                else
                    executer->buttonDown(e->buttonMode, true);

                if (e->faderMode != eExecuterFaderMode_None)
                {
                    if (!e->timedValues.isEmpty())
                    {
                        const juce::ScopedLock al(activeFaderEvents.getLock());
                        e->lastTimedValueIndex = -1;
                        activeFaderEvents.add(e);
                    }
                    else
                    {
                        executer->setFaderValue(e->argument, e->faderMode, false, true);
                    }
                }
            }
        }
        lastEventIndex = i;
    }

    // Courses of the fader events being played.
    const juce::ScopedLock sl(activeFaderEvents.getLock());
    juce::Array<CSequenceEvent*> finished;
    for (auto* e : activeFaderEvents)
    {
        auto executer = e->executerID > 0 ? engine->executers.get(e->executerID) : nullptr;
        if (executer == nullptr)
            continue;
        const double duration = (double) (float) e->timedValues.getLast().first;
        if (now >= e->time && now < e->time + duration)
        {
            for (int k = e->lastTimedValueIndex + 1; k < e->timedValues.size(); ++k)
            {
                const auto& tv = e->timedValues.getReference(k);
                if (now - e->time >= tv.first)
                {
                    executer->setFaderValue(tv.second, e->faderMode, false, true);
                    e->lastTimedValueIndex = k;
                }
            }
        }
        else
        {
            // Past its end, or the position went back before it.
            executer->setFaderValue(e->argument, e->faderMode, false, true);
            e->lastTimedValueIndex = -1;
            finished.add(e);
        }
    }
    for (auto* e : finished)
        activeFaderEvents.removeFirstMatchingValue(e);
}

// ------------------------------------------------------------------------------------------------
void CSequence::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Closing the port waits for this call, so the port outlives it.
    auto* port = timeCodePort.load();
    if (port == nullptr || !port->isSource(source))
        return;

    const auto decoded = timeCode.decode(message);
    switch (decoded.result)
    {
        case CTimeCodeDecoder::eResult_FullFrame:
            frameRate = decoded.frameRate;
            timeCodePosition = decoded.position;
            update();
            break;
        case CTimeCodeDecoder::eResult_QuarterFrames:
            frameRate = decoded.frameRate;
            timeCodeRunning = true;
            sendChangeMessage();
            timeCodePosition = decoded.position;
            update();
            break;
        case CTimeCodeDecoder::eResult_Play:
            play();
            break;
        case CTimeCodeDecoder::eResult_Pause:
            pause();
            break;
        case CTimeCodeDecoder::eResult_None:
            break;
    }
}

// ------------------------------------------------------------------------------------------------
juce::Result CSequence::play()
{
    if (isOnTimeCode())
    {
        timeCodeRunning = true;
    }
    else
    {
        auto* services = CAudioEngine::sharedInstance();
        const bool outputOpen = services->isOutputOpen();
        {
            const juce::ScopedLock sl(audioLock);
            if (readerSource == nullptr)
                return juce::Result::fail("Sequence " + describe()
                                          + " has no audio file loaded and is not armed for MIDI time code, so it "
                                            "cannot play. Choose its audio track with Audio, or arm it for time code "
                                            "with MTC Arm.");
            // The transport would count as playing while nothing pulls its audio.
            if (!outputOpen)
                return juce::Result::fail("No audio output is open, so sequence " + describe()
                                          + " cannot play its audio file. Choose an output in Settings > General > "
                                            "Output, then press Play again.");
            player.setGain(services->getGainFactor());
            // Played to its end, it plays again from the start.
            if (readerSource->getNextReadPosition() >= readerSource->getTotalLength())
                transport.setPosition(0.0);
            // The decoder is opened and sought on the loading thread before anything is heard:
            // never in the audio callback, nor under a lock it takes.
            readerSource->startReading();
            transport.start();
        }
        startTimer(kUpdateIntervalMs);
    }
    sendChangeMessage();
    return juce::Result::ok();
}

void CSequence::timerCallback()
{
    // The file played to its end: what is due up to there fires, and the sequence stops running
    // (Play then plays it again from the start).
    if (!isOnTimeCode())
    {
        bool ended = false;
        {
            const juce::ScopedLock sl(audioLock);
            ended = readerSource != nullptr && !transport.isPlaying() && transport.hasStreamFinished();
        }
        if (ended)
        {
            fire();
            pause();
            return;
        }
    }
    // The operator chose no output, or the device went, while the sequence played: it stands
    // still from then on, so it pauses rather than show as running.
    if (!isOnTimeCode())
        if (auto* services = CAudioEngine::getInstanceWithoutCreating(); services != nullptr && !services->isOutputOpen())
        {
            pause();
            return;
        }
    update();
}

juce::String CSequence::describe() const
{
    const auto name = getName();
    return juce::String(getID()) + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String());
}

void CSequence::pause()
{
    haltClock();
}

void CSequence::haltClock()
{
    if (isOnTimeCode())
    {
        timeCodeRunning = false;
    }
    else
    {
        {
            const juce::ScopedLock sl(audioLock);
            stopTransport();
            // Stopped, the file holds no decoder and no buffer until it plays again.
            if (readerSource != nullptr)
                readerSource->stopReading();
        }
        stopTimer();
    }
    sendChangeMessage();
}

void CSequence::stopTransport()
{
    if (!transport.isPlaying())
        return;

    auto* device = audioServices != nullptr ? audioServices->deviceManager.getCurrentAudioDevice() : nullptr;
    if (device != nullptr && device->isPlaying())
    {
        transport.stop(); // waits for the audio callback to acknowledge
        return;
    }

    // Nothing calls the player, so nothing would acknowledge a stop and the transport would wait a
    // second for it. Seating the source again stops it at once; the position is carried over.
    const auto position = transport.getNextReadPosition();
    if (readerSource != nullptr)
    {
        transport.setSource(readerSource.get(), 0, nullptr, 0.0, CReadAheadSource::kChannels);
        transport.setNextReadPosition(position);
    }
    else
    {
        transport.setSource(nullptr);
    }
}

void CSequence::stop()
{
    auto* engine = CEngine::getInstanceWithoutCreating();

    const bool onTimeCode = isOnTimeCode();
    haltClock();

    // A project cleared on the worker stops its sequences there while the message thread may stop
    // or arm the same one: the port is taken out under its own lock, then closed outside it (and
    // outside every sequence lock: closing waits for a time-code callback in progress, which takes
    // them).
    std::unique_ptr<CMidiSystem::InputPort> closing;
    {
        const std::lock_guard<std::mutex> lock(timeCodeInputLock);
        closing = std::move(timeCodeInput);
        if (closing != nullptr)
            timeCodePort = nullptr;
    }
    if (closing != nullptr)
    {
        closing->stop();
        closing.reset();
        sendChangeMessage();
    }

    {
        const juce::ScopedLock sl(activeFaderEvents.getLock());
        activeFaderEvents.clear();
    }
    lastEventIndex = -1;

    if (onTimeCode)
    {
        timeCodePosition = 0.0;
    }
    else
    {
        const juce::ScopedLock sl(audioLock);
        if (readerSource != nullptr)
            transport.setNextReadPosition(0);
    }

    recording = false;
    {
        const juce::ScopedLock sl(recordedEvents.getLock());
        recordingFaderEvents.clear();
    }
    // Only this sequence's own recording ends: stopping or choosing another sequence must not
    // disarm the one being recorded into.
    if (engine != nullptr)
        engine->stopRecordingInto(this);
    sendChangeMessage();

    bool merged = false;
    {
        const juce::ScopedLock sl(events.getLock());
        const juce::ScopedLock rl(recordedEvents.getLock());
        if (!recordedEvents.isEmpty())
        {
            for (auto* e : recordedEvents)
                events.add(e);
            recordedEvents.clear(false); // ownership has passed to events
            CSequenceEventComparator comparator;
            events.sort(comparator, true);
            merged = true;
        }
    }
    if (merged)
    {
        if (engine != nullptr)
            engine->projectModified = true;
        sendChangeMessage();
    }
}

void CSequence::arm()
{
    stop();
    if (midiInput.isEmpty())
        return;

    auto& midi = CMidiSystem::get();
    for (const auto& device : midi.getInputs())
    {
        if (!device.name.equalsIgnoreCase(midiInput))
            continue;
        if (auto port = midi.openInput(device, this))
        {
            port->start();
            {
                const std::lock_guard<std::mutex> lock(timeCodeInputLock);
                timeCodePort = port.get();
                timeCodeInput = std::move(port);
            }
            sendChangeMessage();
        }
        return;
    }
}

// ------------------------------------------------------------------------------------------------
void CSequence::leaveRecording()
{
    recording = false;
    {
        const juce::ScopedLock sl(recordedEvents.getLock());
        recordingFaderEvents.clear();
    }
    sendChangeMessage();
}

void CSequence::setRecording(bool on)
{
    auto* engine = CEngine::getInstanceWithoutCreating();
    recording = on;
    if (on)
    {
        if (engine != nullptr)
        {
            for (auto* sequence : engine->sequences.snapshot())
                if (sequence != this)
                    sequence->leaveRecording();
            engine->setRecordingSequence(this);
        }
    }
    else
    {
        {
            const juce::ScopedLock sl(recordedEvents.getLock());
            recordingFaderEvents.clear();
        }
        // Switching this sequence's record off leaves another sequence's recording alone.
        if (engine != nullptr)
            engine->stopRecordingInto(this);
    }
    sendChangeMessage();
}

void CSequence::addEvent(eExecuterButtonMode mode, int executerID, float argument)
{
    if (mode == eExecuterButtonMode_None)
        return;

    auto* e = new CSequenceEvent();
    e->time = getPosition();
    e->buttonMode = mode;
    e->executerID = executerID;
    e->argument = argument;
    e->y = yFor(executerID);
    {
        const juce::ScopedLock sl(recordedEvents.getLock());
        insertInTimeOrder(recordedEvents, e);
    }
    sendChangeMessage();
}

void CSequence::addFaderEvent(eExecuterFaderMode mode, int executerID, float value)
{
    const double now = getPosition();
    {
        const juce::ScopedLock sl(recordedEvents.getLock());
        auto* e = recordingFaderEvents.contains(executerID) ? recordingFaderEvents[executerID] : nullptr;
        if (e != nullptr && e->time - now <= kFaderGestureReach)
        {
            e->timedValues.add({ now - e->time, value });
            e->argument = value;
            return;
        }

        e = new CSequenceEvent();
        e->time = now;
        e->faderMode = mode;
        e->executerID = executerID;
        e->argument = value;
        e->y = yFor(executerID);
        e->timedValues.add({ 0.0, value });
        insertInTimeOrder(recordedEvents, e);
        recordingFaderEvents.set(executerID, e);
    }
    sendChangeMessage();
}

void CSequence::removeEvent(CSequenceEvent* event)
{
    if (event == nullptr)
        return;
    {
        const juce::ScopedLock sl(events.getLock());
        const juce::ScopedLock al(activeFaderEvents.getLock());
        const juce::ScopedLock rl(recordedEvents.getLock());

        activeFaderEvents.removeAllInstancesOf(event);
        juce::Array<int> pointing;
        for (juce::HashMap<int, CSequenceEvent*>::Iterator it(recordingFaderEvents); it.next();)
            if (it.getValue() == event)
                pointing.add(it.getKey());
        for (int id : pointing)
            recordingFaderEvents.remove(id);

        if (const int index = events.indexOf(event); index >= 0)
        {
            // The cursor counts fired events: one fewer before it keeps the next one due.
            if (index <= lastEventIndex.load())
                --lastEventIndex;
            events.remove(index, true);
        }
        else
        {
            recordedEvents.removeObject(event, true);
        }
    }
    sendChangeMessage();
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->projectModified = true;
}

// ------------------------------------------------------------------------------------------------
class CSequence::LengthJob : public juce::ThreadPoolJob
{
public:
    explicit LengthJob(std::shared_ptr<PendingAudio> p) : juce::ThreadPoolJob("audio length"), pending(std::move(p)) {}

    JobStatus runJob() override
    {
        juce::String reason;
        bool found = false;
        // A show replaced while its files waited here leaves jobs for files no sequence waits for.
        if (shouldExit() || pending->cancelled.load())
            return jobHasFinished;
        try
        {
            reader = openReader(pending->file, reason);
            found = reader != nullptr
                    && reader->findLength(reason, [this] { return shouldExit() || pending->cancelled.load(); });
        }
        catch (...) // bad_alloc: the file is refused, the job still reports
        {
            reason = "it cannot be read";
        }
        if (shouldExit() || pending->cancelled.load())
            return jobHasFinished;
        auto holder = std::make_shared<std::unique_ptr<CSndFileReader>>(std::move(reader));
        juce::MessageManager::callAsync([p = pending, holder, found, reason] { lengthFound(p, std::move(*holder), found, reason); });
        return jobHasFinished;
    }

private:
    std::shared_ptr<PendingAudio> pending;
    std::unique_ptr<CSndFileReader> reader;
};

juce::Result CSequence::setAudioFile(juce::String path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return juce::Result::ok();
    const juce::File file(path);
    {
        const juce::ScopedLock sl(audioLock);
        const bool current = pendingAudio != nullptr ? pendingAudio->file.getFullPathName().equalsIgnoreCase(file.getFullPathName())
                                                     : readerSource != nullptr && !readerSource->getReader().hasFailed()
                                                           && audioFile.getFullPathName().equalsIgnoreCase(file.getFullPathName());
        if (current)
            return juce::Result::ok();
    }

    // A compressed file is opened where its length is found: its decoder alone can take a tenth
    // of a second to set up.
    juce::String reason;
    bool compressed = false;
    std::unique_ptr<CSndFileReader> reader;
    if (CSndFileReader::precheck(file, reason, compressed) && !compressed)
        reader = openReader(file, reason);
    if (reader == nullptr && !compressed)
        return juce::Result::fail(cannotBePlayed(file, reason));

    // The latest choice wins over a file still being readied.
    dropPendingAudio();
    juce::String notice;
    if (reader != nullptr)
    {
        notice = shortfallNotice(file, *reader);
        attachAudio(std::move(reader), file);
    }
    else
    {
        auto pending = std::make_shared<PendingAudio>(this, file);
        {
            const juce::ScopedLock sl(audioLock);
            pendingAudio = pending;
        }
        CAudioEngine::sharedInstance()->lengthFinder.addJob(new LengthJob(pending), true);
    }

    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->projectModified = true;
    sendChangeMessage();
    return notice.isEmpty() ? juce::Result::ok() : juce::Result::fail(notice);
}

void CSequence::attachAudio(std::unique_ptr<CSndFileReader> reader, const juce::File& file)
{
    auto* services = CAudioEngine::sharedInstance();
    // Its decoder is opened again when the transport reads: a show of hundreds of files holds
    // none while nothing plays.
    reader->closeDecoder();
    // Told once, from the read-ahead thread, when the file read again is another one.
    reader->onChanged = [path = file.getFullPathName()](const juce::String& why) {
        CLoadMessages::add("KelvaDMX", "The audio file \"" + path + "\" was changed while it was in use: " + why + ".");
    };
    // Told once, from the loading thread, when the file can no longer be opened to be played.
    reader->onUnreadable = [path = file.getFullPathName()](const juce::String& reason) {
        CLoadMessages::add("KelvaDMX", "The audio file \"" + path + "\" can no longer be played: " + reason
                                           + ". Its sequence plays silence until the file can be read again or is set again.");
    };
    const juce::ScopedLock sl(audioLock);
    stopTransport();
    transport.setSource(nullptr);
    readerSource.reset();

    audioFile = file;
    unloadedAudioFile.clear();
    readerSource = std::make_unique<CReadAheadSource>(std::move(reader), services->nextLoadingThread());
    // Read ahead and brought to the device's rate by the source itself: the transport's read-ahead
    // decodes under a lock the audio callback takes, and its resampler would pull frames that are
    // not read yet.
    transport.setSource(readerSource.get(), 0, nullptr, 0.0, CReadAheadSource::kChannels);
    player.setSource(&transport);
    if (audioServices != services)
    {
        if (audioServices != nullptr)
            audioServices->deviceManager.removeAudioCallback(&player);
        services->deviceManager.addAudioCallback(&player);
        audioServices = services;
    }
}

void CSequence::dropPendingAudio()
{
    std::shared_ptr<PendingAudio> pending;
    {
        const juce::ScopedLock sl(audioLock);
        pending = std::move(pendingAudio);
        pendingAudio.reset();
    }
    if (pending == nullptr)
        return;
    pending->cancelled = true;
    const std::lock_guard<std::mutex> guard(pending->mutex); // waits for an outcome being handed over
    pending->sequence = nullptr;
}

void CSequence::lengthFound(const std::shared_ptr<PendingAudio>& pending, std::unique_ptr<CSndFileReader> reader,
                            bool found, const juce::String& reason)
{
    juce::String message;
    {
        const std::lock_guard<std::mutex> guard(pending->mutex);
        auto* s = pending->sequence;
        if (s == nullptr)
            return;
        pending->sequence = nullptr;
        {
            const juce::ScopedLock sl(s->audioLock);
            if (s->pendingAudio != pending)
                return;
            s->pendingAudio.reset();
        }
        if (found)
        {
            message = shortfallNotice(pending->file, *reader);
            s->attachAudio(std::move(reader), pending->file);
        }
        else
            message = cannotBePlayed(pending->file, reason);
        s->sendChangeMessage();
    }
    if (message.isEmpty())
        return;
    // In a load, into its message: a refusal among the files that cannot be played (their paths
    // stay), a notice of a file taken among the others.
    if (pending->told == nullptr)
        CLoadMessages::add("KelvaDMX", message);
    else if (found)
        pending->told->add("KelvaDMX", message);
    else
        pending->told->addUnplayableAudioFile(message);
}

juce::String CSequence::shortfallNotice(const juce::File& file, const CSndFileReader& reader)
{
    const auto claimed = reader.getClaimedFrames();
    // A header rounded to a block or an estimate a little off is no news: a tenth of a second is.
    if (claimed < 0 || (double) (claimed - reader.lengthInSamples) < reader.sampleRate / 10.0)
        return {};
    const auto seconds = [&reader](juce::int64 frames) { return juce::String((double) frames / reader.sampleRate, 1) + " s"; };
    return "The audio file \"" + file.getFullPathName() + "\" holds " + seconds(reader.lengthInSamples) + " of the "
           + seconds(claimed) + " its header claims: it plays what it holds.";
}

std::unique_ptr<CSndFileReader> CSequence::openReader(const juce::File& file, juce::String& reason)
{
    // Only libsndfile reads files from outside; JUCE's own readers parse metadata chunks (XML,
    // markers, loops) and trust the lengths they claim.
    auto reader = CSndFileReader::open(file, reason);
    if (reader != nullptr && !isPlayable(*reader))
    {
        reason = reader->numChannels == 0 ? juce::String("it has no channels")
                                          : "its sample rate of " + juce::String(reader->getStatedSampleRate())
                                                + " Hz is one no audio device plays";
        reader.reset();
    }
    return reader;
}

std::unique_ptr<juce::AudioFormatReader> CSequence::openAudioFile(const juce::File& file, juce::String* reason)
{
    juce::String why;
    std::unique_ptr<juce::AudioFormatReader> reader = openReader(file, why);
    if (reader != nullptr && !static_cast<CSndFileReader*>(reader.get())->isLengthKnown())
    {
        why = "its length is not known yet";
        reader.reset();
    }
    if (reader == nullptr && reason != nullptr)
        *reason = why;
    return reader;
}

void CSequence::releaseAudio(CAudioEngine* closingServices)
{
    {
        const juce::ScopedLock sl(audioLock);
        if (closingServices != nullptr && audioServices != closingServices)
            return;
        if (audioServices != nullptr)
            audioServices->deviceManager.removeAudioCallback(&player);
        audioServices = nullptr;
        // Nothing calls the player any more: detaching stops the transport without waiting.
        player.setSource(nullptr);
        transport.setSource(nullptr);
        readerSource.reset();
    }
    if (closingServices != nullptr)
        stopTimer();
}
