/*
 * Checks how a workspace turns JSON records into panels and back, and what it does to values that
 * do not fit: bounds are clamped, long names cut, unknown types kept as plain panels. Further
 * tests resize the workspace to see panels dock at its bottom edge, and add panels through the
 * right-click menu. The menu tests show the workspace in a window and set the menu's answer before
 * the click that opens it.
 */
#include "app/CPanelFactory.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"
#include "support/ui/UITest.h"

namespace
{
class WorkSpaceViewTest : public UITest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();

    static juce::var parse(const juce::String& json)
    {
        // A failed parse is reported with EXPECT because the ASSERT macros return without a value,
        // which a function returning a var cannot do.
        auto v = juce::JSON::parse(json);
        EXPECT_FALSE(v.isVoid()) << json;
        return v;
    }
};
}

TEST_F(WorkSpaceViewTest, LoadsPanelRecordsAtTheirBoundsAndSavesThemBack)
{
    // Every type of the factory, in its matching order, plus an unknown and an empty one.
    juce::String json = "{\"name\": \"Show\", \"panel\": [";
    int y = 0;
    for (const auto& row : CPanelFactory::getViewTypes())
    {
        // The type is written in upper case, so loading has to match it without regard to case.
        // Each record lies 20 pixels lower than the one before, which gives every panel bounds of
        // its own.
        json << "{\"type\": \"" << juce::String(row.type).toUpperCase() << "\", \"option\": 0, \"bounds\": \"10 "
             << y << " 320 160\"},";
        y += 20;
    }
    json << "{\"type\": \"nonsense\", \"option\": 3, \"bounds\": \"5 5 300 150\"}, {\"bounds\": \"1 2 3 4\"}]}";

    CWorkSpaceView workspace(parse(json));
    EXPECT_EQ(workspace.getName(), "Show");
    const auto panels = workspace.getPanels();
    // The two extra panels are the unknown type and the record without a type: neither is dropped.
    ASSERT_EQ(panels.size(), (int) CPanelFactory::getViewTypes().size() + 2);
    EXPECT_EQ(panels[0]->getBounds(), juce::Rectangle<int>(10, 0, 320, 160));
    EXPECT_EQ(panels.getLast()->getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
    for (auto* panel : panels)
    {
        // Views not built yet come back as the plain content: no title, no options, box hidden.
        if (panel->getName().isEmpty())
        {
            EXPECT_EQ(panel->getContent()->getName(), "");
            EXPECT_FALSE(panel->getOptionBox()->isVisible());
        }
        EXPECT_EQ(panel->getContent()->getViewType().toLowerCase(), panel->getName().toLowerCase());
    }

    // Saved back: a built view keeps its type; unknown and unbuilt ones are written with "".
    const auto saved = workspace.save();
    EXPECT_EQ(saved["name"].toString(), "Show");
    ASSERT_EQ(saved["panel"].size(), panels.size());
    for (int i = 0; i < panels.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved["panel"][i]["type"].toString(), panels[i]->getContent()->getViewType());
        EXPECT_EQ(saved["panel"][i]["bounds"].toString(), panels[i]->getBounds().toString());
        // A plain content keeps no option; a built view saves the option it shows (a pool without
        // options keeps the 0 it chose for itself).
        const int expected = panels[i]->getContent()->getViewType().isEmpty() ? -1 : panels[i]->getContent()->getCurrentOptionIndex();
        // The unknown type asked for option 3, but its content is plain, so -1 is saved in its
        // place.
        EXPECT_EQ(int(saved["panel"][i]["option"]), expected) << "an option the content does not offer is not kept";
    }

    // A saved workspace loads into the same records.
    CWorkSpaceView again(saved);
    // The comparison is of JSON text, so the order of the panels and of their properties counts as
    // well as the values.
    EXPECT_EQ(juce::JSON::toString(again.save()), juce::JSON::toString(saved));
}

