/*
 * Shows the cues of one cue list as table rows and lets the operator edit, renumber, copy, delete
 * and start them. update() picks the list from the panel's option, keeps a reference that is
 * looked up again at each use, and moves the change listener to it. Painting reads the list
 * directly, so a change in it needs just a refresh. A right click opens an editor for the clicked
 * column that acts on the selected cues; answers arrive later, so they check first that the view
 * or list still exists. Cue IDs pack the major number above the low 16 bits, which hold the minor
 * one.
 */
#include "views/CCueListContentView.h"

#include "app/CDataEntryDialog.h"
#include "app/CFocusReturn.h"
#include "app/CFocusWhenShown.h"
#include "app/CMainComponent.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CXmlText.h"
#include "fixtures/CParameter.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "views/CCuelistOptionDialog.h"

#include <limits>
#include <memory>

// Shared by all views of this class, so cues copied in one can be pasted in another. Entries name
// a list and a cue ID rather than holding cue data, so pasting takes the cue as it is at that
// moment.
juce::Array<CCueListContentView::CopiedCue> CCueListContentView::_pasteBoard;

namespace
{
constexpr juce::uint32 kText = 0xfff8fafb;
constexpr juce::uint32 kCurrentCue = 0xffffcc00;
constexpr juce::uint32 kSelection = 0xcc0161dc;
constexpr juce::uint32 kLastEdited = 0xfff8c84c;

// A column ID carries two values: the low 16 bits tell the kind of column and the bits above them
// the parameter category. 0x30004 is therefore the timing column of category 3.
bool isTimingColumn(int columnID)
{
    return (columnID & 0xffff) == 4;
}

/** The value of the leading decimal digits (0 when there are none), capped far above any cue part. */
int64_t leadingNumber(const juce::String& text)
{
    // The cap is applied after each digit, so even a very long run of digits cannot overflow.
    // "12a" gives 12, and a text starting with a letter gives 0.
    int64_t value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min<int64_t>(value * 10 + (c - '0'), std::numeric_limits<int>::max());
    }
    return value;
}

/** The index of a cue in its list, -1 when absent. */
int indexOfCue(const CCueList& list, const CCue* cue)
{
    // Compares objects, not IDs, so a cue is still found after its ID has changed. The search is
    // linear.
    if (cue == nullptr)
        return -1;
    for (int i = 0; i < list.cues.size(); ++i)
        if (list.cues.getObjectAtIndex(i).get() == cue)
            return i;
    return -1;
}

void refuseNumber(const juce::String& what)
{
    CDialogService::get().showMessage("Cue ID", what + ": a cue number goes up to " + juce::String(CCueListContentView::kMaxMajor)
                                                    + "." + juce::String(CCueListContentView::kMaxMinor) + ".");
}

// Raises both flags together: the output has to be computed again and the project has unsaved
// edits.
void markEdited()
{
    auto* engine = CEngine::sharedInstance();
    engine->dmxDirty = true;
    engine->projectModified = true;
}
}

/** The table, which remembers the modifiers of the key it is handling: Delete acts only with the
    command key held. */
class CCueListContentView::Table : public juce::TableListBox
{
public:
    explicit Table(CCueListContentView& o) : juce::TableListBox("Cues", &o), owner(o) {}

    bool keyPressed(const juce::KeyPress& key) override
    {
        // The base class calls deleteKeyPressed() from inside keyPressed() and passes it just a
        // row, so the modifiers are handed over through the owner. They are cleared afterwards so
        // that they never outlive the key press.
        owner.keyModifiers = key.getModifiers();
        const bool used = juce::TableListBox::keyPressed(key);
        owner.keyModifiers = {};
        return used;
    }

private:
    CCueListContentView& owner;
};

