/*
 * Shows the changes of the programmer or of the current cue as a grid, one row per fixture, and
 * lets the user select, delete and edit them. update() throws all cells away and builds new ones
 * from the chosen change set; deleting and closing the dialog both end in it. The selection refers
 * to cells by plain pointer, so it has to be emptied before cells are destroyed. The updating flag
 * holds back rebuilds asked for by listeners while deleteSelection() walks the selected cells.
 */
#include "views/CChangeEditor.h"

#include "core/CEngine.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "views/CChangeDialog.h"

#include <optional>

namespace
{
/** The list's current cue, held: the list may drop it meanwhile. */
juce::ReferenceCountedObjectPtr<CCue> currentCueOf(CCueList& list)
{
    return list.cues.at(list.currentCueIndex.load());
}

/** The edited fields of a set of changes, to tell whether a dialog changed anything. */
std::vector<float> fieldsOf(CChangeData& data, const juce::String& type, const CChangeDialog::Fixtures& fixtures)
{
    // Five numbers per change found, in fixture order. A change that vanishes also counts as a
    // difference: two changes give 10 numbers, one gives 5, and vectors of unequal length never
    // compare equal.
    std::vector<float> fields;
    for (auto* fixture : fixtures)
    {
        // A programmer change runs on the fixture's value stack: read under its lock.
        const juce::ScopedLock vl(fixture->getValuesLock());
        if (auto* c = data.getChange(fixture->getID(), type).get())
            fields.insert(fields.end(), { c->endValue, c->fadeInTime, c->fadeOutTime, c->delayInTime, c->delayOutTime });
    }
    return fields;
}
} // namespace

CChangeEditor::CChangeEditor() : engine(*CEngine::sharedInstance())
{
    setName("Change Editor");
    engine.programmer.addChangeListener(this);
    // Remembered so that the destructor unregisters from the same executer, if it is still there.
    mainExecuter = engine.getMainExecuter();
    if (auto* main = mainExecuter.get())
        main->addChangeListener(this);

    // The false leaves ownership with this editor: content is a member and must not be deleted by
    // the viewport.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, true, false, false);
    viewport.setWantsKeyboardFocus(false);
    // Presses beside the cells reach the editor, which draws the lasso.
    viewport.setInterceptsMouseClicks(false, true);
    content.setInterceptsMouseClicks(false, true);
    addAndMakeVisible(viewport);
    selection.addChangeListener(this);
    optionIndexChanged(kProgrammer);
    setWantsKeyboardFocus(true);
}

CChangeEditor::~CChangeEditor()
{
    engine.programmer.removeChangeListener(this);
    if (auto* main = mainExecuter.get())
        main->removeChangeListener(this);
    // Done before clearRows(), which empties the selection and so makes it broadcast; an editor
    // being destroyed should no longer be listening.
    selection.removeChangeListener(this);
    removeChildComponent(&lasso);
    clearRows();
    viewport.setViewedComponent(nullptr, false);
}

void CChangeEditor::save(juce::DynamicObject*)
{
}

bool CChangeEditor::load(juce::var)
{
    return true;
}

juce::StringArray CChangeEditor::getOptions()
{
    return { "Programmer", "Current Cue", "Preset" };
}

juce::String CChangeEditor::getViewType()
{
    return "changeeditor";
}

juce::ReferenceCountedObjectPtr<CCue> CChangeEditor::getCurrentCue(CEngine& engine)
{
    // A missing executer 1 or cue list ends the search with null, so callers must test the result.
    auto main = engine.executers.find(1);
    if (main == nullptr)
        return {};
    auto list = main->getCueList();
    if (list == nullptr)
        return {};
    return currentCueOf(*list);
}

void CChangeEditor::clearRows()
{
    // First, while the cells still exist: the selection would otherwise be left pointing at
    // deleted cells.
    selection.deselectAll();
    for (auto& row : rows)
        for (auto& cell : row)
            cell->setSelected(false);
    rows.clear();
}

