#pragma once

// The clone model's nonlinearity and the follower that moves its bias with
// the input level. Both read the model's parameter records through pointers
// the model sets, and both can morph between two clones of a super clone.

#include "clones/clonefilters.h"
#include "clones/morphingcomponent.h"
#include "clones/whmodelparameters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// The per-sample interface of the two nonlinear parts.
template <typename T>
class IAudioProcessor
{
public:
    virtual ~IAudioProcessor() = default;
    virtual bool reset (double sampleRate) = 0;
    virtual void clearState() = 0;
    virtual T processAudioSample (T x) = 0;
    virtual void updateParameters() = 0;
};

// A tanh curve blended with a hard clip, both normalised so that an input
// of 1 (at zero bias) gives 1 from the tanh term:
//   u = (x - offset) drive
//   y = (1 - clipMix) tanh (u) / tanh (drive) + clipMix clamp (u, -1, 1) / tanh (drive)
// optionally evaluated as the difference quotient of the antiderivatives
// over successive arguments (the curve's mean over each step, computed in
// double), which suppresses aliasing.
template <typename T>
class GenericDistortion : public IAudioProcessor<T>, public IMorphingComponent<T>
{
public:
    // The curve's normalisation divides by tanh (drive): a drive of 0 (or
    // one past either end of this range) would give NaN or flatten the
    // curve to nothing. The curve depends on the magnitude of the drive only.
    static constexpr T kMinDrive = T (1e-6);
    static constexpr T kMaxDrive = T (1e6);

    // Stores the rate, clears the histories and copies the parameters.
    bool reset (double newSampleRate) override;

    void clearState() override
    {
        tanhState = T (0);
        clipState = T (0);
    }

    T processAudioSample (T x) override;

    // Copies drive, bias, clip mix and the antiderivative switch from the
    // record; while morphing, drive is interpolated in dB and the clip mix
    // linearly between the two selected clones.
    void updateParameters() override;

    // Whether a pair of clones is selected and morphing is on.
    bool isMorphing() const noexcept
    {
        return this->morphingEnabled && this->paramsA != nullptr && this->paramsB != nullptr;
    }

    T sampleRate = T (0);
    GenericDistortionParameters<T>* parameters = nullptr;
    T drive = T (1);
    T offset = T (0);
    T clipMix = T (0);
    T tanhState = T (0);
    T clipState = T (0);
    int32_t curveKind = 2;
    bool antiderivative = false;

private:
    // tanh (drive), kept for the drive it was computed for: a sample costs
    // a comparison instead of a tanh while the drive stays.
    T tanhDrive = std::tanh (T (1));
    T tanhDriveOf = T (1);
    // cosh of the last argument of the antiderivative form, kept for that
    // argument: the next sample's quotient needs it again.
    double coshOf = 0.0;
    double coshValue = 1.0;
    void setDrive (T k) noexcept;
};

// The level of the input (rectified, low-passed at 10 Hz, scaled and
// clamped to 0 .. 1) mapped through the clone's level-to-bias curve.
template <typename T>
class DynamicBias : public IAudioProcessor<T>, public IMorphingComponent<T>
{
public:
    DynamicBias();

    // Stores the rate and prepares the follower's low-pass for it.
    bool reset (double newSampleRate) override;

    void clearState() override { envelopeFilter.clearState(); }

    T processAudioSample (T x) override
    {
        T level = envelopeFilter.processSample (std::abs (x)) * envelopeScale;
        level = level > T (0) ? level : T (0);
        level = level < T (1) ? level : T (1);
        return lookup (level);
    }

    // Designs the follower's low-pass again.
    void updateParameters() override;

    bool isMorphing() const noexcept
    {
        return this->morphingEnabled && this->paramsA != nullptr && this->paramsB != nullptr;
    }

    // The bias for a level in 0 .. 1: between the two selected clones while
    // morphing, else from this clone's curve.
    T lookup (T level) const noexcept;

    // A curve's bias at a level: its second point list when its lookup mode
    // is 1, its table when that holds the 101 values of levels 0, 0.01 .. 1,
    // else its first point list. Level 0 or below gives 0.
    static T curveLookup (const BiasCurve<T>& curve, T level) noexcept;

    // Linear interpolation in a 101-value table over levels 0 .. 1.
    static T tableLookup (const std::vector<T>& table, T level) noexcept;

    // Linear interpolation between (0, 0) and the points (level = the third
    // value, bias = the first), in list order; past the last point the line
    // through the origin and that point.
    static T pointLookup (const std::vector<BiasPoint<T>>& points, T level) noexcept;

    static constexpr std::size_t kTableSize = 101;

    BiasCurve<T>* settings = nullptr;
    T sampleRate = T (0);
    bool flag = false;
    AudioFilter<T> envelopeFilter;
    T envelopeScale = T (1.55);

private:
    static T morphSide (const BiasCurve<T>& curve, T level) noexcept;
};

extern template class GenericDistortion<float>;
extern template class GenericDistortion<double>;
extern template class DynamicBias<float>;
extern template class DynamicBias<double>;
} // namespace kvtTG
