/*
 * Turns operator input into changes on the selected fixtures' value stacks, and loads, records,
 * updates and deletes cues. A value setter snapshots the selection, walks it through
 * withFixtures(), adds a change under each fixture's values lock and flags the positions it
 * reached; addModified() then records those fixtures in selection order. clear() and
 * getChangeData() start from that `modified` list, so a change pushed without being recorded there
 * would be neither released nor gathered. The programmer lock comes first, then a cue list's
 * playback lock or a fixture's values lock. Questions to the operator are asked before any of
 * these is taken, and what they were about is looked up again after the answer.
 */
#include "playback/CProgrammer.h"

#include "core/CDialogService.h"
#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
// Shared by changes made here and by those loaded from a cue, so loaded values rank the same as
// values set by hand.
constexpr int kProgrammerPriority = 99;
// Off plus the four shapes in fanValue(). A new shape needs a case there and a higher count here,
// or cycleFanMode() never reaches it.
constexpr int kFanModeCount = 5;

bool isEligibleForHighlight(const CParameterValue& value)
{
    return value.parameter.highlight > 0.0f && value.parameter.highlight != value.parameter.defaultValue;
}

// Null when the fixture has no such parameter. The pointer is bare, so callers look it up and
// finish using it while holding the fixture's values lock.
CParameterValue* valueOfType(CFixture& fixture, const juce::String& type)
{
    return fixture.getValue(type).get();
}
}

// Selection, highlight, stepping and fan ----------------------------------------------------------

void CProgrammer::withFixtures(const juce::Array<int>& ids, const std::function<void(int, CFixture*)>& f) const
{
    // The results match `ids` by position, with null for an ID that has no fixture. The array
    // holds its references until this method returns, which covers every call of f.
    const auto held = CEngine::sharedInstance()->fixtures.findEach(ids);
    // Backwards: the render walks the fixtures upwards, taking each one's lock. Walking the same
    // way it would catch up with this walk and then wait at every fixture until the walk ends;
    // walking against it, the two meet once.
    for (int j = ids.size(); --j >= 0;)
        f(j, held[(size_t) j].get());
}

// IDs repeated within the argument are dropped too: with 4, 7 present, adding 7, 9, 9 leaves 4, 7,
// 9.
void CProgrammer::addModified(const juce::Array<int>& ids)
{
    // Held from the reading of the present IDs to the last append, so no other thread can add one
    // of them in between and create a duplicate.
    const juce::ScopedLock ml(modified.getLock());
    std::unordered_set<int> present(modified.begin(), modified.end());
    for (int id : ids)
        if (present.insert(id).second)
            modified.add(id);
}

// Flags by position are needed because withFixtures() walks backwards: appending during the walk
// would reverse the order. IDs 5, 8, 9 with flags 1, 0, 1 give 5, 9. `touched` must be at least as
// long as `ids`.
void CProgrammer::addModified(const juce::Array<int>& ids, const std::vector<char>& touched)
{
    juce::Array<int> used;
    for (int j = 0; j < ids.size(); ++j)
        if (touched[(size_t) j] != 0)
            used.add(ids.getUnchecked(j));
    addModified(used);
}

void CProgrammer::setHighlighted(CFixture& fixture, bool on)
{
    const juce::ScopedLock vl(fixture.getValuesLock());
    for (auto* value : fixture.values)
    {
        if (value->highlighted.load() == on)
            continue;
        // Switching off skips the eligibility test, so a mark is removed even if the value would
        // no longer qualify for one.
        if (!on || isEligibleForHighlight(*value))
            value->highlighted = on;
    }
}

void CProgrammer::addSelection(int fixtureID, bool notify, CChangeListener* except)
{
    const juce::ScopedLock pl(lock);
    if (selection.contains(fixtureID) || fixtureID <= 0)
        return;

    // Set inside the callback, so an ID without a fixture ends the method with the selection, the
    // fan and the listeners untouched.
    bool exists = false;
    withFixtures({ fixtureID }, [&](int, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        exists = true;
        selection.addIfNotAlreadyThere(fixtureID);
        if (highlight)
        {
            setHighlighted(*fixture, true);
            CEngine::sharedInstance()->dmxDirty = true;
        }
    });
    if (!exists)
        return;

    // Fan positions and bases follow the selection's order and size, so they no longer fit once a
    // fixture joins.
    clearFanMode();
    if (notify)
        sendChangeMessage("selection", except);
}

