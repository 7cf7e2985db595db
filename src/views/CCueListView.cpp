/*
 * Fills a grid with one tile per slot and keeps it in step with the engine's cue lists. A
 * "cuelist" message rebuilds everything through update(), while another message from a held list
 * repaints just its tile, unless it is "progress" or "dimmer".
 */
#include "views/CCueListView.h"

#include "core/CEngine.h"
#include "playback/CCueList.h"
#include "views/CCueListCell.h"

CCueListView::CCueListView()
{
    setName("Cue List");
    optionIndexChanged(0);
}

CCueListView::~CCueListView()
{
    stopListening();
}

void CCueListView::update()
{
    // Must come before the loop refills the array, or the lists held so far would be registered
    // and stored again.
    stopListening();
    clearTiles();
    auto* engine = CEngine::sharedInstance();
    for (int slot = 1; slot <= kSlots; ++slot)
    {
        auto* cell = new CCueListCell();
        cell->setSize(100, 80);
        addTile(cell, "cuelist", slot);
        if (auto list = engine->cueLists.find(slot))
        {
            list->addChangeListener(this);
            listened.add(list.get());
        }
    }
    resized();
    repaint();
}

void CCueListView::stopListening()
{
    for (auto* list : listened)
        list->removeChangeListener(this);
    listened.clear();
}

void CCueListView::changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason)
{
    if (reason == "cuelist")
    {
        update();
        return;
    }
    // A list's own message: its tile shows the name. Fades and fader moves ("progress",
    // "dimmer") change nothing a tile shows.
    if (reason == "progress" || reason == "dimmer")
        return;
    for (auto* list : listened)
        if (source == static_cast<CChangeBroadcaster*>(list))
        {
            // Tiles were added under their slot number, so the list's ID finds its tile.
            if (auto* tile = findTile("cuelist", list->getID()))
                tile->repaint();
            return;
        }
}
