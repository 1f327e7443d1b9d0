#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/standarddigital.h"

// The weighted mixers: N inputs (In0 .. In<N-1>), each multiplied by its own
// weight, summed into Out. No normalisation, no clipping; a new weight is
// reached along a linear ramp of 1024 samples.
//
// summation_circuit<T,N> takes plain multipliers (weight0 .. weight<N-1>,
// default 1.0); summation_db_circuit<T,N> takes decibels (weightdb0 ..,
// default 0.0) on the exp(dB / 8.656) scale, converted when they arrive. A
// weight that is not a finite number (or whose multiplier is not) counts as
// 0; the lowest single-precision value in dB is minus infinity.
namespace qv::digital
{
// Shared body of both kinds; Derived gives the parameter names and the
// conversion of a value to a multiplier.
template <typename T, int N, class Derived>
class weightedMixer : public standard_digital<T>
{
    static_assert (N >= 2 && N <= 8, "two to eight inputs");

public:
    weightedMixer (const juce::String& typeName, int suid, juce::ValueTree properties,
                   jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<weightedMixer> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The parameter name of input k.
    static juce::String weightName (int k) { return Derived::namePrefix() + juce::String (k); }

    T getCurrentWeight (int k) const noexcept { return weights[k].current; }
    T getTargetWeight (int k) const noexcept { return weights[k].target; }

private:
    // Per input: the multiplier in use, the one the ramp heads for, the step.
    ramp<T> weights[N];
};
} // namespace qv::digital

template <typename T, int N>
class summation_circuit final : public qv::digital::weightedMixer<T, N, summation_circuit<T, N>>
{
public:
    using qv::digital::weightedMixer<T, N, summation_circuit<T, N>>::weightedMixer;

    static juce::String namePrefix() { return "weight"; }
    static double defaultValue() noexcept { return 1.0; }
    static double toMultiplier (double value) noexcept;
};

template <typename T, int N>
class summation_db_circuit final : public qv::digital::weightedMixer<T, N, summation_db_circuit<T, N>>
{
public:
    using qv::digital::weightedMixer<T, N, summation_db_circuit<T, N>>::weightedMixer;

    static juce::String namePrefix() { return "weightdb"; }
    static double defaultValue() noexcept { return 0.0; }
    static double toMultiplier (double value) noexcept;
};

#define QV_MIXER_EXTERN(N)                                                                  \
    extern template class qv::digital::weightedMixer<float, N, summation_circuit<float, N>>;   \
    extern template class qv::digital::weightedMixer<double, N, summation_circuit<double, N>>; \
    extern template class qv::digital::weightedMixer<float, N, summation_db_circuit<float, N>>; \
    extern template class qv::digital::weightedMixer<double, N, summation_db_circuit<double, N>>; \
    extern template class summation_circuit<float, N>;                                      \
    extern template class summation_circuit<double, N>;                                     \
    extern template class summation_db_circuit<float, N>;                                   \
    extern template class summation_db_circuit<double, N>;
QV_MIXER_EXTERN (2)
QV_MIXER_EXTERN (3)
QV_MIXER_EXTERN (4)
QV_MIXER_EXTERN (5)
QV_MIXER_EXTERN (6)
QV_MIXER_EXTERN (7)
QV_MIXER_EXTERN (8)
#undef QV_MIXER_EXTERN