TEST_F(WorkSpaceViewTest, ReadsBoundsWithAnySeparator)
{
    struct Case
    {
        const char* text;
        juce::Rectangle<int> expected;
    };
    // A missing number reads as 0, and a word fills its place as 0: in "x 333 wide 226" the 333 is
    // still y and the 226 still the height. Positions are kept within -8192 to 8192 and sizes
    // within 0 to 8192. 2147483648 is one more than a 32-bit int holds; wrapped to a negative
    // number it would end as size 0 and not as 8192.
    const Case cases[] = {
        { "20 333 500 226", { 20, 333, 500, 226 } },  { "20;333;500;226", { 20, 333, 500, 226 } },
        { "20, 333, 500, 226", { 20, 333, 500, 226 } }, { "  20\t333\r\n500 226", { 20, 333, 500, 226 } },
        { "20 333", { 20, 333, 0, 0 } },                { "x 333 wide 226", { 0, 333, 0, 226 } },
        // Sizes no screen has, negative sizes and positions whose edges would overflow are clamped.
        { "0 0 100000 100000", { 0, 0, 8192, 8192 } },
        { "0 0 2147483648 2147483648", { 0, 0, 8192, 8192 } },
        { "10 20 -300 -2147483648", { 10, 20, 0, 0 } },
        { "2147483000 2147483647 500 300", { 8192, 8192, 500, 300 } },
        { "-99999999999 -2147483649 500 300", { -8192, -8192, 500, 300 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CWorkSpaceView::parseBounds(c.text), c.expected);
    }

    // No "bounds": the frame keeps its place at 500 x 300.
    CWorkSpaceView workspace(parse("{\"name\": \"\", \"panel\": [{\"type\": \"group\"}]}"));
    EXPECT_EQ(workspace.getPanels()[0]->getBounds(), juce::Rectangle<int>(0, 0, 500, 300));
    // A record without a "panel" list is valid and gives a workspace with no panels.
    CWorkSpaceView empty(parse("{\"name\": \"Empty\"}"));
    EXPECT_TRUE(empty.getPanels().isEmpty());
}

TEST_F(WorkSpaceViewTest, APanelOfAHugeSizeInTheProjectOpensAtASaneSize)
{
    // A cue table builds a row component for every row it shows: at its stored size this panel
    // would take all memory.
    CWorkSpaceView workspace(parse("{\"name\": \"Big\", \"panel\": ["
                                   "{\"type\": \"cuelistcontent\", \"option\": 0, \"bounds\": \"0 0 2147483647 2147483647\"},"
                                   "{\"type\": \"cuelistcontent\", \"option\": 0, \"bounds\": \"-5 2147483000 1000000 100000000\"}]}"));
    const auto panels = workspace.getPanels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->getBounds(), juce::Rectangle<int>(0, 0, 8192, 8192));
    // Each number is clamped by itself: x = -5 is in range and stays, while y, width and height
    // each come down to 8192.
    EXPECT_EQ(panels[1]->getBounds(), juce::Rectangle<int>(-5, 8192, 8192, 8192));
    // Saving writes the clamped bounds, so the huge numbers do not return to the project.
    EXPECT_EQ(workspace.save()["panel"][1]["bounds"].toString(), "-5 8192 8192 8192");
}

TEST_F(WorkSpaceViewTest, CleansWorkspaceNames)
{
    const juce::String thirty = juce::String::repeatedString("a", 30);
    EXPECT_EQ(CWorkSpaceView::cleanName(""), "workspace");
    EXPECT_EQ(CWorkSpaceView::cleanName("Stage"), "Stage");
    EXPECT_EQ(CWorkSpaceView::cleanName(thirty), thirty);
    // The cut goes below the limit: 30 characters are kept whole, but 31 become 29.
    EXPECT_EQ(CWorkSpaceView::cleanName(thirty + "b"), thirty.substring(0, 29));
}

TEST_F(WorkSpaceViewTest, DocksPanelsToTheBottomEdge)
{
    CWorkSpaceView workspace;
    // This first size sets the old bottom edge, 500, from which the panels are measured at the
    // next resize.
    workspace.setSize(1000, 500);
    // The frames are built by hand with plain contents, so each starts at exactly the bounds
    // given.
    auto add = [&](juce::Rectangle<int> bounds) {
        auto* frame = new CPanelView();
        frame->commonInit(new CPanelContentView());
        frame->setBounds(bounds);
        workspace.addAndMakeVisible(frame);
        return frame;
    };
    auto* atEdge = add({ 0, 100, 300, 400 });    // bottom 500
    auto* tenAbove = add({ 300, 100, 300, 390 }); // bottom 490
    auto* farAbove = add({ 600, 100, 300, 300 }); // bottom 400

    // The edge moves from 500 to 505. The bottom at 500 is 5 away and goes to 505 - 10 = 495; the
    // one at 490 is 15 away and the one at 400 is 105 away, so both stay.
    workspace.setSize(1000, 505);
    EXPECT_EQ(atEdge->getBottom(), 495) << "docked 10 pixels above the new edge";
    EXPECT_EQ(tenAbove->getBottom(), 490) << "10 above the old edge is 15 above the new one: kept";
    EXPECT_EQ(farAbove->getBounds(), juce::Rectangle<int>(600, 100, 300, 300));

    // The edge moves up to 485, which leaves the bottom at 490 5 pixels past it. That counts as
    // near too, and the panel docks at 485 - 10 = 475 with its x and width unchanged.
    workspace.setSize(1000, 485);
    EXPECT_EQ(tenAbove->getBottom(), 475) << "shrunk by 20: within 10 of the new edge";
    EXPECT_EQ(tenAbove->getX(), 300);
    EXPECT_EQ(tenAbove->getWidth(), 300);
}

