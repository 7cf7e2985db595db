/*
 * Checks how CPanelView frames its content: layout, painting, option choices, saving, and the
 * response to drags, clicks and the close button. The tests hand an OptionContent to commonInit
 * and, where they need to see what the frame told it, keep a plain pointer to it. Choices made
 * through updateOptions or setCurrentOptionIndex reach the content after the message loop has run,
 * so a pump stands between such a call and its check. All tests share one CEngine, whose
 * projectModified flag tells an edit from a mere change; the drag and close tests clear it before
 * they act.
 */
#include "app/CPanelView.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"
#include "support/ui/UITest.h"

namespace
{
/** A content with options the test sets, recording what its frame tells it. */
class OptionContent : public CPanelContentView
{
public:
    explicit OptionContent(juce::StringArray initialOptions = {}, int width = 0, int height = 0)
        : options(std::move(initialOptions))
    {
        setName("Cue Lists");
        setSize(width, height);
    }
    juce::StringArray getOptions() override { return options; }
    juce::String getViewType() override { return "cuelist"; }
    void optionIndexChanged(int index) override
    {
        // The index is noted before the base class handles it, and the call must still be passed
        // on, because this override hides the base's own handling.
        heard.add(index);
        CPanelContentView::optionIndexChanged(index);
    }
    // The one key written here shows where the content's properties land in the frame's record:
    // after type, option and bounds.
    void save(juce::DynamicObject* record) override { record->setProperty("header", "kept"); }

    // Tests replace this list while the frame lives; the box follows at the next updateOptions
    // call.
    juce::StringArray options;
    // Indices in the order heard, with -1 for no choice. On an empty array getLast() gives 0, so a
    // check for 0 means something only once another value has been heard.
    juce::Array<int> heard;
};

class PanelViewTest : public UITest
{
protected:
    CEngine& engine = *CEngine::sharedInstance();

    /** A panel placed in a workspace, as the workspace's own menu adds one. */
    static CPanelView* addPanel(CWorkSpaceView& workspace, juce::Rectangle<int> bounds,
                                juce::StringArray options = {})
    {
        auto* frame = new CPanelView();
        frame->commonInit(new OptionContent(std::move(options)));
        // The bounds must come after commonInit, which sizes the frame itself: content of 0 x 0
        // would turn it back to 500 x 300.
        frame->setBounds(bounds);
        workspace.addAndMakeVisible(frame);
        return frame;
    }
};
}

TEST_F(PanelViewTest, AdoptingSizesTheFrameFromItsContent)
{
    struct Case
    {
        int contentW, contentH, frameW, frameH;
    };
    // Content of 400 x 200 gives 400 + 5 + 5 = 410 wide and 40 + 200 + 5 = 245 high. If one side
    // is 0 the other is not used either, so 400 x 0 falls back to 500 x 300.
    for (const auto& c : { Case { 0, 0, 500, 300 }, Case { 400, 200, 410, 245 }, Case { 400, 0, 500, 300 } })
    {
        SCOPED_TRACE(juce::String(c.contentW) + "x" + juce::String(c.contentH));
        CPanelView frame;
        // Set before adopting, to show that commonInit changes the size but leaves the position
        // alone.
        frame.setTopLeftPosition(30, 40);
        frame.commonInit(new OptionContent({}, c.contentW, c.contentH));
        EXPECT_EQ(frame.getBounds(), juce::Rectangle<int>(30, 40, c.frameW, c.frameH));
        EXPECT_EQ(frame.getName(), "cuelist") << "named after the content's view type";
        EXPECT_EQ(frame.getContent()->delegate, &frame);
    }

    CPanelView frame;
    frame.commonInit(new OptionContent());
    frame.setSize(600, 400);
    // With a width of 600 the button starts at 600 - 30 = 570, and the 150 wide box ends 10 pixels
    // before it, at 560. The content gets 600 - 10 = 590 by 400 - 45 = 355.
    EXPECT_EQ(frame.getCloseButton()->getBounds(), juce::Rectangle<int>(570, 5, 25, 25));
    EXPECT_EQ(frame.getCloseButton()->getButtonText(), "X");
    EXPECT_EQ(frame.getOptionBox()->getBounds(), juce::Rectangle<int>(410, 5, 150, 25));
    EXPECT_EQ(frame.getContent()->getBounds(), juce::Rectangle<int>(5, 40, 590, 355));
    EXPECT_EQ(frame.getResizer()->getBounds(), frame.getLocalBounds());
    EXPECT_EQ(frame.getIndexOfChildComponent(frame.getResizer()), 0) << "the resizer lies under everything";
    EXPECT_EQ(frame.getIndexOfChildComponent(frame.getContent()), frame.getNumChildComponents() - 1);
}

