/*
 * Lists the show's fixtures in a sortable table and edits them in place. update() turns a snapshot
 * of the show into sorted rows, and a row's fixture is looked up again at each use, since it may
 * have gone. A right-click edits the whole selection: cellClicked() chooses by column between
 * flipping a flag, a profile menu and a text dialog. The menu and the dialog finish in callbacks
 * that hold the selection they were opened for and a weak reference to the page. Fixture
 * announcements from the engine lead back to update().
 */
#include "settings/CFixtureSettings.h"

#include "app/CDataEntryDialog.h"
#include "app/CFocusReturn.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CFixture.h"
#include "fixtures/CFixtureComparator.h"
#include "fixtures/CProfile.h"
#include "views/CFixtureView.h"
#include "views/CPatchDialog.h"

namespace
{
constexpr juce::uint32 kTextColour = 0xfff8fafb;
constexpr juce::uint32 kConflictColour = 0xffff3b30;
constexpr juce::uint32 kSelectionColour = 0xcc0161dc;
constexpr juce::uint32 kEditOutlineColour = 0xfff8c84c;
constexpr juce::uint32 kDialogBackground = 0xff1c252c;
// Both limits are inclusive and the values count from 1; 512 is the number of channels in a DMX
// universe.
constexpr int kMaxUniverse = 16;
constexpr int kMaxAddress = 512;
}

const juce::String& CFixtureSettings::panInvertTitle()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are constructed. The constructor takes its address, which stays valid.
    static const juce::String title { "Pan Invert" };
    return title;
}

const juce::String& CFixtureSettings::tiltInvertTitle()
{
    static const juce::String title { "Tilt Invert" };
    return title;
}

CFixtureSettings::CFixtureSettings() : engine(*CEngine::sharedInstance())
{
    table = std::make_unique<juce::TableListBox>(juce::String(), this);
    auto& header = table->getHeader();
    const std::pair<const juce::String*, int> columns[] = {
        { &kColumn_ID, 50 },        { &kColumn_Name, 170 },     { &kColumn_Type, 200 },
        { &kColumn_Layer, 120 },    { &kColumn_Universe, 50 },  { &kColumn_Address, 50 },
        { &panInvertTitle(), 60 }, { &tiltInvertTitle(), 60 },
    };
    // The ID is derived from the title, and painting and clicking compare against the same
    // columnID() call, so a title must be the same everywhere. The 30 is the least width, and -1
    // sets no upper limit.
    for (const auto& [title, width] : columns)
        header.addColumn(*title, columnID(*title), width, 30, -1);
    table->setRowHeight(28);
    // Edits and deletion act on the selection as a whole.
    table->setMultipleSelectionEnabled(true);
    addAndMakeVisible(*table);

    hintLabel = std::make_unique<juce::Label>(juce::String(), "Add fixtures here, cmd/ctrl + backspace to remove");
    addAndMakeVisible(*hintLabel);

    patchButton = std::make_unique<juce::TextButton>("Patch new fixture");
    // The table keeps the keys: once the Patch dialog has gone they act on its rows again.
    patchButton->setMouseClickGrabsKeyboardFocus(false);
    patchButton->addListener(this);
    addAndMakeVisible(*patchButton);

    engine.addChangeListener(this);
    update();
}

CFixtureSettings::~CFixtureSettings()
{
    engine.removeChangeListener(this);
    // Callbacks of an open dialog or menu hold weak references to the page; clearing them first
    // makes these callbacks find null before any member goes.
    masterReference.clear();
    patchButton.reset();
    hintLabel.reset();
    table.reset();
}

void CFixtureSettings::update()
{
    // Held while they are sorted: an open on the project worker may empty the show meanwhile.
    auto shown = engine.fixtures.snapshot();

    const auto& header = table->getHeader();
    const int sortColumn = header.getSortColumnId();
    // A sort column of 0 means that the table is not sorted by a header; the comparator then gets
    // 0 and ascending order.
    const bool ascending = sortColumn == 0 || header.isSortedForwards();
    if (shown.size() >= 2)
    {
        const CFixtureComparator comparator { sortColumn, ascending };
        // The test is strictly less than zero: std::sort needs equal elements to compare false
        // both ways.
        std::sort(shown.begin(), shown.end(),
                  [&](CFixture* a, CFixture* b) { return comparator.compareElements(a, b) < 0; });
    }
    rows.clearQuick();
    rows.ensureStorageAllocated(shown.size());
    // A row stores the fixture list together with the fixture, so get() can later answer null for
    // one that has gone.
    for (auto* fixture : shown)
        rows.add({ engine.fixtures, fixture });
    // Has to follow the filling of rows, because it asks getNumRows() for the new count.
    table->updateContent();
    repaint();
}

