#pragma once

#include "app/CGridViewCell.h"
#include "app/CPanelContentView.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of every pool panel: a vertically scrolling grid of slot tiles (`CGridViewCell`), one
    column per 100 pixels of width, rows 80 pixels high, 2 pixels apart. A subclass rebuilds its tiles
    in update(): clearTiles(), then addTile() for every slot, then resized(). Message thread only. */
class CGridView : public CPanelContentView, public juce::DragAndDropContainer
{
public:
    CGridView();
    ~CGridView() override;

    void resized() override;

    /** Deletes every tile and its grid item. */
    void clearTiles();
    /** Adds a tile (taking ownership) for a slot of `type`. */
    void addTile(CGridViewCell* tile, const juce::String& type, int slotID);
    /** The tile of a type with that identifier, or null. */
    CGridViewCell* findTile(const juce::String& type, int identifier) const;

    const juce::OwnedArray<CGridViewCell>& getTiles() const { return tiles; }
    juce::Viewport& getScrollView() { return *scrollView; }
    juce::Component& getTileHolder() { return *tileHolder; }

protected:
    juce::Grid layoutGrid;
    juce::OwnedArray<CGridViewCell> tiles;
    std::unique_ptr<juce::Viewport> scrollView;
    juce::Component* tileHolder = nullptr; // owned by scrollView

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGridView)
};
