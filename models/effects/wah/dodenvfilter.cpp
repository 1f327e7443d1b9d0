/*
 * Runs an envelope-controlled band-pass on one mono signal. Parameter and rate changes are
 * recorded in the settings; a later control tick hands them to the channel's update(), which
 * rebuilds the coefficients that process() uses for each sample. In process() the highpassed input
 * feeds both the audio band-pass and the detector, whose envelope picks a point between a low and
 * a high design. update() has to run before the first process(), and the constructor sees to that.
 */
#include "models/effects/wah/dodenvfilter.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/wah/dodenvfilterdefaults.h"
#include "models/effects/wah/dodenvfilterregistration.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

template <typename T>
DODBandpassSet<T> DODEnvFilterChannel<T>::design (T lowerK, T upperK, T scale, T fs) noexcept
{
    // An edge at or past Nyquist folds the tangent over; 0.45 of the rate
    // keeps the upper design a band-pass at 22.05 kHz.
    const T maxAngle = T (fxdesign::pi) * T (0.45);
    // The edge constants already contain pi, so dividing by the rate gives the angle the bilinear
    // transform's tangent needs. At 22.05 kHz the edge 42732.97 gives 1.938, beyond pi/2, and is
    // held at 1.414; at 44.1 kHz it gives 0.969 and passes unchanged.
    const T tLo = std::tan (std::min (lowerK / fs, maxAngle));
    const T tHi = std::tan (std::min (upperK / fs, maxAngle));
    const T b = tHi - tLo;
    const T w = tLo * tHi;
    const T n = T (1) / (T (1) + b + w);
    // Without scale the response at the band's centre is 1, so scale is the peak gain.
    return { T (2) * (T (1) - w) * n, -(T (1) - b + w) * n, b * n * scale };
}

// Clears signal memory only. The coefficients, including the gliding upperSmoothed, stay, and the
// zero envelope puts the band-pass back on the low design.
template <typename T>
void DODEnvFilterChannel<T>::reset() noexcept
{
    detector1.reset();
    detector2.reset();
    inputA.reset();
    inputB.reset();
    peakingCut.reset();
    s1 = s2 = envelope = T (0);
}