// ------------------------------------------------------------------------------------------------
CCueListContentView::CCueListContentView()
{
    setName("Cue List Content");
    engine = CEngine::sharedInstance();
    mainExecuter = engine->getMainExecuter();
    // The main executer is held weakly and may be null here or gone later, so each use fetches it
    // again and tests it.
    if (auto* executer = mainExecuter.get())
        executer->addChangeListener(this);

    table = std::make_unique<Table>(*this);
    constexpr int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = table->getHeader();
    header.addColumn("ID", kColumnID, 50, 20, 100, flags);
    header.addColumn("Name", kColumnName, 150, 20, -1, flags);
    header.addColumn("Trigger", kColumnTrigger, 100, 20, -1, flags);
    header.addColumn("Timing", kColumnTiming, 70, 20, 100, flags);
    header.addColumn("MIB", kColumnMIB, 50, 20, 100, flags);
    // One timing column per category, Dimmer to Control. The category is encoded in the column ID,
    // which lets painting and the timing dialog serve them all with the same code.
    for (int category = eParameterCategoryDimmer; category <= eParameterCategoryControl; ++category)
        header.addColumn(kParameterCategoryNames[category] + " Timing", timingColumn(category), 80, 20, 100, flags);
    header.addColumn("Script", kColumnScript, 100, 50, 300, flags);
    header.addColumn("Note", kColumnNote, 100, 50, 300, flags);
    table->setMultipleSelectionEnabled(true);
    table->setRowHeight(30);
    addAndMakeVisible(*table);

    optionsButton = std::make_unique<juce::TextButton>("Options");
    optionsButton->addListener(this);
    addAndMakeVisible(*optionsButton);
    renameButton = std::make_unique<juce::TextButton>("Rename");
    renameButton->addListener(this);
    addAndMakeVisible(*renameButton);

    optionIndexChanged(0);
}

CCueListContentView::~CCueListContentView()
{
    // The view must leave both broadcasters before it goes, or they would keep calling a deleted
    // listener.
    if (auto* executer = mainExecuter.get())
        executer->removeChangeListener(this);
    if (listenedList != nullptr)
        listenedList->removeChangeListener(this);
    listenedList = nullptr;
    renameButton.reset();
    optionsButton.reset();
    // The table uses this view as its model, so it is destroyed while the view is still whole.
    table.reset();
    cueList = {};
}

// Panel ------------------------------------------------------------------------------------------
void CCueListContentView::resized()
{
    const int w = getWidth();
    table->setBounds(0, 0, w, getHeight() - 30);
    optionsButton->setBounds(w - 180, table->getBottom() + 5, 85, 25);
    renameButton->setBounds(w - 90, table->getBottom() + 5, 85, 25);
}

void CCueListContentView::save(juce::DynamicObject* record)
{
    // The header's own text form holds the column widths, order and visibility, so the layout set
    // by the operator survives a save and load.
    if (record != nullptr)
        record->setProperty("header", table->getHeader().toString());
}

bool CCueListContentView::load(juce::var record)
{
    // A record without a header text leaves the columns as they were built, and still counts as
    // loaded.
    const auto header = record["header"];
    if (header.isString() && header.toString().isNotEmpty())
        table->getHeader().restoreFromString(CXmlText::bounded(header.toString())); // as the fixture table's
    return true;
}

juce::StringArray CCueListContentView::getOptions()
{
    // Entry 0 follows the main executer; the lists come after it in pool order. update() relies on
    // this order when it takes option n as list n - 1.
    juce::StringArray options { "Selected" };
    for (auto* list : engine->cueLists.snapshot())
        options.add(list->getName());
    return options;
}

void CCueListContentView::update()
{
    // Stays null when the main executer is gone or has no list, or when the option's index is not
    // in the pool. The table then shows no rows.
    CCueList::Ptr shown;
    const int index = getCurrentOptionIndex();
    if (index == 0)
    {
        if (auto* executer = mainExecuter.get())
            shown = executer->getCueList();
    }
    else if (index > 0)
        shown = engine->cueLists.at(index - 1);
    // A reference instead of a plain pointer: cueList.get() gives null once the show no longer has
    // the list, which is why the methods below fetch it anew and test it.
    cueList = CObjectRef<CCueList>(engine->cueLists, shown.get());
    listenToShownList();
    table->updateContent();
    table->repaint();
}

