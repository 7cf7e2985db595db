/*
 * Fills the grid with one tile for each slot, numbered from 1, and rebuilds them all whenever a
 * change arrives with the reason "sequence".
 */
#include "views/CSequenceView.h"

#include "core/CEngine.h"
#include "views/CSequenceCell.h"

CSequenceView::CSequenceView()
{
    setName("Sequences");
    update();
}

void CSequenceView::update()
{
    clearTiles();
    for (int slot = 1; slot <= kSlotCount; ++slot)
    {
        auto* tile = new CSequenceCell();
        tile->setSize(100, 80);
        addTile(tile, "sequence", slot);
    }
    resized();
    repaint();
}

void CSequenceView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "sequence")
        update();
}
