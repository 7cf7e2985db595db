/*
 * Builds one tile for each of the slots 1 to 256, and replaces the whole set whenever a "group"
 * change message arrives.
 */
#include "views/CGroupView.h"

#include "core/CEngine.h"
#include "views/CGroupCell.h"

CGroupView::CGroupView()
{
    setName("Groups");
    optionIndexChanged(0);
}

void CGroupView::update()
{
    clearTiles();
    for (int slot = 1; slot <= kSlotCount; ++slot)
    {
        auto* tile = new CGroupCell();
        tile->setSize(100, 80);
        addTile(tile, "group", slot);
    }
    resized();
    repaint();
}

void CGroupView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "group")
        update();
}
