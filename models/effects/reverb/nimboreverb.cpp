/*
 * Fits the reverb engine into the effect framework in two layers. The core keeps its settings as
 * marked entries in controls and calls applyIfChanged ahead of each sample, so setting a parameter
 * does no rebuilding itself; it also replaces non-finite input with 0. The circuit around it works
 * on float blocks and adds a gliding share of the dry input to the core's output. prepare goes
 * before audio, since it reserves the line memory, and the circuit's reset sets up the glide that
 * the block calls use.
 */
#include "models/effects/reverb/nimboreverb.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/reverb/nimboreverbregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// Within 0 .. 1 (the values reaching the core are finite).
template <typename T>
T unitRange (T v) noexcept
{
    // std::clamp hands NaN back as it is, so the check for finite values in setParameter has to
    // come before this.
    return std::clamp (v, T (0), T (1));
}

template <typename T>
T defaultOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}
} // namespace

template <typename T>
ZEPH_NimboReverb<T>::ZEPH_NimboReverb()
{
    const auto& defaults = nimboReverbDefaults();
    this->parameters.clear();
    this->addParameter ("fTime", defaults.fTime);
    this->addParameter ("fSize", defaults.fSize);
    this->addParameter ("fColor", defaults.fColor);
    this->addParameter ("fMix", defaults.fMix);
    this->addParameter ("iMode", juce::var (static_cast<int> (defaults.iMode)));
    this->addParameter ("iTails", juce::var (static_cast<int> (defaults.iTails)));

    controls.sampleRate.set (defaultOf<T> (defaults.nominalSampleRate));
    controls.time.set (defaultOf<T> (defaults.fTime));
    controls.size.set (defaultOf<T> (defaults.fSize));
    controls.colour.set (defaultOf<T> (defaults.fColor));
    controls.mix.set (defaultOf<T> (defaults.fMix));
    controls.roomModel.set (roomFor (defaultOf<T> (defaults.iMode)));
    // Marked by hand so that updateSettings below has a rate to build from even if set found the
    // value unchanged.
    controls.sampleRate.changed = true;
    engine.updateSettings (controls, 1);
}

template <typename T>
uint8_t ZEPH_NimboReverb<T>::roomFor (T value) noexcept
{
    // Saturating, so no value wraps into the table: 7.9 is room 7, but 8,
    // 263, -1 and 1e30 are all room 0.
    const auto index = fxSaturatingCast<int32_t> (value);
    return index >= 0 && index < kNimboRoomModelCount ? static_cast<uint8_t> (index) : uint8_t (0);
}

template <typename T>
void ZEPH_NimboReverb<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // Every line sized for the highest rate a module runs a core at, so the
    // rebuild of a later rate or room change only re-indexes them.
    engine.reserve (std::max (fs, fxMaxSampleRate<T>));
    this->prepareSettings (controls, fs);
}

template <typename T>
void ZEPH_NimboReverb<T>::reset()
{
    engine.resetFrom (engine);
}

template <typename T>
void ZEPH_NimboReverb<T>::processMono (T& sample)
{
    applyIfChanged();
    // A NaN let in here could circulate in the feedback long after the input has recovered. Both
    // sides get the same sample, and the mean of the two outputs keeps the level: 0.4 and 0.2 give
    // 0.3.
    T left = std::isfinite (sample) ? sample : T (0);
    T right = left;
    engine.processSample (left, right);
    sample = (left + right) * T (0.5);
}

template <typename T>
void ZEPH_NimboReverb<T>::processStereo (T& left, T& right)
{
    applyIfChanged();
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    engine.processSample (left, right);
}

template <typename T>
void ZEPH_NimboReverb<T>::setParameter (const juce::String& name, T value)
{
    // Owners that embed the core call this directly, so a non-finite value
    // is dropped here as well as in the adapter.
    if (! std::isfinite (value))
        return;
    if (name == "fTime")
        controls.time.set (unitRange (value));
    else if (name == "fSize")
        controls.size.set (unitRange (value));
    else if (name == "fColor")
        controls.colour.set (value);
    else if (name == "fMix")
        controls.mix.set (unitRange (value));
    else if (name == "iMode")
        controls.roomModel.set (roomFor (value));
}

template class ZEPH_NimboReverb<float>;
template class ZEPH_NimboReverb<double>;

template <typename T>
void nimboReverbZEPH_circuit<T>::reset()
{
    Base::reset();
    const double rate = this->sampleRate;
    // A rate of 0, below 0 or NaN would give no usable ramp length; the fallback of 44100 makes
    // the 10 ms glide 441 steps.
    blockGain.reset (std::isfinite (rate) && rate > 0.0 ? rate : 44100.0, 0.01);
    // The block hooks start from the model's own mix, so switching the
    // global reverb on glides its extra dry share in from there.
    for (const auto& parameter : this->getCore().parameterList())
    {
        if (parameter.name == "fMix")
        {
            blockGain.setCurrentAndTargetValue (static_cast<float> (static_cast<double> (parameter.defaultValue)));
            break;
        }
    }
}

template <typename T>
void nimboReverbZEPH_circuit<T>::retarget (float gain) noexcept
{
    // A non-finite gain is dropped, and the glide goes on to its earlier target.
    if (std::isfinite (gain))
        blockGain.setTargetValue (gain);
}

template <typename T>
void nimboReverbZEPH_circuit<T>::processBlockStereo (float* left, float* right, int count, float gain)
{
    retarget (gain);
    auto& core = this->getCore();
    for (int i = 0; i < count; ++i)
    {
        float a = std::isfinite (left[i]) ? left[i] : 0.0f;
        float b = std::isfinite (right[i]) ? right[i] : 0.0f;
        // processStereo overwrites a and b, so the dry pair is kept first, with non-finite values
        // already replaced.
        const float dryL = a, dryR = b;
        core.processStereo (a, b);
        // One step per frame, shared by both channels; a step per channel would halve the glide
        // time and give the sides unequal gains. With dry 0.5, g 0.2 and a core output of 0.3 the
        // result is 0.5 * 0.2 + 0.3 = 0.4.
        const float g = blockGain.getNextValue();
        left[i] = dryL * g + a;
        right[i] = dryR * g + b;
    }
}

template <typename T>
void nimboReverbZEPH_circuit<T>::processBlockMono (float* samples, int count, float gain)
{
    retarget (gain);
    auto& core = this->getCore();
    for (int i = 0; i < count; ++i)
    {
        float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        const float dry = x;
        core.processMono (x);
        // One glide step per sample, as in the stereo loop, so the ramp lasts equally long in
        // both.
        samples[i] = dry * blockGain.getNextValue() + x;
    }
}

template class nimboReverbZEPH_circuit<float>;
template class nimboReverbZEPH_circuit<double>;

void registerNimboReverbCircuit()
{
    qv::fx::registerModel<nimboReverbZEPH_circuit> ("nimboReverbZEPH_circuit", "NIMBO Reverb", "ZEPHFXModels",
                                                    "NIMBO Reverb Circuit", "220531");
}
