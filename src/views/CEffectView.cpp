#include "views/CEffectView.h"

#include "core/CEngine.h"
#include "views/CEffectCell.h"

CEffectView::CEffectView()
{
    setName("Effects");
    // The pool offers no options, so it chooses none: its saved record keeps the option -1.
    update();
}

void CEffectView::update()
{
    clearTiles();
    for (int id = 1; id <= kSlotCount; ++id)
    {
        auto* tile = new CEffectCell();
        tile->setSize(100, 80);
        addTile(tile, "effect", id);
    }
    resized();
    repaint();
}

void CEffectView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "effect")
        update();
}
