/*
 * Tests the curve editor against a real CEffectUnit, with UnitSide as the listener between them. A
 * test loads a curve into the unit and lets the editor fetch it; mouse events on the editor then
 * change the curve, which comes back through the listener into the unit. The tests compare three
 * things: positions and pixels in the editor, the points and ratios stored in the unit, and the
 * number of reports sent. Loading bypasses the listener's setter, so the count covers only what
 * the editor sends.
 */
#include "views/VCurveEditorView.h"

#include "playback/CEffectUnit.h"
#include "support/ui/UITest.h"

namespace
{
using P = juce::Point<float>;

/** The model side as the effect editor keeps it: the curve of a real effect unit. */
struct UnitSide : VCurveEditorView::VCurveEditorListener
{
    CEffectUnit::Ptr unit = new CEffectUnit();
    int reports = 0;
    bool background = true;

    // Stores the edited curve in the unit and counts the call. The count lets a test tell an edit
    // that changed nothing from one that was never sent.
    void setNeed2UpdateDragPointMap(VCurveEditorView*, std::vector<P>& points, std::vector<float>& ratios) override
    {
        unit->setCurve(points, ratios);
        ++reports;
    }
    std::vector<P> getAudioSideDragPoints(VCurveEditorView*) override
    {
        // The returned copy is made before the lock is released, so the caller gets a consistent
        // vector that later edits do not touch.
        const juce::ScopedLock sl(unit->curveLock);
        return unit->points;
    }
    std::vector<float> getAudioSideCurveRatios(VCurveEditorView*) override
    {
        const juce::ScopedLock sl(unit->curveLock);
        return unit->ratios;
    }
    bool needBackground(VCurveEditorView*) override { return background; }

    // The callbacks ignore their view argument, so null is fine here.
    std::vector<P> points() { return getAudioSideDragPoints(nullptr); }
    std::vector<float> ratios() { return getAudioSideCurveRatios(nullptr); }
};

const juce::Colour kCurveBlue { 0xff0096d8 };
const juce::Colour kHandleGrey { 0xff96a5ba };

// True if some pixel in column x is close to the colour: the red, green and blue differences must
// add up to less than 12, which leaves room for blending at the edges of a line. Alpha is not
// compared.
bool columnShows(const juce::Image& image, int x, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt(x, y);
        if (std::abs(p.getRed() - colour.getRed()) + std::abs(p.getGreen() - colour.getGreen())
                + std::abs(p.getBlue() - colour.getBlue()) < 12)
            return true;
    }
    return false;
}
}

/** A 300 x 100 curve editor with the effect editor's settings, in a window, on a unit's curve. */
class VCurveEditorViewTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        if (IsSkipped())
            return;
        window = std::make_unique<CTestWindow>(400, 200);
        editor = std::make_unique<VCurveEditorView>(&side);
        window->show(*editor, { 20, 20, 300, 100 });
    }

    void TearDown() override
    {
        // The editor leaves before the window that shows it. It also holds a pointer to `side`,
        // which is declared first among the members and so outlives it in any case.
        editor.reset();
        window.reset();
        UITest::TearDown();
    }

    // Writes to the unit directly and then makes the editor read it back, so loading adds nothing
    // to `reports`.
    void load(std::vector<P> points, std::vector<float> ratios)
    {
        side.unit->setCurve(std::move(points), std::move(ratios));
        editor->getMapDataFromAudioSide();
    }

    // The index must be below getNumDragPts(), as the pointer is used unchecked. The result is in
    // editor coordinates.
    juce::Point<int> centreOf(int index)
    {
        auto* point = editor->getDragPoint(index);
        return { point->getCentreX(), point->getCentreY() };
    }
    // The handle belongs to the segment that starts at this point and runs to the next one.
    VCurvePoint& handle(int index) { return *editor->getDragPoint(index)->curvePoint; }

    UnitSide side;
    std::unique_ptr<CTestWindow> window;
    std::unique_ptr<VCurveEditorView> editor;
};

