#pragma once

// The fixed filters of the clone model. The general biquad filter, its two
// sections and the cross-fading bypass switch are the digital amplifiers'
// own (same kind numbering, same designs, same per-sample routines); the
// classes here add what the clone model builds on them: a filter with an
// output gain, a fourth-order Butterworth low-pass and the cascade of
// classical-prototype sections that the oversampler filters with.

#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/biquad.h"
#include "models/amps/frame/biquaddf4.h"
#include "models/amps/frame/smoothbypassswitch.h"

#include <array>
#include <cstdint>

namespace kvtTG
{
template <typename T>
using AudioFilter = kvtPX::AudioFilter<T>;
template <typename T>
using Biquad = kvtPX::Biquad<T>;
template <typename T>
using Biquad_DF4 = kvtPX::Biquad_DF4<T>;
template <typename T>
using SmoothBypassSwitch = kvtPX::SmoothBypassSwitch<T>;

// An AudioFilter followed by a linear output gain.
template <typename T>
class WrappedKaspelFilter
{
public:
    virtual ~WrappedKaspelFilter() = default;

    // Clears the filter's state and designs `kind` from the filter's current
    // frequency, Q and gain at the new rate.
    virtual bool prepare (T newSampleRate, int kind);

    virtual void clearState() { filter.clearState(); }

    virtual T processSample (T x) { return filter.processSample (x) * gain; }

    // A Q of 0 or below becomes 0.707, then the coefficients follow the
    // filter's settings. Always true: every kind designs something.
    virtual bool recalculate();

    // Takes a new output gain; an unchanged value costs no power of ten.
    virtual void setGainDb (T dB);

    AudioFilter<T> filter;
    T gain = T (1);
    T gainDb = T (0);
    T sampleRate = T (44100);
};

// The model's 5 Hz high-passes. Their poles sit 1e-4 of the rate from z = 1,
// closer than single precision can place them at the higher rates (at 96 kHz
// the rounding of the feedback terms alone moves the corner by a third, and
// the denormal flush inside the recursion comes out amplified some nine
// million times towards DC), so both forms design and run them in double.
template <typename T>
class Butter2HPF : public WrappedKaspelFilter<double>
{
public:
    using WrappedKaspelFilter<double>::processSample;
    T processSample (T x) { return static_cast<T> (WrappedKaspelFilter<double>::processSample (static_cast<double> (x))); }
};

// Fourth-order Butterworth low-pass (the bilinear design of AudioFilter kind
// 33) with an optional sign flip.
template <typename T>
class Butter4LPF
{
public:
    virtual ~Butter4LPF() = default;

    // Clears the state and designs for `cutoffHz` at the new rate when the
    // corner or the rate differ from the last design.
    virtual bool prepare (T newSampleRate);

    virtual void clearState() { section.clearState(); }

    virtual T processSample (T x)
    {
        const T y = section.processSample (x);
        return invertPolarity ? -y : y;
    }

    Biquad_DF4<T> section;
    T designedCutoffHz = T (0);
    bool invertPolarity = false;
    T cutoffHz = T (100);
    T sampleRate = T (44100);

private:
    T designedSampleRate = T (0);
};

// The ten settings of a ClassicalFilter design.
struct ClassicalFilterSettings
{
    double frequency = 1000.0;  // Hz: the -3 dB corner of a low-pass
    double rippleDb = 3.0;      // pass-band ripple
    double stopbandDb = 60.0;   // stop-band attenuation
    double gainDb = 0.0;
    double bandwidth = 200.0;   // Hz, band-pass and notch only
    double gamma = 0.0;         // adjustable-Gaussian shape, -1 .. 1
    int32_t order = 4;
    int32_t gainCorrection = 0; // 0 none; 1 even orders down by the ripple; 2 odd orders up by it
    int32_t family = 4;         // 0 .. 6, mapped onto the design routine's prototypes
    int32_t responseType = 0;   // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch

    bool operator== (const ClassicalFilterSettings& o) const noexcept
    {
        return frequency == o.frequency && rippleDb == o.rippleDb && stopbandDb == o.stopbandDb
            && gainDb == o.gainDb && bandwidth == o.bandwidth && gamma == o.gamma && order == o.order
            && gainCorrection == o.gainCorrection && family == o.family && responseType == o.responseType;
    }
    bool operator!= (const ClassicalFilterSettings& o) const noexcept { return ! (*this == o); }
};

// Up to six second-order sections designed from a classical analogue
// prototype (Butterworth, Chebyshev, elliptic, ...), in double precision.
class ClassicalFilter
{
public:
    static constexpr int kSections = 6;
    static constexpr int kMaxOrder = 2 * kSections;

    virtual ~ClassicalFilter() = default;

    // Clears the sections and designs `settings` at the new rate.
    virtual bool prepare (double newSampleRate);

    // Designs again when `settings` differ from the last design. True when
    // it did.
    bool updateIfChanged();

    // Loads the sections from `settings` and records them as designed. A
    // rate that is no rate leaves the sections as they were.
    void design();

    // The sections an order needs, in turn, then the pass-band correction of
    // the Chebyshev and elliptic families. Orders above 12 give silence.
    virtual double processSample (double x)
    {
        if (activeSections == 0)
            return 0.0;
        for (int i = 0; i < activeSections; ++i)
            x = sections[static_cast<size_t> (i)].processSample (x);
        return x * correction;
    }

    // The design routine's prototype code for a `family` setting.
    static int32_t prototypeFor (int32_t family) noexcept;

    ClassicalFilterSettings settings;
    ClassicalFilterSettings designed;
    double sampleRate = 0.0;
    std::array<Biquad<double>, kSections> sections {};

private:
    int activeSections = 2;
    double correction = 1.0;
};

extern template class WrappedKaspelFilter<float>;
extern template class WrappedKaspelFilter<double>;
extern template class Butter2HPF<float>;
extern template class Butter2HPF<double>;
extern template class Butter4LPF<float>;
extern template class Butter4LPF<double>;
} // namespace kvtTG
