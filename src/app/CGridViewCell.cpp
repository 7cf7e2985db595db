/*
 * Turns mouse input on a slot into applying, creating, dragging or a menu, and a drop into a move
 * asked of the engine. Menus and prompts let the message loop run, so the pool may replace this
 * tile before the answer comes. The menu actions therefore keep a TileRef, resolve it after the
 * wait and look the object up again before changing it. Update and rename mark the project
 * modified and repaint the tile; most deletions mark it and announce the type instead.
 */
#include "app/CGridViewCell.h"

#include "app/CDataEntryDialog.h"
#include "app/CGridView.h"
#include "app/CLookAndFeel.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"

namespace
{
// JUCE reports 0 for a menu closed without a choice, so the items start at 1.
enum
{
    kUpdate = 1,
    kRename = 2,
    kDelete = 3
};

/** A tile as a later answer finds it: the same tile while it lives, else the tile that now holds
    the same slot of the same pool, else nothing. */
class TileRef
{
public:
    // Copies the name and identifier now, because they can't be read from the tile once it is
    // deleted. A tile outside a CGridView leaves pool null and is not found again after its
    // deletion.
    explicit TileRef(CGridViewCell& tile)
        : cell(&tile), pool(tile.findParentComponentOfClass<CGridView>()), type(tile.getName()),
          identifier(tile.getIdentifier())
    {
    }

    CGridViewCell* get() const
    {
        if (cell != nullptr)
            return cell.getComponent();
        // After a rebuild, a reference to "group" 5 finds the new tile with that name and
        // identifier. That slot may be empty by now, so callers still check getObject().
        if (pool != nullptr)
            return pool->findTile(type, identifier);
        return nullptr;
    }

private:
    juce::Component::SafePointer<CGridViewCell> cell;
    juce::Component::SafePointer<CGridView> pool;
    juce::String type;
    int identifier;
};
}

CGridViewCell::CGridViewCell()
{
    setName("cell");
}

CGridViewCell::~CGridViewCell() = default;

int CGridViewCell::getIdentifier()
{
    return slotID;
}

bool CGridViewCell::isInterestedInDragSource(const SourceDetails& details)
{
    // The source is null once the dragged tile has been deleted. A tile also refuses itself, as
    // that would move an object onto its own slot.
    auto* source = details.sourceComponent.get();
    return source != nullptr && source != this && source->getName() == getName();
}

void CGridViewCell::itemDragEnter(const SourceDetails&)
{
    hover = true;
    repaint();
}

void CGridViewCell::itemDragExit(const SourceDetails&)
{
    hover = false;
    repaint();
}

void CGridViewCell::itemDropped(const SourceDetails& details)
{
    // JUCE may not call itemDragExit after a drop, so the highlight is cleared here.
    hover = false;
    repaint();

    // The move needs nothing of this tile once asked: the pools rebuild when the engine announces it.
    const auto type = getName();
    // For a drag begun in mouseDrag, the description is the ID of the dragged object.
    const int fromID = details.description;
    const int toID = getIdentifier();
    CUIDialogService::get().askYesNoWithToggleAsync("Confirm", "Move object?", "Update other references",
                                                    [type, fromID, toID](bool yes, bool updateReferences) {
                                                        if (yes)
                                                            CEngine::sharedInstance()->moveObject(
                                                                type, fromID, toID, updateReferences);
                                                    });
}

