/*
 * Turns the engine's fixtures into table rows and paints their live values. update takes a
 * snapshot, filters it by layer, sorts it by the header's column and stores references; painting
 * resolves a reference back to a fixture and skips one that has gone. Engine messages arrive by
 * reason in changeListenerCallback: a fixture change refreshes the options, new output leads to
 * throttled repaints, and a selection change repaints and scrolls. Selection lives in the
 * programmer, not in the table, so clicks and painting both go through it.
 */
#include "views/CFixtureView.h"

#include "app/CLookAndFeel.h"
#include "core/CClock.h"
#include "core/CEngine.h"
#include "core/CXmlText.h"
#include "fixtures/CFixture.h"
#include "fixtures/CFixtureComparator.h"
#include "fixtures/CParameterValue.h"
#include "views/CParameterKnob.h"

const juce::String kColumn_Select { "Select" };
const juce::String kColumn_ID { "ID" };
const juce::String kColumn_Name { "Name" };
const juce::String kColumn_Type { "Type" };
const juce::String kColumn_Universe { "Universe" };
const juce::String kColumn_Address { "Address" };
const juce::String kColumn_Layer { "Layer" };

namespace
{
const juce::Colour kTextColour { CLookAndFeel::kText };
const juce::Colour kSecondaryTextColour { CLookAndFeel::kSecondaryText };
const juce::Colour kSelectedRowColour { 0xcc0161dc };
constexpr float kFontHeight = 16.0f;
constexpr int kCellInset = 5;
constexpr int kCategoryCount = 8;
constexpr int kCategoryColumnWidth = 150;
constexpr int kMinimumColumnWidth = 30;

// These hash the title strings and must stay below them: within one source file, such constants
// are initialised in the order they are defined.
const int kSelectColumnID = kColumn_Select.hashCode();
const int kIDColumnID = kColumn_ID.hashCode();
const int kNameColumnID = kColumn_Name.hashCode();
const int kTypeColumnID = kColumn_Type.hashCode();

/** Orders the fixtures, held while they are sorted, through the fixtures' comparator. */
struct RowComparator
{
    CFixtureComparator byColumn;

    int compareElements(CFixture* a, CFixture* b) const { return byColumn.compareElements(a, b); }
};

/** One value of a cell, copied under the fixture's values lock. */
struct ShownValue
{
    juce::String text;
    juce::String sourceType;
};
} // namespace

CFixtureView::CFixtureView() : engine(*CEngine::sharedInstance())
{
    setName("Fixture List");
    engine.programmer.addChangeListener(this);

    auto& header = table.getHeader();
    header.addColumn(kColumn_Select, kSelectColumnID, 50, kMinimumColumnWidth);
    header.addColumn(kColumn_ID, kIDColumnID, 50, kMinimumColumnWidth);
    header.addColumn(kColumn_Name, kNameColumnID, 150, kMinimumColumnWidth);
    header.addColumn(kColumn_Type, kTypeColumnID, 100, kMinimumColumnWidth);
    // These are the default column flags without the sortable one, so a click on a category
    // heading does not sort. The four columns above keep the defaults and can be sorted.
    const int categoryFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                              | juce::TableHeaderComponent::draggable
                              | juce::TableHeaderComponent::appearsOnColumnMenu;
    // The category number doubles as the column ID. paintCell relies on this when it passes the ID
    // on as a category, and saved layouts contain the same numbers.
    for (int category = 1; category <= kCategoryCount; ++category)
        header.addColumn(kParameterCategoryNames[category], category, kCategoryColumnWidth, kMinimumColumnWidth, -1,
                         categoryFlags);

    table.setModel(this);
    table.setRowHeight(kRowHeight);
    addAndMakeVisible(table);
    optionIndexChanged(0);
}

CFixtureView::~CFixtureView()
{
    engine.programmer.removeChangeListener(this);
    // The table is a member and outlives this destructor body, so it must let go of its model
    // before the view stops being one.
    table.setModel(nullptr);
    rows.clear();
    stopTimer();
}

juce::StringArray CFixtureView::getOptions()
{
    // "all" comes first so that index 0 means no filter. The layers follow in the order the
    // fixtures first name them; names differing in case count as two layers, and fixtures without
    // a layer add no entry.
    juce::StringArray options { "all" };
    for (auto* fixture : engine.fixtures.snapshot())
    {
        const auto layer = fixture->getLayer();
        if (layer.isNotEmpty())
            options.addIfNotAlreadyThere(layer, false);
    }
    return options;
}

