#include "views/CCueListCell.h"

#include "app/CDataEntryDialog.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"

CCueListCell::CCueListCell(juce::WeakReference<CCueList> list) : cueList(std::move(list)) {}

CIdentifiedObject* CCueListCell::getObject()
{
    return cueList.get();
}

void CCueListCell::createNewObject()
{
    // The prompt keeps the slot number: the pool may rebuild this tile while it is open.
    const int slot = slotID;
    juce::Component::SafePointer<CCueListCell> self(this);
    CDataEntryDialog::show("Create new cuelist?", "name", "cuelist " + juce::String(slot),
                           [self, slot](const juce::String& name) {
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
                               if (!engine->addCueList(list))
                                   return; // the slot was taken meanwhile; the registry refused it
                               if (self != nullptr)
                                   self->cueList = engine->cueLists.get(slot);
                           });
}