TEST_F(WorkSpaceViewTest, RightClickOnTheCanvasAddsAPanel)
{
    CTestWindow window(1000, 700);
    CWorkSpaceView workspace;
    window.show(workspace);

    // Answer 0 closes the menu without a choice.
    dialogs.answerMenu(0);
    uievents::rightClick(workspace, { 200, 100 });
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const auto& menu = dialogs.last().menu;
    ASSERT_GE(menu.size(), 12);
    EXPECT_EQ(menu[0], "# Add panel:");
    // Only the start of each text is compared. The numbers in the texts skip 8, so from there on
    // they differ from the position: "9 Effects" is menu[8], after the heading at menu[0].
    const char* texts[] = { "1 Fixture List", "2 Groups",           "3 Presets",       "4 Executers",
                            "5 Cue Lists",    "6 Cue List Content", "7 DMX Output",    "9 Effects",
                            "10 Sequence",    "11 Sequence Editor", "12 Layout" };
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(menu[i + 1].startsWith(texts[i])) << menu[i + 1];
    EXPECT_TRUE(workspace.getPanels().isEmpty()) << "dismissed: nothing";
    // Opening the menu and dismissing it must not mark the project as changed; only the panel
    // added below does.
    EXPECT_FALSE(engine.projectModified.load());

    dialogs.answerMenu(2);
    uievents::rightClick(workspace, { 200, 100 });
    ASSERT_EQ(workspace.getPanels().size(), 1);
    auto* panel = workspace.getPanels()[0];
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(200, 100)) << "placed where the button went down";
    EXPECT_TRUE(panel->getOptionBox()->isVisible()) << "a panel added from the menu keeps its box";
    EXPECT_TRUE(engine.projectModified.load());
    writeSnapshot(window, "WorkSpace-added-panel");

    // Not on a panel, not after a right drag, not for the left button.
    uievents::rightClick(*panel, { 100, 100 });
    uievents::drag(workspace, { 700, 500 }, workspace, { 760, 560 }, uievents::rightButton());
    uievents::click(workspace, { 700, 500 });
    // Still the two menus from above: none of the three gestures opened another.
    EXPECT_EQ(dialogs.asked.size(), 2u);
}

TEST_F(WorkSpaceViewTest, APanelAddedNearAnEdgeLiesWholeInsideTheWorkspace)
{
    CTestWindow window(1000, 700);
    CWorkSpaceView workspace;
    window.show(workspace);
    // One click near the bottom right corner, one near the right edge and one near the bottom, so
    // that x and y are each corrected both alone and together.
    const juce::Point<int> clicks[] = { { 950, 650 }, { 990, 20 }, { 10, 690 } };
    // The panels added stay for the next round, so each click has to land on canvas that is still
    // free: a right click on a panel adds nothing. The newest panel is the last in the list.
    for (const auto& at : clicks)
    {
        SCOPED_TRACE(at.toString());
        dialogs.answerMenu(2); // "Groups"
        uievents::rightClick(workspace, at);
        auto* panel = workspace.getPanels().getLast();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(workspace.getLocalBounds().contains(panel->getBounds())) << panel->getBounds().toString();
        // The close button's bounds are relative to the panel; adding the panel's position turns
        // them into workspace coordinates.
        EXPECT_TRUE(workspace.getLocalBounds().contains(panel->getCloseButton()->getBoundsInParent() + panel->getPosition()));
        EXPECT_GE(panel->getWidth(), 300);
        // As near to the click as it fits.
        EXPECT_EQ(panel->getX(), juce::jmin(at.x, workspace.getWidth() - panel->getWidth()));
        EXPECT_EQ(panel->getY(), juce::jmin(at.y, workspace.getHeight() - panel->getHeight()));
    }
    writeSnapshot(window, "WorkSpace-panels-added-near-edges");
}