void CFixtureView::update()
{
    juce::String layer;
    if (optionIndex != 0)
    {
        // The list is built afresh to turn the index into a name: with the layers Front and Back,
        // index 2 is Back.
        const auto options = getOptions();
        layer = juce::isPositiveAndBelow(optionIndex, options.size()) ? options[optionIndex] : juce::String();
        // An index past the list filters by the empty layer name: every fixture.
    }
    // Held while they are filtered and sorted: an open on the project worker may empty the show.
    auto shown = engine.fixtures.snapshot();
    if (layer.isNotEmpty())
        for (int i = shown.size(); --i >= 0;)
            if (shown.getObjectPointerUnchecked(i)->getLayer() != layer)
                shown.remove(i);

    auto& header = table.getHeader();
    if (shown.size() > 1)
    {
        RowComparator comparator { { header.getSortColumnId(), header.isSortedForwards() } };
        // The true argument asks for a stable sort, so fixtures that compare as equal keep their
        // snapshot order.
        shown.sort(comparator, true);
    }
    rows.clearQuick();
    rows.ensureStorageAllocated(shown.size());
    // A row stores a reference that is resolved when the row is used, which is why getRowFixture
    // can return null even for a valid row number.
    for (auto* fixture : shown)
        rows.add({ engine.fixtures, fixture });
    table.updateContent();
    repaintTable();
}

void CFixtureView::save(juce::DynamicObject* record)
{
    // The header's text holds the column order, widths, visibility and sort column, with the
    // columns named by ID.
    record->setProperty("header", table.getHeader().toString());
}

bool CFixtureView::load(juce::var record)
{
    // The layout text comes from the project: a text that is no XML, or nests too deeply for
    // the header's own reader, leaves the default columns.
    if (record.hasProperty("header"))
        table.getHeader().restoreFromString(CXmlText::bounded(record["header"].toString()));
    return true;
}

void CFixtureView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "fixture")
    {
        // The option box is refreshed first, so the index applied next belongs to the new list of
        // layers.
        if (delegate != nullptr)
            delegate->updateOptions();
        optionIndexChanged(getCurrentOptionIndex());
    }
    else if (reason == "dmxOutput")
    {
        const auto now = CClock::now();
        // After more than 500 ms without a repaint, the first message repaints at once; the
        // messages behind it wait for the timer. With steady output the gap stays below 500 ms and
        // the timer alone sets the pace.
        if (now - lastRepaintMs > kIdleRepaintMs)
        {
            table.repaint();
            lastRepaintMs = now;
        }
        // A running timer is left alone: restarting it for each message would put the repaint off
        // for as long as messages come faster than every 100 ms.
        if (!isTimerRunning())
            startTimer(kThrottleMs);
    }
    else if (reason == "selection")
    {
        table.repaint();
        // Scrolls to the topmost selected row and stops there. Selected fixtures that the layer
        // filter hides have no row and are passed over.
        for (int row = 0; row < rows.size(); ++row)
            if (engine.programmer.containSelection(rows.getReference(row).getID()))
            {
                table.scrollToEnsureRowIsOnscreen(row);
                break;
            }
    }
}

void CFixtureView::timerCallback()
{
    // Makes the timer fire once per start; the next output message starts it again.
    stopTimer();
    table.repaint();
    lastRepaintMs = CClock::now();
}

void CFixtureView::repaintTable()
{
    table.repaint();
    repaint();
}

void CFixtureView::resized()
{
    table.setBounds(getLocalBounds());
}

juce::ReferenceCountedObjectPtr<CFixture> CFixtureView::getRowFixture(int row) const
{
    return juce::isPositiveAndBelow(row, rows.size()) ? rows.getReference(row).get() : nullptr;
}

int CFixtureView::getNumRows()
{
    return rows.size();
}

void CFixtureView::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool)
{
    g.setColour(table.getHeader().findColour(juce::TableHeaderComponent::outlineColourId));
    g.drawLine(0.0f, (float) height - 1.0f, (float) width, (float) height);
    const auto fixture = getRowFixture(row);
    // Asks the programmer and ignores the table's own selected flag. The fill stops one pixel
    // short to leave the separator line visible.
    if (fixture != nullptr && engine.programmer.containSelection(fixture->getID()))
    {
        g.setColour(kSelectedRowColour);
        g.fillRect(0, 0, width, height - 1);
    }
}