TEST_F(PanelViewTest, PaintsTheFrameAndTitleBar)
{
    CPanelView frame;
    frame.commonInit(new OptionContent({ "Main", "Second" }));
    frame.setSize(400, 200);
    writeSnapshot(frame, "PanelView");
    const auto image = paintToImage(frame);
    // This point lies inside the content's area, so the content must leave the frame's fill
    // visible there.
    EXPECT_EQ(image.getPixelAt(200, 100).getARGB(), 0xff3c3d40u) << "frame fill";
    EXPECT_EQ(image.getPixelAt(0, 100).getARGB(), 0xff456a8du) << "outline";
    EXPECT_EQ(image.getPixelAt(399, 199).getARGB(), 0xff456a8du) << "outline";
    // At y = 34 the point is below the option box, which ends at 30, and above the content, which
    // starts at 40, so neither child can hide the line.
    EXPECT_EQ(image.getPixelAt(250, 34).getARGB(), 0xff456a8du) << "title bar line";
    EXPECT_EQ(image.getPixelAt(250, 36).getARGB(), 0xff3c3d40u);
}

TEST_F(PanelViewTest, OptionsReachTheContentLater)
{
    CPanelView frame;
    auto* content = new OptionContent({ "Main" });
    frame.commonInit(content);
    EXPECT_EQ(frame.getOptionBox()->getNumItems(), 1);
    // Item IDs start at 1 because a juce::ComboBox keeps 0 for "nothing selected".
    EXPECT_EQ(frame.getOptionBox()->getItemId(0), 1);
    EXPECT_EQ(frame.getOptionBox()->getSelectedItemIndex(), -1) << "a content with no choice gets none";

    // One option and nothing selected: updateOptions picks it, and the content hears it afterwards.
    frame.updateOptions();
    EXPECT_TRUE(content->heard.isEmpty()) << "never inside the call";
    pump();
    EXPECT_EQ(content->heard, juce::Array<int>({ 0 }));
    EXPECT_EQ(content->getCurrentOptionIndex(), 0);

    // Two options, nothing selected: nothing is picked.
    CPanelView second;
    auto* other = new OptionContent({ "A", "B" });
    second.commonInit(other);
    second.updateOptions();
    pump();
    EXPECT_EQ(second.getOptionBox()->getSelectedItemIndex(), -1);
    EXPECT_TRUE(other->heard.isEmpty());

    // The content asks for B, then its list shrinks below that index: it hears -1.
    second.setCurrentOptionIndex(1);
    // The list heard stays { 1 }, so an index out of range is neither limited to the last option
    // nor taken as "none".
    second.setCurrentOptionIndex(7); // out of range: ignored
    pump();
    EXPECT_EQ(other->heard, juce::Array<int>({ 1 }));
    // B was index 1, which a list of one no longer has. Although a single option is left, it is
    // not picked this time: losing a choice ends in -1.
    other->options = { "A" };
    second.updateOptions();
    pump();
    EXPECT_EQ(second.getOptionBox()->getSelectedItemIndex(), -1);
    EXPECT_EQ(other->heard.getLast(), -1);
    EXPECT_EQ(other->getCurrentOptionIndex(), -1);

    EXPECT_FALSE(engine.projectModified.load()) << "choices of the frame or content are not edits";

    // The operator's choice in the box is saved with the panel.
    second.getOptionBox()->setSelectedItemIndex(0, juce::sendNotificationSync);
    // No pump is needed here: sendNotificationSync runs the box's listeners inside the call.
    EXPECT_EQ(other->heard.getLast(), 0);
    EXPECT_TRUE(engine.projectModified.load());
}

TEST_F(PanelViewTest, SavesItsRecordInKeyOrder)
{
    CPanelView frame;
    auto* content = new OptionContent({ "A", "B" });
    frame.commonInit(content);
    frame.setBounds(20, 18, 500, 300);
    // Set on the content directly, past the option box, so the saved option must come from the
    // content's index and not from the box's selection.
    content->optionIndex = 1;

    const auto record = frame.save();
    const auto& props = record.getDynamicObject()->getProperties();
    // Properties keep the order in which they were set, so the position of a name shows the order
    // of writing.
    ASSERT_EQ(props.size(), 4);
    EXPECT_EQ(props.getName(0).toString(), "type");
    EXPECT_EQ(props.getName(1).toString(), "option");
    EXPECT_EQ(props.getName(2).toString(), "bounds");
    EXPECT_EQ(props.getName(3).toString(), "header");
    EXPECT_EQ(record["type"].toString(), "cuelist");
    EXPECT_EQ(int(record["option"]), 1);
    EXPECT_EQ(record["bounds"].toString(), "20 18 500 300");
}

