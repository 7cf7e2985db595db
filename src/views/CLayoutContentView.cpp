/*
 * Keeps the cells on screen, the positions in the shown layout and the programmer's selection in
 * step. setLayout rebuilds the cells, and drags and spreads write each new position straight to
 * the layout. Selection flows both ways: the set's deferred notification leads to
 * selectionChanged, which writes the programmer, while the programmer's "selection" message leads
 * to followProgrammerSelection, which updates the set with its listener detached, so the loop ends
 * there. The set holds bare cell pointers, so cells must leave it before they are deleted.
 */
#include "views/CLayoutContentView.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"

namespace
{
constexpr juce::uint32 kCanvas = 0xff1c252c;
constexpr int kExtentMargin = 10;
}

CLayoutContentView::CLayoutContentView()
{
    addChildComponent(lasso);
    selection.addChangeListener(this);
    // A cell is 50 units in size, so asking for 100 to stay visible on each side keeps the whole
    // cell inside the canvas.
    dragLimiter.setMinimumOnscreenAmounts(100, 100, 100, 100);
    auto* engine = CEngine::sharedInstance();
    engine->programmer.addChangeListener(this);
    engine->addChangeListener(this);
}

CLayoutContentView::~CLayoutContentView()
{
    auto* engine = CEngine::sharedInstance();
    engine->removeChangeListener(this);
    engine->programmer.removeChangeListener(this);
    selection.removeChangeListener(this);
    selection.deselectAll();
}

void CLayoutContentView::setLayout(CObjectRef<CLayout> newLayout)
{
    if (newLayout == layout)
        return;
    layout = newLayout;
    // A notification still pending is flushed while this canvas is not listening, so emptying the
    // set for the old layout does not reach selectionChanged and alter the programmer selection.
    selection.removeChangeListener(this);
    selection.deselectAll();
    selection.dispatchPendingMessages();
    selection.addChangeListener(this);
    cells.clear();
    const auto shown = layout.get();
    if (shown == nullptr)
        return;
    setTransform(juce::AffineTransform::scale(shown->getZoom()));
    for (int id : shown->getFixtureIDs())
        addFixture(id, shown->getPosition(id));
    followProgrammerSelection();
    update();
}

// Does not look for an existing cell with this ID, so callers must pass a fixture only once;
// addSelectedFixtures skips those already on the layout. IDs below 1 or without a fixture are
// ignored.
void CLayoutContentView::addFixture(int fixtureID, juce::Point<int> position)
{
    const auto shown = layout.get();
    if (shown == nullptr || fixtureID < 1)
        return;
    auto& fixtures = CEngine::sharedInstance()->fixtures;
    if (!fixtures.contains(fixtureID))
        return;
    auto* cell = new CLayoutFixtureCell(this, { fixtures, fixtureID });
    cell->setBounds(position.x, position.y, CLayoutFixtureCell::kSize, CLayoutFixtureCell::kSize);
    shown->addFixture(fixtureID, position);
    addAndMakeVisible(cell);
    cells.add(cell);
}

void CLayoutContentView::update()
{
    const auto shown = layout.get();
    if (shown == nullptr)
        return;
    juce::Point<int> extent;
    for (auto* cell : cells)
    {
        const auto at = shown->getPosition(cell->getFixtureID());
        cell->setBounds(at.x, at.y, CLayoutFixtureCell::kSize, CLayoutFixtureCell::kSize);
        if (cell->getRight() > extent.x)
            extent.x = cell->getRight() + kExtentMargin;
        if (cell->getBottom() > extent.y)
            extent.y = cell->getBottom() + kExtentMargin;
        if (const auto fixture = cell->getFixture())
        {
            cell->setTooltip(juce::String(fixture->getID()) + ": " + juce::String(fixture->universe) + "."
                             + juce::String(fixture->address));
            cell->update();
        }
    }
    int viewWidth = 0, viewHeight = 0;
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        viewWidth = viewport->getMaximumVisibleWidth();
        viewHeight = viewport->getMaximumVisibleHeight();
    }
    const float shownZoom = shown->getZoom();
    // The transform scales the canvas, so the visible size is divided by the zoom: a viewport 800
    // wide at zoom 2 is filled by 400 units. A zoom of 0 counts as 1 to keep the division valid.
    const float zoom = shownZoom > 0.0f ? shownZoom : 1.0f;
    setSize((int) juce::jmax((float) extent.x, viewWidth / zoom), (int) juce::jmax((float) extent.y, viewHeight / zoom));
}

