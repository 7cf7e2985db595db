#pragma once

/** A cubic Bézier easing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2),
    as the CSS easing keywords define them. Finds t for a given x with a sample table, Newton steps
    and bisection. Read-only after construction, so any thread may evaluate it. */
class CBezier
{
public:
    CBezier(float x1, float y1, float x2, float y2);

    /** The curve parameter t whose x(t) is x, for x in 0..1. */
    float getTForX(float x) const;

    /** y of the curve at x. */
    float getYForX(float x) const;

private:
    float xAt(float t) const;
    float yAt(float t) const;
    float xSlope(float t) const;

    float sampleValues[11];
    float x1, y1, x2, y2;
};
