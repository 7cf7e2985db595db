#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_graphics/juce_graphics.h>

/** A named two-dimensional arrangement of fixtures for the layout view: the view's zoom and scroll
    offset and a position per fixture. A fixture without an entry stands at (0, 0).

    Message thread, or the project worker while a project loads; one at a time (the map has no lock
    of its own). */
class CLayout : public CIdentifiedObject
{
public:
    explicit CLayout(int id = 0);
    ~CLayout() override;

    /** Reads a layout record; positions go in through setPosition. Always true. */
    bool load(juce::var data) override;
    /** The layout record: "name", "zoom", "offset", "map". */
    juce::var save() override;

    /** Places a fixture; marks the project modified only when the position really changes, so a
        fixture put at (0, 0) without an entry gets none. */
    void setPosition(int fixtureID, juce::Point<int> position);
    /** For the layout view: the zoom and scroll offset it shows. They are saved with the show, so a
        change marks the project modified. */
    void setZoom(float newZoom);
    void setOffset(juce::Point<int> newOffset);

    /** The fixture's position, (0, 0) when it has no entry. */
    juce::Point<int> getPosition(int fixtureID) const;

    /** "x, y", the form of "offset" and of the map entries. */
    static juce::String pointToString(juce::Point<int> point);

    /** Zoom factor of the layout view. */
    float zoom = 1.0f;
    /** Scroll offset of the layout view. */
    juce::Point<int> offset;
    /** Fixture ID to position. */
    juce::HashMap<int, juce::Point<int>> map { 101 };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CLayout)
    JUCE_DECLARE_NON_COPYABLE(CLayout)
};