void CCueListContentView::listenToShownList()
{
    const auto shown = cueList.get();
    // Nothing to do when the list is unchanged. Otherwise the old list is left before the new one
    // is joined, so the view is never registered with two lists at once.
    if (listenedList == shown)
        return;
    if (listenedList != nullptr)
        listenedList->removeChangeListener(this);
    listenedList = shown;
    if (listenedList != nullptr)
        listenedList->addChangeListener(this);
}

void CCueListContentView::changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason)
{
    // The cast makes both sides pointers to the same base class before they are compared. The null
    // test keeps a message without a source from matching when no list is listened to.
    if (source != nullptr && source == static_cast<CChangeBroadcaster*>(listenedList.get()))
    {
        // The shown list changed (cues, names, progress): the rows show it at once, also when it
        // is not the main executer's list.
        table->updateContent();
        table->repaint();
        return;
    }
    // Other sources matter only when a cue list changed hands or name. The delegate then rebuilds
    // its option box; a view without a delegate refreshes itself.
    if (reason != "cuelist")
        return;
    if (delegate != nullptr)
        delegate->updateOptions();
    else
        update();
}

void CCueListContentView::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // With "Selected" chosen, the executer may now have a different list, so the list is resolved
    // again. A list chosen by name stays, and the table just repaints and scrolls to its current
    // cue.
    if (getCurrentOptionIndex() == 0)
    {
        update();
        return;
    }
    table->updateContent();
    table->repaint();
    const auto list = cueList.get();
    const int current = list != nullptr ? list->currentCueIndex.load() : -1;
    // No current cue is index -1, which scrolls to the first row.
    table->scrollToEnsureRowIsOnscreen(juce::jmax(0, current));
}

// Table ------------------------------------------------------------------------------------------
int CCueListContentView::getNumRows()
{
    // The row number is the cue's index in the list, with no mapping in between, so cue order and
    // row order are the same.
    const auto list = cueList.get();
    return list != nullptr ? list->cues.size() : 0;
}

void CCueListContentView::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto list = cueList.get();
    if (list == nullptr)
        return;
    g.setColour(table->getHeader().findColour(juce::TableHeaderComponent::outlineColourId));
    g.drawLine(0.0f, (float) height - 1.0f, (float) width, (float) height);
    // The amber goes down first and the partly transparent selection colour over it, so a selected
    // current cue looks selected. Both fills stop one pixel short to leave the separator line
    // visible.
    if (row == list->currentCueIndex.load())
    {
        g.setColour(juce::Colour(kCurrentCue));
        g.fillRect(0, 0, width, height - 1);
    }
    if (selected)
    {
        g.setColour(juce::Colour(kSelection));
        g.fillRect(0, 0, width, height - 1);
    }
}

