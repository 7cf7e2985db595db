#include "views/CSequenceCell.h"

#include "app/CDataEntryDialog.h"
#include "core/CEngine.h"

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
        auto* engine = CEngine::sharedInstance();
        auto* created = new CSequence(id);
        created->setName(name);
        if (!engine->sequences.add(created))
            return;
        engine->projectModified = true;
        engine->sendChangeMessage("sequence");
        if (self != nullptr)
            self->sequence = engine->sequences.get(id);
    }, nullptr);
}
