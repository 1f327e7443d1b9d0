#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

// Filter sections of the effect cores: a first-order section with ten
// designs, a second-order section with thirteen designs and glided frequency
// and gain, a one-pole low-pass with an exponential pole, a linear-phase sinc
// low-pass that stores half its kernel, and a cheap one-pole coefficient.
// Each has a settings record led by the sample rate and a design chosen by a
// kind number, so a coefficient update is one indirect call; designs run on
// control ticks only.
//
// The designs evaluate their formulas in double and round the coefficients
// to T: near DC a float evaluation loses the pole's distance from the unit
// circle. They clamp what they are given where they use it: the frequency to
// a band below half the rate (0.4999 fs) and above a floor that keeps the
// rounded poles inside the unit circle, the quality factor and the linear
// gains to finite positive ranges. A design that still yields a non-finite
// coefficient mutes its section.

namespace fxdesign
{
inline constexpr double pi = 3.141592653589793;
inline constexpr double maxNormalisedFrequency = 0.4999;
// f / fs floors, far below the lowest corners the models use (a few Hz at
// the highest rates). A first-order pole stays representable in float down
// to about 1e-6. A second-order pair sits about w^2 from the stability
// boundary, which in float must stay well above the rounding of a1 and a2:
// 1e-4 there (4.4 Hz at 44.1 kHz), 1e-6 in double.
inline constexpr double minFirstOrderFrequency = 1e-6;
template <typename T>
inline constexpr double minSecondOrderFrequency = std::is_same_v<T, float> ? 1e-4 : 1e-6;
inline constexpr double minQ = 1e-3;
inline constexpr double maxQ = 1e3;
inline constexpr double minGain = 1e-6; // -120 dB
inline constexpr double maxGain = 1e6;  // +120 dB

// v within [lo, hi]; NaN takes lo.
inline double clampTo (double v, double lo, double hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// f / fs within [floor, 0.4999]; a rate that is not positive gives the
// floor (0 / 0) or the ceiling (f / 0).
inline double normalisedFrequency (double f, double fs, double floor) noexcept
{
    return clampTo (f / fs, floor, maxNormalisedFrequency);
}

// A corner a model designs itself is held to 0.45 of its rate: shelves and
// band edges just under the filters' own 0.4999 ceiling still fold their
// responses over at the lowest rates.
inline constexpr double maxModelCornerShare = 0.45;

// The bilinear first-order pole for f / fs = r: (1 - tan w) / (1 + tan w).
inline double firstOrderPole (double r) noexcept
{
    const double w = pi * r;
    return std::sin (pi / 4.0 - w) / std::sin (pi / 4.0 + w);
}

inline bool allFinite (std::initializer_list<double> values) noexcept
{
    for (double v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace fxdesign

// f within 0.45 of the rate it is designed at (see maxModelCornerShare).
template <typename T>
T fxHeldCorner (T f, T fs) noexcept
{
    return std::min (f, T (fxdesign::maxModelCornerShare) * fs);
}

// A level in dB as a linear gain.
template <typename T>
T fxGainOfDecibels (T dB) noexcept
{
    return std::pow (T (10), dB * T (0.05));
}

// First-order designs.
enum FxOnePoleKind : uint8_t
{
    FxOnePoleLowpass = 0,
    FxOnePoleHighpass = 1,
    FxOnePoleLowShelf = 2,        // DC gain shelfGain gain, Nyquist gain gain
    FxOnePoleHighShelf = 3,       // DC gain gain, Nyquist gain shelfGain gain
    FxOnePoleLowpassTan = 4,      // the lowpass from t = tan (pi f / fs)
    FxOnePoleLowpassMatched = 5,  // matched to the analog one-pole at Nyquist
    FxOnePoleInverseLowpass = 6,  // inverse of kind 0
    FxOnePoleInverseLowShelf = 7, // inverse of kind 2
    FxOnePolePassThrough = 8,
    FxOnePoleMute = 9,
};

template <typename T>
struct FxOnePoleFilter;

template <typename T>
struct FxOnePoleSettings
{
    using Design = void (*) (FxOnePoleFilter<T>&, const FxOnePoleSettings&);

    Design design = nullptr;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> onePoleKind;
    FxTrackedValue<T> frequency; // Hz
    FxTrackedValue<T> gain;      // linear output gain
    FxTrackedValue<T> shelfGain; // linear shelf gain

    void init (T fs, uint8_t kind, T f, T outputGain = T (1), T shelf = T (1)) noexcept
    {
        design = nullptr;
        sampleRate.set (fs);
        onePoleKind.set (kind);
        frequency.set (f);
        gain.set (outputGain);
        shelfGain.set (shelf);
    }
};

// A first-order section, direct form II.
template <typename T>
struct FxOnePoleFilter
{
    using Settings = FxOnePoleSettings<T>;

    T state = T (0);
    T a1 = T (0);
    T b0 = T (1);
    T b1 = T (0);

    T process (T x) noexcept
    {
        const T w = x - a1 * state;
        const T y = b0 * w + b1 * state;
        state = w;
        return y;
    }

    void reset() noexcept { state = T (0); }

    void configure (Settings& s) noexcept
    {
        state = T (0);
        s.sampleRate.apply();
        s.onePoleKind.apply();
        s.frequency.apply();
        s.gain.apply();
        s.shelfGain.apply();
        s.design = designFor (s.onePoleKind.applied);
        s.design (*this, s);
    }

    void update (Settings& s, unsigned controlInterval) noexcept
    {
        juce::ignoreUnused (controlInterval);
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.frequency.apply();
            s.onePoleKind.changed = true;
        }
        if (s.onePoleKind.changed || s.design == nullptr)
        {
            s.onePoleKind.apply();
            s.design = designFor (s.onePoleKind.applied);
            s.frequency.changed = true;
        }
        if (s.frequency.changed || s.gain.changed || s.shelfGain.changed)
        {
            s.frequency.apply();
            s.gain.apply();
            s.shelfGain.apply();
            s.design (*this, s);
        }
    }

    // The name the reverb networks use for update; one operation under both.
    void updateFromSettings (Settings& s, unsigned controlInterval) noexcept { update (s, controlInterval); }

    static typename Settings::Design designFor (uint8_t kind) noexcept
    {
        switch (kind)
        {
            case FxOnePoleHighpass: return &designHighpass;
            case FxOnePoleLowShelf: return &designLowShelf;
            case FxOnePoleHighShelf: return &designHighShelf;
            case FxOnePoleLowpassTan: return &designLowpassTan;
            case FxOnePoleLowpassMatched: return &designLowpassMatched;
            case FxOnePoleInverseLowpass: return &designInverseLowpass;
            case FxOnePoleInverseLowShelf: return &designInverseLowShelf;
            case FxOnePolePassThrough: return &designPassThrough;
            case FxOnePoleMute: return &designMute;
            default: return &designLowpass;
        }
    }

    static void designLowpass (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s), g = s.gain.applied;
        c.set (-p, (1.0 - p) / 2.0 * g, (1.0 - p) / 2.0 * g);
    }

    static void designHighpass (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s), g = s.gain.applied;
        c.set (-p, (1.0 + p) / 2.0 * g, -(1.0 + p) / 2.0 * g);
    }

    static void designLowShelf (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s), g = s.gain.applied, sh = s.shelfGain.applied;
        c.set (-p, ((sh + 1.0) - (sh - 1.0) * p) / 2.0 * g, ((sh - 1.0) - (sh + 1.0) * p) / 2.0 * g);
    }

