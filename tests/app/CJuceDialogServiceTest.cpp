/*
 * Runs the real dialog service with JUCE windows, while the test plays the operator: it finds the
 * modal box, presses its buttons or keys and checks what the caller gets back. Each test first
 * installs the real service in place of the scripted one, and TearDown puts the scripted one back.
 * Calls that block until they are answered need the operator's part posted to the message queue
 * beforehand, since the next line runs only after the answer. Calls that return at once are
 * answered afterwards, with pumpUntil waiting for the result.
 */
#include "app/CJuceDialogService.h"
#include "support/ui/UITest.h"
#include "support/ui/FocusProbe.h"

namespace
{
class JuceDialogServiceTest : public UITest
{
protected:
    // The order matters: open boxes are cancelled and their messages handled while the real
    // service is still installed. The scripted one then takes over before the fixture, and with it
    // the member real, is destroyed.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump(20);
        CDialogService::install(&dialogs);
        UITest::TearDown();
    }

    CJuceDialogService real;
};
}

TEST_F(JuceDialogServiceTest, TheYesNoBoxWithAToggleReportsTheToggle)
{
    CDialogService::install(&real);
    // What the operator does, and the two values the callback should then report. The last case
    // shows that the toggle is reported with a "No" as well.
    struct Case
    {
        const char* name;
        bool tick;
        const char* button;
        bool yes, toggled;
    };
    const Case cases[] = {
        { "ticked, Yes", true, "Yes", true, true },
        { "left off, Yes", false, "Yes", true, false },
        { "ticked, No", true, "No", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int answers = 0;
        // Both start as the opposite of what is expected, so a value the callback leaves untouched
        // fails the test.
        bool yes = !c.yes, toggled = !c.toggled;
        CUIDialogService::get().askYesNoWithToggleAsync("Confirm", "Move object?", "Update other references",
                                                        [&](bool y, bool t) {
                                                            ++answers;
                                                            yes = y;
                                                            toggled = t;
                                                        });
        // The safe pointer turns null when the box is deleted, which the wait at the end of the
        // loop relies on.
        juce::Component::SafePointer<juce::AlertWindow> box(
            dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()));
        ASSERT_NE(box.getComponent(), nullptr);
        EXPECT_EQ(box->getName(), "Confirm");
        auto* toggle = uievents::findChild<juce::ToggleButton>(*box);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getButtonText(), "Update other references");
        EXPECT_EQ(toggle->getWidth(), 200);
        EXPECT_EQ(toggle->getHeight(), 25);
        EXPECT_FALSE(toggle->getToggleState()) << "off when the box opens";
        EXPECT_EQ(toggle->getName(), "");
        // The loop variable refers into the array, so comparing addresses picks out the first case
        // and the picture is written once.
        if (&c == &cases[0])
            writeSnapshot(*box, "move-object-confirmation");
        if (c.tick)
            toggle->triggerClick();
        // triggerClick only posts the click. It has to be handled here, so that the box is ticked
        // before the button closes it.
        pump();
        uievents::findButton(*box, c.button)->triggerClick();
        EXPECT_TRUE(pumpUntil([&] { return answers > 0 && box == nullptr; }));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(yes, c.yes);
        EXPECT_EQ(toggled, c.toggled);
    }
}

TEST_F(JuceDialogServiceTest, AWarningIsAcknowledgedBeforeTheCallerGoesOn)
{
    CDialogService::install(&real);
    // The operator reads each box and presses OK; the caller goes on only then.
    juce::StringArray seen;
    // Posts itself again until a box is up, so it does not matter whether it first runs before or
    // after the box opens. It is a std::function because a lambda held in auto could not name
    // itself.
    std::function<void()> acknowledge = [&] {
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
        {
            juce::MessageManager::callAsync(acknowledge);
            return;
        }
        seen.add(box->getName() + (box->getAlertType() == juce::MessageBoxIconType::WarningIcon ? " (warning)" : ""));
        uievents::findButton(*box, "OK")->triggerClick();
    };
    for (const auto* text : { "Fixture ID 11 is already taken", "Fixture ID 12 is already taken" })
    {
        // Posted before the warning, because showWarning returns only after OK; a line after the
        // call would come too late to press it.
        juce::MessageManager::callAsync(acknowledge);
        CDialogService::get().showWarning("Error", text);
        seen.add("went on");
    }
    // The alternating order is the proof: had the caller not waited, a "went on" would stand
    // before its box.
    EXPECT_EQ(seen, juce::StringArray({ "Error (warning)", "went on", "Error (warning)", "went on" }));
}