CFixtureSettings::Selection CFixtureSettings::getSelectedFixtures() const
{
    Selection result;
    // Selected rows come in ascending order, so the result follows the table's current sorting.
    // Numbered names, IDs and addresses are handed out in that order.
    const auto selected = table->getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
    {
        const int row = selected[i];
        // Rows out of range or without a living fixture are left out, so the result can be shorter
        // than the table's selection, or empty.
        if (juce::isPositiveAndBelow(row, rows.size()))
            if (auto fixture = rows.getReference(row).get())
                result.add(fixture);
    }
    return result;
}

int CFixtureSettings::getNumRows()
{
    return rows.size();
}

void CFixtureSettings::paintRowBackground(juce::Graphics& g, int, int width, int height, bool selected)
{
    g.setColour(table->getHeader().findColour(juce::TableHeaderComponent::outlineColourId));
    g.drawLine(0.0f, (float) height - 1.0f, (float) width, (float) height);
    // Filled to one pixel short of the row's height, so the dividing line stays visible under a
    // selected row.
    if (selected)
    {
        g.setColour(juce::Colour(kSelectionColour));
        g.fillRect(0, 0, width, height - 1);
    }
}

void CFixtureSettings::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    g.setColour(juce::Colour(kTextColour));
    g.setFont(16.0f);
    if (!juce::isPositiveAndBelow(row, rows.size()))
        return;
    // Held for the whole cell: an open on the project worker may empty the show meanwhile.
    const auto fixture = rows.getReference(row).get();
    if (fixture == nullptr)
        return;
    const auto profile = fixture->getProfile();
    if (profile == nullptr)
        return;
    // Replaces the colour set above, and so shows the conflict in each text cell of the row, but
    // only where cellIndex is -1.
    if (fixture->addressConflict.load() && fixture->cellIndex == -1)
        g.setColour(juce::Colour(kConflictColour));

    const juce::Rectangle<int> area(2, 0, width - 4, height);
    auto fitted = [&](const juce::String& text) {
        g.drawFittedText(text, area, juce::Justification::centredLeft, 1);
    };
    // Names and types can be long: they end in an ellipsis, while fitted() squeezes its text into
    // the cell.
    auto shortened = [&](const juce::String& text) {
        g.drawText(text, area, juce::Justification::centredLeft, true);
    };
    if (columnId == columnID(kColumn_ID))
        fitted(juce::String(fixture->getID()));
    else if (columnId == columnID(kColumn_Name))
        shortened(fixture->getName());
    else if (columnId == columnID(kColumn_Type))
        shortened(profile->model + " (" + juce::String(profile->footprint) + ")");
    else if (columnId == columnID(kColumn_Layer))
        fitted(fixture->getLayer());
    else if (columnId == columnID(kColumn_Universe))
        fitted(juce::String((int) fixture->universe));
    else if (columnId == columnID(kColumn_Address))
        fitted(juce::String((int) fixture->address));
    else if (columnId == columnID(panInvertTitle()))
        fitted(fixture->panInvert ? "x" : "");
    else if (columnId == columnID(tiltInvertTitle()))
        fitted(fixture->tiltInvert ? "x" : "");

    // Outlines the edited column in the selected rows. An editColumn of 0 matches nothing, because
    // table columns have non-zero IDs.
    if (selected && columnId == editColumn)
    {
        g.setColour(juce::Colour(kEditOutlineColour));
        g.drawRect(0, 0, width, height, 1);
    }
}

juce::Component* CFixtureSettings::refreshComponentForCell(int, int, bool, juce::Component* existing)
{
    // Cells are painted, not built from components. As null is returned for each cell, the table
    // has no earlier component to hand back; one that was handed in would have to be deleted here.
    jassert(existing == nullptr);
    juce::ignoreUnused(existing);
    return nullptr;
}

