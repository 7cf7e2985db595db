/*
 * Drives the layout view with simulated clicks, drags and menu answers, and checks the engine's
 * layouts, the programmer's selection and the canvas against each other. Layouts go into the
 * engine before a view is shown, and answers to menus and confirmations are queued before the
 * click that asks for them. Changes that cross between view and engine are awaited with pumpUntil,
 * as they need not have arrived when the click returns.
 */
#include "app/CPanelFactory.h"
#include "app/CPanelView.h"
#include "views/CLayoutView.h"
#include "views/PatchedShowTest.h"

namespace
{
class LayoutViewTest : public PatchedShowTest
{
protected:
    void SetUp() override
    {
        PatchedShowTest::SetUp();
        // A skip in the base SetUp only ends that function, so it has to be asked for here before
        // anything is patched.
        if (IsSkipped())
            return;
        patchRGB(1, 4);
    }

    // Returns the pointer looked up in the engine's list. The tests hold it as a raw pointer, so
    // it is good only while the layout stays in engine.layouts.
    CLayout* addLayout(int id)
    {
        auto* layout = new CLayout(id);
        layout->setName("Layout " + juce::String(id));
        engine.layouts.add(layout);
        return engine.layouts.get(id).get();
    }
};
}

TEST_F(LayoutViewTest, NewLayoutAddSelectedFixturesAndRemoveAfterConfirm)
{
    addLayout(1);
    addLayout(5);
    CTestWindow window(800, 600);
    CPanelView frame;
    auto* view = static_cast<CLayoutView*>(CPanelFactory::createForType("layout").release());
    frame.commonInit(view);
    window.show(frame, { 0, 0, 600, 420 });
    pump();

    uievents::click(*uievents::findButton(*view, "New layout"));
    // The new ID is one above the highest, 5 + 1 = 6, and not the first gap at 2. Listed after 1
    // and 5, it has option index 2.
    ASSERT_TRUE(engine.layouts.contains(6));
    EXPECT_EQ(engine.layouts.get(6)->getName(), "Layout 6");
    EXPECT_TRUE(engine.projectModified.load());
    auto& canvas = view->getCanvas();
    EXPECT_TRUE(pumpUntil([&] { return canvas.getLayout().get() == engine.layouts.get(6).get(); }));
    EXPECT_EQ(view->getCurrentOptionIndex(), 2);

    // Three selected fixtures, one already on the layout: two cells in a row from the click.
    canvas.addFixture(2, { 300, 200 });
    for (int id : { 1, 2, 3 })
        engine.programmer.addSelection(id);
    pump();
    dialogs.answerMenu(CLayoutContentView::kAddSelectedFixtures);
    uievents::rightClick(canvas, { 20, 30 });
    pump();
    EXPECT_EQ(dialogs.last().menu, juce::StringArray({ "1 Add selected fixtures" }));
    ASSERT_EQ(canvas.getCells().size(), 3);
    auto* layout = engine.layouts.get(6).get();
    // Fixture 2 is already placed and takes no slot in the row, so fixture 3 comes one step of 55
    // after fixture 1: 20 + 55 = 75.
    EXPECT_EQ(layout->getPosition(1), juce::Point<int>(20, 30));
    EXPECT_EQ(layout->getPosition(3), juce::Point<int>(75, 30));
    EXPECT_EQ(canvas.findCell(3)->getTooltip(), "3: 1.11");

    // Remove asks first; Cancel keeps the layout.
    dialogs.answerConfirm(false);
    uievents::click(*uievents::findButton(*view, "Remove"));
    EXPECT_EQ(dialogs.last().title, "Confirm");
    EXPECT_TRUE(engine.layouts.contains(6));
    writeSnapshot(frame, "LayoutView");
    dialogs.answerConfirm(true);
    uievents::click(*uievents::findButton(*view, "Remove"));
    EXPECT_FALSE(engine.layouts.contains(6));
    EXPECT_TRUE(pumpUntil([&] { return view->getOptions().size() == 2; }));
}

