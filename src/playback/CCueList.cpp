#include "playback/CCueList.h"

CCueList::CCueList(int id) : CIdentifiedObject(id)
{
    name = "Cuelist " + juce::String(id);
}

CCueList::~CCueList()
{
    masterReference.clear();
}

void CCueList::off(bool, bool)
{
}
