/*
 * Finds and creates the sequence whose ID is the slot number itself; a new one is named first and
 * only then registered and announced.
 */
#include "views/CSequenceCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"

CGridViewCell::ObjectPtr CSequenceCell::getObject()
{
    return CEngine::sharedInstance()->sequences.find(getIdentifier());
}

void CSequenceCell::createNewObject()
{
    // Copied so that the callback does not depend on the cell.
    const int id = slotID;
    CDataEntryDialog::show("Create new sequence?", "name", "sequence", [id](juce::String name) {
        auto* created = new CSequence(id);
        created->setName(name);
        registerPoolObject(CEngine::sharedInstance()->sequences, created, "sequence");
    }, nullptr);
}