void CLayoutContentView::updateCells()
{
    for (auto* cell : cells)
        cell->update();
}

CLayoutFixtureCell* CLayoutContentView::findCell(int fixtureID) const
{
    for (auto* cell : cells)
        if (cell->getFixtureID() == fixtureID)
            return cell;
    return nullptr;
}

// Removes the fixtures of all cells first, then adds the selected ones in selection order.
// Programmer fixtures without a cell here stay selected, and one message covers the whole batch.
void CLayoutContentView::selectionChanged()
{
    auto& programmer = CEngine::sharedInstance()->programmer;
    for (auto* cell : cells)
        programmer.removeSelection(cell->getFixtureID(), false, nullptr);
    for (auto* cell : selection)
        programmer.addSelection(cell->getFixtureID(), false, nullptr);
    programmer.sendChangeMessage("selection");
    updateCells();
}

void CLayoutContentView::followProgrammerSelection()
{
    auto& programmer = CEngine::sharedInstance()->programmer;
    selection.removeChangeListener(this);
    for (auto* cell : cells)
    {
        // addToSelection leaves an already selected cell where it stands, so the click order that
        // spreadSelection depends on survives this sync.
        if (programmer.containSelection(cell->getFixtureID()))
            selection.addToSelection(cell);
        else
            selection.deselect(cell);
    }
    // The set announces its own changes later: drop them, so the programmer is not written back.
    selection.dispatchPendingMessages();
    selection.addChangeListener(this);
    updateCells();
}

void CLayoutContentView::findLassoItemsInArea(juce::Array<CLayoutFixtureCell*>& results, const juce::Rectangle<int>& area)
{
    for (auto* cell : cells)
        if (cell->getBounds().intersects(area))
            results.add(cell);
}

void CLayoutContentView::cellClicked(CLayoutFixtureCell* cell, const juce::MouseEvent& e)
{
    if (layout.get() == nullptr)
        return;
    // A right-click leaves the selection as it is, so the menu acts on the cells already selected,
    // which need not include the clicked one.
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem(kRemoveSelectedFixtures, "Remove selected fixtures");
        if (selection.getNumSelected() > 1)
        {
            menu.addItem(kSpreadHorizontally, "Spread evenly horizontaly");
            menu.addItem(kSpreadVertically, "Spread evenly vertically");
        }
        juce::Component::SafePointer<CLayoutContentView> self(this);
        const int result = CUIDialogService::get().showMenu(menu);
        if (self == nullptr)
            return;
        if (result == kRemoveSelectedFixtures)
            removeSelection();
        else if (result == kSpreadHorizontally)
            spreadSelection(true);
        else if (result == kSpreadVertically)
            spreadSelection(false);
        // removeSelection may have deleted the clicked cell, so nothing may touch it from here on.
        return;
    }
    if (e.mods.isCommandDown())
    {
        if (selection.isSelected(cell))
            selection.deselect(cell);
        else
            selection.addToSelection(cell);
    }
    else if (e.mods.isShiftDown())
        selection.addToSelection(cell);
    else
        selection.selectOnly(cell);
}

void CLayoutContentView::startDragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e)
{
    // The pressed cell has begun its own drag in mouseDown. The others get the event in their own
    // coordinates, so each keeps its own grab offset.
    for (auto* other : selection)
        if (other != cell)
            other->beginDragFrom(e.getEventRelativeTo(other));
}

void CLayoutContentView::dragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e)
{
    const auto shown = layout.get();
    for (auto* other : selection)
        if (other != cell)
        {
            other->dragFrom(e.getEventRelativeTo(other));
            // Stored on each drag event, after the limiter has been applied, so nothing is left to
            // commit at mouse-up.
            if (shown != nullptr)
                shown->setPosition(other->getFixtureID(), other->getPosition());
        }
    if (shown != nullptr)
        shown->setPosition(cell->getFixtureID(), cell->getPosition());
}