void CProgrammer::removeSelection(int fixtureID, bool notify, CChangeListener* except)
{
    const juce::ScopedLock pl(lock);
    if (!selection.contains(fixtureID))
        return;

    if (fixtureID > 0 && highlight)
        withFixtures({ fixtureID }, [](int, CFixture* fixture) {
            if (fixture == nullptr)
                return;
            setHighlighted(*fixture, false);
            CEngine::sharedInstance()->dmxDirty = true;
        });

    // Done outside the callback, so the ID of a fixture that no longer exists can still be
    // deselected.
    selection.removeFirstMatchingValue(fixtureID);
    clearFanMode();
    if (notify)
        sendChangeMessage("selection", except);
}

// Highlight mode itself stays on, so a fixture selected afterwards is highlighted again. Stepping
// relies on this to move the highlight from fixture to fixture.
void CProgrammer::clearSelection(CChangeListener* except)
{
    const juce::ScopedLock pl(lock);
    if (highlight)
    {
        // A copy is walked, so the positions stay valid whatever happens to the selection during
        // the calls.
        withFixtures(CUtil::copyOf(selection), [](int, CFixture* fixture) {
            if (fixture != nullptr)
                setHighlighted(*fixture, false);
        });
        CEngine::sharedInstance()->dmxDirty = true;
    }
    selection.clear();
    clearFanMode();
    sendChangeMessage("selection", except);
}

bool CProgrammer::containSelection(int fixtureID) const
{
    return selection.contains(fixtureID);
}

juce::Array<juce::WeakReference<CFixture>> CProgrammer::getSelectedFixtures() const
{
    return CEngine::sharedInstance()->getFixtures(selection);
}

juce::Array<juce::WeakReference<CFixture>> CProgrammer::getModifiedFixtures() const
{
    return CEngine::sharedInstance()->getFixtures(modified);
}

void CProgrammer::clearFanMode()
{
    const juce::ScopedLock pl(lock);
    // Lets every selection change call this without sending "fan" when no fan was active.
    if (fanMode == 0)
        return;
    fanMode = 0;
    fanType.clear();
    fanBases.clear();
    sendChangeMessage("fan");
}

void CProgrammer::cycleFanMode()
{
    const juce::ScopedLock pl(lock);
    // Runs 0, 1, 2, 3, 4 and back to 0.
    fanMode = (fanMode + 1) % kFanModeCount;
    // fanType is kept, so the next shape goes on with the same parameter, but spreads from the
    // values the fixtures have at the next setValue().
    fanBases.clear();
    sendChangeMessage("fan");
}

void CProgrammer::toggleHighlight()
{
    const juce::ScopedLock pl(lock);
    highlight = !highlight;
    const bool on = highlight;
    withFixtures(CUtil::copyOf(selection), [on](int, CFixture* fixture) {
        if (fixture != nullptr)
            setHighlighted(*fixture, on);
    });
    CEngine::sharedInstance()->dmxDirty = true;
    sendChangeMessage("highlight");
}

void CProgrammer::selectNextInSelection()
{
    const juce::ScopedLock pl(lock);
    // Stored only at the first step. From then on the selection holds a single fixture, and
    // storing it again would lose the full set.
    if (storedSelection.isEmpty() && selection.size() >= 2)
        storedSelection = selection;
    const auto stored = CUtil::copyOf(storedSelection);
    if (stored.isEmpty())
        return;

    // Must come after the copy was taken and before the next fixture is added, so that exactly one
    // fixture is selected after a step.
    clearSelection(nullptr);
    const int n = stored.size();
    // With 4, 7, 9 stored, successive calls select 4, 7, 9 and 4 again. The index outlives
    // clear(), so a later stepping goes on from where the last one stopped.
    subSelectionIndex = (subSelectionIndex + 1) % n; // from -1 this gives 0
    if (subSelectionIndex >= 0 && subSelectionIndex < n)
    {
        addSelection(stored[subSelectionIndex], true, nullptr);
        sendChangeMessage("subselection");
    }
}

