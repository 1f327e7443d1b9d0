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

// ln cosh v; above |v| = 85 (where cosh leaves float's range) as |v| - ln 2.
template <typename T>
T logCosh (T v, bool large) noexcept
{
    if (large)
        return std::abs (v) - T (0.693147182f);
    return std::log (std::cosh (v));
}

// The antiderivative of clamp (v, -1, 1).
template <typename T>
T clipIntegral (T v) noexcept
{
    return (v >= T (-1) && v <= T (1)) ? v * v / T (2) : std::abs (v) - T (0.5);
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

    constexpr T closeEnough = T (1e-4);

    const T p = tanhState;
    const T d = u - p;
    T t1;
    if (std::abs (d) < closeEnough)
        t1 = std::tanh ((u + p) / T (2)) / norm;
    else
    {
        const bool large = std::abs (u) > T (85) || std::abs (p) > T (85);
        t1 = (logCosh (u, large) - logCosh (p, large)) / (d * norm);
    }
    tanhState = u;

    const T q = clipState;
    T t2;
    if (std::abs (u - q) < closeEnough)
        t2 = clampUnit ((u + q) / T (2)) / norm;
    else
        t2 = (clipIntegral (u) - clipIntegral (q)) / (u - q) / norm;
    clipState = u;

    return (T (1) - m) * t1 + m * t2;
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
