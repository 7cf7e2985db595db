#pragma once

#include "app/CPanelContentView.h"
#include "views/CChangeCell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class CChangeData;
class CCue;
class CCueList;
class CEngine;
class CExecuter;

/** The "changeeditor" panel: the changes held by the programmer or by the main executer's current
    cue, one row per fixture (its name, then one cell per parameter with a change). Cells are
    selected by click or lasso; Delete removes the selected changes, and a double click on a
    parameter cell edits it (with the other selected cells of that parameter) in the change dialog.
    Rebuilds when the programmer reports "modified" or the main executer changes. Message thread. */
class CChangeEditor : public CPanelContentView,
                      public juce::LassoSource<CChangeCell*>,
                      public juce::ChangeListener
{
public:
    CChangeEditor();
    ~CChangeEditor() override;

    enum Option
    {
        kProgrammer = 0,
        kCurrentCue = 1,
        kPreset = 2
    };

    void save(juce::DynamicObject* record) override;
    bool load(juce::var record) override;
    juce::StringArray getOptions() override;
    juce::String getViewType() override;
    /** Rebuilds the grid from the chosen change set. */
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void findLassoItemsInArea(juce::Array<CChangeCell*>& items, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<CChangeCell*>& getLassoSelection() override { return selection; }

    /** The main executer's cue list's current cue, or null. */
    static juce::ReferenceCountedObjectPtr<CCue> getCurrentCue(CEngine& engine);

    /** Opens the change dialog for the cell's parameter type over the cell's fixture and those of
        the other selected cells of that type, in selection order. */
    void openChangeDialog(CChangeCell& cell);

    /** Deletes the selected changes; false when there is no change set to delete from. */
    bool deleteSelection();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics&) override {}
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    /** The cells, row by row (tests). */
    const std::vector<std::vector<std::unique_ptr<CChangeCell>>>& getRows() const { return rows; }
    juce::Component& getContent() { return content; }
    juce::Viewport& getViewport() { return viewport; }

    static constexpr int kCellPitchX = 100, kCellPitchY = 30, kCellWidth = 95, kCellHeight = 25;

private:
    void clearRows();
    void removeProgrammerChanges(CFixture& fixture, const juce::String& onlyType);

    juce::LassoComponent<CChangeCell*> lasso;
    juce::SelectedItemSet<CChangeCell*> selection;
    std::vector<std::vector<std::unique_ptr<CChangeCell>>> rows;
    juce::Viewport viewport;
    juce::Component content;
    CEngine& engine;
    juce::WeakReference<CExecuter> mainExecuter;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CChangeEditor)
};
