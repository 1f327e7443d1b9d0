/*
 * Turns four parameters into one interval, played by the shifter and mixer of channel 0.
 * setParameter writes to the settings record alone; both process methods call refreshSettings
 * first, which passes pending changes to applySettings at a control tick. There the mode picks the
 * two end intervals, the gliding pedal and the offset give a point between them, and that point
 * becomes the shifter's ratio. A new sample rate rebuilds the shifter and mixer first and then
 * sends mode and offset through the same pass again.
 */
#include "models/effects/pitch/harmonist.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/harmonistdefaults.h"
#include "models/effects/pitch/harmonistregistration.h"
#include "models/effects/pitch/pitchdefaults.h"

#include <algorithm>
#include <cmath>

namespace defaults = qv::fx::harmonistdefaults;

namespace
{
// Goes through double because juce::var has no conversion to float, and a direct cast would be
// ambiguous.
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}

// Heel and toe semitones of the modes 0 ... 8.
constexpr int kIntervalTable[9][2] = {
    { -12, 12 }, { -7, -5 }, { -5, -3 }, { 7, 10 }, { 7, 9 }, { 5, 7 }, { 4, 5 }, { 3, 4 }, { 2, 4 },
};
} // namespace

template <typename T>
bool ZEPH_Harmonist<T>::intervalsOfMode (uint8_t mode, T& heel, T& toe) noexcept
{
    if (mode > 8)
        return false;
    heel = T (kIntervalTable[mode][0]);
    toe = T (kIntervalTable[mode][1]);
    return true;
}

template <typename T>
T ZEPH_Harmonist<T>::semitonesAt (T pedal, T offset, T heel, T toe) noexcept
{
    const T p = std::clamp (pedal, T (0), T (1));
    const T c = std::clamp (offset, T (0), T (1));
    // Strictly above the dead zone, so c < p <= 1 and 1 - c > 0.
    if (! (p > c))
        return heel;
    // With the pair -7 and -5, offset 0.5 and pedal 0.75, this gives -7 + 2 * 0.25 / 0.5 = -6
    // semitones.
    return heel + (toe - heel) * (p - c) / (T (1) - c);
}

template <typename T>
ZEPH_Harmonist<T>::ZEPH_Harmonist()
{
    this->parameters.clear();
    this->addParameter ("fPitch", defaults::pitch());
    this->addParameter ("fMix", defaults::mix());
    this->addParameter ("fOffset", defaults::offset());
    this->addParameter ("iMode", juce::var (static_cast<int> (defaults::mode())));

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (defaults::nominalSampleRate()));
    s.pitch.target = numberOf<T> (defaults::pitch());
    s.pitch.moving = true;
    s.mix.set (numberOf<T> (defaults::mix()));
    s.offset.set (numberOf<T> (defaults::offset()));
    s.mode.set (static_cast<uint8_t> (static_cast<int> (defaults::mode())));

    // Both channels are built from the one settings record, so the rate flag is raised again for
    // each: the rate branch is what sets up a channel's shifter and mixer.
    for (auto& c : channels)
    {
        s.sampleRate.changed = true;
        applySettings (c, 1);
        applySettings (c, 1);
    }
}

template <typename T>
void ZEPH_Harmonist<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // The tick that takes the new rate rebuilds the voice in place; its
    // buffers are sized here, off the audio thread.
    channels[0].shifter.reserve (fs, kMinFrequency);
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_Harmonist<T>::reset()
{
    // Passing the shifter to itself keeps its configuration and clears its signal memory. The
    // settings and the pedal's glide carry on from where they are.
    for (auto& c : channels)
        c.shifter.resetFrom (c.shifter);
}

template <typename T>
void ZEPH_Harmonist<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite numbers are dropped here too, for owners that call the
    // core directly.
    if (! std::isfinite (value))
        return;
    if (name == "fPitch")
    {
        // Only the target moves, so the pedal position in use glides towards it. Mix and offset
        // have no glide and are taken whole when the settings are next applied.
        settings.pitch.target = value;
        settings.pitch.moving = true;
    }
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fOffset")
        settings.offset.set (value);
    else if (name == "iMode")
        settings.mode.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value))));
}