void CCueListContentView::paintCell(juce::Graphics& g, int row, int columnID, int width, int height, bool selected)
{
    // The list and the cue are held for the whole cell: an open on the project worker may empty
    // the show meanwhile.
    const auto list = cueList.get();
    if (list == nullptr)
        return;
    // The row may be past the end when the list shrank since the table last counted its rows; such
    // a cell stays blank.
    const auto cue = list->cues.at(row);
    if (cue == nullptr)
        return;

    // Light text, but dark on the amber of the current cue, where light text cannot be read.
    const bool onAmber = row == list->currentCueIndex.load() && !selected;
    const juce::Colour textColour = onAmber ? juce::Colours::black : juce::Colour(kText);
    g.setColour(textColour);
    g.setFont(juce::Font(17.0f));
    // Squeezes the text to fit the cell, for short values. The other helper cuts long text off
    // with an ellipsis, for names and notes of any length.
    const auto fitted = [&](const juce::String& text) {
        g.drawFittedText(text, 5, 0, width - 10, height, juce::Justification::centredLeft, 1);
    };
    const auto ellipsis = [&](const juce::String& text) {
        g.drawText(text, 5, 0, width - 10, height, juce::Justification::centredLeft, true);
    };

    switch (columnID)
    {
        case kColumnID:
            fitted((row == list->currentCueIndex.load() ? ">" : "") + cue->getIDString());
            break;
        case kColumnName:
        {
            // A bar behind the name shows a running fade: progress 0.25 in a cell 200 pixels wide
            // fills 50. Exactly 0 and 1 draw no bar.
            const float progress = cue->progress.load();
            if (progress > 0.0f && progress < 1.0f)
            {
                g.setColour(juce::Colour(kSelection));
                g.fillRect(0.0f, 0.0f, (float) width * progress, (float) height);
                // The bar changed the drawing colour, so the text colour is set again before the
                // name is drawn.
                g.setColour(textColour);
            }
            ellipsis(cue->getName());
            break;
        }
        case kColumnTrigger:
            if (cue->trigger == CCue::kTriggerGo)
                fitted("Go");
            else if (cue->trigger == CCue::kTriggerFollow)
                fitted("Follow");
            break;
        case kColumnMIB:
            // Shows the target in brackets after a star, or "*(unable)" when MIB is on but the cue
            // has no target text.
            if (cue->mib != 0)
                fitted("*(" + (cue->mibTarget.isNotEmpty() ? cue->mibTarget : juce::String("unable")) + ")");
            break;
        case kColumnScript:
            if (cue->script.isNotEmpty())
                fitted(cue->script);
            break;
        case kColumnNote:
            if (cue->note.isNotEmpty())
                ellipsis(cue->note);
            break;
        default:
            if (isTimingColumn(columnID))
            {
                const auto category = (eParameterCategory) (columnID >> 16);
                const float fade = cue->data.getFadeTime(category);
                // A negative fade time means there is no timing to show for this category, so the
                // cell stays empty.
                if (fade >= 0.0f)
                    fitted(createTimingString(fade, cue->data.getDelayTime(category), (int) cue->data.getCurve(category)));
            }
            break;
    }

    // The frame marks the cells an open editor will change: the clicked column in each selected
    // row.
    if (selected && columnID == lastClickedColumn)
    {
        g.setColour(juce::Colour(kLastEdited));
        g.drawRect(0, 0, width, height, 1);
    }
}

juce::String CCueListContentView::createTimingString(float fade, float delay, int curve)
{
    // Fade, delay and curve in one short text: 1.5, 0 and ease out give "1.5, 0.0, EO". Curves
    // without a case of their own show as "L".
    juce::String label = "L";
    switch (curve)
    {
        case eParameterValueChangeCurve_EaseIn: label = "EI"; break;
        case eParameterValueChangeCurve_EaseOut: label = "EO"; break;
        case eParameterValueChangeCurve_EaseInOut: label = "EIEO"; break;
        default: break;
    }
    return juce::String((double) fade, 1) + ", " + juce::String((double) delay, 1) + ", " + label;
}

CCueListContentView::Cues CCueListContentView::getSelectedCues()
{
    Cues cues;
    const auto list = cueList.get();
    if (list == nullptr)
        return cues;
    // The result holds references to the cues, so an editor can keep it while it is open even if
    // rows move or cues are deleted. Rows without a cue are skipped.
    const auto rows = table->getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (auto cue = list->cues.at(rows[i]))
            cues.add(cue);
    return cues;
}

void CCueListContentView::backgroundClicked(const juce::MouseEvent&)
{
    lastClickedColumn = 0;
    table->deselectAllRows();
}

void CCueListContentView::sortOrderChanged(int, bool)
{
    // The rows keep the list's own order whatever the header reports; this just refreshes them.
    update();
}

int CCueListContentView::getColumnAutoSizeWidth(int columnID)
{
    return columnID < kColumnScript ? 50 : 150;
}

