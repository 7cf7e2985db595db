/*
 * Fills the grid with one page of preset cells, each carrying the category that the chosen option
 * stands for, and replaces them all whenever a preset is announced as changed.
 */
#include "views/CPresetView.h"

#include "core/CEngine.h"
#include "views/CPresetCell.h"

CPresetView::CPresetView()
{
    setName("Presets");
    optionIndexChanged(0);
}

juce::StringArray CPresetView::getOptions()
{
    // The order matters: after "All", an entry's index is used directly as its category number, so
    // index 3 is category 3.
    return { "All", "Dimmer", "Position", "Color", "Focus", "Gobo", "Beam", "Shape", "Control" };
}

int CPresetView::getCategory() const
{
    return optionIndex <= 0 ? kAllCategories : optionIndex;
}

void CPresetView::update()
{
    clearTiles();
    const int category = getCategory();
    for (int slot = 1; slot <= kSlotCount; ++slot)
    {
        auto* tile = new CPresetCell(category);
        tile->setSize(100, 80);
        addTile(tile, "preset", slot);
    }
    resized();
    repaint();
}

void CPresetView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "preset")
        update();
}