void CFixtureSettings::backgroundClicked(const juce::MouseEvent&)
{
    table->deselectAllRows();
}

void CFixtureSettings::sortOrderChanged(int, bool)
{
    // The arguments can be ignored, since update() reads the sort column and direction from the
    // header.
    update();
}

void CFixtureSettings::deleteKeyPressed(int)
{
    // Taken before the question is asked, so the answer applies to the fixtures the user saw
    // selected.
    const auto selection = getSelectedFixtures();
    if (selection.isEmpty())
        return;
    if (!CUIDialogService::get().confirm("Confirm", "Are you sure to delete selected fixtures?"))
        return;
    // Removal goes by ID, so the IDs are collected after the answer, and only for fixtures still
    // found under their own ID.
    juce::Array<int> ids;
    ids.ensureStorageAllocated(selection.size());
    for (auto* f : selection)
        if (engine.fixtures.find(f->getID()).get() == f) // gone meanwhile: its ID may be another fixture's now
            ids.add(f->getID());
    // One step for the whole selection: one occupancy pass, one announcement, and the deleted
    // fixtures' channels go dark at once.
    engine.removeFixtures(ids);
}

void CFixtureSettings::buttonClicked(juce::Button* button)
{
    if (button == patchButton.get())
        openPatchDialog();
}

void CFixtureSettings::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    // Announcements with another reason do not rebuild the rows.
    if (reason == "fixture")
        update();
}

void CFixtureSettings::resized()
{
    const int w = getWidth(), h = getHeight();
    hintLabel->setBounds(0, 0, w - 160, 25);
    patchButton->setBounds(w - 150, 5, 150, 30);
    table->setBounds(0, 50, w, h - 50);
}

// Patching -----------------------------------------------------------------------------------------

void CFixtureSettings::openPatchDialog()
{
    const CFocusReturn focus; // before the window shows and takes the focus
    auto* dialog = new CPatchDialog();
    dialog->setSize(CPatchDialog::kWidth, CPatchDialog::kHeight);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Patch";
    options.dialogBackgroundColour = juce::Colour(kDialogBackground);
    // From here the window owns the form, so the raw pointer is good only while the window lives.
    options.content.setOwned(dialog);
    options.componentToCentreAround = this;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    auto* window = options.create();
    window->setVisible(true);
    patchWindow = window;

    juce::WeakReference<CFixtureSettings> page(this);
    // Becomes null by itself if the form is deleted, in which case the callback counts a quantity
    // of 0.
    juce::Component::SafePointer<CPatchDialog> form(dialog);
    window->enterModalState(true, juce::ModalCallbackFunction::create([page, form](int result) {
        // the form is still alive here: the window deletes itself (and the form) after this callback
        const int quantity = form != nullptr ? CUtil::parseLeadingInt(form->getQuantityEditor().getText()) : 0;
        if (auto* p = page.get())
            p->patchDialogClosed(result, quantity);
    }), true);
    focus.giveBackWhenDismissed(*window);
}

void CFixtureSettings::patchDialogClosed(int result, int quantity)
{
    // A result of 0 means that nothing was patched; any other is the ID of the first new fixture.
    if (result == 0)
        return;
    int first = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getReference(i).getID() == result)
        {
            first = i;
            break;
        }
    if (first < 0)
        return;
    // With first 4, quantity 3 and 10 rows the last row is 6; a quantity of 20 stops at row 9, and
    // a quantity of 0 or less counts as 1.
    const int last = juce::jlimit(first, rows.size() - 1, first + juce::jmax(1, quantity) - 1);
    // The rows are added to the selection without scrolling and without deselecting others; one
    // scroll follows for the last of them.
    for (int row = first; row <= last; ++row)
        table->selectRow(row, true, false);
    table->scrollToEnsureRowIsOnscreen(last);
    // The next key (Backspace, the arrows) acts on the new fixtures.
    CFocusReturn(table.get()).giveBack();
}

// Cell editors -------------------------------------------------------------------------------------

