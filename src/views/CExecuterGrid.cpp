/*
 * Sets up a single stretching row in which each added item gets its own fixed-width column, and
 * wraps components as items for it.
 */
#include "views/CExecuterGrid.h"

namespace executergrid
{
void configure(juce::Grid& grid)
{
    using Track = juce::Grid::TrackInfo;
    grid.autoFlow = juce::Grid::AutoFlow::column;
    grid.templateRows = { Track(juce::Grid::Fr(1)) };
    grid.autoColumns = Track(juce::Grid::Px(70));
    grid.columnGap = juce::Grid::Px(15);
    grid.rowGap = juce::Grid::Px(15);
}

juce::GridItem itemFor(juce::Component& view)
{
    juce::GridItem item(view);
    item.minWidth = 70.0f;
    return item;
}
}