    static void designHighShelf (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s), g = s.gain.applied, sh = s.shelfGain.applied;
        c.set (-p, ((sh + 1.0) + (sh - 1.0) * p) / 2.0 * g, -((sh - 1.0) + (sh + 1.0) * p) / 2.0 * g);
    }

    static void designLowpassTan (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double t = std::tan (fxdesign::pi * ratio (s)), g = s.gain.applied;
        c.set ((t - 1.0) / (t + 1.0), t / (1.0 + t) * g, t / (1.0 + t) * g);
    }

    static void designLowpassMatched (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double r = ratio (s), g = s.gain.applied;
        const double w = 2.0 * fxdesign::pi * r;
        const double e = 2.0 / std::sqrt ((1.0 / r) * (1.0 / r) + 4.0);
        const double m0 = std::max (std::sqrt (e), double (0.70710677f));
        const double m2 = m0 * m0;
        const double h = 1.0 - m2;
        const double t = std::tan (std::sqrt (h) * w * 0.5 / m0);
        const double m = t * std::sqrt ((m2 - e * e) * h) / h;
        const double o = 1.0 / (m + 1.0);
        c.set ((m - 1.0) * o, (m + e) * o * g, (m - e) * o * g);
    }

    // Its pole sits at Nyquist (a1 = 1 exactly), where the lowpass has its zero.
    static void designInverseLowpass (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s);
        const double e = (1.0 - p) / 2.0 * double (s.gain.applied);
        c.set (1.0, 1.0 / e, -p / e);
    }

    // The shelf's zero becomes the pole; a shelf gain that is not positive
    // would put it on or outside the unit circle, so it is taken at the floor.
    static void designInverseLowShelf (FxOnePoleFilter& c, const Settings& s) noexcept
    {
        const double p = pole (s), g = s.gain.applied;
        const double sh = fxdesign::clampTo (s.shelfGain.applied, fxdesign::minGain, fxdesign::maxGain);
        const double bb0 = ((sh + 1.0) - (sh - 1.0) * p) / 2.0 * g;
        const double bb1 = ((sh - 1.0) - (sh + 1.0) * p) / 2.0 * g;
        c.set (bb1 / bb0, 1.0 / bb0, -p / bb0);
    }

    static void designPassThrough (FxOnePoleFilter& c, const Settings&) noexcept { c.set (0.0, 1.0, 0.0); }
    static void designMute (FxOnePoleFilter& c, const Settings&) noexcept { c.set (0.0, 0.0, 0.0); }