// Cell editors -----------------------------------------------------------------------------------
void CCueListContentView::cellClicked(int, int columnID, const juce::MouseEvent& e)
{
    // Editing needs a right click and at least one selected cue. The first selected cue supplies
    // the text shown in the editor, and the answer is applied to all of them.
    const auto cues = getSelectedCues();
    if (!e.mods.isRightButtonDown() || cues.isEmpty())
        return;
    lastClickedColumn = columnID;

    // The editors answer asynchronously, when this view may be deleted; the safe pointer is null
    // by then, and the callbacks test it.
    juce::Component::SafePointer<CCueListContentView> self(this);
    const auto first = cues.getFirst();
    const auto cancel = [self] {
        if (self != nullptr)
        {
            self->lastClickedColumn = 0;
            self->repaint();
        }
    };

    switch (columnID)
    {
        case kColumnID:
            CDataEntryDialog::show("Cue ID", "ID", first->getIDString(),
                                   [self, cues](const juce::String& t) {
                                       if (self != nullptr)
                                           self->editCueIDs(cues, t);
                                   },
                                   cancel);
            break;
        case kColumnName:
            CDataEntryDialog::show("Cue Name", "Name", first->getName(),
                                   [self, cues](const juce::String& t) {
                                       if (self == nullptr)
                                           return;
                                       for (auto* c : cues)
                                           c->setName(t);
                                       // One message after the last name, so listeners refresh
                                       // once and not for every cue.
                                       if (const auto list = self->cueList.get())
                                           list->sendChangeMessage("");
                                       self->repaint();
                                   },
                                   cancel);
            break;
        case kColumnTrigger:
        {
            juce::PopupMenu menu;
            menu.addItem(1, "Go");
            menu.addItem(2, "Follow");
            CUIDialogService::get().showMenuAsync(menu, [self, cues](int r) {
                if (self == nullptr)
                    return;
                // Result 0 is a menu dismissed without a choice: the triggers stay and the frame
                // is removed.
                if (r == 0)
                    self->lastClickedColumn = 0;
                else if (r == 1 || r == 2)
                    if (const auto list = self->cueList.get())
                        for (auto* c : cues)
                            list->setCueTrigger(*c, r == 1 ? CCue::kTriggerGo : CCue::kTriggerFollow);
                self->repaint();
            });
            break;
        }
        case kColumnMIB:
            // MIB has no editor, so no frame is kept. Each cue flips its own state: a selection
            // with one cue on and one off ends with the two swapped. The targets are worked out
            // once, after all the flips.
            lastClickedColumn = 0;
            if (const auto list = cueList.get())
            {
                for (auto* c : cues)
                    list->setCueMIB(*c, c->mib == 0 ? 1 : 0);
                list->updateMIB();
            }
            repaint();
            break;
        case kColumnScript:
            // The answer may come after the view closed: the list is looked up again then, and an
            // edit of a list the show no longer has is dropped.
            CDataEntryDialog::show("Script", "javascript", first->script,
                                   [self, cues, listRef = cueList](const juce::String& t) {
                                       if (const auto list = listRef.get())
                                           for (auto* c : cues)
                                               list->setCueScript(*c, t);
                                       if (self != nullptr)
                                           self->repaint();
                                   },
                                   cancel);
            break;
        case kColumnNote:
            CDataEntryDialog::show("Note", "description", first->note,
                                   [self, cues, listRef = cueList](const juce::String& t) {
                                       if (const auto list = listRef.get())
                                           for (auto* c : cues)
                                               list->setCueNote(*c, t);
                                       if (self != nullptr)
                                           self->repaint();
                                   },
                                   cancel);
            break;
        default:
            if (isTimingColumn(columnID))
                openTimingDialog(cues, columnID);
            break;
    }

    repaint();
    markEdited(); // also when the editor is cancelled later
}