template <typename T>
void ZEPH_Harmonist<T>::refreshSettings()
{
    if (! this->controlTick())
        return;
    auto& s = settings;
    if (fxRecordChanged (s.sampleRate, s.mode, s.pitch, s.mix, s.offset))
        applySettings (channels[0], static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void ZEPH_Harmonist<T>::applySettings (HarmonistChannel<T>& channel, unsigned controlInterval)
{
    auto& s = settings;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        // Applied this early because the mixer settings below are filled from mix.applied.
        s.mix.apply();
        const T fs = s.sampleRate.applied;

        s.mixer.sampleRate = { fs, fs, true };
        s.mixer.mixLaw = { uint8_t (FxMixEqualPower), uint8_t (FxMixEqualPower), true };
        s.mixer.mix = { s.mix.applied, s.mix.applied, true };
        channel.mixer.update (s.mixer, controlInterval);

        // Fresh settings drop the old ratio and start at 1. Raising the mode and offset flags
        // further down makes this same pass put the pedal's interval back.
        s.shifter = FxPitchShifterSettings<T>();
        s.shifter.sampleRate.set (fs);
        s.shifter.ratio = { T (1), T (1), true };
        s.shifter.minFrequency = { kMinFrequency, kMinFrequency, true };
        s.shifter.searchCoarseness = { T (0), T (0), true };
        // Rebuilt in place rather than constructed anew, so the buffers
        // reserved in prepare are reused; clearing its memory afterwards
        // leaves it as a fresh shifter would be.
        channel.shifter.updateSettings (s.shifter, controlInterval);
        channel.shifter.resetFrom (channel.shifter);

        // The glide takes the new rate too: coefficients kept from another
        // rate would glide for the wrong time.
        s.smootherCoeffs.controlInterval = 0;

        // The interval of the pedal is re-applied to the rebuilt voice in
        // this pass.
        s.mode.changed = true;
        s.offset.changed = true;
    }

    // The zero set after a rate change never equals a real interval, so it forces new coefficients
    // here. They depend on the interval because the glide moves once per control tick, not once
    // per sample.
    if (controlInterval != s.smootherCoeffs.controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, kGlideSeconds);

    if (s.mode.changed)
    {
        s.mode.apply();
        // The result can be ignored: a byte such as 9 leaves both intervals as they were, while
        // 257 has already wrapped to 1 in setParameter.
        intervalsOfMode (s.mode.applied, s.heelInterval, s.toeInterval);
        // Makes the block below run even when the pedal is at rest. The position in use does not
        // move, so the interval jumps while the pedal stays put.
        s.pitch.moving = true;
    }

    const bool offsetChanged = s.offset.testChanged();
    if (s.pitch.moving || offsetChanged)
    {
        s.pitch.tick (s.smootherCoeffs);
        s.offset.apply();
        const T semitones = semitonesAt (s.pitch.current, s.offset.applied, s.heelInterval, s.toeInterval);
        // The sweep is linear in semitones, so equal pedal travel multiplies the ratio by equal
        // factors.
        const T ratio = std::pow (qv::fx::pitchdefaults::semitoneRatio<T>, semitones);
        auto& r = s.shifter.ratio;
        // While the pedal glides inside the dead zone the ratio stays at the heel's value, and the
        // shifter is not told of a change.
        if (r.value != r.applied || r.value != ratio)
        {
            r.value = r.applied = ratio;
            r.changed = true;
        }
        channel.shifter.updateSettings (s.shifter, controlInterval);
    }

    if (s.mix.changed)
    {
        s.mix.apply();
        if (s.mixer.mix.value != s.mix.applied || s.mixer.mix.applied != s.mix.applied)
            s.mixer.mix = { s.mix.applied, s.mix.applied, true };
        channel.mixer.update (s.mixer, controlInterval);
    }
}

template <typename T>
void ZEPH_Harmonist<T>::processMono (T& sample)
{
    // A NaN or infinity is replaced before it reaches the shifter, whose memory could keep it
    // sounding long after the bad sample.
    const T x = std::isfinite (sample) ? sample : T (0);
    refreshSettings();
    auto& c = channels[0];
    const T y = c.shifter.process (x);
    sample = c.mixer.wetGain * y + c.mixer.dryGain * x;
}

template <typename T>
void ZEPH_Harmonist<T>::processStereo (T& left, T& right)
{
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    const T m = (l + r) * T (0.5);
    refreshSettings();
    auto& c = channels[0];
    const T y = c.shifter.process (m);
    left = right = c.mixer.wetGain * y + c.mixer.dryGain * m;
}

// The header declares these two instantiations extern, so code that includes it links against the
// ones made here.
template class ZEPH_Harmonist<float>;
template class ZEPH_Harmonist<double>;

void registerHarmonistCircuit()
{
    qv::fx::registerModel<Harmony_circuit> ("Harmony_circuit", "Harmonist", "ZEPHFXModels", "Harmony Circuit", "220503");
}