juce::StringArray CFixtureSettings::numberedNames(const juce::String& text, int count)
{
    juce::StringArray names;
    // A single fixture gets the text exactly as typed, with no number added.
    if (count == 1)
    {
        names.add(text);
        return names;
    }
    int digitsStart = text.length();
    // Only digits at the very end count as the number: "Row 2 left" keeps its 2 and becomes "Row 2
    // left 1", "Row 2 left 2" and so on.
    while (digitsStart > 0 && juce::CharacterFunctions::isDigit(text[digitsStart - 1]))
        --digitsStart;
    const auto stem = text.substring(0, digitsStart);
    int base = CUtil::parseLeadingInt(text.substring(digitsStart));
    if (digitsStart > 0 && digitsStart < text.length() && text[digitsStart - 1] == '-')
        base = -base;
    // Without a trailing number, or with 0, counting starts at 1: "Par" for two fixtures gives
    // "Par 1" and "Par 2".
    const int start = base != 0 ? base : 1;
    // Puts one space before the number if there is none: "Par5" for three fixtures gives "Par 5",
    // "Par 6" and "Par 7".
    const auto prefix = stem.endsWithChar(' ') ? stem : stem + " ";
    for (int i = 0; i < count; ++i)
        names.add(prefix + juce::String(start + i));
    return names;
}

void CFixtureSettings::cellClicked(int, int columnId, const juce::MouseEvent& event)
{
    const auto selection = getSelectedFixtures();
    // Other clicks only change the selection, which the table does by itself.
    if (!event.mods.isRightButtonDown() || selection.isEmpty())
        return;
    editColumn = columnId;

    if (columnId == columnID(kColumn_Type))
        chooseProfile(selection, event.getMouseDownScreenPosition());
    else if (columnId == columnID(panInvertTitle()) || columnId == columnID(tiltInvertTitle()))
    {
        const bool pan = columnId == columnID(panInvertTitle());
        // Each fixture flips its own flag, so a mixed selection stays mixed, the other way round.
        for (auto* f : selection)
            pan ? f->setPanInvert(!f->panInvert) : f->setTiltInvert(!f->tiltInvert);
    }
    else
        editText(columnId, selection);

    repaint();
    engine.dmxDirty = true;
    engine.projectModified = true;
}

void CFixtureSettings::cancelEdit()
{
    editColumn = 0;
    repaint();
}

void CFixtureSettings::editText(int columnId, const Selection& selection)
{
    // The first selected fixture supplies the text the dialog starts with; the answer goes to the
    // whole selection.
    const auto first = selection.getFirst();
    if (first == nullptr)
        return;

    juce::String message, label, initial;
    // Filled by the branch for the column, so that a single dialog call below serves them all. A
    // column without a branch returns before any dialog opens.
    std::function<void(const juce::String&)> apply;
    juce::WeakReference<CFixtureSettings> page(this);

    if (columnId == columnID(kColumn_ID))
    {
        message = "Make sure the ID is not already used by other fixtures";
        label = "ID";
        initial = juce::String(first->getID());
        // The lambda copies the selection, so the answer reaches the fixtures chosen when the
        // dialog opened, whatever is selected when it closes.
        apply = [selection](const juce::String& t) { applyID(selection, t); };
    }
    else if (columnId == columnID(kColumn_Name))
    {
        label = "Name";
        initial = first->getName();
        apply = [selection](const juce::String& t) {
            // One name per fixture, in the order of the rows.
            const auto names = numberedNames(t, selection.size());
            for (int i = 0; i < selection.size(); ++i)
                selection.getObjectPointerUnchecked(i)->setName(names[i]);
        };
    }
    else if (columnId == columnID(kColumn_Universe))
    {
        label = "Universe";
        initial = juce::String((int) first->universe);
        apply = [selection](const juce::String& t) { applyUniverse(selection, t); };
    }
    else if (columnId == columnID(kColumn_Address))
    {
        label = "Address";
        initial = juce::String((int) first->address);
        apply = [selection](const juce::String& t) { applyAddress(selection, t); };
    }
    else if (columnId == columnID(kColumn_Layer))
    {
        label = "Layer";
        initial = first->getLayer();
        apply = [selection](const juce::String& t) {
            for (auto* f : selection)
                f->setLayer(t);
            // Sent once after the loop; it brings the page to update(), which sorts the rows anew.
            CEngine::sharedInstance()->sendChangeMessage("fixture");
        };
    }
    else
        return;

    CDataEntryDialog::show(
        message, label, initial,
        [page, apply](const juce::String& text) {
            // If the page has gone, the answer is dropped and no fixture changes.
            if (page == nullptr)
                return;
            apply(text);
            page->repaint();
        },
        [page] {
            if (auto* p = page.get())
                p->cancelEdit();
        });
}