private:
    static double ratio (const Settings& s) noexcept
    {
        return fxdesign::normalisedFrequency (s.frequency.applied, s.sampleRate.applied,
                                              fxdesign::minFirstOrderFrequency);
    }

    static double pole (const Settings& s) noexcept { return fxdesign::firstOrderPole (ratio (s)); }

    void set (double na1, double nb0, double nb1) noexcept
    {
        if (! fxdesign::allFinite ({ na1, nb0, nb1 }))
            na1 = nb0 = nb1 = 0.0;
        a1 = T (na1);
        b0 = T (nb0);
        b1 = T (nb1);
    }
};

// Second-order designs. Kinds 0 to 6 are the cookbook designs normalised by
// a0, with the linear gain G entering as A = sqrt (G).
enum FxBiquadKind : uint8_t
{
    FxBiquadLowpass = 0,
    FxBiquadHighpass = 1,
    FxBiquadBandpass = 2, // 0 dB peak
    FxBiquadNotch = 3,
    FxBiquadPeaking = 4,
    FxBiquadLowShelf = 5,
    FxBiquadHighShelf = 6,
    FxBiquadAllpass = 7,          // q is the bandwidth factor
    FxBiquadFirstOrderLowpass = 8,
    FxBiquadFirstOrderHighpass = 9,
    FxBiquadMatchedLowpass = 10,  // resonant, matched to the analog prototype at Nyquist
    FxBiquadPassThrough = 11,     // b0 = outputGain
    FxBiquadMute = 12,
};

template <typename T>
struct FxBiquad;

template <typename T>
struct FxBiquadSettings
{
    using Design = void (*) (FxBiquad<T>&, const FxBiquadSettings&);

    Design design = nullptr;
    FxSmootherCoeffs<T> smoother;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> biquadKind;
    FxSmoothedValue<T> frequency; // Hz, glided
    FxSmoothedValue<T> gain;      // linear gain of the peaking and shelving designs, glided
    FxTrackedValue<T> q;          // quality factor (the bandwidth factor of kind 7)
    FxTrackedValue<T> outputGain; // linear factor on the numerator