TEST_F(VCurveEditorViewTest, ShowsTheUnitsCurveWithAPointPerNodeAndAHandlePerSegment)
{
    // The sine-wave preset.
    load({ { 0, 0.5f }, { 0.25f, 1 }, { 0.5f, 0.5f }, { 0.75f, 0 }, { 1, 0.5f } }, { 1.75f, 1.75f, 0.5f, 0.5f, 0.35f });
    ASSERT_EQ(editor->getNumDragPts(), 5);
    // x = 0.25 * 300 = 75, and the value 1 lies on row 0. The 11 pixel square around that centre
    // starts at 70, -5, so half of it hangs over the top edge.
    EXPECT_EQ(centreOf(1), juce::Point<int>(75, 0));
    EXPECT_EQ(editor->getDragPoint(1)->getBounds(), juce::Rectangle<int>(70, -5, 11, 11));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(handle(i).isVisible());
        EXPECT_EQ(handle(i).getBounds().getCentre(), editor->getModel()[i].handleCentre);
    }
    // No segment starts at the last point, so its handle is hidden and reads 1.0 instead of the
    // loaded 0.35.
    EXPECT_FALSE(handle(4).isVisible());
    EXPECT_EQ(handle(4).getValue(), 1.0);
    EXPECT_EQ(handle(0).getValue(), 1.75);
    EXPECT_EQ(side.reports, 0); // loading reports nothing back

    const auto image = paintToImage(*editor);
    EXPECT_EQ(image.getPixelAt(10, 10), juce::Colour(0xff3c3d40));
    EXPECT_NE(image.getPixelAt(150, 2), juce::Colour(0xff3c3d40)); // the grid's faint line
    EXPECT_TRUE(columnShows(image, 20, kCurveBlue));  // the curve, rising to the peak
    // Column 20 lies clear of the point squares around x = 0 and x = 75, so the match above comes
    // from the curve and not from a point.
    EXPECT_FALSE(columnShows(image, 20, juce::Colours::white));
    EXPECT_EQ(image.getPixelAt(75, 2), juce::Colours::white);              // the peak's point
    const auto h = handle(2).getBounds().getCentre();
    EXPECT_EQ(image.getPixelAt(h.x, h.y), kHandleGrey);
    writeSnapshot(*editor, "VCurveEditorView");

    side.background = false;
    EXPECT_EQ(paintToImage(*editor).getPixelAt(10, 10).getAlpha(), 0);
}

TEST_F(VCurveEditorViewTest, DraggingAPointStoresTheMovedCurveAtEachStep)
{
    load({ { 0, 0 }, { 1, 1 } }, { 1, 1 });
    ASSERT_EQ(centreOf(1), juce::Point<int>(300, 0));

    // The last point is pinned to the right edge; its value follows the mouse.
    uievents::mouseDown(*editor, { 297, 3 });
    uievents::mouseDrag(*editor, { 250, 30 });
    EXPECT_FALSE(handle(0).isIdle()); // the editor paints the handles while the curve moves
    uievents::mouseDrag(*editor, { 200, 60 });
    // The point keeps the offset of where it was pressed, scaled over the editor's height.
    EXPECT_EQ(centreOf(1), juce::Point<int>(300, 55));
    // One report per drag step; pressing the button alone sends none.
    EXPECT_EQ(side.reports, 2);
    // Points are placed over rows 0 to 99, so row 55 stores 1 - 55/99, about 0.444. x stays at 1
    // although the mouse moved to 200.
    EXPECT_EQ(side.points(), (std::vector<P> { { 0, 0 }, { 1, 1.0f - 55.0f / 99.0f } }));
    const auto live = paintToImage(*editor);
    // The segment spans x = 0 to 300, so its live marker is drawn at 150, at the height of the
    // bent curve there.
    EXPECT_EQ(live.getPixelAt(150, (int) editor->getCurvedValueByDragPointIndices(0)), kHandleGrey);
    uievents::mouseUp(*editor, { 200, 60 });
    EXPECT_TRUE(handle(0).isIdle());
    EXPECT_EQ(handle(0).getBounds().getCentre(), editor->getModel().curvedHandleCentre(0));

    // The first point keeps to the left edge; dragged below the editor it stops on the lowest row.
    uievents::mouseDown(*editor, { 2, 97 });
    uievents::mouseDrag(*editor, { 40, 160 });
    uievents::mouseUp(*editor, { 40, 160 });
    // The mouse went to row 160, but the point stops at row 99, which is the value 0, and x stays
    // at 0.
    EXPECT_EQ(centreOf(0), juce::Point<int>(0, 99));
    EXPECT_EQ(side.points().front(), P(0, 0));
    EXPECT_EQ(side.ratios(), (std::vector<float> { 1, 1 }));
}

