#include "views/CGroupCell.h"

#include "app/CDataEntryDialog.h"
#include "core/CEngine.h"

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
        auto* engine = CEngine::sharedInstance();
        auto* created = new CGroup(id);
        created->setName(name);
        created->update();
        if (!engine->groups.add(created))
            return;
        engine->projectModified = true;
        engine->sendChangeMessage("group");
        if (self != nullptr)
            self->group = engine->groups.get(id);
    }, nullptr);
}