    static constexpr T kButterworthQ = std::is_same_v<T, float> ? T (0.70710677f) : T (0.7071067811865476);

    FxBiquadSettings() noexcept { init (T (0), FxBiquadLowpass, T (3500), T (1), kButterworthQ, T (1)); }

    // Every initialiser clears the design, the smoother record and the glide
    // state and flags every entry.
    void init (T fs, uint8_t kind, T f, T g, T quality, T out) noexcept
    {
        design = nullptr;
        smoother = {};
        sampleRate = { fs, T (0), true };
        biquadKind = { kind, 0, true };
        frequency = { f, T (0), true, 0, T (0) };
        gain = { g, T (0), true, 0, T (0) };
        q = { quality, T (0), true };
        outputGain = { out, T (0), true };
    }

    void initLowpass (T fs, T f, T quality, T out) noexcept { init (fs, FxBiquadLowpass, f, T (0), quality, out); }
    void initHighpass (T fs, T f, T quality, T out) noexcept { init (fs, FxBiquadHighpass, f, T (0), quality, out); }
};

// A second-order section, direct form II.
template <typename T>
struct FxBiquad
{
    using Settings = FxBiquadSettings<T>;

    T z1 = T (0);
    T z2 = T (0);
    T a1 = T (0);
    T a2 = T (0);
    T b0 = T (1);
    T b1 = T (0);
    T b2 = T (0);

    T process (T x) noexcept
    {
        const T w = x - a1 * z1 - a2 * z2;
        const T y = b0 * w + b1 * z1 + b2 * z2;
        z2 = z1;
        z1 = w;
        return y;
    }

    void reset() noexcept { z1 = z2 = T (0); }

    // The delay a low note takes through the section, in samples: the group
    // delay at 0 Hz of its coefficients (0 for a section that blocks 0 Hz).
    T groupDelayAtDc() const noexcept
    {
        const T numerator = b0 + b1 + b2;
        const T denominator = T (1) + a1 + a2;
        if (numerator == T (0) || denominator == T (0))
            return T (0);
        return (b1 + T (2) * b2) / numerator - (a1 + T (2) * a2) / denominator;
    }

    void init (Settings& s) noexcept
    {
        z1 = z2 = T (0);
        s.sampleRate.changed = true;
        update (s, 1);
    }

