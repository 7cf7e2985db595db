/*
 * Looks up the group that belongs to a tile, and asks for a name before it creates one and
 * registers it in the pool.
 */
#include "views/CGroupCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"

CGridViewCell::ObjectPtr CGroupCell::getObject()
{
    return CEngine::sharedInstance()->groups.find(getIdentifier());
}

void CGroupCell::createNewObject()
{
    // Copied so the callback does not need the tile.
    const int id = slotID;
    CDataEntryDialog::show("Create new group?", "name", "group", [id](juce::String name) {
        auto* created = new CGroup(id);
        created->setName(name);
        created->update();
        registerPoolObject(CEngine::sharedInstance()->groups, created, "group");
    }, nullptr);
}
