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
    auto& registry = CEngine::sharedInstance()->sequences;
    for (int slot = 1; slot <= kSlotCount; ++slot)
    {
        auto* tile = new CSequenceCell(registry.get(slot).get());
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