    // A new frequency or gain glides over 0.125 s of control ticks, the
    // coefficients following at every tick of the glide; q and the output
    // gain take effect at once.
    void update (Settings& s, unsigned controlInterval) noexcept
    {
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.frequency.snap();
            s.gain.snap();
            s.q.apply();
            s.outputGain.apply();
            s.biquadKind.changed = true;
            s.smoother.controlInterval = 0;
        }
        if (s.smoother.controlInterval != controlInterval)
            s.smoother = makeSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));
        if (s.biquadKind.changed || s.design == nullptr)
        {
            s.biquadKind.apply();
            s.design = designFor (s.biquadKind.applied);
            s.frequency.moving = true;
        }
        if (s.frequency.moving || s.gain.moving || s.q.changed || s.outputGain.changed)
        {
            s.frequency.tick (s.smoother);
            s.gain.tick (s.smoother);
            s.q.apply();
            s.outputGain.apply();
            s.design (*this, s);
        }
    }

    // The coefficients of another section, keeping this one's state.
    void takeCoefficients (const FxBiquad& source) noexcept
    {
        a1 = source.a1;
        a2 = source.a2;
        b0 = source.b0;
        b1 = source.b1;
        b2 = source.b2;
    }

    // The coefficients of another section, with a cleared state.
    void copyCoefficients (const FxBiquad& source) noexcept
    {
        z1 = z2 = T (0);
        takeCoefficients (source);
    }

    static typename Settings::Design designFor (uint8_t kind) noexcept
    {
        switch (kind)
        {
            case FxBiquadHighpass: return &designHighpass;
            case FxBiquadBandpass: return &designBandpass;
            case FxBiquadNotch: return &designNotch;
            case FxBiquadPeaking: return &designPeaking;
            case FxBiquadLowShelf: return &designLowShelf;
            case FxBiquadHighShelf: return &designHighShelf;
            case FxBiquadAllpass: return &designAllpass;
            case FxBiquadFirstOrderLowpass: return &designFirstOrderLowpass;
            case FxBiquadFirstOrderHighpass: return &designFirstOrderHighpass;
            case FxBiquadMatchedLowpass: return &designMatchedLowpass;
            case FxBiquadPassThrough: return &designPassThrough;
            case FxBiquadMute: return &designMute;
            default: return &designLowpass;
        }
    }

    // What the second-order designs share: w, cos w, sin w, alpha, A, O.
    struct Terms
    {
        double w, cs, sn, alpha, q, a, out;
    };

    static Terms terms (const Settings& s) noexcept
    {
        Terms t;
        const double r = fxdesign::normalisedFrequency (s.frequency.current, s.sampleRate.applied,
                                                        fxdesign::minSecondOrderFrequency<T>);
        t.w = 2.0 * fxdesign::pi * r;
        t.cs = std::cos (t.w);
        t.sn = std::sin (t.w);
        t.q = fxdesign::clampTo (s.q.applied, fxdesign::minQ, fxdesign::maxQ);
        t.alpha = t.sn * 0.5 / t.q;
        t.a = std::sqrt (fxdesign::clampTo (s.gain.current, fxdesign::minGain, fxdesign::maxGain));
        t.out = s.outputGain.applied;
        return t;
    }

    static void designLowpass (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        c.setNormalised (1.0 + t.alpha, -2.0 * t.cs, 1.0 - t.alpha, (1.0 - t.cs) / 2.0 * t.out, (1.0 - t.cs) * t.out,
                         (1.0 - t.cs) / 2.0 * t.out);
    }

    static void designHighpass (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        c.setNormalised (1.0 + t.alpha, -2.0 * t.cs, 1.0 - t.alpha, (1.0 + t.cs) / 2.0 * t.out, -(1.0 + t.cs) * t.out,
                         (1.0 + t.cs) / 2.0 * t.out);
    }

    static void designBandpass (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        c.setNormalised (1.0 + t.alpha, -2.0 * t.cs, 1.0 - t.alpha, t.alpha * t.out, 0.0, -t.alpha * t.out);
    }

    static void designNotch (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        c.setNormalised (1.0 + t.alpha, -2.0 * t.cs, 1.0 - t.alpha, t.out, -2.0 * t.cs * t.out, t.out);
    }

    static void designPeaking (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        c.setNormalised (1.0 + t.alpha / t.a, -2.0 * t.cs, 1.0 - t.alpha / t.a, (1.0 + t.alpha * t.a) * t.out,
                         -2.0 * t.cs * t.out, (1.0 - t.alpha * t.a) * t.out);
    }

    static void designLowShelf (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        const double A = t.a, beta = t.sn * std::sqrt (A) / t.q;
        c.setNormalised ((A + 1.0) + (A - 1.0) * t.cs + beta, -2.0 * ((A - 1.0) + (A + 1.0) * t.cs),
                         (A + 1.0) + (A - 1.0) * t.cs - beta, A * ((A + 1.0) - (A - 1.0) * t.cs + beta) * t.out,
                         2.0 * A * ((A - 1.0) - (A + 1.0) * t.cs) * t.out,
                         A * ((A + 1.0) - (A - 1.0) * t.cs - beta) * t.out);
    }

    static void designHighShelf (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        const double A = t.a, beta = t.sn * std::sqrt (A) / t.q;
        c.setNormalised ((A + 1.0) - (A - 1.0) * t.cs + beta, 2.0 * ((A - 1.0) - (A + 1.0) * t.cs),
                         (A + 1.0) - (A - 1.0) * t.cs - beta, A * ((A + 1.0) + (A - 1.0) * t.cs + beta) * t.out,
                         -2.0 * A * ((A - 1.0) + (A + 1.0) * t.cs) * t.out,
                         A * ((A + 1.0) + (A - 1.0) * t.cs - beta) * t.out);
    }

    // Bandwidth q f; the half-angle stays below pi / 2 so the pole pair
    // stays inside the unit circle.
    static void designAllpass (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        const double angle = fxdesign::clampTo (t.w * t.q * 0.5, 1e-9, fxdesign::pi / 2.0 * 0.9999);
        const double tn = std::tan (angle);
        const double cc = (1.0 - tn) / (1.0 + tn);
        const double na1 = -t.cs * (1.0 + cc);
        c.set (na1, cc, cc * t.out, na1 * t.out, t.out);
    }

    static void designFirstOrderLowpass (FxBiquad& c, const Settings& s) noexcept
    {
        const double p = firstOrderPole (s), out = s.outputGain.applied;
        c.set (-p, 0.0, (1.0 - p) / 2.0 * out, (1.0 - p) / 2.0 * out, 0.0);
    }

    static void designFirstOrderHighpass (FxBiquad& c, const Settings& s) noexcept
    {
        const double p = firstOrderPole (s), out = s.outputGain.applied;
        const double nb0 = (1.0 + p) / 2.0 * out;
        c.set (-p, 0.0, nb0, -nb0, 0.0);
    }

    // Unity gain at DC and the analog prototype's gain at Nyquist. Where
    // the matching has no real solution (very low q) the cookbook lowpass
    // stands in.
    static void designMatchedLowpass (FxBiquad& c, const Settings& s) noexcept
    {
        const Terms t = terms (s);
        const double Q = t.q, w = t.w;
        const double x = fxdesign::pi / w;
        const double g = 1.0 / std::sqrt ((x / Q) * (x / Q) + (1.0 - x * x) * (1.0 - x * x));
        double r;
        if (Q > double (0.70710677f))
        {
            const double P = (2.0 * Q * Q) * (2.0 * Q * Q) / (4.0 * Q * Q - 1.0);
            r = std::tan (std::sqrt (1.0 - 1.0 / (2.0 * Q * Q)) * w / 2.0) * std::pow ((P - g * g) / (P - 1.0), 0.25);
        }
        else
        {
            const double first = std::tan (
                std::sqrt (std::sqrt ((1.0 - 4.0 * Q * Q) / (4.0 * Q * Q * Q * Q) + 1.0 / g) + 1.0 - 1.0 / (2.0 * Q * Q))
                * w / 2.0);
            const double second = std::pow (1.0 - g * g, 0.25) * w / 2.0;
            r = std::isnan (first) ? second : std::min (first, second);
        }
        const double v = 2.0 * std::atan (r);
        const double av = 1.0 / std::sqrt ((v / (Q * w)) * (v / (Q * w)) + (1.0 - (v / w) * (v / w)) * (1.0 - (v / w) * (v / w)));
        const double u = 2.0 * std::atan (r / std::sqrt (g));
        const double uu = 1.0 / ((u / (Q * w)) * (u / (Q * w)) + (1.0 - (u / w) * (u / w)) * (1.0 - (u / w) * (u / w)));
        const double e = av * av - uu;
        const double f = (g - 1.0) * (g - 1.0);
        const double r0 = std::sqrt (g) * r / std::sqrt (g * g * e / (uu * (av * av + g) * f));
        const double r1 = r / std::sqrt (e * g / ((uu + g) * f));
        const double gg = 1.0 / (r * r + r1 + 1.0);
        const double out = t.out;
        const double na1 = 2.0 * (r * r - 1.0) * gg, na2 = (r * r - r1 + 1.0) * gg;
        const double nb0 = (r * r + r0 + g) * gg * out, nb1 = 2.0 * (r * r - g) * gg * out,
                     nb2 = (r * r - r0 + g) * gg * out;
        if (! fxdesign::allFinite ({ na1, na2, nb0, nb1, nb2 }) || ! stable (na1, na2))
        {
            designLowpass (c, s);
            return;
        }
        c.set (na1, na2, nb0, nb1, nb2);
    }

    static void designPassThrough (FxBiquad& c, const Settings& s) noexcept
    {
        c.set (0.0, 0.0, double (s.outputGain.applied), 0.0, 0.0);
    }

    static void designMute (FxBiquad& c, const Settings&) noexcept { c.set (0.0, 0.0, 0.0, 0.0, 0.0); }

    // Whether a1, a2 put both poles strictly inside the unit circle.
    static bool stable (double na1, double na2) noexcept { return std::abs (na2) < 1.0 && std::abs (na1) < 1.0 + na2; }