void CCueListContentView::editCueIDs(const Cues& cues, const juce::String& text)
{
    // Text that is not a number above zero changes nothing.
    if (text.getDoubleValue() <= 0.0)
    {
        repaint();
        return;
    }
    // The text is split at the dot rather than read as a decimal, because the minor part is a
    // counter: "2.10" is major 2, minor 10, and comes after "2.9".
    const int dot = text.indexOfChar('.');
    const int64_t major = leadingNumber(dot >= 0 ? text.substring(0, dot) : text);
    const int64_t minor = dot >= 0 ? leadingNumber(text.substring(dot + 1)) : 0;

    const auto& existing = cues;

    // Every new number must fit before any cue is renumbered: a part past its range would carry
    // into the major part or make the ID negative.
    const int64_t count = existing.size();
    // Several cues get consecutive numbers. Three cues given "3.5" become 3.5, 3.6 and 3.7, so 5 +
    // 3 - 1 = 7 must fit the minor range. Given "10" they become 10, 11 and 12, and the last major
    // must fit instead. A minor part of 0 counts as a whole number.
    const bool overflows = minor != 0 ? (major > kMaxMajor || minor + count - 1 > kMaxMinor)
                                      : (major + juce::jmax<int64_t>(count - 1, 0) > kMaxMajor);
    if (overflows)
    {
        refuseNumber("Cue " + text + " is out of range");
        repaint();
        return;
    }

    if (const auto list = cueList.get())
    {
        // Held until the current index is right again, so that code taking the same lock cannot
        // meet a half renumbered list.
        const juce::ScopedLock pl(list->getPlaybackLock());
        // Renumbering can move cues to other positions, so the current cue is remembered as an
        // object and its index looked up afterwards.
        const auto noted = list->cues.at(list->currentCueIndex.load());
        for (int k = 0; k < existing.size(); ++k)
        {
            auto* cue = existing.getObjectPointerUnchecked(k);
            if (indexOfCue(*list, cue) < 0)
                continue; // not (or no longer) in the shown list
            // Packs the number into an ID: 3.5 becomes (3 << 16) | 5 = 196613, and a whole 10
            // becomes 10 << 16 = 655360. k counts skipped cues too, so their numbers are left out.
            const int newID = minor != 0 ? (int) ((major << 16) | (minor + k)) : (int) ((major + k) << 16);
            list->changeID(cue->getID(), newID);
        }
        list->currentCueIndex = noted != nullptr ? indexOfCue(*list, noted.get()) : -1;
        list->updateMIB();
        list->sendChangeMessage("");
    }
    update();
    repaint();
}

void CCueListContentView::openTimingDialog(const Cues& cues, int columnID)
{
    // The caller must pass at least one cue; cellClicked() returns early on an empty selection.
    const auto first = cues.getFirst();
    const auto category = (eParameterCategory) (columnID >> 16);
    const auto title = table->getHeader().getColumnName(columnID);

    const CFocusReturn focusReturn; // before the dialog shows and takes the focus
    auto* dialog = new juce::AlertWindow("Timing", title, juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor("fade", juce::String((double) first->data.getFadeTime(category), 1), "fade");
    dialog->addTextEditor("delay", juce::String((double) first->data.getDelayTime(category), 1), "delay");
    // The chosen index is stored directly as the curve value, so these entries must stay in the
    // order of the curve constants.
    dialog->addComboBox("curve", { "Linear", "Ease In", "Ease Out", "Ease In Ease Out" }, "curve");
    // The limit keeps an entry selected even if the stored curve lies outside the four offered.
    if (auto* curve = dialog->getComboBoxComponent("curve"))
        curve->setSelectedItemIndex(juce::jlimit(0, 3, (int) first->data.getCurve(category)), juce::dontSendNotification);
    dialog->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // Typing goes into the fade time, as into a name prompt's field; the window alone takes no text.
    const auto focus = std::make_shared<CFocusWhenShown>(*dialog->getTextEditor("fade"));

    juce::Component::SafePointer<CCueListContentView> self(this);
    juce::Component::SafePointer<juce::AlertWindow> window(dialog);
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([self, window, cues, category, focus](int result) {
                                juce::ignoreUnused(focus); // kept until the dialog closes
                                // The values are read from the window's fields, so both the view
                                // and the window must still exist.
                                if (self == nullptr || window == nullptr)
                                    return;
                                // Cancel and Escape give 0: the timing stays as it was and the
                                // frame is removed.
                                if (result == 0)
                                {
                                    self->lastClickedColumn = 0;
                                    self->repaint();
                                    return;
                                }
                                const float fade = (float) window->getTextEditorContents("fade").getDoubleValue();
                                const float delay = (float) window->getTextEditorContents("delay").getDoubleValue();
                                auto* curve = window->getComboBoxComponent("curve");
                                self->applyTiming(cues, category, fade, delay,
                                                  curve != nullptr ? curve->getSelectedItemIndex() : 0);
                            }),
                            true);
    focusReturn.giveBackWhenDismissed(*dialog);
    dialog->getTextEditor("fade")->grabKeyboardFocus(); // entering the modal state focused the window
}