void CProgrammer::selectPreviousInSelection()
{
    const juce::ScopedLock pl(lock);
    if (storedSelection.isEmpty() && selection.size() >= 2)
        storedSelection = selection;
    const auto stored = CUtil::copyOf(storedSelection);
    if (stored.isEmpty())
        return;

    clearSelection(nullptr);
    const int n = stored.size();
    const int old = subSelectionIndex;
    // Both -1 (never stepped) and 0 wrap to the last position: with three fixtures the index runs
    // 2, 1, 0, 2.
    subSelectionIndex = old <= 0 ? n - 1 : old - 1;
    // An index left from a longer stepping selects nothing until it has stepped back into range.
    if (subSelectionIndex < n)
    {
        addSelection(stored[subSelectionIndex], true, nullptr);
        sendChangeMessage("subselection");
    }
}

// Each call undoes one level and returns, so an operator who is stepping needs three calls to
// reach the release of the values.
bool CProgrammer::clear()
{
    const juce::ScopedLock pl(lock);

    const auto stored = CUtil::copyOf(storedSelection);
    if (!stored.isEmpty())
    {
        // The fixture stepped to is already selected and keeps its place in front: stepping on 7
        // out of 4, 7, 9 gives the order 7, 4, 9.
        for (int id : stored)
            addSelection(id, true, nullptr);
        storedSelection.clear();
        sendChangeMessage("subselection");
        return true;
    }

    if (!selection.isEmpty())
    {
        clearSelection(nullptr);
        return true;
    }

    const auto modifiedIDs = CUtil::copyOf(modified);
    if (!modifiedIDs.isEmpty())
    {
        withFixtures(modifiedIDs, [](int, CFixture* fixture) {
            if (fixture == nullptr)
                return;
            const juce::ScopedLock vl(fixture->getValuesLock());
            for (auto* value : fixture->values)
                value->removeChangesFromSource(kParameterValueChangeSource_Programmer, 0, 0, -1.0f, -1.0f);
        });
        // IDs of fixtures that no longer exist were passed over in the walk and leave the list
        // here with the rest.
        modified.clear();
        sendChangeMessage("modified");
        CEngine::sharedInstance()->dmxDirty = true;
        return true;
    }
    return false;
}

// Values, colours and effects ---------------------------------------------------------------------

CParameterValueChange* CProgrammer::newChange(float endValue) const
{
    auto* change = new CParameterValueChange();
    change->endValue = endValue;
    change->sourceType = kParameterValueChangeSource_Programmer;
    change->priority = kProgrammerPriority;
    change->fadeInTime = programmerTime;
    change->fadeOutTime = programmerTime;
    return change;
}


// t weighs the distance from base to value: 0 gives the base, 1 the value, -1 its mirror image.
// For five fixtures with base 0.5 and value 0.7, mode 1 gives 0.3, 0.4, 0.5, 0.6, 0.7; mode 2
// gives 0.5, 0.55, 0.6, 0.65, 0.7; mode 3 the reverse of that; mode 4 gives 0.5, 0.6, 0.7, 0.6,
// 0.5. Needs n of at least 2, since `last` and `middle` are divisors.
float CProgrammer::fanValue(int mode, int j, int n, float base, float value)
{
    const double last = (double) (n - 1);
    const double middle = last / 2.0;
    double t = 1.0;
    switch (mode)
    {
        case 1: t = ((double) j - middle) / middle; break;
        case 2: t = (double) j / last; break;
        case 3: t = std::abs((double) j - last) / last; break;
        case 4: t = 1.0 - std::abs((double) j - middle) / middle; break;
        default: break;
    }
    const double fanned = ((double) value - (double) base) * t + (double) base;
    // Mirroring can leave the range: base 0.2 and value 0.9 at t = -1 give -0.5, which becomes 0.
    return (float) juce::jlimit(0.0, 1.0, fanned);
}

