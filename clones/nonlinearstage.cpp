#include "clones/nonlinearstage.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
template <typename T>
T clampUnit (T v) noexcept
{
    return v < T (-1) ? T (-1) : (v > T (1) ? T (1) : v);
}

// The antiderivative form answers the mean of the curve over the step from
// the previous argument to this one. Both means below run in double whatever
// the sample type: a quiet signal moves the argument by 1e-5 or less per
// sample, and a difference of antiderivatives over such a step keeps none of
// float's digits.

// Steps shorter than this, relative to the arguments' size (and at least 1),
// take tanh at the step's midpoint. The quotient's rounding grows as the
// step shrinks (about 1e-15 / step) and the midpoint's departure from the
// mean grows with it (tanh'' step^2 / 24, at most 0.032 step^2): at this
// bound both stay below 1e-10, far under single precision and under what a
// fit at -100 dB can see.
constexpr double kShortStep = 1e-5;

// The mean of tanh over [p, u]: ln (cosh u / cosh p) / (u - p). One log of
// the ratio rounds like one value near the result, where two separate logs
// would each round at the size of ln cosh. When either argument passes
// |v| = 85 (near where cosh leaves float's range) both take ln cosh v as
// |v| - ln 2, as the clones were fitted with, and the two ln 2 cancel.
// coshOf and coshValue keep the last cosh computed: this step's cosh u is
// the next step's cosh p.
double meanTanh (double u, double p, double& coshOf, double& coshValue) noexcept
{
    const double d = u - p;
    const double size = std::max ({ 1.0, std::abs (u), std::abs (p) });
    if (std::abs (d) < kShortStep * size)
        return std::tanh ((u + p) * 0.5);
    if (std::abs (u) > 85.0 || std::abs (p) > 85.0)
        return (std::abs (u) - std::abs (p)) / d;
    const double coshP = p == coshOf ? coshValue : std::cosh (p);
    coshOf = u;
    coshValue = std::cosh (u);
    return std::log (coshValue / coshP) / d;
}

// The mean of clamp (v, -1, 1) over the step from q to u. The clamp is
// linear on each of its three pieces, so on one piece its mean is its value
// at the step's midpoint, exactly; a step across a knee adds the pieces'
// integrals, each a product of lengths. Nothing cancels however short the
// step, so no step is too short for it.
double meanClamp (double u, double q) noexcept
{
    const double lo = std::min (u, q), hi = std::max (u, q);
    if (hi <= -1.0)
        return -1.0;
    if (lo >= 1.0)
        return 1.0;
    if (lo >= -1.0 && hi <= 1.0)
        return (lo + hi) * 0.5;
    const double below = lo < -1.0 ? std::min (hi, -1.0) - lo : 0.0;
    const double above = hi > 1.0 ? hi - std::max (lo, 1.0) : 0.0;
    const double a = std::max (lo, -1.0), b = std::min (hi, 1.0);
    const double inside = b > a ? (b - a) * (a + b) * 0.5 : 0.0;
    return (above - below + inside) / (hi - lo);
}
} // namespace

template <typename T>
bool GenericDistortion<T>::reset (double newSampleRate)
{
    sampleRate = static_cast<T> (newSampleRate);
    clearState();
    updateParameters();
    return true;
}

template <typename T>
void GenericDistortion<T>::setDrive (T k) noexcept
{
    k = std::abs (k);
    // NaN fails both tests and takes the lower end.
    k = k >= kMinDrive ? k : kMinDrive;
    k = k <= kMaxDrive ? k : kMaxDrive;
    drive = k;
}

template <typename T>
void GenericDistortion<T>::updateParameters()
{
    if (parameters == nullptr)
        return;
    const auto& p = *parameters;
    offset = p.bias;
    antiderivative = p.antiAliased;
    curveKind = 2;
    if (! isMorphing())
    {
        setDrive (p.drive);
        clipMix = p.hardClipMix;
        return;
    }
    const auto& a = this->paramsA->distortionSettings;
    const auto& b = this->paramsB->distortionSettings;
    const T f = this->position;
    auto dB = [] (T k) {
        k = std::abs (k);
        return T (20) * std::log10 (k >= kMinDrive ? k : kMinDrive);
    };
    const T dA = dB (a.drive);
    setDrive (std::pow (T (10), ((dB (b.drive) - dA) * f + dA) * T (0.05)));
    clipMix = a.hardClipMix + (b.hardClipMix - a.hardClipMix) * f;
}