TEST_F(VCurveEditorViewTest, PressingFreeSpaceAddsAPointButNotOnAPointOrForAMenu)
{
    load({ { 0, 0 }, { 1, 1 } }, { 2, 1 });

    uievents::click(*editor, { 150, 20 });
    ASSERT_EQ(editor->getNumDragPts(), 3);
    EXPECT_EQ(centreOf(1), juce::Point<int>(150, 20));
    EXPECT_EQ(side.reports, 1);
    EXPECT_EQ(side.points(), (std::vector<P> { { 0, 0 }, { 0.5f, 1.0f - 20.0f / 99.0f }, { 1, 1 } }));
    // The new point splits the segment whose ratio is 2: the left part keeps 2, and the new point
    // brings 1 for the right part.
    EXPECT_EQ(side.ratios(), (std::vector<float> { 2, 1, 1 }));
    EXPECT_TRUE(handle(1).isVisible());

    uievents::click(*editor, { 151, 21 });                     // on the new point
    uievents::rightClick(*editor, { 100, 80 });                // the menu button
    uievents::click(*editor, { 100, 80 }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier
                                                             | juce::ModifierKeys::ctrlModifier));
    // With this flag set, the next click is used up by closing the menu. The same click repeated
    // below does add a point, which shows that the flag lasts for one click.
    editor->setShowingPopupMenu();
    uievents::click(*editor, { 60, 70 });                      // only closes the menu
    EXPECT_EQ(editor->getNumDragPts(), 3);
    EXPECT_EQ(side.reports, 1);

    uievents::click(*editor, { 60, 70 });
    EXPECT_EQ(editor->getNumDragPts(), 4);
    EXPECT_EQ(side.ratios(), (std::vector<float> { 2, 1, 1, 1 }));
}

TEST_F(VCurveEditorViewTest, DoubleClickingAnInnerPointRemovesItAndTheEndsStay)
{
    load({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }, { 2.5f, 0.2f, 1 });

    // Both presses land on an end point, within two pixels of its centre. Neither removes it, and
    // no report is sent.
    uievents::doubleClick(*editor, { 2, 97 });
    uievents::doubleClick(*editor, { 298, 97 });
    EXPECT_EQ(editor->getNumDragPts(), 3);
    EXPECT_EQ(side.reports, 0);

    uievents::doubleClick(*editor, { 150, 2 });
    ASSERT_EQ(editor->getNumDragPts(), 2);
    EXPECT_EQ(side.points(), (std::vector<P> { { 0, 0 }, { 1, 0 } }));
    // The removed point takes its own ratio, 0.2, with it; 2.5 belongs to the first point and
    // stays.
    EXPECT_EQ(side.ratios(), (std::vector<float> { 2.5f, 1 })); // the left segment's bend spans both
    // Curve heights are measured over the full 100 pixels, unlike the points' 99 rows, so a flat
    // curve at 0 has its middle at y = 100.
    EXPECT_EQ(handle(0).getBounds().getCentre(), juce::Point<int>(150, 100));
    // A point and a handle for each of the two remaining nodes; nothing of the removed one stays
    // behind as a child.
    EXPECT_EQ(editor->getNumChildComponents(), 4);

    uievents::doubleClick(*editor, { 2, 97 });
    EXPECT_EQ(editor->getNumDragPts(), 2);
}

