#include "playback/CExecuter.h"

#include "core/CEngine.h"
#include "playback/CCueList.h"

CExecuter::CExecuter(int page, int index) : CIdentifiedObject((page << 16) | index)
{
}

CExecuter::~CExecuter()
{
    masterReference.clear();
}

void CExecuter::setButtonOnlyMode(bool buttonOnlyMode)
{
    buttonOnly = buttonOnlyMode;
}

void CExecuter::setMode(eExecuterControlMode mode)
{
    controlMode = mode;
}

juce::WeakReference<CCueList> CExecuter::getCueList() const
{
    if (cueListID == 0)
        return {};
    return CEngine::sharedInstance()->cueLists.get(cueListID);
}

void CExecuter::buttonDown(eExecuterButtonMode mode, bool)
{
    if (mode == eExecuterButtonMode_Off)
        if (auto list = getCueList())
            list->off(false, false);
}