TEST_F(LayoutViewTest, SelectionFollowsBothWaysAndSpreadKeepsTheAnchors)
{
    auto* layout = addLayout(1);
    layout->addFixture(1, { 0, 0 });
    // setPosition also adds a fixture that is not on the layout yet: only fixture 1 went through
    // addFixture, but three cells are expected.
    layout->setPosition(2, { 300, 40 });
    layout->setPosition(3, { 100, 80 });
    CTestWindow window(800, 600);
    CLayoutView view;
    window.show(view, { 0, 0, 600, 420 });
    view.optionIndexChanged(0);
    auto& canvas = view.getCanvas();
    ASSERT_EQ(canvas.getCells().size(), 3);

    // Programmer to canvas.
    engine.programmer.addSelection(4);
    engine.programmer.addSelection(2);
    EXPECT_TRUE(pumpUntil([&] { return canvas.findCell(2)->selected; }));
    EXPECT_TRUE(canvas.getLassoSelection().isSelected(canvas.findCell(2)));
    EXPECT_FALSE(canvas.findCell(1)->selected);

    // Canvas to programmer: a click selects only that cell; fixtures off the layout stay selected.
    uievents::click(*canvas.findCell(1));
    EXPECT_TRUE(pumpUntil([&] { return selection() == juce::Array<int>({ 4, 1 }); }));
    uievents::click(*canvas.findCell(2), { 10, 10 }, juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
    uievents::click(*canvas.findCell(3), { 10, 10 }, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(pumpUntil([&] { return selection() == juce::Array<int>({ 4, 1, 2, 3 }); }));
    // Command-click on a selected cell deselects it.
    uievents::click(*canvas.findCell(2), { 10, 10 }, juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(pumpUntil([&] { return selection() == juce::Array<int>({ 4, 1, 3 }); }));
    // Selecting fixture 2 again puts it at the end, so the order becomes 4, 1, 3, 2. The spread
    // depends on this order, and pump() lets it settle first.
    uievents::click(*canvas.findCell(2), { 10, 10 }, juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
    pump();

    // Selected in the order 1 (0,0), 3 (100,80), 2 (300,40): spread horizontally, 1 and 2 are the
    // anchors whatever their places.
    engine.projectModified = false;
    dialogs.answerMenu(CLayoutContentView::kSpreadHorizontally);
    uievents::rightClick(*canvas.findCell(2));
    EXPECT_EQ(dialogs.last().menu,
              juce::StringArray({ "1 Remove selected fixtures", "2 Spread evenly horizontaly", "3 Spread evenly vertically" }));
    EXPECT_EQ(layout->getPosition(1), juce::Point<int>(0, 0));
    // The anchors are at x 0 and 300, which gives three cells two steps of 150. All end at y 0,
    // the height of fixture 1, and lose their own 40 and 80.
    EXPECT_EQ(layout->getPosition(3), juce::Point<int>(150, 0));
    EXPECT_EQ(layout->getPosition(2), juce::Point<int>(300, 0));
    EXPECT_TRUE(engine.projectModified.load());

    // A lasso over the cells of fixtures 3 and 2 selects just them, in canvas order.
    uievents::drag(canvas, { 560, 300 }, canvas, { 55, 20 });
    EXPECT_TRUE(pumpUntil([&] { return selection() == juce::Array<int>({ 4, 2, 3 }); }));

    // Removing the selected fixtures asks, then takes them off.
    dialogs.answerMenu(CLayoutContentView::kRemoveSelectedFixtures).answerConfirm(true);
    // The click lands on fixture 1, which is not selected. The menu still acts on the selection,
    // so fixtures 2 and 3 go and one cell is left.
    uievents::rightClick(*canvas.findCell(1));
    EXPECT_EQ(dialogs.last().message, "Do you really want to remove the selected fixture(s) from this layout?");
    EXPECT_EQ(canvas.getCells().size(), 1);
    EXPECT_EQ(layout->size(), 1);
}

TEST_F(LayoutViewTest, CellsShowColourAtOutputIntensityAndZoomStaysInRange)
{
    auto* layout = addLayout(1);
    layout->setPosition(1, { 10, 10 });
    layout->setPosition(2, { 70, 10 });
    CTestWindow window(800, 600);
    CLayoutView view;
    window.show(view, { 0, 0, 600, 420 });
    view.optionIndexChanged(0);
    auto& canvas = view.getCanvas();

    // Only fixture 1 is selected when the values are set, so fixture 2 stays dark and its cell
    // shows the background.
    engine.programmer.addSelection(1);
    engine.programmer.setValue(1.0f, "dimmer.dimmer");
    engine.programmer.setValue(1.0f, "color.red");
    engine.programmer.setValue(0.0f, "color.green");
    engine.programmer.setValue(0.0f, "color.blue");
    engine.programmer.setValue(0.0f, "color.white");
    engine.dmxDirty = true;
    engine.renderTick(juce::Time::getMillisecondCounter());
    auto& cell = *canvas.findCell(1);
    EXPECT_TRUE(pumpUntil([&] { return cell.intensity > 0.99f; }));
    EXPECT_TRUE(cell.programmed);
    EXPECT_EQ(cell.colour, juce::Colour(0xffff0000));
    EXPECT_EQ(paintToImage(cell).getPixelAt(25, 10).getARGB(), 0xffff0000u);
    EXPECT_EQ(paintToImage(*canvas.findCell(2)).getPixelAt(25, 10).getARGB(), 0xff1c252cu) << "dark: background";

    struct Case { const char* button; int presses; float zoom; };
    // The cases run in order on one layout, each from the zoom the last one left. Steps of 0.1
    // take 1.0 to 1.9 in nine presses and a tenth changes nothing; thirteen presses down give 1.9
    // - 1.3 = 0.6, where it stops again.
    const Case cases[] = { { "+", 9, 1.9f }, { "+", 1, 1.9f }, { "-", 13, 0.6f }, { "-", 1, 0.6f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        for (int i = 0; i < c.presses; ++i)
            uievents::click(*uievents::findButton(view, c.button));
        EXPECT_NEAR(layout->getZoom(), c.zoom, 1e-5);
    }
    EXPECT_TRUE(engine.projectModified.load());
    writeSnapshot(view, "LayoutViewLive");
}