void CProgrammer::setValue(float value, juce::String type)
{
    const juce::ScopedLock pl(lock);
    // The first value after a fan is switched on decides which parameter is fanned.
    if (fanMode > 0 && fanType.isEmpty())
        fanType = type;
    if (type != fanType)
        clearFanMode(); // a value for another parameter ends the fan

    const auto ids = CUtil::copyOf(selection);
    const int n = ids.size();
    // Worked out after the fan may have ended above, so a value for another parameter goes to all
    // fixtures unspread. The test for more than one fixture keeps fanValue() from dividing by
    // zero.
    const bool fanned = fanMode != 0 && n > 1;

    if (fanned && fanBases.size() != n)
    {
        // captured by the first fanned value, kept while the selection keeps its size
        fanBases.clearQuick();
        // Filled first because the walk runs from the last position down and juce::Array::set()
        // appends when the index is past the end, which would put the bases in the wrong places. A
        // missing fixture or parameter keeps 0.
        fanBases.insertMultiple(0, 0.0f, n);
        withFixtures(ids, [&](int j, CFixture* fixture) {
            if (fixture == nullptr)
                return;
            const juce::ScopedLock vl(fixture->getValuesLock());
            if (auto* v = valueOfType(*fixture, type))
                fanBases.set(j, v->getNominalValue());
        });
    }

    std::vector<char> touched((size_t) n, 0);
    withFixtures(ids, [&](int j, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        // Position and count are those of the whole selection, so a missing fixture leaves a gap
        // in the spread and the others do not close up.
        const float endValue = fanned ? fanValue(fanMode, j, n, j < fanBases.size() ? fanBases[j] : 0.0f, value) : value;
        // Made, and room made for it, before the lock; deleted (copied onto the stack) after it.
        std::unique_ptr<CParameterValueChange> change(newChange(endValue));
        CParameterValue::makeRoomForChange(*fixture, fixture->getValue(type));
        const juce::ScopedLock vl(fixture->getValuesLock());
        auto* target = valueOfType(*fixture, type);
        if (target == nullptr)
            return;
        target->addChange(change, false);
        // Reached only when the parameter exists, so fixtures without it are not listed as
        // modified.
        touched[(size_t) j] = 1;
    });
    addModified(ids, touched);
    sendChangeMessage("modified");
}

void CProgrammer::incrementValue(bool up, juce::String type, float step)
{
    const juce::ScopedLock pl(lock);
    const auto ids = CUtil::copyOf(selection);
    std::vector<char> touched((size_t) ids.size(), 0);
    withFixtures(ids, [&](int j, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        // Made, and room made for it, before the lock; deleted (copied onto the stack) after it.
        std::unique_ptr<CParameterValueChange> change(newChange(0.0f));
        CParameterValue::makeRoomForChange(*fixture, fixture->getValue(type));
        const juce::ScopedLock vl(fixture->getValuesLock());
        auto* target = valueOfType(*fixture, type);
        if (target == nullptr)
            return;
        // The end value is filled in here because the level it builds on is read under the values
        // lock, the same one that covers the push. Stepping up by 0.1 from 0.95 stops at 1.
        change->endValue = juce::jlimit(0.0f, 1.0f, target->getNominalValue() + (up ? step : -step));
        target->addChange(change, false);
        touched[(size_t) j] = 1;
    });
    addModified(ids, touched);
    sendChangeMessage("modified");
}