TEST_F(PanelViewTest, OperatorMovesAndResizesThePanel)
{
    CTestWindow window(1000, 700);
    CWorkSpaceView workspace;
    window.show(workspace);
    auto* frame = addPanel(workspace, { 100, 100, 400, 300 }, { "A" });
    engine.projectModified = false;
    writeSnapshot(window, "PanelView-in-workspace");

    // Resize from the right edge: only the size changes, and the show is still marked modified.
    uievents::drag(*frame, { 398, 150 }, *frame, { 498, 150 });
    // The grab at x = 398 is 2 pixels inside the 400 wide frame; dragging by 100 makes it 500 wide
    // and leaves its left edge at 100.
    EXPECT_EQ(frame->getBounds(), juce::Rectangle<int>(100, 100, 500, 300));
    EXPECT_TRUE(engine.projectModified.load());

    // Every edge: each resize is an edit of the saved bounds.
    struct Edge
    {
        const char* name;
        float x, y; // where on the frame, as fractions of its size (1 = 2 pixels inside the edge)
        juce::Point<int> by;
    };
    for (const auto& edge : { Edge { "left", 0.0f, 0.5f, { -20, 0 } }, Edge { "top", 0.5f, 0.0f, { 0, -20 } },
                              Edge { "bottom", 0.5f, 1.0f, { 0, 20 } } })
    {
        SCOPED_TRACE(edge.name);
        engine.projectModified = false;
        const auto before = frame->getBounds();
        // Limits the grab to a point inside the frame. At 500 x 300 the left edge gives x = 0,
        // raised to 1, and y = 150; a fraction of 1 gives the full height, lowered to height - 2.
        const juce::Point<int> grab(juce::jlimit(1, frame->getWidth() - 2, juce::roundToInt(edge.x * frame->getWidth())),
                                    juce::jlimit(1, frame->getHeight() - 2, juce::roundToInt(edge.y * frame->getHeight())));
        uievents::drag(*frame, grab, *frame, grab + edge.by);
        EXPECT_NE(frame->getBounds(), before);
        EXPECT_TRUE(engine.projectModified.load());
    }
    // The drags above add up, and the grab points below count on a 500 x 300 frame.
    frame->setBounds(100, 100, 500, 300);

    // Never smaller than 300 x 150, never past the workspace's edges.
    uievents::drag(*frame, { 250, 298 }, *frame, { 250, 20 });
    // The drag asks for 300 - 278 = 22 pixels of height and is held at 150.
    EXPECT_EQ(frame->getHeight(), 150);
    uievents::drag(*frame, { 498, 100 }, *frame, { 900, 100 });
    // The right edge was at 600, and 402 further would be 1002; it stops at the window's width of
    // 1000.
    EXPECT_EQ(frame->getRight(), 1000);

    // The title bar moves it, even out of sight.
    engine.projectModified = false;
    const auto before = frame->getPosition();
    uievents::drag(*frame, { 60, 15 }, *frame, { 60 - 300, 15 - 250 });
    // Unlike a resize, a move is not held at the workspace's edges: from (100, 100) the panel goes
    // to (-200, -150).
    EXPECT_EQ(frame->getPosition(), before - juce::Point<int>(300, 250));
    EXPECT_TRUE(engine.projectModified.load());
}

TEST_F(PanelViewTest, ClickingAPanelBringsItToTheFront)
{
    CTestWindow window(1000, 700);
    CWorkSpaceView workspace;
    window.show(workspace);
    auto* lower = addPanel(workspace, { 10, 10, 400, 300 });
    addPanel(workspace, { 300, 200, 400, 300 });

    // In the workspace this is (60, 25), clear of the second panel, which starts at (300, 200).
    uievents::click(*lower, { 50, 15 });
    EXPECT_EQ(workspace.getIndexOfChildComponent(lower), 1);
    // The record lists panels in child order, so the clicked panel, now in front, is entry 1.
    EXPECT_EQ(workspace.save()["panel"][1]["bounds"].toString(), "10 10 400 300") << "saved bottom first";
}

TEST_F(PanelViewTest, CloseButtonAsksTheWorkspace)
{
    CTestWindow window(1000, 700);
    CWorkSpaceView workspace;
    window.show(workspace);
    auto* frame = addPanel(workspace, { 10, 10, 400, 300 });
    engine.projectModified = false;

    // The answer must be in place before the click, which brings up the question.
    dialogs.answerConfirm(false);
    uievents::click(*frame->getCloseButton());
    EXPECT_EQ(dialogs.last().title, "Confirm");
    EXPECT_EQ(dialogs.last().message, "Are you sure to close this panel?");
    ASSERT_EQ(workspace.getNumChildComponents(), 1);
    EXPECT_FALSE(engine.projectModified.load());

    dialogs.answerConfirm(true);
    uievents::click(*frame->getCloseButton());
    // The panel has left the workspace by now, so the frame pointer is not used again.
    EXPECT_EQ(workspace.getNumChildComponents(), 0);
    EXPECT_TRUE(engine.projectModified.load());

    // Outside a workspace the close button does nothing (and asks nothing).
    CPanelView loose;
    // Declared after the window, so it is destroyed first and takes itself out of its parent.
    loose.commonInit(new OptionContent());
    window.show(loose, { 0, 0, 400, 300 });
    uievents::click(*loose.getCloseButton());
    EXPECT_EQ(loose.getParentComponent(), &window);
}
