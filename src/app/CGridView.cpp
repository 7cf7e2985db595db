/*
 * Shows slot tiles as a grid inside a vertical viewport. tiles owns the cells, layoutGrid.items
 * refers to them in the same order and tileHolder is their parent, so adding and clearing change
 * them together. New tiles have no bounds until resized() runs the layout and fits tileHolder to
 * the last tile's bottom edge.
 */
#include "app/CGridView.h"

CGridView::CGridView()
{
    layoutGrid.justifyItems = juce::Grid::JustifyItems::stretch;
    layoutGrid.alignItems = juce::Grid::AlignItems::stretch;
    layoutGrid.justifyContent = juce::Grid::JustifyContent::stretch;
    layoutGrid.alignContent = juce::Grid::AlignContent::stretch;
    layoutGrid.autoFlow = juce::Grid::AutoFlow::rowDense;
    layoutGrid.autoRows = juce::Grid::TrackInfo(juce::Grid::Px(80));
    layoutGrid.columnGap = juce::Grid::Px(2);
    layoutGrid.rowGap = juce::Grid::Px(2);

    scrollView = std::make_unique<juce::Viewport>();
    tileHolder = new juce::Component();
    scrollView->setViewedComponent(tileHolder, true);
    scrollView->setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(scrollView.get());
}

CGridView::~CGridView()
{
    removeAllChildren();
    scrollView.reset(); // deletes tileHolder, which lets go of the tiles
    tiles.clear();
}

void CGridView::clearTiles()
{
    // Deleting a tile takes it out of tileHolder, but its grid item still points at it, so no
    // layout may run before the items are cleared too.
    tiles.clear();
    layoutGrid.items.clear();
}

void CGridView::addTile(CGridViewCell* tile, const juce::String& type, int slotID)
{
    tile->setName(type);
    tile->slotID = slotID;
    tiles.add(tile);
    tileHolder->addAndMakeVisible(tile);
    layoutGrid.items.add(juce::GridItem(*tile));
}

CGridViewCell* CGridView::findTile(const juce::String& type, int identifier) const
{
    for (auto* tile : tiles)
        if (tile->getName() == type && tile->getIdentifier() == identifier)
            return tile;
    return nullptr;
}

void CGridView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Read first, since the viewport may clamp its position while the bounds change.
    const int offset = scrollView->getViewPositionY();
    scrollView->setBounds(0, 0, w, h);

    // Below 100 pixels one column still fills the width: an implicit column would shrink to nothing.
    layoutGrid.templateColumns.clear();
    for (int i = 0; i < juce::jmax(1, w / 100); ++i)
        layoutGrid.templateColumns.add(juce::Grid::TrackInfo(juce::Grid::Fr(1)));
    // At 350 wide, 3 columns share 340 pixels: 112 each after two gaps. The jmax keeps the width
    // from going negative.
    layoutGrid.performLayout(juce::Rectangle<int>(0, 0, juce::jmax(w, 10) - 10, 9999));

    int bottom = 0;
    if (!layoutGrid.items.isEmpty())
        if (auto* last = layoutGrid.items.getLast().associatedComponent)
            bottom = last->getBottom();
    tileHolder->setBounds(0, 0, w, bottom);

    if (offset < tileHolder->getHeight() - scrollView->getHeight())
        scrollView->setViewPosition(0, offset);
}
