#include "app/CFocusReturn.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"
#include "playback/CEffectUnit.h"
#include "support/ui/FocusProbe.h"
#include "support/ui/UITest.h"
#include "support/ui/XEvents.h"
#include "views/CChangeDialog.h"
#include "views/CCuelistOptionDialog.h"
#include "views/CEffectEditor.h"
#include "views/CEffectLines.h"
#include "views/CGDTFModeChooser.h"

namespace
{
// Needs the X server's input focus, which a window of any test running beside it can take: a
// suite of its own, run alone.
class CFocusReturnFocusTest : public UITest
{
protected:
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump(20);
        UITest::TearDown();
    }
};
}

TEST_F(CFocusReturnFocusTest, EveryWindowTheConsoleOpensGivesTheFocusBackOnceItHasClosed)
{
    // On a bare X server (no window manager) a window that goes hands the focus to the root window:
    // the view the operator typed in takes no key until it is clicked, unless the console gives
    // the focus back.
    auto& engine = *CEngine::sharedInstance();
    ASSERT_TRUE(engine.cueLists.add(new CCueList(91)));
    FocusProbe probe;

    CGDTFInfo gdtf;
    gdtf.manufacturer = "Maker";
    gdtf.name = "Spot";
    gdtf.modeNames = { "Standard", "Extended" };
    CEffectUnit::Ptr unit { new CEffectUnit() };
    unit->targetType = "dimmer.dimmer";
    CEffectLines::setTargetFixtures(*unit, { 1, 2 });

    struct Case
    {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "change dialog", [&] { CChangeDialog::show(engine.programmer.getChangeData(), "dimmer.dimmer", {}, nullptr, nullptr); } },
        { "effect editor", [&] { CEffectEditor::show(nullptr, unit, "dimmer.dimmer", nullptr, nullptr); } },
        { "cue list options", [&] { CCuelistOptionDialog::show(CObjectRef<CCueList>(engine.cueLists, 91)); } },
        { "GDTF mode chooser", [&] { CGDTFModeChooser::show(gdtf, nullptr, nullptr); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(probe.takeFocus());
        c.open();
        juce::Component::SafePointer<juce::Component> opened(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(opened.getComponent(), nullptr);
        // It takes the server's focus as it shows, as it does for the operator.
        ASSERT_TRUE(pumpUntil([&] {
            return handleXEventsSoFar() && opened != nullptr && opened->getPeer() != nullptr
                   && opened->getPeer()->isFocused();
        }));
        opened->exitModalState(0);
        ASSERT_TRUE(pumpUntil([&] { return opened == nullptr; })); // deleted once dismissed
        EXPECT_TRUE(probe.hasFocusBack());
    }
    engine.cueLists.remove(91);
}