private:
    static double firstOrderPole (const Settings& s) noexcept
    {
        return fxdesign::firstOrderPole (fxdesign::normalisedFrequency (s.frequency.current, s.sampleRate.applied,
                                                                        fxdesign::minFirstOrderFrequency));
    }

    void setNormalised (double a0, double na1, double na2, double nb0, double nb1, double nb2) noexcept
    {
        set (na1 / a0, na2 / a0, nb0 / a0, nb1 / a0, nb2 / a0);
    }

    void set (double na1, double na2, double nb0, double nb1, double nb2) noexcept
    {
        if (! fxdesign::allFinite ({ na1, na2, nb0, nb1, nb2 }))
            na1 = na2 = nb0 = nb1 = nb2 = 0.0;
        a1 = T (na1);
        a2 = T (na2);
        b0 = T (nb0);
        b1 = T (nb1);
        b2 = T (nb2);
    }
};

template <typename T>
struct FxExpLowpassSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> frequency;
    FxTrackedValue<T> gain;

    void init (T fs, T f, T g) noexcept
    {
        sampleRate.set (fs);
        frequency.set (f);
        gain.set (g);
    }
};

// A one-pole low-pass with the pole exp (-2 pi f / fs).
template <typename T>
struct FxExpLowpass
{
    using Settings = FxExpLowpassSettings<T>;