void CCueListContentView::applyTiming(const Cues& cues, int category, float fade, float delay, int curve)
{
    const auto list = cueList.get();
    // The lock is taken only if the list still exists, hence the pointer. It covers all the cues,
    // so fade, delay and curve change together for code holding the same lock, and it is released
    // before the repaint.
    std::unique_ptr<juce::ScopedLock> pl;
    if (list != nullptr)
        pl = std::make_unique<juce::ScopedLock>(list->getPlaybackLock());
    for (auto* c : cues)
    {
        c->data.setFadeTime((eParameterCategory) category, fade);
        c->data.setDelayTime((eParameterCategory) category, delay);
        // A combo box without a selection reports -1, which is stored as curve 0.
        c->data.setCurve((eParameterCategory) category, juce::jmax(0, curve));
    }
    pl.reset();
    repaint();
}

// Keys, commands and buttons ---------------------------------------------------------------------
void CCueListContentView::deleteKeyPressed(int)
{
    // The key event carries the modifiers held as it was pressed.
    if (!keyModifiers.isCommandDown())
        return;
    if (!CUIDialogService::get().confirm("Confirm", "Are you sure to delete the selected cues?"))
        return;
    bool deleted = false;
    // The selected cues are gathered once, before the first deletion, so the shifting of rows as
    // cues disappear cannot make the loop hit the wrong ones.
    if (const auto list = cueList.get())
        for (auto* c : getSelectedCues())
        {
            list->deleteCue(c->getID());
            deleted = true;
        }
    if (deleted)
        engine->projectModified = true;
    update();
}

void CCueListContentView::returnKeyPressed(int lastRowSelected)
{
    goToCueAtRow(lastRowSelected);
}

void CCueListContentView::cellDoubleClicked(int row, int, const juce::MouseEvent&)
{
    goToCueAtRow(row);
}

void CCueListContentView::goToCueAtRow(int row)
{
    // Shared by the Return key and the double click. A negative row means no row was meant, and a
    // row without a cue is ignored.
    const auto list = cueList.get();
    if (list == nullptr || row < 0)
        return;
    if (const auto cue = list->cues.at(row))
        list->goToCue(cue->getID(), -1.0f);
}

void CCueListContentView::buttonClicked(juce::Button* button)
{
    // Both buttons act on the shown list, so without one they do nothing.
    const auto list = cueList.get();
    if (list == nullptr)
        return;
    if (button == renameButton.get())
    {
        juce::Component::SafePointer<CCueListContentView> self(this);
        CDataEntryDialog::show("Cuelist Name", "name", list->getName(), [self](const juce::String& t) {
            if (self == nullptr)
                return;
            if (const auto shown = self->cueList.get())
            {
                shown->setName(t);
                self->engine->projectModified = true;
                if (self->delegate != nullptr)
                    self->delegate->updateOptions(); // the option box lists the lists by name
            }
        });
    }
    else if (button == optionsButton.get())
    {
        CCuelistOptionDialog::show(cueList);
    }
}

juce::ApplicationCommandTarget* CCueListContentView::getNextCommandTarget()
{
    // Commands this view does not handle go on to the nearest parent that is a command target.
    return findFirstTargetParentComponent();
}

void CCueListContentView::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(kCommandCopy, kCommandPaste);
}

