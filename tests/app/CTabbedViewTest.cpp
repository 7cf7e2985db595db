/*
 * Drives the tab menu of a CTabbedView with scripted answers and checks tab names, order,
 * selection and the engine's modified flag. Answers are queued in dialogs first, because the click
 * that opens the menu uses them up. Menu choices and confirmations take effect within that click,
 * while typed names arrive only when pump() runs. The fixture's build() gives a known row of tabs
 * and a cleared flag to start from.
 */
#include "app/CDataEntryDialog.h"
#include "app/CTabbedView.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"
#include "support/ui/UITest.h"

namespace
{
class TabbedViewTest : public UITest
{
protected:
    // The engine is a shared instance, so its projectModified flag outlives a single test and has
    // to be reset by build().
    CEngine& engine = *CEngine::sharedInstance();
    CTabbedView tabs;

    void SetUp() override
    {
        UITest::SetUp();
        tabs.setTabBarDepth(35);
        tabs.setOutline(0);
        tabs.setSize(1000, 600);
    }

    /** Workspaces named w0, w1, ... and the settings tab. */
    void build(int workspaces)
    {
        tabs.clearTabs();
        for (int i = 0; i < workspaces; ++i)
        {
            auto* workspace = new CWorkSpaceView();
            workspace->setName("w" + juce::String(i));
            tabs.addWorkspace(workspace->getName(), workspace);
        }
        // Settings goes in last, so its index equals the number of workspaces. The final true
        // hands the component over to the tabs for deletion.
        tabs.addTab("Settings", juce::Colour(CTabbedView::kTabColour), new juce::Component(), true);
        // Cleared after the tabs are in place, so that a flag found set later comes from the
        // action under test.
        engine.projectModified = false;
    }

    juce::StringArray names() const { return tabs.getTabNames(); }
};
}