void CGridViewCell::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void CGridViewCell::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void CGridViewCell::mouseDown(const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void CGridViewCell::mouseDrag(const juce::MouseEvent& e)
{
    const auto object = getObject();
    if (object == nullptr || !e.mouseWasDraggedSinceMouseDown())
        return;
    // Drag events keep coming while the mouse moves, so a drag is started only when none is
    // active. With an empty image, JUCE draws a snapshot of the tile.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
        if (!container->isDragAndDropActive())
            container->startDragging(object->getID(), this, juce::ScaledImage(), false);
}

void CGridViewCell::mouseUp(const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    // A press that became a drag is not a click, and must not apply or create anything.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    // Applying or creating can lead to a rebuild that deletes this tile, so the last repaint goes
    // through a pointer that turns null.
    juce::Component::SafePointer<CGridViewCell> self(this);
    if (e.mods.isRightButtonDown())
    {
        // A right click on an empty slot ends here and does not create an object.
        if (getObject() != nullptr)
            showContextMenu();
    }
    else if (const auto object = getObject())
        object->apply();
    else
        createNewObject();

    if (self != nullptr)
        repaint();
}

void CGridViewCell::showContextMenu()
{
    const auto object = getObject();
    if (object == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader(object->getName());
    menu.addItem(kUpdate, "Update");
    menu.addItem(kRename, "Rename...");
    menu.addItem(kDelete, "Delete...");

    const TileRef ref(*this);
    CUIDialogService::get().showMenuAsync(menu, [ref](int result) {
        auto* tile = ref.get();
        if (tile == nullptr)
            return;
        // This copy must outlive the tile: updateObject and deleteObject take it by reference, and
        // the tile can be deleted while they wait for confirmation.
        const auto type = tile->getName();
        if (result == kUpdate)
            tile->updateObject(type);
        else if (result == kRename)
            tile->renameObject();
        else if (result == kDelete)
            tile->deleteObject(type);
    });
}

void CGridViewCell::updateObject(const juce::String& type)
{
    const TileRef ref(*this);
    // The tile may be gone when confirm returns, so from here on only the resolved tile is used,
    // not this object's members.
    if (!CUIDialogService::get().confirm("Update " + type, "Do you really want to update this " + type + "?"))
        return;
    if (auto* tile = ref.get())
        if (const auto object = tile->getObject())
        {
            object->update();
            CEngine::sharedInstance()->projectModified = true;
            tile->repaint();
        }
}

void CGridViewCell::renameObject()
{
    // Supplies only the text to start from; the new name goes to the object looked up when the
    // answer arrives.
    const auto shown = getObject();
    if (shown == nullptr)
        return;
    const TileRef ref(*this);
    CDataEntryDialog::show("Rename", "name", shown->getName(), [ref](const juce::String& text) {
        if (auto* tile = ref.get())
            if (const auto object = tile->getObject())
            {
                object->setName(text);
                CEngine::sharedInstance()->projectModified = true;
                tile->repaint();
            }
    });
}

void CGridViewCell::deleteObject(const juce::String& type)
{
    const TileRef ref(*this);
    if (!CUIDialogService::get().confirm("Confirm", "Are you sure to delete this?"))
        return;
    auto* tile = ref.get();
    // The counted pointer keeps the object alive through its removal below.
    const auto object = tile != nullptr ? tile->getObject() : nullptr;
    if (object == nullptr)
        return;

    auto& engine = *CEngine::sharedInstance();
    const int id = object->getID();
    // Layouts are removed by the engine's own call and return before the flag and announcement at
    // the end.
    if (type == "layout")
    {
        engine.removeLayout(id);
        return;
    }

    if (type == "preset")
        engine.presets.remove(id);
    else if (type == "group")
        engine.groups.remove(id);
    else if (type == "cuelist")
    {
        // Executers playing the list are left unbound rather than pointing at nothing.
        engine.executers.forEach([id](CExecuter& executer) {
            if (executer.cueListID == id)
            {
                executer.setCueListID(0);
                executer.setMode(eExecuterControlMode_None);
            }
        });
        // The list goes last, after the executers bound to it were reset: deleting list 7 sets a
        // cueListID of 7 to 0 and leaves one of 8 alone.
        engine.cueLists.remove(id);
    }
    else if (type == "effect")
        engine.effects.remove(id);
    else if (type == "sequence")
        engine.sequences.remove(id);
    else
        return;

    // Reached only for the five types handled above; another name returns without marking the
    // project.
    engine.projectModified = true;
    // Pools rebuild on this announcement, so nothing after it may use the tile.
    engine.sendChangeMessage(type);
}

void CGridViewCell::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // One lookup serves the whole branch, so the fill and the name belong to the same object.
    if (const auto object = getObject())
    {
        g.fillAll(juce::Colour(kFilled));
        g.setColour(juce::Colour(CLookAndFeel::kText));
        g.setFont(juce::Font(20.0f));
        g.drawFittedText(object->getName(), 5, 5, w - 10, h - 10, juce::Justification::centred, 2);
    }
    else
        g.fillAll(juce::Colour(CLookAndFeel::kWindowBackground));

    g.setColour(juce::Colour(CLookAndFeel::kSecondaryText));
    g.setFont(juce::Font(15.0f));
    // Draws slotID, not getIdentifier(), so a pool that composes its IDs still shows the plain
    // slot number.
    g.drawFittedText(juce::String(slotID), 5, 5, w / 2, 15, juce::Justification::topLeft, 1);

    // Pressed wins over hover, since both are usually set during a click; with neither, no outline
    // is drawn.
    if (pressed)
        g.setColour(juce::Colour(CLookAndFeel::kAmber));
    else if (hover)
        g.setColour(juce::Colour(CLookAndFeel::kBlue));
    else
        return;
    g.drawRect(getLocalBounds(), 1);
}
