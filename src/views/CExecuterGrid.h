#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The grid both executer containers lay their ten views out with: one row, a column of 70 pixels
    for each view, 15 pixels apart. */
namespace executergrid
{
void configure(juce::Grid& grid);
/** One item for a view, at least 70 pixels wide. */
juce::GridItem itemFor(juce::Component& view);
}