void CLayoutContentView::spreadSelection(bool horizontally)
{
    const auto shown = layout.get();
    const int n = selection.getNumSelected();
    if (shown == nullptr || n < 2)
        return;
    const auto first = selection.getSelectedItem(0)->getPosition();
    const auto last = selection.getSelectedItem(n - 1)->getPosition();
    for (int i = 0; i < n; ++i)
    {
        auto* cell = selection.getSelectedItem(i);
        // The ends are the first and last cells selected, not the outermost ones. Three cells with
        // ends at x 10 and 110 land at 10, 60 and 110, all at the first cell's y. Multiplying
        // before dividing puts the last cell exactly on last.x.
        const auto at = horizontally ? juce::Point<int>(first.x + (i * (last.x - first.x)) / (n - 1), first.y)
                                     : juce::Point<int>(first.x, first.y + (i * (last.y - first.y)) / (n - 1));
        cell->setTopLeftPosition(at);
        shown->setPosition(cell->getFixtureID(), at);
    }
    update();
}

void CLayoutContentView::removeSelection()
{
    if (layout.get() == nullptr || selection.getNumSelected() == 0)
        return;
    juce::Component::SafePointer<CLayoutContentView> self(this);
    if (!CUIDialogService::get().confirm("KelvaDMX", "Do you really want to remove the selected fixture(s) from this layout?"))
        return;
    if (self == nullptr)
        return;
    const auto shown = layout.get();
    if (shown == nullptr)
        return;
    // A copy, because deselectAll empties the set's own array, and the set must drop its pointers
    // before removeObject deletes the cells.
    const auto chosen = selection.getItemArray();
    selection.deselectAll();
    for (auto* cell : chosen)
    {
        shown->removeFixture(cell->getFixtureID());
        cells.removeObject(cell);
    }
}

void CLayoutContentView::addSelectedFixtures(juce::Point<int> at)
{
    const auto shown = layout.get();
    if (shown == nullptr)
        return;
    juce::Array<int> chosen;
    {
        auto& programmerSelection = CEngine::sharedInstance()->programmer.selection;
        const juce::ScopedLock sl(programmerSelection.getLock());
        chosen.addArray(programmerSelection);
    }
    int added = 0;
    for (int id : chosen)
    {
        if (shown->contains(id) || !CEngine::sharedInstance()->fixtures.contains(id))
            continue;
        // Only added fixtures advance the row, so skipped ones leave no gap: from x 200 the cells
        // stand at 200, 255 and 310.
        addFixture(id, { at.x + kAddPitch * added, at.y });
        ++added;
    }
    selection.deselectAll();
    update();
}

void CLayoutContentView::changeListenerCallback(juce::ChangeBroadcaster*)
{
    selectionChanged();
}

void CLayoutContentView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "selection")
        followProgrammerSelection();
    else if (reason == "dmxOutput")
        updateCells();
}

void CLayoutContentView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kCanvas));
}

void CLayoutContentView::mouseDown(const juce::MouseEvent& e)
{
    lasso.beginLasso(e, this);
}

void CLayoutContentView::mouseDrag(const juce::MouseEvent& e)
{
    lasso.dragLasso(e);
}

void CLayoutContentView::mouseUp(const juce::MouseEvent& e)
{
    lasso.endLasso();
    if (e.mouseWasDraggedSinceMouseDown() || layout.get() == nullptr)
        return;
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        // This ID shares the value 1 with kRemoveSelectedFixtures, so the two must stay in
        // separate menus.
        menu.addItem(kAddSelectedFixtures, "Add selected fixtures");
        const auto at = e.getPosition();
        juce::Component::SafePointer<CLayoutContentView> self(this);
        // The menu answers later, so the callback carries the click position by value and a
        // pointer that turns null if the canvas is deleted.
        CUIDialogService::get().showMenuAsync(menu, [self, at](int result) {
            if (self != nullptr && result == kAddSelectedFixtures)
                self->addSelectedFixtures(at);
        });
    }
    else
        selection.deselectAll();
}
