#include "views/CCueListCell.h"

#include "app/CDataEntryDialog.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"

CGridViewCell::ObjectPtr CCueListCell::getObject()
{
    return CEngine::sharedInstance()->cueLists.find(getIdentifier());
}

void CCueListCell::createNewObject()
{
    // The prompt keeps the slot number: the pool may rebuild this tile while it is open.
    const int slot = slotID;
    CDataEntryDialog::show("Create new cuelist?", "name", "cuelist " + juce::String(slot),
                           [slot](const juce::String& name) {
                               auto* engine = CEngine::sharedInstance();
                               auto* list = new CCueList(slot);
                               bool holdsValues;
                               {
                                   const juce::ScopedLock sl(engine->programmer.modified.getLock());
                                   holdsValues = !engine->programmer.modified.isEmpty();
                               }
                               if (holdsValues)
                                   list->addCue();
                               list->setName(name);
                               engine->addCueList(list); // refused (and deleted) when the slot was taken meanwhile
                           });
}