TEST_F(VCurveEditorViewTest, TurningAHandleBendsTheSegmentAsTheEffectWillRunIt)
{
    load({ { 0, 0 }, { 1, 1 } }, { 1, 1 });
    ASSERT_EQ(handle(0).getBounds().getCentre(), juce::Point<int>(150, 50));

    uievents::mouseDown(*editor, { 150, 50 });
    // Rows 45, 40 and so on down to 10 make eight drag steps, hence eight reports. Releasing the
    // button sends the ninth.
    for (int y = 45; y >= 10; y -= 5)
        uievents::mouseDrag(*editor, { 150, y });
    EXPECT_FALSE(handle(0).isIdle());
    EXPECT_EQ(side.reports, 8); // every step reaches the unit
    const float ratio = side.ratios()[0];
    EXPECT_GT(ratio, 1.0f);
    EXPECT_EQ(ratio, (float) handle(0).getValue());
    // The live marker follows the curve's middle; the handle itself waits for the drag's end.
    const float middle = editor->getCurvedValueByDragPointIndices(0);
    EXPECT_LT(middle, 50.0f);
    EXPECT_EQ(paintToImage(*editor).getPixelAt(150, (int) middle), kHandleGrey);
    uievents::mouseUp(*editor, { 150, 10 });

    EXPECT_TRUE(handle(0).isIdle());
    EXPECT_EQ(handle(0).getBounds().getCentre(), juce::Point<int>(150, (int) middle));
    EXPECT_EQ(side.reports, 9);
    // What the editor draws is what the effect runs.
    EXPECT_NEAR(side.unit->waveformAt(0.5f), 1.0f - middle / 100.0f, 1e-5f);
    // At half way a rising segment has the value 1 - 0.5^ratio: ratio 1 gives 0.5, the straight
    // line, and ratio 2 would give 0.75, or y = 25. Dragging upwards therefore has to raise the
    // ratio above 1.
    EXPECT_NEAR(side.unit->waveformAt(0.5f), 1.0f - std::pow(0.5f, ratio), 1e-5f);
    writeSnapshot(*editor, "VCurveEditorView-bent");
}

TEST_F(VCurveEditorViewTest, AnEmptyCurveTakesItsFirstPointsFromTheOperator)
{
    load({}, {});
    EXPECT_EQ(editor->getNumDragPts(), 0);
    EXPECT_EQ(paintToImage(*editor).getPixelAt(140, 40), juce::Colour(0xff3c3d40));
    EXPECT_FALSE(columnShows(paintToImage(*editor), 40, kCurveBlue));

    uievents::click(*editor, { 100, 30 });
    ASSERT_EQ(editor->getNumDragPts(), 1);
    // A single point has no segment, so there is nothing to bend yet, but its ratio of 1 is
    // already stored.
    EXPECT_FALSE(handle(0).isVisible());
    EXPECT_EQ(side.ratios(), (std::vector<float> { 1 }));

    uievents::click(*editor, { 200, 70 });
    ASSERT_EQ(editor->getNumDragPts(), 2);
    // The second point lies to the right of the first, so the first now starts a segment and shows
    // its handle, while the new last point hides its own.
    EXPECT_TRUE(handle(0).isVisible());
    EXPECT_FALSE(handle(1).isVisible());
    EXPECT_EQ(side.points().size(), 2u);
    EXPECT_EQ(side.ratios(), (std::vector<float> { 1, 1 }));
}
