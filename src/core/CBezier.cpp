/*
 * Evaluates a cubic curve per coordinate and inverts x(t) to find y for a given x. The constructor
 * tabulates x at eleven even steps of t; getTForX picks the interval holding x, interpolates a
 * first guess and refines it, and getYForX puts the resulting t into the y polynomial.
 */
#include "core/CBezier.h"

#include <cmath>

namespace
{
// Coefficients of one coordinate; the sums are formed in double and rounded to single.
inline float coefA(float a1, float a2) { return (float) (1.0 - 3.0 * (double) a2 + 3.0 * (double) a1); }
inline float coefB(float a1, float a2) { return (float) (3.0 * (double) a2 - 6.0 * (double) a1); }
inline float coefC(float a1) { return (float) (3.0 * (double) a1); }

inline float calc(float t, float a1, float a2)
{
    // No constant term, as the curve starts at 0; the three coefficients sum to 1, so it ends at 1
    // apart from rounding.
    return ((coefA(a1, a2) * t + coefB(a1, a2)) * t + coefC(a1)) * t;
}

inline float slope(float t, float a1, float a2)
{
    return (float) (3.0 * (double) coefA(a1, a2) * (double) t * (double) t
                    + 2.0 * (double) coefB(a1, a2) * (double) t + (double) coefC(a1));
}
}

CBezier::CBezier(float cx1, float cy1, float cx2, float cy2) : x1(cx1), y1(cy1), x2(cx2), y2(cy2)
{
    for (int i = 0; i < 11; ++i)
        sampleValues[i] = calc((float) i * 0.1f, x1, x2);
}

float CBezier::xAt(float t) const { return calc(t, x1, x2); }
float CBezier::yAt(float t) const { return calc(t, y1, y2); }
float CBezier::xSlope(float t) const { return slope(t, x1, x2); }

float CBezier::getTForX(float x) const
{
    // Interval 9 also takes x = 1, which is below no sample; i + 1 then stays within the table.
    int i = 9;
    for (int k = 0; k <= 8; ++k)
        if (x < sampleValues[k + 1])
        {
            i = k;
            break;
        }

    float start = 0.0f;
    for (int k = 0; k < i; ++k)
        start += 0.1f;

    const float span = sampleValues[i + 1] - sampleValues[i];
    // With x1 = 0 and x2 = 1, x = 0.16 lies halfway between the samples 0.104 and 0.216: 0.2 + 0.5
    // / 10 = 0.25.
    const float guess = (float) ((double) start + ((double) ((x - sampleValues[i]) / span)) / 10.0);
    const float initialSlope = xSlope(guess);

    if (initialSlope >= 0.001f)
    {
        float t = guess;
        for (int step = 0; step < 4; ++step)
        {
            const float s = xSlope(t);
            if (s == 0.0f)
                return t;
            t -= (xAt(t) - x) / s;
        }
        return t;
    }
    if (initialSlope == 0.0f)
        return guess;

    // Dividing by a tiny slope could throw t far away; halving keeps it inside this interval.
    float a = start, b = start + 0.1f, t = a;
    for (int step = 0; step < 10; ++step)
    {
        t = a + (b - a) / 2.0f;
        const float d = xAt(t) - x;
        if (d > 0.0f)
            b = t;
        else
            a = t;
        if (std::fabs(d) <= 1e-7f)
            break;
    }
    return t;
}

float CBezier::getYForX(float x) const
{
    return yAt(getTForX(x));
}