void CFixtureSettings::applyID(const Selection& selection, const juce::String& text)
{
    // Zero, a negative number or a text that yields no number leaves all IDs as they are.
    const int n = CUtil::parseLeadingInt(text);
    if (n <= 0)
        return;
    auto& engine = *CEngine::sharedInstance();
    // Counts the fixtures actually moved, because k++ runs only with the call: for "20" three
    // fixtures get 20, 21 and 22, and one that has gone leaves no gap.
    int k = 0;
    for (auto* f : selection)
        if (engine.fixtures.find(f->getID()).get() == f) // not one that is gone (its ID may be taken)
            engine.moveObject("fixture", f->getID(), n + k++, true);
}

void CFixtureSettings::applyUniverse(const Selection& selection, const juce::String& text)
{
    const int u = CUtil::parseLeadingInt(text);
    auto& engine = *CEngine::sharedInstance();
    // The range is tested before the cast, as uint8_t would turn 257 into 1. Each fixture keeps
    // its address.
    for (auto* f : selection)
        if (u >= 1 && u <= kMaxUniverse)
            f->setPatch((uint8_t) u, f->address); // marks the output dirty: the lights follow now
    engine.updateAddressOccupancy(); // once for the selection: each pass walks the whole show
}

void CFixtureSettings::applyAddress(const Selection& selection, const juce::String& text)
{
    // One number is the start of a run, each fixture following the one before by its footprint:
    // "10" with footprints 16, 16 and 8 gives 10, 26 and 42.
    int running = CUtil::parseLeadingInt(text);
    juce::StringArray tokens;
    tokens.addTokens(text, " \n\r\t", {});
    auto& engine = *CEngine::sharedInstance();
    int k = 0;
    for (auto* f : selection)
    {
        // Once the run passes 512, the fixtures that remain are not moved: "500" with a footprint
        // of 16 leaves the second one, due at 516, where it was.
        if (running >= 1 && running <= kMaxAddress)
            f->setPatch(f->universe, (uint16_t) running);
        // Two or more numbers are addresses for the fixtures one by one, and they replace the
        // running address set just above: "1 50 100" puts three fixtures at 1, 50 and 100. A
        // number out of range is skipped.
        if (tokens.size() >= 2)
        {
            if (k < tokens.size())
            {
                const int v = CUtil::parseLeadingInt(tokens[k]);
                if (v >= 1 && v <= kMaxAddress)
                    f->setPatch(f->universe, (uint16_t) v);
            }
            ++k;
        }
        // a fixture without a profile has no footprint: the next one follows straight on
        if (const auto profile = f->getProfile())
            running += profile->footprint;
    }
    engine.updateAddressOccupancy(); // once for the selection: each pass walks the whole show
}

void CFixtureSettings::chooseProfile(const Selection& selection, juce::Point<int>)
{
    const auto first = selection.getFirst();
    juce::PopupMenu menu;
    // The profile's ID doubles as the menu item's ID, so the menu's result names the profile
    // directly. The tick marks the profile of the first selected fixture.
    for (auto* p : engine.profiles.snapshot())
        menu.addItem(p->getID(), p->getName(), true, first != nullptr && first->profileID == p->getID());

    juce::WeakReference<CFixtureSettings> page(this);
    CUIDialogService::get().showMenuAsync(menu, [page, selection](int result) {
        auto* p = page.get();
        if (p == nullptr)
            return;
        // 0 is the menu's answer when it is dismissed; only the outline has to go.
        if (result == 0)
        {
            p->cancelEdit();
            return;
        }
        // Asked once for the whole selection; a refusal leaves the profiles as they were.
        if (CUIDialogService::get().confirm("Confirm", "Are you sure to change fixture type?"))
        {
            auto& engine = *CEngine::sharedInstance();
            // The fixture's own cellIndex is passed back in, so only the profile is chosen anew.
            for (auto* f : selection)
                f->setProfile(result, f->cellIndex);
            engine.updateAddressOccupancy(); // once for the selection: each pass walks the whole show
            // Set again here, because cellClicked() set it when the menu opened, before the
            // profiles changed.
            engine.dmxDirty = true;
        }
        p->repaint();
    });
}
