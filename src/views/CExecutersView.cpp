/*
 * Builds a row of executer views for the chosen bank and spreads them with a JUCE grid. The grid's
 * items point at the views without owning them, so the items are cleared before the views are
 * deleted.
 */
#include "views/CExecutersView.h"

#include "views/CExecuterGrid.h"

namespace
{
constexpr int kBanks = 20;
constexpr int kViewsPerBank = 10;
}

CExecutersView::CExecutersView()
{
    setName("Executers");
    executergrid::configure(grid);
    grid.justifyContent = juce::Grid::JustifyContent::spaceBetween;
    optionIndexChanged(0);
    setSize(850, 200);
}

CExecutersView::~CExecutersView()
{
    grid.items.clear();
    views.clear(true);
}

juce::StringArray CExecutersView::getOptions()
{
    juce::StringArray options;
    for (int bank = 1; bank <= kBanks; ++bank)
        options.add("Bank " + juce::String(bank));
    return options;
}

void CExecutersView::update()
{
    grid.items.clear();
    for (int i = views.size(); --i >= 0;)
        views.remove(i, true);

    const int index = getCurrentOptionIndex();
    // An index outside 0 to 19 leaves the panel empty.
    if (juce::isPositiveAndBelow(index, kBanks))
        for (int number = 1; number <= kViewsPerBank; ++number)
        {
            // Options count from 0 and pages from 1: index 2 shows page 3, numbers 1 to 10.
            auto* view = views.add(new CExecuterView(index + 1, number));
            addAndMakeVisible(view);
            grid.items.add(executergrid::itemFor(*view));
        }
    resized();
}

void CExecutersView::resized()
{
    grid.performLayout(juce::Rectangle<int>(10, 10, juce::jmax(0, getWidth() - 20), juce::jmax(0, getHeight() - 20)));
}
