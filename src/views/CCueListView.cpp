#include "views/CCueListView.h"

#include "core/CEngine.h"
#include "playback/CCueList.h"
#include "views/CCueListCell.h"

CCueListView::CCueListView()
{
    setName("Cue List");
    optionIndexChanged(0);
}

void CCueListView::update()
{
    clearTiles();
    for (int slot = 1; slot <= kSlots; ++slot)
    {
        auto* cell = new CCueListCell();
        cell->setSize(100, 80);
        addTile(cell, "cuelist", slot);
    }
    resized();
    repaint();
}

void CCueListView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "cuelist")
        update();
}
