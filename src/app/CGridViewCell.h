#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CGridView;

/** One slot of a pool: draws the slot number and the name of the object it holds, applies the
    object on a click or creates one in an empty slot, offers "Update", "Rename..." and "Delete..."
    on a right click, and moves objects between slots of its type by drag and drop. Its component
    name is its object type ("group", "preset", "sequence", "cuelist", "effect", "layout"), which
    decides which tiles accept each other's drops. Message thread only.

    A pool rebuilds its tiles whenever its type is announced, so answers that arrive later (menus,
    prompts) find the tile again by its identifier in its pool, and do nothing once it is gone. */
class CGridViewCell : public juce::Component, public juce::SettableTooltipClient, public juce::DragAndDropTarget
{
public:
    /** The accent at half opacity behind a slot's object. */
    static constexpr juce::uint32 kFilled = 0x80456a8d;

    CGridViewCell();
    ~CGridViewCell() override;

    using ObjectPtr = juce::ReferenceCountedObjectPtr<CIdentifiedObject>;

    /** The object this slot shows, held for the caller's use (a paint, a click, a menu answer), or
        null for an empty slot. Looked up afresh each time: an open on the project worker may
        empty the show at any moment. */
    virtual ObjectPtr getObject() = 0;
    /** Creates an object for this empty slot (usually after asking for a name). */
    virtual void createNewObject() = 0;
    /** The ID a drop onto this slot gives the moved object (slotID unless the pool composes one). */
    virtual int getIdentifier();

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    /** The slot number: the ID of the object the slot stands for. */
    int slotID = 0;
    /** The mouse, or a drag, is over the tile. */
    bool hover = false;
    /** A button went down on the tile and is not released yet. */
    bool pressed = false;

private:
    void showContextMenu();
    void updateObject(const juce::String& type);
    void renameObject();
    void deleteObject(const juce::String& type);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGridViewCell)
};
