#pragma once

#include "core/CChangeListener.h"
#include "core/CLayout.h"
#include "core/CObjectRef.h"
#include "views/CLayoutFixtureCell.h"

/** The canvas of the layout view: one cell per fixture of the shown layout at its stored place,
    selected by click or lasso, moved by dragging, spread and removed from its menus. The canvas
    selection and the programmer selection follow each other. Message thread only. */
class CLayoutContentView : public juce::Component,
                           public juce::LassoSource<CLayoutFixtureCell*>,
                           public CLayoutFixtureCellDelegate,
                           public juce::ChangeListener,
                           public CChangeListener
{
public:
    enum
    {
        kAddSelectedFixtures = 1,
        kRemoveSelectedFixtures = 1,
        kSpreadHorizontally = 2,
        kSpreadVertically = 3
    };
    /** Cells added in one go stand this far apart. */
    static constexpr int kAddPitch = 55;

    CLayoutContentView();
    ~CLayoutContentView() override;

    /** Shows another layout (a null reference for none); the same layout again changes nothing. */
    void setLayout(CObjectRef<CLayout> layout);
    /** The shown layout, held for the caller's use; null when none is shown or it is gone. */
    CLayout::Ptr getLayout() const { return layout.get(); }
    /** Places every cell from the layout, refreshes tooltips and looks, sizes the canvas. */
    void update();
    /** Adds a cell for an existing fixture, storing the position in the layout. */
    void addFixture(int fixtureID, juce::Point<int> position);
    /** Copies the canvas selection into the programmer. */
    void selectionChanged();

    void findLassoItemsInArea(juce::Array<CLayoutFixtureCell*>& results, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<CLayoutFixtureCell*>& getLassoSelection() override { return selection; }

    void cellClicked(CLayoutFixtureCell* cell, const juce::MouseEvent& e) override;
    void startDragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e) override;
    void dragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e) override;
    juce::ComponentBoundsConstrainer* getDragLimiter() override { return &dragLimiter; }

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    const juce::OwnedArray<CLayoutFixtureCell>& getCells() const { return cells; }
    CLayoutFixtureCell* findCell(int fixtureID) const;

    /** Spreads the selected cells evenly between the first and the last of the selection order. */
    void spreadSelection(bool horizontally);
    /** Asks, then takes the selected fixtures off the layout. */
    void removeSelection();
    /** Adds the programmer's selected fixtures that are not on the layout yet, in a row from `at`. */
    void addSelectedFixtures(juce::Point<int> at);

private:
    /** Sets the canvas selection to match the programmer's, without echoing it back. */
    void followProgrammerSelection();
    void updateCells();

    juce::OwnedArray<CLayoutFixtureCell> cells;
    juce::LassoComponent<CLayoutFixtureCell*> lasso;
    juce::SelectedItemSet<CLayoutFixtureCell*> selection;
    juce::ComponentBoundsConstrainer dragLimiter;
    CObjectRef<CLayout> layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLayoutContentView)
};