void CChangeEditor::update()
{
    clearRows();

    auto build = [this](CChangeData& data) {
        // The two lists are read in parallel: index i must mean the same entry in both.
        const auto fixtures = data.getFixtures();
        const auto ids = data.getFixtureIDs();
        for (int i = 0; i < fixtures.size(); ++i)
        {
            // Held while its cells are built; an entry whose fixture has been deleted (or replaced
            // by another with its ID) has nothing to show or edit.
            const auto fixture = engine.fixtures.find(ids[i]);
            if (fixture == nullptr || fixture.get() != fixtures.getReference(i).get())
                continue;
            // What a cell needs, gathered under the values lock so that the components can be made
            // after it is released.
            struct Shown
            {
                juce::WeakReference<CParameterValue> value;
                juce::WeakReference<CParameterValueChange> change;
                juce::String type;
            };
            std::vector<Shown> shown;
            {
                // The values are read under their lock: a new profile rebuilds them on any thread.
                const juce::ScopedLock vl(fixture->getValuesLock());
                // Values without a change in this set get no cell, so a column does not stand for
                // a fixed parameter: a fixture with changes on its second and fifth values shows
                // them in columns 1 and 2.
                for (auto* v : fixture->values)
                    if (auto change = data.getChange(ids[i], v->parameter.type))
                        shown.push_back({ v, change, v->parameter.type });
            }
            std::vector<std::unique_ptr<CChangeCell>> row;
            // Null value, null change and no type mark this as the fixture's own cell, always in
            // column 0.
            row.push_back(std::make_unique<CChangeCell>(*this, fixture.get(), ids[i], nullptr, nullptr));
            for (auto& s : shown)
                row.push_back(std::make_unique<CChangeCell>(*this, fixture.get(), ids[i], s.value, s.change, s.type));
            for (auto& cell : row)
                content.addAndMakeVisible(*cell);
            rows.push_back(std::move(row));
        }
    };

    if (optionIndex == kProgrammer)
    {
        // Held for the whole build, so the fixtures, IDs and changes are read under one lock. The
        // fixtures' values locks are taken inside it; keep that order.
        const juce::ScopedLock pl(engine.programmer.getLock());
        build(engine.programmer.getChangeData());
    }
    else if (optionIndex == kCurrentCue)
    {
        auto main = engine.executers.find(1);
        auto list = main != nullptr ? main->getCueList() : nullptr;
        if (list != nullptr)
        {
            // The cue is looked up inside the lock and held by the pointer until its rows are
            // built.
            const juce::ScopedLock pl(list->getPlaybackLock());
            if (const auto cue = currentCueOf(*list))
                build(cue->data);
        }
    }
    // Called directly because the editor's own size has not changed, so JUCE would not lay out the
    // new cells.
    resized();
    repaint();
}

void CChangeEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    int right = 0, bottom = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
        {
            const juce::Rectangle<int> bounds((int) c * kCellPitchX, (int) r * kCellPitchY, kCellWidth, kCellHeight);
            rows[r][c]->setBounds(bounds);
            right = juce::jmax(right, bounds.getRight());
            bottom = juce::jmax(bottom, bounds.getBottom());
        }
    // Just large enough for the farthest cell, which sets the scroll range; without rows it is 0
    // by 0.
    content.setSize(right, bottom);
}

void CChangeEditor::changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason)
{
    // Skipped during a deletion: removeProgrammerChanges() sends this very message, and a rebuild
    // would destroy the cells still being walked through.
    if (source == &engine.programmer && reason == "modified" && optionIndex == kProgrammer && !updating)
        update();
}

void CChangeEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &selection)
    {
        // A new selection only recolours the existing cells. Rebuilding here would clear the
        // selection just made.
        for (auto& row : rows)
            for (auto& cell : row)
                cell->setSelected(selection.isSelected(cell.get()));
        return;
    }
    if (source == mainExecuter.get() && optionIndex == kCurrentCue && !updating)
        update();
}

void CChangeEditor::findLassoItemsInArea(juce::Array<CChangeCell*>& items, const juce::Rectangle<int>& area)
{
    // The area is in the editor's coordinates but cells sit in the scrolled content, so each is
    // converted first: with the content scrolled down by 100, a cell at y 120 is tested at y 20.
    for (auto& row : rows)
        for (auto& cell : row)
            if (getLocalArea(cell.get(), cell->getLocalBounds()).intersects(area))
                items.add(cell.get());
}

void CChangeEditor::mouseDown(const juce::MouseEvent& e)
{
    // A child only from press to release, and added last so that it is drawn above the viewport.
    addChildComponent(lasso);
    lasso.setVisible(true);
    lasso.beginLasso(e, this);
}

void CChangeEditor::mouseDrag(const juce::MouseEvent& e)
{
    lasso.dragLasso(e);
}

void CChangeEditor::mouseUp(const juce::MouseEvent& e)
{
    lasso.endLasso();
    lasso.setVisible(false);
    removeChildComponent(&lasso);
    // A plain click beside the cells clears the selection; after a drag the cells caught by the
    // lasso stay selected.
    if (!e.mouseWasDraggedSinceMouseDown() && selection.getNumSelected() > 0)
        selection.deselectAll();
}

bool CChangeEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::deleteKey)
        return false;
    // False lets the key travel on to the parent, as when there is no cue to delete from.
    return deleteSelection();
}

