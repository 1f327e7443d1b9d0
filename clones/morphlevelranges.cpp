/*
 * Turns a curve number and a morph position into a gain: the position, scaled to 0 .. 100, is held
 * and mapped onto the curve's dB range, then converted to a linear factor.
 */
#include "clones/morphlevelranges.h"

#include "models/amps/frame/rangemap.h"

#include <cmath>

namespace kvtTG
{
namespace
{
struct LevelRange
{
    double lo, hi; // dB at morph positions 0 and 1
};

// Curves 1 to 9: a boost, a swing either side of unity, or a cut.
constexpr LevelRange levelRanges[9] = {
    { 0.0, 3.0 }, { 0.0, 6.0 }, { 0.0, 12.0 },
    { -1.5, 1.5 }, { -3.0, 3.0 }, { -6.0, 6.0 },
    { -3.0, 0.0 }, { -6.0, 0.0 }, { -12.0, 0.0 },
};
} // namespace

float clampMap (float& v, float a, float b, float c, float d) noexcept
{
    float x = v;
    if (x > b)
        x = b;
    // Written as a negated test so that NaN, which fails every comparison, also lands on a.
    if (! (x >= a))
        x = a;
    const float span = b - a;
    v = span != 0.0f ? c + (x - a) * (d - c) / span : c;
    return v;
}

double clampMap (double& v, double a, double b, double c, double d) noexcept
{
    return kvtPX::mapToRange (v, a, b, c, d);
}

template <typename T>
T morphLevelGain (std::int32_t levelCurve, T position) noexcept
{
    if (levelCurve < 1 || levelCurve > 9)
        return T (1);
    const auto& range = levelRanges[levelCurve - 1];
    T v = T (100) * position;
    const T db = clampMap (v, T (0), T (100), T (range.lo), T (range.hi));
    // Curve 2 at position 0.5 maps 50 to 3 dB, a factor of about 1.41.
    return T (std::pow (T (10), db * T (0.05)));
}

template float morphLevelGain<float> (std::int32_t, float) noexcept;
template double morphLevelGain<double> (std::int32_t, double) noexcept;
} // namespace kvtTG