template <typename T>
T GenericDistortion<T>::processAudioSample (T x)
{
    const T k = drive;
    const T m = clipMix;
    if (k != tanhDriveOf)
    {
        tanhDriveOf = k;
        tanhDrive = std::tanh (k);
    }
    const T norm = tanhDrive;
    const T u = (x - offset) * k;
    if (! antiderivative)
        return (T (1) - m) * std::tanh (u) / norm + m * clampUnit (u) / norm;

    const double u2 = static_cast<double> (u);
    const double t1 = meanTanh (u2, static_cast<double> (tanhState), coshOf, coshValue);
    const double t2 = meanClamp (u2, static_cast<double> (clipState));
    tanhState = u;
    clipState = u;
    const double mix = static_cast<double> (m);
    return static_cast<T> (((1.0 - mix) * t1 + mix * t2) / static_cast<double> (norm));
}

template <typename T>
DynamicBias<T>::DynamicBias()
{
    auto& s = envelopeFilter.settings();
    s.filterType = AudioFilter<T>::firstOrderLowpass;
    s.frequency = T (10);
    s.q = T (0.707);
}

template <typename T>
bool DynamicBias<T>::reset (double newSampleRate)
{
    sampleRate = static_cast<T> (newSampleRate);
    envelopeFilter.prepare (sampleRate);
    return true;
}

template <typename T>
void DynamicBias<T>::updateParameters()
{
    if (settings != nullptr)
        envelopeFilter.redesign();
}

template <typename T>
T DynamicBias<T>::tableLookup (const std::vector<T>& table, T level) noexcept
{
    if (table.size() < kTableSize)
        return T (0);
    if (! (level > T (0)))
        return T (0);
    if (level >= T (1))
        return table[100];
    const T position = level * T (100);
    const auto i = static_cast<std::size_t> (std::floor (position));
    if (i >= 100)
        return table[100];
    return table[i] + (table[i + 1] - table[i]) * (position - static_cast<T> (i));
}

template <typename T>
T DynamicBias<T>::pointLookup (const std::vector<BiasPoint<T>>& points, T level) noexcept
{
    if (points.empty())
        return T (0);
    T prevLevel = T (0), prevValue = T (0);
    for (const auto& pt : points)
    {
        if (pt.inputLevel > level)
            return prevValue + (pt.biasValue - prevValue) * (level - prevLevel) / (pt.inputLevel - prevLevel);
        prevLevel = pt.inputLevel;
        prevValue = pt.biasValue;
    }
    const auto& last = points.back();
    // A last point at level 0 has no line through the origin: its value holds.
    if (last.inputLevel == T (0))
        return last.biasValue;
    return last.biasValue * level / last.inputLevel;
}

template <typename T>
T DynamicBias<T>::curveLookup (const BiasCurve<T>& curve, T level) noexcept
{
    if (! (level > T (0)))
        return T (0);
    if (curve.lookupMode == 1)
        return pointLookup (curve.breakpointsB, level);
    if (curve.biasTable.size() == kTableSize)
        return tableLookup (curve.biasTable, level);
    return pointLookup (curve.breakpointsA, level);
}

template <typename T>
T DynamicBias<T>::morphSide (const BiasCurve<T>& curve, T level) noexcept
{
    // Morphing blends the two clones' tables; a clone without a full table
    // gives its own curve instead.
    if (curve.biasTable.size() == kTableSize)
        return tableLookup (curve.biasTable, level);
    return curveLookup (curve, level);
}

template <typename T>
T DynamicBias<T>::lookup (T level) const noexcept
{
    if (isMorphing())
    {
        const T a = morphSide (this->paramsA->biasSettings, level);
        const T b = morphSide (this->paramsB->biasSettings, level);
        return a + (b - a) * this->position;
    }
    if (settings == nullptr)
        return T (0);
    return curveLookup (*settings, level);
}

template class GenericDistortion<float>;
template class GenericDistortion<double>;
template class DynamicBias<float>;
template class DynamicBias<double>;
} // namespace kvtTG