template <typename T>
void DODEnvFilterChannel<T>::update (DODEnvFilterSettings<T>& s, unsigned controlInterval) noexcept
{
    // A new rate invalidates every design, so range and sensitivity are flagged by hand to make
    // their blocks below run in this same pass.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.sensitivity.apply();
        s.sensitivity.changed = true;
        s.range.snap();
        s.range.moving = true;

        const T twoPi = T (2) * T (fxdesign::pi);
        // One-pole smoothing with unity gain at DC: 1 Hz for the rise (time constant about 159 ms)
        // and 7 Hz for the fall (about 23 ms).
        T p = std::exp (-twoPi * T (1) / fs);
        attackB0 = T (1) - p;
        attackA1 = -p;
        p = std::exp (-twoPi * T (7) / fs);
        releaseB0 = T (1) - p;
        releaseA1 = -p;

        // Both highpasses share one settings object, so inputA must take its coefficients before
        // the second init overwrites them.
        s.inputHighpass.init (fs, FxBiquadHighpass, T (108), T (1), T (1), T (1.24));
        inputA.init (s.inputHighpass);
        s.inputHighpass.init (fs, FxBiquadHighpass, T (108), T (1), T (1), T (1));
        inputB.init (s.inputHighpass);

        s.detector1.init (fs, FxOnePoleHighpass, T (600), T (1), T (1));
        detector1.configure (s.detector1);
        s.detector2.init (fs, FxOnePoleHighpass, T (290), T (1), T (1));
        detector2.configure (s.detector2);

        s.peakingCut.init (fs, FxBiquadPeaking, T (1027), T (0.30902955), T (1.1), T (1));
        peakingCut.init (s.peakingCut);

        // Each pair is pi times the band edges: 11317.04 and 42732.97 are about 3602 and 13602 Hz,
        // centred on 7000 Hz. Range 1 narrows both bands, the upper from 10000 to 2350 Hz wide.
        constexpr bool isFloat = std::is_same_v<T, float>;
        const T upperScale = T (0.3318f), lowerScale = T (0.6018f);
        upperAtRange0 = design (isFloat ? T (11317.039f) : T (11317.038596259703),
                                isFloat ? T (42732.965f) : T (42732.96513625971), upperScale, fs);
        upperAtRange1 = design (isFloat ? T (11528.542f) : T (11528.542687050158),
                                isFloat ? T (18911.285f) : T (18911.285423950158), upperScale, fs);
        lowerAtRange0 = design (isFloat ? T (52.521366f) : T (52.52136560439437),
                                isFloat ? T (380.5299f) : T (380.52987936309506), lowerScale, fs);
        lowerAtRange1 = design (isFloat ? T (95.71328f) : T (95.71328001605775),
                                isFloat ? T (208.81062f) : T (208.81061556005773), lowerScale, fs);

        // A band-pass near 500 Hz, unscaled: the upper set glides from
        // there towards its target.
        upperSmoothed = { isFloat ? T (1.98483f) : T (1.98483), isFloat ? T (-0.98987502f) : T (-0.989875),
                          isFloat ? T (0.0050627100f) : T (0.00506271) };
        outputGain = T (4);
        // Zero matches no interval the callers pass, so the smoother is rebuilt for the new rate
        // just below.
        s.smoothing.controlInterval = 0;
    }
    if (s.smoothing.controlInterval != controlInterval)
        s.smoothing = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.range.moving)
    {
        s.range.tick (s.smoothing);
        // The knobs deliver 0..1; past 1 the designs extrapolate into
        // unstable band-passes, so both are held there where they are used.
        const T r = fxClampTo (s.range.current, T (0), T (1));
        // Runs from 0.5 at range 0 to 1 at range 1 and scales the sensitivity, which is why the
        // sensitivity block has to run again whenever range moves.
        rangeFactor = (r + T (1)) * T (0.5);
        s.sensitivity.changed = true;
        fxWriteSnapped (s.peakingCut.gain, T (1) - T (0.6945) * r);
        peakingCut.update (s.peakingCut, 1);
        outputGain = T (4) + T (10.692) * r;
        upperTarget = DODBandpassSet<T>::blend (upperAtRange0, upperAtRange1, r);
        lowerInUse = DODBandpassSet<T>::blend (lowerAtRange0, lowerAtRange1, r);
    }
    if (s.sensitivity.changed)
    {
        s.sensitivity.apply();
        // With both knobs at 0.5 this is 0.5 * 0.75 * 0.75 = 0.28125; the largest value is 0.75,
        // so the curves' last point at 1 is not reached.
        const T scaled = fxClampTo (s.sensitivity.applied, T (0), T (1)) * rangeFactor * T (0.75);
        const auto& curves = dodEnvFilterCurves<T>();
        fxWriteApplied (s.detector2.gain, curves.dodDetectorGainCurve.evaluate (scaled));
        fxWriteApplied (s.detector2.frequency, curves.dodDetectorFreqCurve.evaluate (scaled));
        detector2.update (s.detector2, 1);
    }
}

