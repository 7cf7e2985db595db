#pragma once

#include "app/CLookAndFeel.h"
#include "support/MessageLoopTest.h"
#include "support/ui/CScriptedDialogService.h"
#include "support/ui/Snapshot.h"
#include "support/ui/UIEvents.h"

/** Base fixture of component tests: the console's look-and-feel as the default, a scripted
    dialog service installed, a clean engine flag state, and the message loop at hand. Skips when
    there is no display (run under Xvfb). */
class UITest : public MessageLoopTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    CLookAndFeel lookAndFeel;
    CScriptedDialogService dialogs;
};
