#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_graphics/juce_graphics.h>

/** A named two-dimensional arrangement of fixtures for the layout view: the view's zoom and scroll
    offset and a position per fixture. A fixture without an entry stands at (0, 0).

    Threads: edited on the message thread (the layout view drags, spreads and removes) while a save
    on the project worker reads it, and loaded on the worker. The positions, the zoom and the offset
    are read and written only under the layout's own lock, a leaf: nothing else is taken under it,
    and nobody calls out while holding it. Readers get copies. */
class CLayout : public CIdentifiedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CLayout>;

    explicit CLayout(int id = 0);
    ~CLayout() override;

    /** Reads a layout record; positions go in through setPosition. Always true. */
    bool load(juce::var data) override;
    /** The layout record: "name", "zoom", "offset", "map". Copies under the lock, builds outside. */
    juce::var save() override;

    /** Places a fixture; marks the project modified only when the position really changes, so a
        fixture put at (0, 0) without an entry gets none. */
    void setPosition(int fixtureID, juce::Point<int> position);
    /** Puts a fixture on the layout at a place, with an entry even at (0, 0) (the layout view adds
        its cells this way); marks the project modified when that changes the layout. */
    void addFixture(int fixtureID, juce::Point<int> position);
    /** Takes a fixture off the layout; marks the project modified when it had an entry. */
    void removeFixture(int fixtureID);
    /** For the layout view: the zoom and scroll offset it shows. They are saved with the show, so a
        change marks the project modified. */
    void setZoom(float newZoom);
    void setOffset(juce::Point<int> newOffset);

    /** The fixture's position, (0, 0) when it has no entry. */
    juce::Point<int> getPosition(int fixtureID) const;
    /** Whether the fixture has an entry. */
    bool contains(int fixtureID) const;
    /** The number of entries. */
    int size() const;
    /** The fixtures with an entry, in ascending order. */
    juce::Array<int> getFixtureIDs() const;
    /** Zoom factor and scroll offset of the layout view. */
    float getZoom() const;
    juce::Point<int> getOffset() const;

    /** "x, y", the form of "offset" and of the map entries. */
    static juce::String pointToString(juce::Point<int> point);

private:
    mutable juce::CriticalSection lock;
    float zoom = 1.0f;
    juce::Point<int> offset;
    /** Fixture ID to position. */
    juce::HashMap<int, juce::Point<int>> map { 101 };

    JUCE_DECLARE_WEAK_REFERENCEABLE(CLayout)
    JUCE_DECLARE_NON_COPYABLE(CLayout)
};
