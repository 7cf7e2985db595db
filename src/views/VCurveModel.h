#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The curve the curve editor edits, in the editor's integer pixels (x to the right, y downwards,
    0..width and 0..height): points sorted by x, and between each point and the next a segment bent
    by that point's ratio. It holds the arithmetic of the editor (segment values, handle centres,
    clamping of moved points, adding and removing, loading from and reporting to the model side)
    and nothing of the screen, so it is tested without a display. Message thread only. */
class VCurveModel
{
public:
    /** How the editor constrains the curve. The defaults are the effect editor's. */
    struct Settings
    {
        bool linkEndValues = false;  ///< first and last point share one y
        bool pinFirstToLeft = true;  ///< the first point's x is held at 0
        bool pinLastToRight = true;  ///< the last point's x is held at the width
        bool lockFirstValue = false; ///< the first point's y cannot be dragged
        bool lockLastValue = false;  ///< the last point's y cannot be dragged
        int minPoints = 2;           ///< removal never goes below this
        int maxPoints = 10;          ///< adding never goes beyond this
    };

    /** One point, with the ratio and the handle centre of the segment that starts at it. The last
        point's ratio is its hidden placeholder's 1.0 and its centre means nothing. */
    struct Point
    {
        int x = 0;
        int y = 0;
        float ratio = 1.0f;
        juce::Point<int> handleCentre;
    };

    /** What the model side receives after each change: points in 0..1 with y upwards, and one ratio
        per point (the last one the placeholder's 1.0). */
    struct Report
    {
        std::vector<juce::Point<float>> points;
        std::vector<float> ratios;
    };

    VCurveModel();
    explicit VCurveModel(const Settings& settings);

    const Settings& getSettings() const { return settings; }
    void setSettings(const Settings& newSettings) { settings = newSettings; }

    /** The editor's size; points keep their pixel positions (nothing is rescaled). */
    void setSize(int width, int height);
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    int size() const { return (int) points.size(); }
    const Point& operator[](int index) const { return points[(size_t) index]; }
    const std::vector<Point>& getPoints() const { return points; }

    /** The value of a segment from start value a to end value b, bent by ratio r, at fraction s of
        its width (0 gives a, 1 gives b). */
    static float bentValue(float a, float b, float r, float s);
    /** The curve value (1 at the top edge, 0 at the bottom) of a pixel row. */
    float valueOfRow(float y) const;
    /** The curve value of segment `segment` at fraction s of its width. */
    float segmentValue(int segment, float s) const;
    /** The curve value of segment `segment` at pixel column x. */
    float segmentValueAtColumn(int segment, float x) const;
    /** The pixel y of the curve in the middle of the segment, not truncated. */
    float curvedYAtMiddle(int segment) const;
    /** Where the segment's handle sits: the middle of the segment, on the curve. */
    juce::Point<int> curvedHandleCentre(int segment) const;
    /** The curve as a polyline through every integer column of the editor, in pixels; empty with one
        point or none. */
    std::vector<juce::Point<float>> curveOutline() const;

    /** Adds a point where the editor was pressed (x at least 1). Returns its index, or -1 when the
        list is full. A new segment is straight (ratio 1); a split segment keeps its ratio on the left. */
    int add(int x, int y);
    /** Removes an inner point when more than minPoints remain; its left neighbour's segment keeps its
        ratio and spans to the removed point's successor. False when nothing was removed. */
    bool remove(int index);
    /** Moves a point to (x, y), kept between its neighbours and inside the editor, with the pins,
        locks and end-value link applied. False for an index out of range. */
    bool move(int index, int x, int y);
    /** Sets the ratio of the segment that starts at point `index` (not the last point). */
    bool setRatio(int index, float ratio);
    /** Puts the segment's handle back on the curve at the segment's middle. */
    void recentreHandle(int index);

    /** Replaces the curve with the model side's points (0..1, y upwards) and ratios; a missing ratio
        counts as 1, and the last point's ratio is always the placeholder's 1. */
    void load(const std::vector<juce::Point<float>>& modelPoints, const std::vector<float>& modelRatios);
    /** The curve as the model side receives it. */
    Report report() const;

private:
    Settings settings;
    int width = 0;
    int height = 0;
    std::vector<Point> points;
};