void CCueListContentView::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == kCommandCopy)
    {
        result.setInfo("Copy selected cues", {}, "Edit", 0);
        result.addDefaultKeypress('c', juce::ModifierKeys::commandModifier);
    }
    else if (commandID == kCommandPaste)
    {
        result.setInfo("Paste cues", {}, "Edit", 0);
        result.addDefaultKeypress('v', juce::ModifierKeys::commandModifier);
    }
}

bool CCueListContentView::perform(const InvocationInfo& info)
{
    // Returning false for other commands lets the search for a handler continue; true ends it
    // here.
    if (info.commandID == kCommandCopy)
        copySelectedCues();
    else if (info.commandID == kCommandPaste)
        pasteCues();
    else
        return false;
    return true;
}

void CCueListContentView::showHUD(const juce::String& text)
{
    // Does nothing while the view is not inside the main component.
    if (auto* main = findParentComponentOfClass<CMainComponent>())
        main->showHUD(text);
}

void CCueListContentView::copySelectedCues()
{
    const auto cues = getSelectedCues();
    // Copying with nothing selected keeps what was copied before.
    if (cues.isEmpty())
        return;
    _pasteBoard.clearQuick();
    for (auto* cue : cues)
        _pasteBoard.add({ cueList, cue->getID() });
    showHUD("Cue Copied");
}

int CCueListContentView::pasteCandidate(const CCueList& list, int base)
{
    // Picks the number after base. An empty list (base 0) starts at 1. After 3 comes 4 if it is
    // free, otherwise 3.1; after 3.1 comes 3.2. When the minor part is used up the result is 0,
    // which the caller reports as refused.
    const int major = base >> 16;
    const int minor = base & 0xffff;
    if (base == 0)
        return 1 << 16;
    if (minor == 0)
    {
        if (major < kMaxMajor && !list.cues.contains(base + 0x10000))
            return base + 0x10000;
        return base | 1;
    }
    return minor < kMaxMinor ? base + 1 : 0;
}

void CCueListContentView::pasteCues()
{
    const auto list = cueList.get();
    if (_pasteBoard.isEmpty() || list == nullptr)
        return;

    Cues added;
    bool refused = false;
    {
        const juce::ScopedLock pl(list->getPlaybackLock());
        // Pasting continues from the current cue, or from the last cue when none is current; in an
        // empty list base stays 0.
        int base = 0;
        if (const auto current = list->cues.at(list->currentCueIndex.load()))
            base = current->getID();
        else if (const auto last = list->cues.at(list->cues.size() - 1))
            base = last->getID();

        for (const auto& source : _pasteBoard)
        {
            // The source may be a different list from the one pasted into. If that list or the cue
            // is gone since the copy, the entry is skipped.
            const auto sourceList = source.list.get();
            const auto original = sourceList != nullptr ? sourceList->cues.find(source.cueID) : nullptr;
            if (original == nullptr)
                continue;
            const int candidate = pasteCandidate(*list, base);
            if (candidate == 0)
            {
                refused = true;
                break;
            }
            if (list->cues.contains(candidate))
                continue;
            auto* cue = new CCue(candidate, list->getID());
            // The copy is made through the saved form of the original, so the two cues share no
            // data object through this call.
            cue->load(original->save());
            if (!list->cues.add(cue))
                continue;
            list->updateMIB();
            // The next cue is numbered after this one. Pasting three cues at cue 3, with 4 free
            // and 5 taken, gives 4, 4.1 and 4.2.
            base = candidate;
            added.add(list->cues.find(candidate));
        }
    }
    // Told after the playback lock is released, so an open message does not hold up playback. Cues
    // pasted before the numbers ran out stay in the list.
    if (refused)
        refuseNumber("No cue number is left after the current cue");
    if (added.isEmpty())
        return;

    engine->projectModified = true;
    engine->dmxDirty = true;
    list->sendChangeMessage("");
    // The table must know the new rows before they can be selected.
    update();
    table->deselectAllRows();
    // The second false keeps the rows selected so far, so that all the pasted cues end up selected
    // together.
    for (auto* c : added)
        table->selectRow(indexOfCue(*list, c), false, false);
    showHUD("Cue Pasted");
}