    T state = T (0);
    T b0 = T (1);
    T a1 = T (0);

    T process (T x) noexcept
    {
        const T y = b0 * x - a1 * state;
        state = y;
        return y;
    }

    void reset() noexcept { state = T (0); }

    // Another filter's pole and gain; this one's memory stays, so a
    // channel that follows another's design glides on without a click.
    void takeCoefficients (const FxExpLowpass& source) noexcept
    {
        b0 = source.b0;
        a1 = source.a1;
    }

    void update (Settings& s) noexcept
    {
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.frequency.changed = true;
            s.gain.changed = true;
        }
        if (s.frequency.changed || s.gain.changed)
        {
            s.frequency.apply();
            s.gain.apply();
            // Any f >= 0 gives a stable pole; the ceiling keeps it positive.
            const double r = fxdesign::normalisedFrequency (s.frequency.applied, s.sampleRate.applied, 0.0);
            const double p = std::exp (-2.0 * fxdesign::pi * r);
            double nb0 = (1.0 - p) * double (s.gain.applied);
            if (! std::isfinite (nb0))
                nb0 = 0.0;
            a1 = T (-p);
            b0 = T (nb0);
        }
    }
};

// Fixed sections designed once per rate: the settings written and applied,
// the state cleared. A model that retunes the filter later passes the
// settings it keeps; the others let a scratch record go.
template <typename T>
void fxConfigureOnePole (FxOnePoleFilter<T>& filter, FxOnePoleSettings<T>& settings, T fs, uint8_t kind, T f,
                         T gain = T (1), T shelf = T (1)) noexcept
{
    settings.init (fs, kind, f, gain, shelf);
    filter.configure (settings);
}

template <typename T>
void fxConfigureOnePole (FxOnePoleFilter<T>& filter, T fs, uint8_t kind, T f, T gain = T (1)) noexcept
{
    FxOnePoleSettings<T> settings;
    fxConfigureOnePole (filter, settings, fs, kind, f, gain);
}

template <typename T>
void fxConfigureExpLowpass (FxExpLowpass<T>& filter, T fs, T f, T gain) noexcept
{
    FxExpLowpassSettings<T> settings;
    settings.init (fs, f, gain);
    filter.update (settings);
    filter.reset();
}

template <typename T>
struct FxSymmetricFirSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> cutoff; // Hz
    FxTrackedValue<uint64_t> order;

    void init (T fs, T fc, uint64_t n) noexcept
    {
        sampleRate.set (fs);
        cutoff.set (fc);
        order.set (n);
    }
};