TEST_F(TabbedViewTest, TabMenuFitsTheNumberOfWorkspaces)
{
    build(1);
    // 0 is the result of a JUCE menu dismissed without a choice: the menu is recorded, but nothing
    // is changed.
    dialogs.answerMenu(0);
    tabs.popupMenuClickOnTab(0, "w0");
    // The leading number of an entry is the id that answerMenu() takes. Positions use their own
    // one-based number, commands start at 21. A lone workspace gets no delete entry.
    EXPECT_EQ(dialogs.last().menu,
              juce::StringArray({ "21 Add workspace", "23 Rename...", "Reposition >", "  1 Position 1 (disabled) (ticked)" }));

    build(3);
    dialogs.answerMenu(0);
    tabs.popupMenuClickOnTab(1, "w1");
    EXPECT_EQ(dialogs.last().menu,
              juce::StringArray({ "21 Add workspace...", "22 Delete workspace", "23 Rename...", "Reposition >",
                                  "  1 Position 1", "  2 Position 2 (disabled) (ticked)", "  3 Position 3" }));

    build(11);
    dialogs.answerMenu(0);
    tabs.popupMenuClickOnTab(0, "w0");
    EXPECT_EQ(dialogs.last().menu[0], "22 Delete workspace") << "no twelfth workspace from the menu";

    // The settings tab has no menu at all.
    const auto asked = dialogs.asked.size();
    // Index 11 is Settings, behind w0 to w10. The number of questions is compared because last()
    // would still return the previous menu.
    tabs.popupMenuClickOnTab(11, "Settings");
    EXPECT_EQ(dialogs.asked.size(), asked);
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(TabbedViewTest, AddsAWorkspaceAfterTheClickedTab)
{
    build(2);
    dialogs.answerMenu(21).answerText(juce::String::repeatedString("x", 40));
    tabs.popupMenuClickOnTab(0, "w0");
    EXPECT_EQ(dialogs.last().message, "Enter workspace name below:");
    EXPECT_EQ(dialogs.last().label, "");
    EXPECT_EQ(dialogs.last().text, "workspace");
    EXPECT_EQ(tabs.getNumTabs(), 3) << "the answer arrives later";
    pump();

    // The 40 characters typed are cut to 29, in both the tab name and the component name.
    const auto cut = juce::String::repeatedString("x", 29);
    juce::StringArray expected;
    expected.add("w0");
    expected.add(cut);
    expected.add("w1");
    expected.add("Settings");
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(tabs.getCurrentTabIndex(), 1);
    auto* added = dynamic_cast<CWorkSpaceView*>(tabs.getTabContentComponent(1));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getName(), cut);
    EXPECT_EQ(tabs.getTabbedButtonBar().getTabBackgroundColour(1), juce::Colour(0xff1c252c));
    EXPECT_TRUE(engine.projectModified.load());
    // Four tabs are open, but Settings is not saved as a workspace.
    EXPECT_EQ(tabs.saveWorkspaces().size(), 3);

    engine.projectModified = false;
    dialogs.answerMenu(21).cancelText();
    tabs.popupMenuClickOnTab(0, "w0");
    // Pumped even after a cancel, so that a late change would show up in the checks below.
    pump();
    EXPECT_EQ(tabs.getNumTabs(), 4);
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(TabbedViewTest, DeletingSelectsAWorkspaceNeverSettings)
{
    struct Case
    {
        int clicked;
        juce::StringArray left;
        int selected;
    };
    // Deleting w2 at index 2 moves Settings into that index, so the selection has to step back to
    // 1. Deleting index 0 leaves w1 there, and 0 stays right.
    const Case cases[] = {
        { 2, { "w0", "w1", "Settings" }, 1 }, // the last workspace: the new last one
        { 0, { "w1", "w2", "Settings" }, 0 }, // the first: the one that took its place
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.clicked);
        build(3);
        dialogs.answerMenu(22).answerConfirm(true);
        tabs.popupMenuClickOnTab(c.clicked, "");
        EXPECT_EQ(dialogs.last().title, "Confirm");
        EXPECT_EQ(dialogs.last().message, "Are you sure to close this workspace?");
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(tabs.getCurrentTabIndex(), c.selected);
        EXPECT_TRUE(engine.projectModified.load());
    }

    build(3);
    dialogs.answerMenu(22).answerConfirm(false);
    tabs.popupMenuClickOnTab(1, "w1");
    EXPECT_EQ(tabs.getNumTabs(), 4);
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(TabbedViewTest, RenamesTheTabItWasAskedFor)
{
    build(3);
    dialogs.answerMenu(23).answerText("Front of house");
    tabs.popupMenuClickOnTab(1, "w1");
    EXPECT_EQ(dialogs.last().message, "Enter new workspace name below:");
    EXPECT_EQ(dialogs.last().text, "w1");
    pump();
    EXPECT_EQ(names()[1], "Front of house");
    EXPECT_EQ(tabs.getTabContentComponent(1)->getName(), "Front of house");
    EXPECT_TRUE(engine.projectModified.load());

    // Empty answer: the default name.
    dialogs.answerMenu(23).answerText("");
    tabs.popupMenuClickOnTab(1, "");
    pump();
    EXPECT_EQ(names()[1], "workspace");

    // The tabs are rebuilt (another project loaded) before the answer arrives: nothing is renamed.
    dialogs.answerMenu(23).answerText("Late");
    tabs.popupMenuClickOnTab(1, "");
    // The new tabs again have a w1 at index 1, so an answer applied by index or name alone would
    // wrongly rename it.
    build(3);
    pump();
    EXPECT_EQ(names(), juce::StringArray({ "w0", "w1", "w2", "Settings" }));
    EXPECT_FALSE(engine.projectModified.load());

    // The asked-for tab moved meanwhile: it is still the one renamed.
    dialogs.answerMenu(23).answerText("Moved");
    tabs.popupMenuClickOnTab(2, "");
    // w2 moves to the front and w1 ends up at index 2, where a rename by the old index would hit
    // it.
    tabs.moveTab(2, 0);
    pump();
    EXPECT_EQ(names(), juce::StringArray({ "Moved", "w0", "w1", "Settings" }));
}

TEST_F(TabbedViewTest, RepositionsAWorkspace)
{
    build(3);
    // Id 3 is Position 3, which is index 2: w0 lands behind w1 and w2 but still before Settings.
    dialogs.answerMenu(3);
    tabs.popupMenuClickOnTab(0, "w0");
    EXPECT_EQ(names(), juce::StringArray({ "w1", "w2", "w0", "Settings" }));
    EXPECT_EQ(tabs.getCurrentTabIndex(), 2);
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(tabs.saveWorkspaces()[2]["name"].toString(), "w0");
}

TEST_F(TabbedViewTest, RightClickOnATabOpensItsMenu)
{
    // Being local, the window is destroyed before the fixture's tabs that it shows.
    CTestWindow window(1000, 600);
    build(2);
    window.show(tabs);
    writeSnapshot(window, "TabbedView");

    dialogs.answerMenu(0);
    auto* button = tabs.getTabbedButtonBar().getTabButton(1);
    uievents::rightClick(*button);
    // Exactly one question proves that the click was not also handled by the workspace underneath.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.last().menu[0], "21 Add workspace...");
    EXPECT_EQ(dynamic_cast<CWorkSpaceView*>(tabs.getTabContentComponent(1))->getPanels().size(), 0)
        << "a right click on a tab opens no \"Add panel:\" menu";
}
