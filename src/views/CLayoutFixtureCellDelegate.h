#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CLayoutFixtureCell;

/** What a layout cell asks of its canvas: clicks, moving the selection with it, the drag limits. */
class CLayoutFixtureCellDelegate
{
public:
    virtual ~CLayoutFixtureCellDelegate() = default;
    virtual void cellClicked(CLayoutFixtureCell* cell, const juce::MouseEvent& e) = 0;
    virtual void startDragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e) = 0;
    virtual void dragCell(CLayoutFixtureCell* cell, const juce::MouseEvent& e) = 0;
    virtual juce::ComponentBoundsConstrainer* getDragLimiter() = 0;
};