void CFixtureView::paintCell(juce::Graphics& g, int row, int columnID, int width, int height, bool)
{
    // Held for the whole cell: the show may be emptied on the project worker meanwhile.
    const auto fixture = getRowFixture(row);
    if (fixture == nullptr)
        return;
    const auto profile = engine.profiles.find(fixture->profileID.load());
    // Without a profile the whole row stays blank, ID and name included.
    if (profile == nullptr)
        return;

    g.setColour(kTextColour);
    g.setFont(kFontHeight);
    const juce::Rectangle<int> inset(kCellInset, 0, width - 2 * kCellInset, height);
    if (columnID == kSelectColumnID)
    {
        if (engine.programmer.containSelection(fixture->getID()))
            g.drawText("X", 0, 0, width, height, juce::Justification::centred);
    }
    else if (columnID == kIDColumnID)
        g.drawFittedText(juce::String(fixture->getID()), inset, juce::Justification::centredLeft, 1);
    else if (columnID == kNameColumnID)
        g.drawText(fixture->getName(), inset, juce::Justification::centredLeft, true);
    else if (columnID == kTypeColumnID)
        g.drawText(profile->model, inset, juce::Justification::centredLeft, true);
    else if (columnID >= 1 && columnID <= kCategoryCount)
        paintParameters(g, *fixture, columnID, width, height);
}

juce::AttributedString CFixtureView::parameterText(CFixture& fixture, int category)
{
    // Copied under the values lock: the values may be rebuilt (a new profile) on another thread.
    juce::Array<ShownValue> shown;
    {
        // The lock covers the copying alone; the text is put together and drawn after its release,
        // so painting does not hold up a thread that needs the values.
        const juce::ScopedLock sl(fixture.getValuesLock());
        // Parameter types that the fixture has no value for are left out of the cell.
        for (const auto& type : CParameter::allParameterTypes((eParameterCategory) category))
            if (auto* value = fixture.getValue(type).get())
            {
                auto name = value->getSourceName();
                // A value without a source name shows its output as a percentage with one decimal:
                // 0.5 becomes "50.0".
                if (name.isEmpty())
                    name = juce::String(value->output.load() * 100.0f, 1);
                shown.add({ name, value->getSourceType() });
            }
    }

    juce::AttributedString text;
    const juce::Font font(kFontHeight);
    for (int i = 0; i < shown.size(); ++i)
    {
        if (i > 0)
            text.append(" | ", font, kSecondaryTextColour);
        text.append(shown.getReference(i).text, font, CParameterKnob::colourOfSource(shown.getReference(i).sourceType));
    }
    return text;
}

void CFixtureView::paintParameters(juce::Graphics& g, CFixture& fixture, int category, int width, int height)
{
    auto text = parameterText(fixture, category);
    text.setJustification(juce::Justification::centredLeft);
    text.setWordWrap(juce::AttributedString::none);
    text.draw(g, juce::Rectangle<int>(kCellInset, 0, width - 2 * kCellInset, height).toFloat());
}

void CFixtureView::cellClicked(int row, int, const juce::MouseEvent&)
{
    const auto fixture = getRowFixture(row);
    if (fixture == nullptr)
        return;
    const int id = fixture->getID();
    if (engine.programmer.containSelection(id))
        engine.programmer.removeSelection(id, true, this);
    else
        engine.programmer.addSelection(id, true, this);
    table.repaint();
}

void CFixtureView::sortOrderChanged(int, bool)
{
    // The arguments are not needed, as update reads the sort column and direction from the header.
    update();
}

int CFixtureView::getColumnAutoSizeWidth(int columnID)
{
    const juce::Font font(15.0f);
    // Measures the text of each row, on screen or not. A widest text of 83.2 gives 84 + 10 = 94;
    // with no text at all the minimum of 50 gives 60.
    auto widest = [&font, this](auto textOf) {
        float width = 0.0f;
        for (auto& ref : rows)
            if (const auto fixture = ref.get())
            {
                const auto text = textOf(*fixture);
                if (text.isNotEmpty())
                    width = juce::jmax(width, font.getStringWidthFloat(text));
            }
        return juce::jmax(50, (int) std::ceil(width)) + 10;
    };
    if (columnID == kNameColumnID)
        return widest([](CFixture& f) { return f.getName(); });
    if (columnID == kTypeColumnID)
        return widest([this](CFixture& f) {
            const auto profile = engine.profiles.find(f.profileID.load());
            return profile != nullptr ? profile->model : juce::String();
        });
    if (columnID == kIDColumnID)
        return 60;
    if (columnID < 9)
        return kCategoryColumnWidth;
    return 0;
}
