#include "views/CGroupCell.h"

#include "app/CDataEntryDialog.h"
#include "views/CPoolSlotCreation.h"

CGroupCell::CGroupCell(CGroup* g) : group(g) {}

CIdentifiedObject* CGroupCell::getObject()
{
    return group.get();
}

void CGroupCell::createNewObject()
{
    const int id = slotID;
    juce::Component::SafePointer<CGroupCell> self(this);
    CDataEntryDialog::show("Create new group?", "name", "group", [self, id](juce::String name) {
        auto* created = new CGroup(id);
        created->setName(name);
        created->update();
        auto registered = registerPoolObject(CEngine::sharedInstance()->groups, created, "group");
        if (self != nullptr && registered != nullptr)
            self->group = registered;
    }, nullptr);
}
