#include "views/CSequenceCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"

CSequenceCell::CSequenceCell(CSequence* g) : sequence(g) {}

CIdentifiedObject* CSequenceCell::getObject()
{
    return sequence.get();
}

void CSequenceCell::createNewObject()
{
    const int id = slotID;
    juce::Component::SafePointer<CSequenceCell> self(this);
    CDataEntryDialog::show("Create new sequence?", "name", "sequence", [self, id](juce::String name) {
        auto* created = new CSequence(id);
        created->setName(name);
        auto registered = registerPoolObject(CEngine::sharedInstance()->sequences, created, "sequence");
        if (self != nullptr && registered != nullptr)
            self->sequence = registered;
    }, nullptr);
}