void CProgrammer::setColor(float hue, float saturation)
{
    const juce::ScopedLock pl(lock);
    const auto ids = CUtil::copyOf(selection);
    if (!ids.isEmpty())
    {
        // Brightness is fixed at full: only hue and saturation are set here, and a fixture's
        // intensity parameter is left alone.
        const juce::Colour colour(hue, saturation, 1.0f, 1.0f);
        const juce::Colour full(hue, 1.0f, 1.0f, 1.0f);
        auto channel = [](juce::uint8 c) { return (float) c / 255.0f; };

        std::vector<char> touched((size_t) ids.size(), 0);
        withFixtures(ids, [&](int j, CFixture* fixture) {
            if (fixture == nullptr)
                return;
            const juce::ScopedLock vl(fixture->getValuesLock());
            auto pushChange = [&](CParameterValue& value, CParameterValueChange* change) {
                value.addChange(change, false);
                touched[(size_t) j] = 1;
            };
            auto* h = valueOfType(*fixture, kParameterType_Color_Hue);
            auto* s = valueOfType(*fixture, kParameterType_Color_Saturation);
            auto* r = valueOfType(*fixture, kParameterType_Color_Red);
            auto* g = valueOfType(*fixture, kParameterType_Color_Green);
            auto* b = valueOfType(*fixture, kParameterType_Color_Blue);
            auto* w = valueOfType(*fixture, kParameterType_Color_White);
            auto* c = valueOfType(*fixture, kParameterType_Color_Cyan);
            auto* m = valueOfType(*fixture, kParameterType_Color_Magenta);
            auto* y = valueOfType(*fixture, kParameterType_Color_Yellow);

            // The first complete set wins, so a fixture with both hue/saturation and RGB is driven
            // by hue/saturation only. RGBW has to be tested before RGB, or its white would keep
            // its old level. A fixture with no complete set gets no change and is not marked
            // modified.
            if (h != nullptr && s != nullptr)
            {
                pushChange(*h, newChange(hue));
                pushChange(*s, newChange(saturation));
            }
            else if (r != nullptr && g != nullptr && b != nullptr && w != nullptr)
            {
                // white carries the paleness, the colour channels the pure hue
                pushChange(*r, newChange(channel(full.getRed())));
                pushChange(*g, newChange(channel(full.getGreen())));
                pushChange(*b, newChange(channel(full.getBlue())));
                // Hue 0 at saturation 0.25 gives red 1, green and blue 0, and white 0.75.
                pushChange(*w, newChange(1.0f - saturation));
            }
            else if (r != nullptr && g != nullptr && b != nullptr)
            {
                // Without a white channel the paleness goes into the colour channels: the same
                // colour gives red 1 and green and blue about 0.75.
                pushChange(*r, newChange(channel(colour.getRed())));
                pushChange(*g, newChange(channel(colour.getGreen())));
                pushChange(*b, newChange(channel(colour.getBlue())));
            }
            else if (c != nullptr && m != nullptr && y != nullptr)
            {
                // Subtractive mixing takes the complement: the same colour gives cyan 0 and
                // magenta and yellow about 0.25.
                pushChange(*c, newChange(1.0f - channel(colour.getRed())));
                pushChange(*m, newChange(1.0f - channel(colour.getGreen())));
                pushChange(*y, newChange(1.0f - channel(colour.getBlue())));
            }
        });
        addModified(ids, touched);
    }
    sendChangeMessage("modified");
}

void CProgrammer::setEffect(juce::ReferenceCountedObjectPtr<CEffectUnit> unit)
{
    if (unit == nullptr)
        return;
    const juce::ScopedLock pl(lock);

    // Three cases follow: nothing selected runs the unit on its own targets, a selection equal to
    // them runs the unit itself, and any other selection gets a copy.
    auto targets = CUtil::copyOf(unit->targetFixtures);
    const auto sel = CUtil::copyOf(selection);
    CEffectUnit::Ptr used = unit;
    // The comparison includes order: targets 1, 2 and selection 2, 1 count as different and lead
    // to a copy.
    if (!sel.isEmpty() && !(!targets.isEmpty() && targets == sel))
    {
        // the selection gets its own copy; the given unit (and its effect) stays as it was
        targets = sel;
        used = new CEffectUnit(*unit);
        // Held over both steps, so a thread that takes this lock never finds the target list empty
        // halfway.
        const juce::ScopedLock tl(used->targetFixtures.getLock());
        used->targetFixtures.clearQuick();
        used->targetFixtures.addArray(sel);
    }
    if (targets.isEmpty())
        return;

    // Both flags are reset before any change is pushed, so a unit that has already run starts as
    // if it had not.
    if (used->oneShot.load())
    {
        used->effectRunning = false;
        used->effectDone = false;
    }

    // Both stay 0 for a unit without an owning effect.
    int effectID = 0, unitID = 0;
    if (auto* owner = used->ownerEffect.get())
    {
        effectID = owner->getID();
        unitID = used->unitID;
    }
    const juce::String targetType = used->targetType;
    const float high = used->sourceHighValue.load();

    std::vector<char> touched((size_t) targets.size(), 0);
    withFixtures(targets, [&](int j, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        const juce::ScopedLock vl(fixture->getValuesLock());
        // Goes through all values instead of looking one up, so a fixture with several values of
        // the target type gets a change on each of them.
        for (auto* value : fixture->values)
        {
            if (value->parameter.type != targetType)
                continue;
            auto* change = newChange(high);
            // Only the subtype tells of the effect. The source type stays that of the programmer,
            // so getChangeData() gathers these changes like plain values.
            change->sourceSubType = kParameterValueChangeSource_Effect;
            change->effectUnit = used;
            change->sourceID = effectID;
            change->sourceID2 = unitID;
            value->addChange(change, false);
            touched[(size_t) j] = 1;
        }
    });
    addModified(targets, touched);
    sendChangeMessage("modified");
}

