/*
 * Multiplies the signal by a gain derived from the pedal position and smoothed at control ticks.
 * setParameter updates the position's inputs and calls retarget, which sets only the ramp's
 * target. Both process methods call controlStep first, which moves the ramp and refreshes
 * outputGain, so between ticks the gain is constant. A rate change is the exception to the glide:
 * it jumps straight to the target.
 */
#include "models/effects/eq/volumepedal.h"

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxtaper.h"
#include "models/effects/eq/volumepedaldefaults.h"
#include "models/effects/eq/volumepedalregistration.h"

#include <cmath>

namespace
{
template <typename T>
T valueOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

constexpr double kMaxPosition = 1000.0;
} // namespace

template <typename T>
void VolumeGainRamp<T>::update (T& outputGain, unsigned controlInterval) noexcept
{
    if (sampleRate.changed)
    {
        // A new rate ends any glide where it was heading: the coefficients
        // of the old rate would otherwise finish it at the wrong speed.
        sampleRate.apply();
        gain.snap();
        stageSampleRate.set (sampleRate.applied);
        stageSampleRate.apply();
        writeStage (outputGain);
        // writeStage leaves the output alone when the stage already holds this gain, so the direct
        // store makes the two agree in that case too.
        outputGain = gain.current;
        // Forces the coefficients below to be remade for the new rate.
        coeffs.controlInterval = 0;
    }
    if (coeffs.controlInterval != controlInterval)
        coeffs = makeCeilSmootherCoeffs (sampleRate.applied, controlInterval, T (0.125));
    if (gain.moving)
    {
        gain.tick (coeffs);
        writeStage (outputGain);
        outputGain = gain.current;
    }
}

template <typename T>
T ZEPH_Volume<T>::targetGainOf (T position, bool isLinear) noexcept
{
    constexpr T most = T (kMaxPosition);
    T p = position;
    // Only NaN differs from itself; it counts as position 0. Infinities fall to the limits below.
    if (! (p == p))
        p = T (0);
    else if (p > most)
        p = most;
    else if (p < -most)
        p = -most;
    if (isLinear)
        return p;
    // Position 0.55 is a table point and gives 0.04315, about -27 dB, where linear mode would give
    // 0.55.
    return static_cast<T> (interpolateTaper (volumeTaperTable, static_cast<float> (p), kVolumeTaperPoints));
}

template <typename T>
ZEPH_Volume<T>::ZEPH_Volume()
{
    const auto& d = volumeDefaults();
    this->parameters.clear();
    this->addParameter ("fVolume", d.fVolume);
    this->addParameter ("fMinVolume", d.fMinVolume);
    this->addParameter ("iLinear", juce::var (static_cast<int> (d.iLinear)));

    volume = valueOf<T> (d.fVolume);
    minVolume = valueOf<T> (d.fMinVolume);
    linear = valueOf<T> (d.iLinear) != T (0);
    ramp.sampleRate.set (valueOf<T> (d.nominalSampleRate));
    retarget();
    // Settled: the first sample already plays at the initial target.
    ramp.sampleRate.changed = true;
    ramp.update (outputGain, 1);
}

template <typename T>
void ZEPH_Volume<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    ramp.sampleRate.set (fs);
    reset();
    this->restartControl (fs);
}

template <typename T>
void ZEPH_Volume<T>::retarget() noexcept
{
    // With a floor of 0.2 and the pedal at 0.5, the position is 0.2 + 0.8 * 0.5 = 0.6. At 1 the
    // floor cancels out and the position is 1.
    const T position = minVolume + (T (1) - minVolume) * volume;
    ramp.gain.set (targetGainOf (position, linear));
}

template <typename T>
void ZEPH_Volume<T>::controlStep() noexcept
{
    if (! this->controlTick())
        return;
    // Re-preparing at the rate in use must leave a running glide alone.
    const bool rateChanged = ramp.sampleRate.testChanged();
    if (! rateChanged)
    {
        // The glide is over once no ticks remain and the target is within epsilon. Written as a
        // negated comparison, the test also treats a NaN difference as settled.
        if (ramp.gain.countdown == 0 && ! (std::abs (ramp.gain.target - ramp.gain.current) > fxEpsilon<T>))
        {
            ramp.gain.moving = false;
            return;
        }
        ramp.gain.moving = true;
    }
    ramp.update (outputGain, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void ZEPH_Volume<T>::processMono (T& sample)
{
    controlStep();
    sample = outputGain * sample;
}

template <typename T>
void ZEPH_Volume<T>::processStereo (T& left, T& right)
{
    controlStep();
    left = right = (left + right) * outputGain * T (0.5);
}

template <typename T>
void ZEPH_Volume<T>::setParameter (const juce::String& name, T value)
{
    // A non-finite value would stay in volume or minVolume and spoil each later position.
    if (! std::isfinite (value))
        return;
    if (name == "fVolume")
        volume = value;
    else if (name == "fMinVolume")
        minVolume = value;
    else if (name == "iLinear")
        linear = value != T (0);
    retarget();
}

template class ZEPH_Volume<float>;
template class ZEPH_Volume<double>;

void registerVolumeCircuit()
{
    qv::fx::registerModel<Volume_circuit> ("Volume_circuit", "Volume Pedal", "ZEPHFXModels", "Volume Pedal Circuit",
                                           "220906");
}