TEST_F(JuceDialogServiceTest, BoxesOpenOneAtATimeEachOnceTheOneBeforeHasClosed)
{
    CDialogService::install(&real);
    auto& ui = CUIDialogService::get();
    // The boxes on the desktop, and the one that takes the keys.
    const auto boxesShown = [] {
        juce::StringArray titles;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)); box != nullptr && box->isVisible())
                titles.add(box->getName());
        return titles;
    };
    const auto modalBox = [] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()); };

    // A load's box, the one for what its counts found later and the backup offer, asked for
    // together; and, while the first is open, a box whose caller waits for the answer.
    int answers = 0;
    bool noBoxOpen = false;
    ui.showMessage("load", "2 audio files of this project cannot be played");
    ui.showMessage("later", "20 audio files of this project cannot be played");
    ui.askYesNoAsync("offer", "Do you want to load that instead?", [&](bool) { ++answers; });
    // Asked for while boxes are still waiting, so it must hold back until the last of the three
    // has closed.
    ui.whenNoBoxIsOpen([&] { noBoxOpen = true; });
    pump();
    ASSERT_EQ(boxesShown(), juce::StringArray("load"));
    ASSERT_NE(modalBox(), nullptr);
    // Runs inside confirm(), which blocks until its box is answered. A box whose caller waits does
    // not queue behind "load" but opens over it, or the two would wait for each other. Cancel is
    // what makes confirm() return false.
    juce::MessageManager::callAsync([&] {
        EXPECT_EQ(boxesShown(), juce::StringArray({ "load", "Confirm" }));
        if (auto* box = modalBox())
            uievents::findButton(*box, "Cancel")->triggerClick();
    });
    EXPECT_FALSE(ui.confirm("Confirm", "Are you sure to delete selected fixtures?"));
    pump();

    // The boxes must come in the order they were asked for, although the confirmation was opened
    // and closed in between.
    for (const auto* title : { "load", "later", "offer" })
    {
        SCOPED_TRACE(title);
        ASSERT_TRUE(pumpUntil([&] { return modalBox() != nullptr && modalBox()->getName() == title; }));
        EXPECT_EQ(boxesShown(), juce::StringArray(title)) << "one box at a time, the modal one";
        EXPECT_FALSE(noBoxOpen);
        // Keeps hold of this very box, so that the wait below ends with its deletion and not
        // merely with a change of the modal window.
        juce::Component::SafePointer<juce::AlertWindow> box(modalBox());
        uievents::findButton(*box, juce::String(title) == "offer" ? "Yes" : "OK")->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return box == nullptr; }));
    }
    EXPECT_TRUE(pumpUntil([&] { return noBoxOpen; }));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(boxesShown().isEmpty());
}