// Cues --------------------------------------------------------------------------------------------

juce::ReferenceCountedObjectPtr<CCueList> CProgrammer::mainCueList()
{
    auto executer = CEngine::sharedInstance()->getMainExecuter();
    if (auto* e = executer.get())
        return e->getCueList();
    return {};
}

bool CProgrammer::isInShow(const juce::ReferenceCountedObjectPtr<CCueList>& list)
{
    // Compares the object as well as the ID, so another list that has since taken the same ID does
    // not pass for this one.
    return list != nullptr && CEngine::sharedInstance()->cueLists.find(list->getID()) == list;
}

juce::WeakReference<CCue> CProgrammer::currentCueOf(CCueList& list)
{
    return list.cues.getObjectAtIndex(list.currentCueIndex.load());
}

// `list` and `cue` are filled before the question. The list is held by a strong reference and
// outlives it, while the weak cue reference may be null afterwards, so callers check isInShow()
// and the cue again.
bool CProgrammer::confirmOnCurrentCue(const juce::String& title, const juce::String& verb,
                                      juce::ReferenceCountedObjectPtr<CCueList>& list, juce::WeakReference<CCue>& cue)
{
    list = mainCueList();
    if (list == nullptr)
        return false;
    cue = currentCueOf(*list);
    if (cue == nullptr)
        return false;
    const auto message = "Are you sure to " + verb + " " + cue->getName() + " in " + list->getName() + "?";
    return CDialogService::get().confirm(title, message);
}

bool CProgrammer::loadChange(CChangeData& set)
{
    // The set usually belongs to a cue, which may be edited or deleted while the question is open
    // (the box runs a modal loop; MIDI and scripts go on), so what is loaded is copied before
    // asking and the set is not touched after the answer.
    struct Load
    {
        int fixtureID;
        std::vector<std::pair<juce::String, std::unique_ptr<CParameterValueChange>>> changes;
    };
    std::vector<Load> loads;
    for (auto* item : set.items)
    {
        const bool seen = std::any_of(loads.begin(), loads.end(), [item](const Load& l) { return l.fixtureID == item->fixtureID; });
        if (item->fixtureID < 1 || seen)
            continue; // only the first item of a fixture counts
        Load load { item->fixtureID, {} };
        for (auto& [type, change] : item->changes)
            if (change != nullptr)
                load.changes.emplace_back(type, std::make_unique<CParameterValueChange>(*change));
        loads.push_back(std::move(load));
    }

    if (!CDialogService::get().confirm("Load Cue?", "Load current cue into programmer?"))
        return false;

    // Taken only after the answer, since holding it during the question would block every other
    // programmer operation until the operator replies.
    const juce::ScopedLock pl(lock);
    juce::Array<int> ids;
    // Built in the order of `loads`, so position j in the walk below means the same fixture in
    // both.
    for (auto& load : loads)
        ids.add(load.fixtureID);

    std::vector<char> touched((size_t) ids.size(), 0);
    withFixtures(ids, [&](int j, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        touched[(size_t) j] = 1;
        const juce::ScopedLock vl(fixture->getValuesLock());
        for (auto& [type, change] : loads[(size_t) j].changes)
        {
            auto* target = valueOfType(*fixture, type);
            if (target == nullptr)
                continue; // the fixture was repatched with a profile without that parameter
            // The copy still has the source and priority it had in the set. Both are replaced
            // before the push, so that it counts as the programmer's own change.
            change->sourceType = kParameterValueChangeSource_Programmer;
            change->priority = kProgrammerPriority;
            target->addChange(change.release(), false);
        }
    });
    addModified(ids, touched);
    sendChangeMessage("modified");
    return true;
}