// An empty onlyType removes the programmer's changes from every value of the fixture.
void CChangeEditor::removeProgrammerChanges(CFixture& fixture, const juce::String& onlyType)
{
    auto& programmer = engine.programmer;
    bool stillProgrammed = false;
    for (auto& ref : fixture.getValues())
    {
        auto* value = ref.get();
        if (value == nullptr)
            continue;
        // Values that keep their changes decide whether the fixture stays listed as modified.
        // Removing one type while another value's latest change is volatile keeps the ID; with an
        // empty onlyType no value reaches the second branch, so the ID goes.
        if (onlyType.isEmpty() || value->parameter.type == onlyType)
            value->removeChangesFromSource(kParameterValueChangeSource_Programmer, 0, 0, 0.0f, -1.0f);
        else if (value->isLatestChangeVolatileType())
            stillProgrammed = true;
    }
    if (!stillProgrammed)
    {
        const juce::ScopedLock sl(programmer.modified.getLock());
        programmer.modified.removeFirstMatchingValue(fixture.getID());
    }
    // Sent after the list is brought up to date, so listeners that read it see the new state.
    programmer.sendChangeMessage("modified");
}

bool CChangeEditor::deleteSelection()
{
    // Both are held across the loop, so the list may switch or drop its cue without the deletion
    // changing its target.
    juce::ReferenceCountedObjectPtr<CCueList> list;
    juce::ReferenceCountedObjectPtr<CCue> cue;
    if (optionIndex == kCurrentCue)
    {
        auto main = engine.executers.find(1);
        list = main != nullptr ? main->getCueList() : nullptr;
        cue = list != nullptr ? currentCueOf(*list) : nullptr;
        if (cue == nullptr)
            return false;
    }
    else if (optionIndex != kProgrammer)
        return false;

    // Must be cleared again before leaving; while it is set, listener messages do not rebuild the
    // grid.
    updating = true;
    bool changed = false;
    for (auto* cell : selection.getItemArray())
    {
        const int fixtureID = cell->getFixtureID();
        const bool parameterCell = cell->getParameterValue() != nullptr;
        // A parameter cell whose value has gone (the fixture was re-profiled) is not taken for its
        // fixture: that would delete every change of the fixture.
        if (!parameterCell && cell->getParameterType().isNotEmpty())
            continue;
        if (optionIndex == kProgrammer)
        {
            auto fixture = engine.fixtures.find(fixtureID);
            if (fixture == nullptr)
                continue;
            removeProgrammerChanges(*fixture, parameterCell ? cell->getParameterType() : juce::String());
            changed = true;
        }
        else
        {
            const juce::ScopedLock pl(list->getPlaybackLock());
            auto* c = cue.get();
            if (parameterCell)
                c->data.removeChange(fixtureID, cell->getParameterType());
            else if (cell->getFixture() != nullptr)
                c->data.removeChange(fixtureID);
            changed = true;
        }
    }
    if (changed)
        engine.projectModified = true;
    engine.dmxDirty = true;
    updating = false;
    // One rebuild stands in for those held back during the loop, and also empties the selection.
    update();
    resized();
    return true;
}

void CChangeEditor::openChangeDialog(CChangeCell& cell)
{
    const auto type = cell.getParameterType();
    // Held while the dialog is open: an open on the project worker may empty the show meanwhile.
    CChangeDialog::Fixtures fixtures;
    // The double-clicked cell's fixture comes first because the dialog fills its fields from the
    // first fixture and spreads ranges in this order.
    if (auto held = cell.holdFixture())
        fixtures.add(held);
    // Only cells of the same parameter type join in, and each fixture once, as a repeat would take
    // an extra step of a spread range.
    for (auto* other : selection.getItemArray())
        if (other != &cell && other->isParameterCell() && other->getParameterType() == type)
            if (auto held = other->holdFixture(); held != nullptr && !fixtures.contains(held.get()))
                fixtures.add(held);

    CChangeData* data = nullptr;
    // Holds the cue while the dialog edits its change set, even if it is deleted meanwhile.
    juce::ReferenceCountedObjectPtr<CCue> cue;
    if (optionIndex == kProgrammer)
        data = &engine.programmer.getChangeData();
    else if (optionIndex == kCurrentCue)
    {
        cue = getCurrentCue(engine);
        if (cue != nullptr)
            data = &cue->data;
    }
    if (data == nullptr)
        return;

    // Shared because std::function copies the callback: the copies for closing and dismissing
    // refer to one snapshot.
    auto before = std::make_shared<std::vector<float>>(fieldsOf(*data, type, fixtures));
    juce::Component::SafePointer<CChangeEditor> self(this);
    // Serves every way of closing. After a cancel the fields equal the snapshot, so the project is
    // not marked as modified. The captured cue keeps data valid until the callback is gone.
    auto closed = [self, data, type, fixtures, before, cue] {
        if (fieldsOf(*data, type, fixtures) != *before)
        {
            // Fetched anew rather than through the engine member, because the editor may have been
            // deleted while the dialog was open; self is null in that case.
            auto& e = *CEngine::sharedInstance();
            e.projectModified = true;
            e.dmxDirty = true;
        }
        if (auto* editor = self.getComponent())
            editor->update();
    };
    CChangeDialog::show(*data, type, fixtures, closed, closed);
}