template <typename T>
T DODEnvFilterChannel<T>::process (T x) noexcept
{
    const T v = inputB.process (inputA.process (x));

    // The detector is half-wave rectified and capped at 5, then values under 0.3 count as silence.
    // The rest is stretched so that 1 maps to 1; the cap maps to about 6.71.
    const T d = T (16) * detector2.process (detector1.process (v));
    const T e = d < T (0) ? T (0) : std::min (d, T (5));
    constexpr T overRest = std::is_same_v<T, float> ? T (1.4285715f) : T (1.0 / 0.7);
    const T u = e >= T (0.3) ? (e - T (0.3)) * overRest : T (0);
    if (u > envelope)
        envelope = attackB0 * u - attackA1 * envelope;
    else
        envelope = releaseB0 * u - releaseA1 * envelope;

    // Only this copy is clamped: an envelope above 1 keeps the filter fully open until it has
    // decayed below 1. The curve opens early, 0.5 giving 0.8, and peaks at about 1.008 near 0.917
    // before ending at 1.
    const T f = std::clamp (envelope, T (-1), T (1));
    const T sweep = T (2.2) * f - T (1.2) * f * f;

    // Moves 0.2 % of the remaining distance per sample, a time constant of about 500 samples, so a
    // jump in upperTarget between control ticks does not step the filter.
    upperSmoothed.b0 = T (0.998) * upperSmoothed.b0 + T (0.002) * upperTarget.b0;
    upperSmoothed.c1 = T (0.998) * upperSmoothed.c1 + T (0.002) * upperTarget.c1;
    upperSmoothed.c3 = T (0.998) * upperSmoothed.c3 + T (0.002) * upperTarget.c3;
    inUse = DODBandpassSet<T>::blend (lowerInUse, upperSmoothed, sweep);

    // s1 and s2 are the last two values of w. The output needs the old s2, so it is taken before
    // the shift, and s2 must copy s1 before s1 is replaced.
    const T w = v + inUse.c1 * s1 + inUse.c3 * s2;
    T y = inUse.b0 * (w - s2);
    s2 = s1;
    s1 = w;
    y = peakingCut.process (y);
    return y * outputGain;
}

template <typename T>
ZEPH_DOD_EnvFilter<T>::ZEPH_DOD_EnvFilter()
{
    const auto& d = dodEnvFilterDefaults();
    this->parameters.clear();
    this->addParameter ("fRange", d.fRange);
    this->addParameter ("fSensitivity", d.fSensitivity);
    // All three settings are loaded before update(), which divides by the rate and blends the
    // designs by range.
    settings.sampleRate.set (fxNumber<T> (d.nominalSampleRate));
    settings.range.startAt (fxNumber<T> (d.fRange));
    settings.sensitivity.set (fxNumber<T> (d.fSensitivity));
    channel.reset();
    channel.update (settings, 1);
    channel.update (settings, 1);
}

template <typename T>
void ZEPH_DOD_EnvFilter<T>::prepare (T newSampleRate)
{
    // The channel is not touched here; its coefficients follow when update() next runs from a
    // process call.
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_DOD_EnvFilter<T>::reset()
{
    channel.reset();
}

template <typename T>
void ZEPH_DOD_EnvFilter<T>::processMono (T& sample)
{
    applyPendingChanges();
    sample = channel.process (sample);
}

template <typename T>
void ZEPH_DOD_EnvFilter<T>::processStereo (T& left, T& right)
{
    // Averaging means opposite signals cancel: 1 and -1 feed the filter 0.
    const T m = (left + right) * T (0.5);
    applyPendingChanges();
    left = right = channel.process (m);
}

template <typename T>
void ZEPH_DOD_EnvFilter<T>::setParameter (const juce::String& name, T value)
{
    // A NaN reaching the coefficients would lodge in the recursive filter state. Finite values are
    // stored as given and limited to 0..1 in update().
    if (! std::isfinite (value))
        return;
    if (name == "fRange")
        settings.range.set (value);
    else if (name == "fSensitivity")
        settings.sensitivity.set (value);
}

// The header declares these two instantiations extern, so the member code for both sample types is
// generated here.
template class ZEPH_DOD_EnvFilter<float>;
template class ZEPH_DOD_EnvFilter<double>;

void registerDODEnvFilterCircuit()
{
    qv::fx::registerModel<DODEnvFilter_circuit> ("DODEnvFilter_circuit", "DOD EnvFilter", "ZEPHFXModels",
                                                 "DOD EnvFilter Circuit", "221110");
}