// A linear-phase windowless sinc low-pass of order N that stores half its
// kernel: N + 1 taps for odd N; for even N the middle sample pairs with
// itself and enters with twice its weight.
template <typename T>
struct FxSymmetricFir
{
    using Settings = FxSymmetricFirSettings<T>;

    FxDelayLine<T> ring;
    std::vector<T> halfKernel;

    void reserve (size_t maxOrder)
    {
        ring.reserve (maxOrder + 1);
        halfKernel.reserve (maxOrder / 2 + 1);
    }

    void configureSincLowpass (Settings& s)
    {
        if (s.sampleRate.changed || s.order.changed || ring.size() == 0)
        {
            s.sampleRate.apply();
            s.order.apply();
            ring.configure (s.order.applied + 1, FxDelayNoInterpolation);
            halfKernel.assign (static_cast<size_t> (s.order.applied / 2 + 1), T (0));
            s.cutoff.changed = true;
        }
        if (s.cutoff.changed)
        {
            s.cutoff.apply();
            const T w = T (2.0 * fxdesign::pi
                           * fxdesign::normalisedFrequency (s.cutoff.applied, s.sampleRate.applied, 0.0));
            const T halfOrder = T (s.order.applied) / T (2);
            constexpr T pi = T (fxdesign::pi);
            for (size_t i = 0; i < halfKernel.size(); ++i)
            {
                const T d = T (i) - halfOrder;
                halfKernel[i] = std::abs (d) < fxEpsilon<T> ? w / pi : std::sin (d * w) / (pi * d);
            }
        }
    }

    T process (T x) noexcept
    {
        if (ring.size() == 0)
            return T (0);
        ring.store (x);
        const T* b = ring.buffer.data();
        const T* k = halfKernel.data();
        T y = T (0);
        forEachTap ([&] (int64_t i, int64_t newer, int64_t older) { y += k[i] * (b[newer] + b[older]); });
        ring.advance();
        return y;
    }

    // Calls tap (i, newer, older) for every half-kernel tap i in order, with
    // the ring positions of x[n - i] and x[n - N + i] once x[n] is stored.
    template <typename Tap>
    void forEachTap (Tap&& tap) const noexcept
    {
        const auto length = static_cast<int64_t> (ring.size());
        const auto w = static_cast<int64_t> (ring.writeIndex);
        const auto taps = static_cast<int64_t> (halfKernel.size());
        // x[n - i] sits at w - i, x[n - N + i] at w + 1 + i (modulo N + 1);
        // the taps run in stretches within which neither index wraps.
        int64_t newer = w, older = w + 1 >= length ? 0 : w + 1;
        for (int64_t i = 0; i < taps;)
        {
            const int64_t run = std::min ({ taps - i, newer + 1, length - older });
            for (int64_t j = 0; j < run; ++j)
                tap (i + j, newer - j, older + j);
            i += run;
            newer -= run;
            if (newer < 0)
                newer += length;
            older += run;
            if (older >= length)
                older -= length;
        }
    }

    void reset() { ring.resetFrom (ring); }
};

template <typename T>
struct FxApproxOnePoleSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> frequency;

    void init (T fs, T f) noexcept
    {
        sampleRate.set (fs);
        frequency.set (f);
    }
};

// A one-pole smoothing coefficient from a polynomial close to
// 1 - exp (-2 pi f / fs) for small f / fs: 0.0611 at 0.01, 0.469 at 0.1.
template <typename T>
struct approxOnePoleCoefficient
{
    using Settings = FxApproxOnePoleSettings<T>;

    T value = T (0);
    T coefficient = T (0);

    void configure (Settings& s) noexcept
    {
        value = T (0);
        s.sampleRate.apply();
        s.frequency.apply();
        const T r = T (fxdesign::normalisedFrequency (s.frequency.applied, s.sampleRate.applied, 0.0));
        coefficient = ((r * r - r) * T (17.7) + T (2.0 * fxdesign::pi)) * r;
    }
};
