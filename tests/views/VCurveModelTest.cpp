#include "views/VCurveModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using P = juce::Point<float>;

/** A 300 x 100 editor with the effect editor's settings, loaded with `points` and `ratios`. */
VCurveModel loaded(std::vector<P> points, std::vector<float> ratios, VCurveModel::Settings settings = {},
                   int width = 300, int height = 100)
{
    VCurveModel model(settings);
    model.setSize(width, height);
    model.load(points, ratios);
    return model;
}

std::vector<juce::Point<int>> pixels(const VCurveModel& model)
{
    std::vector<juce::Point<int>> out;
    for (const auto& p : model.getPoints())
        out.emplace_back(p.x, p.y);
    return out;
}

using Pixels = std::vector<juce::Point<int>>;
}

TEST(VCurveModel, SegmentsBendTowardsHigherValuesAboveOneAndLowerBelow)
{
    struct Case { const char* name; float a, b, r, s, expected; };
    const Case cases[] = {
        { "ratio 1 is straight", 0.2f, 0.8f, 1.0f, 0.5f, 0.5f },
        { "rising, ratio 4: high early", 0.2f, 0.8f, 4.0f, 0.5f, 0.8f - 0.6f / 16.0f },
        { "rising, ratio 0.25: low early", 0.2f, 0.8f, 0.25f, 0.5f, 0.2f + 0.6f / 16.0f },
        { "falling, ratio 0.25: low early", 0.9f, 0.1f, 0.25f, 0.5f, 0.1f + 0.8f / 16.0f },
        { "falling, ratio 4: high early", 0.9f, 0.1f, 4.0f, 0.5f, 0.9f - 0.8f / 16.0f },
        { "start gives the start value", 0.3f, 0.7f, 60.0f, 0.0f, 0.3f },
        { "before the start too", 0.3f, 0.7f, 0.5f, -0.5f, 0.3f },
        { "end gives the end value", 0.3f, 0.7f, 60.0f, 1.0f, 0.7f },
        { "end of a falling bend", 0.7f, 0.3f, 0.01f, 1.0f, 0.3f },
        { "level stays level", 0.4f, 0.4f, 3.0f, 0.3f, 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(VCurveModel::bentValue(c.a, c.b, c.r, c.s), c.expected, 1e-5f);
    }
}

TEST(VCurveModel, LoadsIntoPixelsAndReportsBackThroughTheReachableRows)
{
    // The sine-wave preset: its last ratio belongs to no segment.
    auto model = loaded({ { 0, 0.5f }, { 0.25f, 1 }, { 0.5f, 0.5f }, { 0.75f, 0 }, { 1, 0.5f } },
                        { 1.75f, 1.75f, 0.5f, 0.5f, 0.35f });
    EXPECT_EQ(pixels(model), (Pixels { { 0, 50 }, { 75, 0 }, { 150, 50 }, { 225, 100 }, { 300, 50 } }));

    // Handles sit on the curve, in the middle of their segment.
    const float risingMiddle = 0.5f + 0.5f * (1.0f - 1.0f / std::pow(2.0f, 1.75f));
    EXPECT_EQ(model[0].handleCentre, juce::Point<int>(37, (int) ((1.0f - risingMiddle) * 100.0f)));
    EXPECT_NEAR(model.curvedYAtMiddle(0), (1.0f - risingMiddle) * 100.0f, 1e-3f);
    EXPECT_EQ(model[2].handleCentre.x, 187);

    // A point loaded at y 0 sits at row 100, below the last reachable row 99, and reports 0; the
    // rows in between report over 99 steps; the last ratio is the placeholder's 1.
    const auto report = model.report();
    ASSERT_EQ(report.points.size(), 5u);
    EXPECT_EQ(report.points[3], P(0.75f, 0.0f));
    EXPECT_EQ(report.points[1], P(0.25f, 1.0f));
    EXPECT_FLOAT_EQ(report.points[0].y, 1.0f - 50.0f / 99.0f);
    EXPECT_EQ(report.ratios, (std::vector<float> { 1.75f, 1.75f, 0.5f, 0.5f, 1.0f }));
}

TEST(VCurveModel, MissingOrUnusableRatiosDrawStraight)
{
    auto model = loaded({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }, { 3.0f });
    EXPECT_EQ(model.report().ratios, (std::vector<float> { 3.0f, 1.0f, 1.0f }));
    EXPECT_EQ(model[1].handleCentre, juce::Point<int>(225, 50));

    // Ratios reach the handle's range and steps; not a number is straight.
    model = loaded({ { 0, 0 }, { 0.3f, 1 }, { 0.6f, 0 }, { 1, 1 } }, { 0.001f, 100.0f, NAN });
    EXPECT_EQ(model.report().ratios, (std::vector<float> { 0.01f, 60.0f, 1.0f, 1.0f }));
    EXPECT_TRUE(model.setRatio(0, 2.3456f));
    EXPECT_FLOAT_EQ(model[0].ratio, 2.35f);
    EXPECT_FALSE(model.setRatio(3, 2.0f)); // the last point has no segment
}

TEST(VCurveModel, AddingSplitsASegmentOrExtendsTheCurve)
{
    auto model = loaded({ { 0, 0 }, { 1, 1 } }, { 4.0f, 1.0f });

    // Into the segment: the left part keeps 4 and its handle moves onto its shorter curve; the
    // right part starts straight, its handle at the straight middle, rounded.
    EXPECT_EQ(model.add(101, 31), 1);
    EXPECT_EQ(pixels(model), (Pixels { { 0, 100 }, { 101, 31 }, { 300, 0 } }));
    EXPECT_EQ(model.report().ratios, (std::vector<float> { 4.0f, 1.0f, 1.0f }));
    EXPECT_EQ(model[0].handleCentre, model.curvedHandleCentre(0));
    EXPECT_EQ(model[1].handleCentre, juce::Point<int>(201, 16));

    // A press at x 0 adds at x 1, after the point already there.
    EXPECT_EQ(model.add(0, 60), 1);
    EXPECT_EQ(model[1].x, 1);

    // Past the last point: the old last point's segment is new and straight.
    model.setRatio(2, 0.5f);
    EXPECT_EQ(model.add(300, 80), 4);
    EXPECT_EQ(model[3].ratio, 1.0f);
    EXPECT_EQ(model[3].handleCentre, juce::Point<int>(300, 40));
    EXPECT_EQ(model[2].ratio, 0.5f);
}

TEST(VCurveModel, AddingStopsAtTheMostPointsAndStartsAnEmptyCurve)
{
    VCurveModel model;
    model.setSize(300, 100);
    // Nothing to split in an empty editor: the first point stands alone, its ratio the placeholder's.
    EXPECT_EQ(model.add(40, 20), 0);
    EXPECT_TRUE(model.curveOutline().empty());
    auto report = model.report();
    EXPECT_EQ(report.points, (std::vector<P> { { 40.0f / 300.0f, 1.0f - 20.0f / 99.0f } }));
    EXPECT_EQ(report.ratios, (std::vector<float> { 1.0f }));

    // A second point before it makes the first segment.
    EXPECT_EQ(model.add(10, 90), 0);
    EXPECT_EQ(model[0].handleCentre, juce::Point<int>(25, 55));
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(model.add(50 + 20 * i, 50), 0);
    EXPECT_EQ(model.size(), 10);
    EXPECT_EQ(model.add(280, 50), -1);
    EXPECT_EQ(model.size(), 10);
}

TEST(VCurveModel, RemovingKeepsTheEndsAndTheLeftRatio)
{
    auto model = loaded({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }, { 2.5f, 0.2f, 1 });
    EXPECT_FALSE(model.remove(0));
    EXPECT_FALSE(model.remove(2));
    EXPECT_FALSE(model.remove(7));
    EXPECT_TRUE(model.remove(1));
    EXPECT_EQ(pixels(model), (Pixels { { 0, 100 }, { 300, 100 } }));
    EXPECT_EQ(model[0].ratio, 2.5f);
    EXPECT_EQ(model[0].handleCentre, juce::Point<int>(150, 100)); // level: the bend shows nothing
    EXPECT_FALSE(model.remove(1)); // at the fewest points

    VCurveModel::Settings three;
    three.minPoints = 3;
    model = loaded({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }, {}, three);
    EXPECT_FALSE(model.remove(1));
}

TEST(VCurveModel, MovedPointsStayInsideTheEditorAndBetweenTheirNeighbours)
{
    auto model = loaded({ { 0, 0 }, { 0.5f, 0.5f }, { 1, 1 } }, { 1, 2, 1 });
    struct Case { const char* name; int index, x, y; juce::Point<int> expected; };
    const Case cases[] = {
        { "first: pinned left, y follows", 0, 40, 30, { 0, 30 } },
        { "first: y above the top", 0, -9, -4, { 0, 0 } },
        { "first: y below the lowest row", 0, 0, 250, { 0, 99 } },
        { "last: pinned right", 2, 120, 70, { 300, 70 } },
        { "middle past the right neighbour", 1, 900, 10, { 299, 10 } },
        { "middle past the left neighbour", 1, -30, 10, { 1, 10 } },
        { "middle in between", 1, 120, 45, { 120, 45 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(model.move(c.index, c.x, c.y));
        EXPECT_EQ(juce::Point<int>(model[c.index].x, model[c.index].y), c.expected);
        for (int s = std::max(0, c.index - 1); s <= std::min(c.index, model.size() - 2); ++s)
            EXPECT_EQ(model[s].handleCentre, model.curvedHandleCentre(s));
    }
    EXPECT_FALSE(model.move(3, 1, 1));
    EXPECT_FALSE(model.move(-1, 1, 1));

    // Unpinned ends keep off the edges; locked ends keep their value; linked ends share it.
    VCurveModel::Settings free;
    free.pinFirstToLeft = free.pinLastToRight = false;
    free.lockFirstValue = true;
    free.linkEndValues = true;
    model = loaded({ { 0.1f, 0.2f }, { 0.5f, 0.5f }, { 0.9f, 0.8f } }, {}, free);
    model.move(0, -5, 10);
    EXPECT_EQ(juce::Point<int>(model[0].x, model[0].y), juce::Point<int>(2, 80));
    EXPECT_EQ(model[2].y, 80);
    model.move(2, 400, 33);
    EXPECT_EQ(juce::Point<int>(model[2].x, model[2].y), juce::Point<int>(298, 33));
    EXPECT_EQ(model[0].y, 33);
    EXPECT_EQ(model[0].handleCentre, model.curvedHandleCentre(0));
}

TEST(VCurveModel, AnEditorWithoutRoomStillGivesValuesInRange)
{
    // Laid out with a height of 1 or less (or no width at all), nothing divides by 0: every value
    // reported, drawn or used for a handle is a number in range.
    for (const auto size : { juce::Point<int>(300, 1), juce::Point<int>(300, 0), juce::Point<int>(0, 0) })
    {
        SCOPED_TRACE(size.toString().toStdString());
        auto model = loaded({ { 0, 0 }, { 0.5f, 0.7f }, { 1, 1 } }, { 3, 0.5f, 1 }, {}, size.x, size.y);
        model.move(1, 10, 40);
        model.add(5, 0);
        for (const auto& p : model.report().points)
        {
            EXPECT_TRUE(std::isfinite(p.x));
            EXPECT_TRUE(p.y >= 0.0f && p.y <= 1.0f) << p.y;
        }
        for (const auto& p : model.curveOutline())
            EXPECT_TRUE(std::isfinite(p.y));
        for (int s = 0; s + 1 < model.size(); ++s)
            EXPECT_TRUE(std::isfinite(model.curvedYAtMiddle(s)));
        EXPECT_EQ(model[1].y, 0);
    }
}

TEST(VCurveModel, APointFarOffTheEditorDrawsOnlyTheEditorsColumns)
{
    // A damaged project's point: the outline stays one entry per visible column, plus the start.
    auto model = loaded({ { -3.0e9f, 0 }, { 0.5f, 1 }, { 4.0e9f, 0.5f } }, { 2, 2, 1 });
    EXPECT_EQ(model.curveOutline().size(), 1u + 151u + 151u);
    for (const auto& p : model.curveOutline())
        EXPECT_TRUE(std::isfinite(p.y));
}