// Returns the member itself, and the lock is released on return: the next call rebuilds the same
// object. A caller that needs it to hold still keeps getLock() while using it.
CChangeData& CProgrammer::getChangeData()
{
    const juce::ScopedLock pl(lock);
    data.clear();
    const auto ids = CUtil::copyOf(modified);
    using Link = std::pair<juce::String, juce::WeakReference<CParameterValueChange>>;
    // One slot per position, because the walk runs backwards and the result has to follow the
    // order of `modified`.
    std::vector<std::vector<Link>> links((size_t) ids.size());
    withFixtures(ids, [&links](int j, CFixture* fixture) {
        if (fixture == nullptr)
            return;
        const juce::ScopedLock fl(fixture->getValuesLock());
        for (auto* value : fixture->values)
        {
            // The render thread deletes covered and finished programmer changes under the fixture's
            // lock, held here, so the link is made while the change is certain to exist.
            auto* top = value->changes.getLast();
            // Only the last change on a stack counts: a programmer change covered by one from
            // another source is left out, and so is one already being released.
            if (top == nullptr || top->sourceType != kParameterValueChangeSource_Programmer || top->releasing)
                continue;
            links[(size_t) j].emplace_back(value->parameter.type, juce::WeakReference<CParameterValueChange>(top));
        }
    });
    // in the order the fixtures were modified
    for (int j = 0; j < ids.size(); ++j)
        for (auto& [type, link] : links[(size_t) j])
            data.addLink(ids.getUnchecked(j), type, link);
    return data;
}

bool CProgrammer::record()
{
    auto list = mainCueList();
    if (list == nullptr)
        return false;

    // With programmer content the cue is added without a question.
    if (modified.isEmpty())
    {
        const auto message = "Are you sure to add an empty cue in " + list->getName() + "?";
        if (!CDialogService::get().confirm("Add new empty cue?", message))
            return false;
    }

    const juce::ScopedLock pl(lock); // the programmer holds still while the cue records it
    // Held across the question, the list may have left the show meanwhile: then nothing is added.
    return isInShow(list) && list->addCue();
}

bool CProgrammer::update()
{
    // Checked before asking, so an empty programmer brings up no question. It is checked again
    // under the lock, as other threads can clear the values in the meantime.
    if (modified.isEmpty())
        return false;
    juce::ReferenceCountedObjectPtr<CCueList> list;
    juce::WeakReference<CCue> cue;
    if (!confirmOnCurrentCue("Update cue?", "update", list, cue))
        return false;

    const juce::ScopedLock pl(lock);
    if (modified.isEmpty())
        return false; // released while the question was open: nothing left to record
    auto* cueList = list.get();
    if (!isInShow(list))
        return false;
    const juce::ScopedLock bl(cueList->getPlaybackLock());
    // Resolved only now, under the playback lock, and not before the question: the weak reference
    // is null if the cue was deleted in between.
    auto* c = cue.get();
    if (c == nullptr)
        return false;
    c->update();
    cueList->updateMIB();
    // Shown again at once, but only while it is still the cue on stage: a list that went on or off
    // while the question was open must not get this cue's values stuck on the stacks.
    if (currentCueOf(*cueList) == c)
        c->apply(0.0f);
    return true;
}

bool CProgrammer::remove()
{
    juce::ReferenceCountedObjectPtr<CCueList> list;
    juce::WeakReference<CCue> cue;
    if (!confirmOnCurrentCue("Delete cue?", "delete", list, cue))
        return false;

    auto* cueList = list.get();
    // A list taken out of the show during the question still exists through the held reference, so
    // only this test stops the deletion from going on in it.
    if (!isInShow(list))
        return false;
    const juce::ScopedLock bl(cueList->getPlaybackLock());
    auto* c = cue.get();
    if (c == nullptr)
        return false;
    cueList->deleteCue(c->getID()); // its ID now: it may have been renumbered meanwhile
    return true;
}