TEST_F(JuceDialogServiceTest, TheSaveChooserOpensInAFolderThatExistsWithAnEmptyName)
{
    CDialogService::install(&real);
    // This only yields an unused path in the temporary folder; creating "shows" below it creates
    // the root folder as well.
    const auto root = juce::File::createTempFile("chooser");
    ASSERT_TRUE(root.getChildFile("shows").createDirectory());
    ASSERT_TRUE(root.getChildFile("show.dmx").replaceWithText("{}"));
    // The folder or file handed in, and the nearest existing folder above it, or the folder itself
    // if it exists. For a/b neither level exists, so the start is two levels up, at the root.
    struct Case { juce::File given, opensIn; };
    const Case cases[] = {
        { root.getChildFile("shows"), root.getChildFile("shows") },
        { root.getChildFile("Documents"), root },          // a new user's documents folder, not made yet
        { root.getChildFile("a").getChildFile("b"), root }, // a folder of a drive gone
        { root.getChildFile("show.dmx"), root },            // a file where a folder was
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given.getFullPathName());
        EXPECT_EQ(CJuceDialogService::chooserStart(c.given), c.opensIn);

        // The chooser as the operator sees it: in that folder, and Return would save nothing
        // but the folder itself (no name proposed).
        juce::File shownRoot, shownFile;
        // Tries again until the modal window contains a file browser, notes what it shows and then
        // cancels. The references it captures stay valid, as chooseFile does not return before
        // that.
        std::function<void()> look = [&] {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            auto* browser = modal == nullptr ? nullptr : uievents::findChild<juce::FileBrowserComponent>(*modal);
            if (browser == nullptr)
            {
                juce::MessageManager::callAsync(look);
                return;
            }
            shownRoot = browser->getRoot();
            shownFile = browser->getSelectedFile(0);
            uievents::findButton(*modal, "Cancel")->triggerClick();
        };
        juce::MessageManager::callAsync(look);
        // Cancelling gives an empty File, whatever folder was shown.
        EXPECT_EQ(CDialogService::get().chooseFile("Save Project...", c.given, "*.dmx", true), juce::File());
        EXPECT_EQ(shownRoot, c.opensIn);
        EXPECT_EQ(shownFile, c.opensIn);
    }
    root.deleteRecursively();
}

// Needs the X server's input focus, which a window of any test running beside it can take: a
// suite of its own, run alone.
class JuceDialogServiceFocusTest : public JuceDialogServiceTest
{
};

TEST_F(JuceDialogServiceFocusTest, TheKeyboardFocusGoesBackToWhereItWasOnceABoxHasClosed)
{
    CDialogService::install(&real);
    FocusProbe probe;

    // Each box is answered with Escape, as an operator would, once it is up.
    std::function<void()> escape = [&] {
        // Hands the key to the box itself, so the answer does not depend on which window has the
        // keyboard focus at that moment.
        auto* box = juce::Component::getCurrentlyModalComponent();
        if (box == nullptr)
            juce::MessageManager::callAsync(escape);
        else
            box->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    };
    using Answered = std::function<void()>;
    // One way of opening a box. The blocking calls run done() on the next statement; those that
    // return at once keep a copy of it in their callback, since the parameter is gone by the time
    // the answer comes. showMessage takes no callback, so its case waits until no box is modal.
    struct Case
    {
        const char* name;
        std::function<void(Answered)> ask; // opens the box; calls Answered once it is answered
    };
    auto& ui = CUIDialogService::get();
    const Case cases[] = {
        { "confirm", [&](Answered done) { ui.confirm("Confirm", "Are you sure to delete selected fixtures?"); done(); } },
        { "yes, no or cancel", [&](Answered done) { ui.askYesNoCancel("Kelva DMX", "Do you want to save?"); done(); } },
        { "text", [&](Answered done) { juce::String text; ui.askText("Name", "Name the cue", "Name", text); done(); } },
        { "warning", [&](Answered done) { ui.showWarning("Error", "Fixture ID 11 is already taken"); done(); } },
        { "message", [&](Answered done) { ui.showMessage("KelvaDMX", "Unable to save the project"); escape(); pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }); done(); } },
        { "yes or no, later", [&](Answered done) { ui.askYesNoAsync("Confirm", "Delete the cue?", [done](bool) { done(); }); } },
        { "yes or no with a toggle", [&](Answered done) { ui.askYesNoWithToggleAsync("Confirm", "Move object?", "Update other references", [done](bool, bool) { done(); }); } },
        { "text, later", [&](Answered done) { ui.askTextAsync("Name the cue", "Name", "Cue", [done](bool, const juce::String&) { done(); }); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts with the focus in the probe, so what one box did to it cannot carry
        // over into the next.
        ASSERT_TRUE(probe.takeFocus());

        bool answered = false;
        // Posted before the box is opened, because the blocking cases do not return from ask until
        // Escape has been pressed.
        juce::MessageManager::callAsync(escape);
        c.ask([&] { answered = true; });
        // The answer alone is not enough: the focus is judged only when no modal window is left.
        ASSERT_TRUE(pumpUntil([&] { return answered && juce::Component::getCurrentlyModalComponent() == nullptr; }));

        EXPECT_TRUE(probe.hasFocusBack());
    }
}
