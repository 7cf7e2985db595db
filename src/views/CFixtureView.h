#pragma once

#include "app/CPanelContentView.h"
#include "core/CObjectRef.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CEngine;
class CFixture;

/** Column titles of the fixture tables. A column's ID is the title's juce::String::hashCode();
    saved header layouts refer to those IDs, so the titles never change. */
extern const juce::String kColumn_Select;
extern const juce::String kColumn_ID;
extern const juce::String kColumn_Name;
extern const juce::String kColumn_Type;
extern const juce::String kColumn_Universe;
extern const juce::String kColumn_Address;
extern const juce::String kColumn_Layer;

/** The "Fixture List" panel: a live table of the patched fixtures (cells of multi-cell profiles
    included) with their selection, ID, name and type, and per parameter category the current
    value of each parameter, coloured by what drives it (red programmer, amber cue, grey otherwise).
    A click on a row selects or deselects the fixture; the options filter the rows by layer; the
    header layout is saved with the panel. It repaints on the render's "dmxOutput" at most about
    every 100 ms. Message thread only. */
class CFixtureView : public CPanelContentView, public juce::TableListBoxModel, public juce::Timer
{
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kThrottleMs = 100;
    static constexpr int kIdleRepaintMs = 500;

    CFixtureView();
    ~CFixtureView() override;

    // CPanelContentView
    juce::String getViewType() override { return "fixture"; }
    juce::StringArray getOptions() override;
    void update() override;
    void save(juce::DynamicObject* record) override;
    bool load(juce::var record) override;
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override;
    void resized() override;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnID, int width, int height, bool selected) override;
    void cellClicked(int row, int columnID, const juce::MouseEvent&) override;
    void sortOrderChanged(int columnID, bool forwards) override;
    int getColumnAutoSizeWidth(int columnID) override;
    juce::String getCellTooltip(int, int) override { return {}; }
    void cellDoubleClicked(int, int, const juce::MouseEvent&) override {}
    void backgroundClicked(const juce::MouseEvent&) override {}

    void timerCallback() override;

    juce::TableListBox& getTable() { return table; }
    /** The fixture shown in a row, held for the caller's use; null when the row or the fixture is
        gone. */
    juce::ReferenceCountedObjectPtr<CFixture> getRowFixture(int row) const;
    /** Clock time of the last throttled repaint (0 before the first). */
    int64_t getLastRepaintMs() const { return lastRepaintMs; }

    /** The text of a fixture's values of one category, one colour per value. The caller holds the
        fixture; its values are read under its values lock. */
    static juce::AttributedString parameterText(CFixture& fixture, int category);

private:
    void repaintTable();
    void paintParameters(juce::Graphics&, CFixture& fixture, int category, int width, int height);

    CEngine& engine;
    juce::TableListBox table;
    juce::Array<CObjectRef<CFixture>> rows;
    int64_t lastRepaintMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CFixtureView)
};
