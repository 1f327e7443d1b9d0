#pragma once

#include "models/amps/frame/audiofilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// The building blocks of the JC120 combo and its chorus: the preamplifier's
// fixed voicing, the volume control with its treble bleed, the chorus
// oscillator and the chorus's short delay line. Each keeps its settings in a
// record shared with its owner, who writes the fields and then asks the block
// to recompute; nothing here allocates per sample.
namespace kvtPX
{
// A design written into a filter's record and applied: the filter holds the
// corner below its rate (the wet low-pass at 12 kHz and the high band at
// 5.2 kHz run at the half rates of a 22.05 kHz host too).
template <typename T>
void jcDesign (AudioFilter<T>& filter, int32_t type, T frequency, T q = T (0.707), T gainDb = T (0))
{
    filter.design (type, frequency, q, gainDb);
}

// The preamplifier voicing: an input high-pass and a mid peak in series,
// then a low and a high band in parallel with fixed weights. Stage-major,
// element 0 the mono path and left channel, element 1 the right channel.
template <typename T>
class JCVoicingFilter
{
public:
    static constexpr int kStages = 4;

    JCVoicingFilter()
    {
        for (int s = 0; s < kStages; ++s)
            for (int c = 0; c < 2; ++c)
            {
                filterParameters[s][c] = filters[s][c].parameters;
                auto& p = *filterParameters[s][c];
                p.filterType = kTypes[s];
                p.frequency = T (kFrequencies[s]);
                p.q = T (kQs[s]);
                p.gainDb = T (kGains[s]);
            }
    }
    virtual ~JCVoicingFilter() = default;

    virtual bool prepare (T rate)
    {
        sampleRate = rate;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < kStages; ++s)
                filters[s][c].prepare (rate);
        return true;
    }

    virtual void reset()
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < kStages; ++s)
                filters[s][c].clearState();
    }

    virtual T processMono (T& x)
    {
        x = channel (0, x);
        return x;
    }

    virtual void processStereo (T& left, T& right)
    {
        left = channel (0, left);
        right = channel (1, right);
    }

    T sampleRate = T (0);
    T lowWeight = T (0.40738);  // -7.8 dB
    T highWeight = T (0.95499); // -0.4 dB
    AudioFilter<T> filters[kStages][2];
    std::shared_ptr<AudioFilterParameters<T>> filterParameters[kStages][2];

    // Input high-pass, low band, mid peak, high band.
    static constexpr int32_t kTypes[kStages] = { 2, 5, 17, 28 };
    static constexpr double kFrequencies[kStages] = { 9.0, 73.65, 499.75, 5235.0 };
    static constexpr double kQs[kStages] = { 0.707, 0.38, 2.25, 0.58 };
    static constexpr double kGains[kStages] = { 0.0, 0.0, 6.8, 0.0 };

private:
    T channel (int c, T x)
    {
        const T a = filters[0][c].processSample (x);
        const T b = filters[2][c].processSample (a);
        return filters[1][c].processSample (b) * lowWeight + filters[3][c].processSample (b) * highWeight;
    }
};

template <typename T>
struct TrebleBleedParameters
{
    T volume = T (0);
    T bright = T (0);
    T frequency = T (2500);
};

// A volume pot with a treble-bleed cap: a first-order high shelf whose boost
// grows with the bright knob and fades as the volume comes up, times the
// pot's gain law.
template <typename T>
class TrebleBleedVolControl
{
public:
    TrebleBleedVolControl() = default;
    virtual ~TrebleBleedVolControl() = default;

    virtual bool prepare (T rate)
    {
        sampleRate = rate;
        filter.prepare (rate);
        filterParameters = filter.parameters;
        jcDesign (filter, 14, parameters->frequency);
        normalisation = static_cast<T> (std::pow (10.0, -0.05 * static_cast<double> (shelfGainDb (T (1), T (1)))));
        return true;
    }

    virtual void reset() { filter.clearState(); }

    virtual T processSample (T x) { return filter.processSample (x) * volumeGain; }

    // The shelf boost in dB from the two five-point knob tables. The knobs
    // are held to 0 .. 1 here, where they index the tables: a preset or a
    // host may store anything, and a position past the end would read past
    // the tables.
    virtual T shelfGainDb (T volume, T bright)
    {
        static constexpr T boost[5] = { T (0), T (0.83), T (2.28), T (5.47), T (10.4) };
        static constexpr T factor[5] = { T (1.336), T (0.664), T (0.448), T (0.291), T (0.096) };
        const T g = tableAt (boost, bright);
        return tableAt (factor, volume) * g;
    }

    void update()
    {
        const T volume = knob (parameters->volume);
        const T g = shelfGainDb (volume, parameters->bright);
        jcDesign (filter, 14, parameters->frequency, filter.parameters->q, g);
        volumeGain = std::pow (volume, T (0.689121)) * T (0.978062) * normalisation;
    }

    AudioFilter<T> filter;
    std::shared_ptr<TrebleBleedParameters<T>> parameters = std::make_shared<TrebleBleedParameters<T>>();
    std::shared_ptr<AudioFilterParameters<T>> filterParameters;
    T sampleRate = T (44100);
    T volumeGain = T (1);
    T normalisation = T (1);

private:
    // A knob position within 0 .. 1; NaN reads 0.
    static T knob (T v) noexcept { return v > T (0) ? std::min (v, T (1)) : T (0); }

    static T tableAt (const T (&row)[5], T position) noexcept
    {
        const T p = T (4) * knob (position);
        const int i = static_cast<int> (p);
        if (i >= 4)
            return row[4];
        return row[i] + (p - T (i)) * (row[i + 1] - row[i]);
    }
};

template <typename T>
struct JCLFO_Parameters
{
    T frequencyHz = T (0);
    T amplitude = T (1);
    T skewPhase = T (0.65);
    T skewLevel = T (0.5);
};

// The chorus oscillator: a half-sine bump that rises slowly and falls fast,
// its complement, and a plain sine, from a parabolic sine with one
// refinement step rather than a call to sin.
template <typename T>
class JCLFO
{
public:
    using Outputs = std::array<T, 4>;

    JCLFO() = default;
    virtual ~JCLFO() = default;

    virtual bool prepare (T rate)
    {
        sampleRate = rate;
        phase = T (0);
        phaseIncrement = parameters->frequencyHz / rate;
        return true;
    }

    virtual void reset() { phase = T (0); }

    virtual Outputs render()
    {
        if (phase >= T (1))
            phase -= T (1);
        // An increment of a cycle or more (a rate at or above the sample
        // rate) would leave the phase outside the sine's domain.
        if (! (phase >= T (0) && phase < T (1)))
            phase = wrapped (phase);

        const auto& p = *parameters;
        outputs[2] = p.amplitude * sine (static_cast<T> (kPi - 2.0 * kPi * static_cast<double> (phase)));
        if (p.skewPhase != skewPhaseSeen || p.skewLevel != skewLevelSeen)
            setSkew (p.skewPhase, p.skewLevel);
        T w = phase;
        if (warps)
            w = phase > skewPhaseSeen ? (phase - skewPhaseSeen) * fallSlope + skewLevelSeen : phase * riseSlope;
        outputs[0] = p.amplitude * sine (static_cast<T> (kPi - kPi * static_cast<double> (w)));
        outputs[1] = (T (1) - outputs[0]) * p.amplitude;
        phase += phaseIncrement;
        return outputs;
    }

    // S(v) for v in [-pi, pi].
    T sine (T v) const noexcept
    {
        const T s = linearCoefficient * v + quadraticCoefficient * v * std::abs (v);
        return refinement * (s * std::abs (s) - s) + s;
    }

    std::shared_ptr<JCLFO_Parameters<T>> parameters = std::make_shared<JCLFO_Parameters<T>>();
    T sampleRate = T (0);
    T phase = T (0);
    T phaseIncrement = T (0);
    Outputs outputs {};
    T linearCoefficient = std::is_same_v<T, float> ? T (1.2732395) : T (1.2732395447351628);
    T quadraticCoefficient = std::is_same_v<T, float> ? T (-0.40528473) : T (-0.40528473456935109);
    T refinement = T (0.225);

private:
    static constexpr double kPi = 3.141592653589793;

    // The warp's two slopes, worked out when the skew point moves rather
    // than at every sample. A skew point at either end of the cycle has no
    // slope to warp with; equal slopes are the identity.
    void setSkew (T g, T h) noexcept
    {
        skewPhaseSeen = g;
        skewLevelSeen = h;
        warps = false;
        if (g > T (0) && g < T (1))
        {
            fallSlope = (T (1) - h) / (T (1) - g);
            riseSlope = h / g;
            warps = fallSlope != riseSlope;
        }
    }

    T skewPhaseSeen = T (-1), skewLevelSeen = T (-1);
    T riseSlope = T (1), fallSlope = T (1);
    bool warps = false;

    static T wrapped (T v) noexcept
    {
        if (! std::isfinite (v))
            return T (0);
        const T f = v - std::floor (v);
        return f < T (1) ? f : T (0);
    }
};

template <typename T>
struct AudioDelayParameters
{
    T wetLevel = T (0.707);
    T dryLevel = T (0.707);
    T feedbackPercent = T (0);
    T delayMs = T (0);
};

// A short delay with a power-of-two ring buffer, an interpolated fractional
// read and feedback in percent. The owner sizes the buffer (in its prepare,
// from capacity it reserved there) and fills the working copies.
template <typename T>
class AudioDelay
{
public:
    AudioDelay() = default;
    virtual ~AudioDelay() = default;

    virtual bool prepare (T rate)
    {
        sampleRate = rate;
        return true;
    }

    virtual void clear() { std::fill (buffer.begin(), buffer.end(), T (0)); }

    virtual T processSample (T x)
    {
        if (buffer.empty())
            return x * dryLevel;
        // Held inside the line, whatever the owner computed: the reads two
        // behind the write stay in the buffer.
        const T delay = delaySamples > T (0) ? std::min (delaySamples, T (bufferLength - 2)) : T (0);
        const int32_t d = static_cast<int32_t> (delay);
        T r = buffer[static_cast<size_t> ((writeIndex - d - 1) & mask)];
        if (interpolate)
            r = r + (delay - T (d)) * (buffer[static_cast<size_t> ((writeIndex - d - 2) & mask)] - r);
        buffer[static_cast<size_t> (writeIndex)] = x + parameters->feedbackPercent * T (0.01) * r;
        writeIndex = (writeIndex + 1) & mask;
        return r * wetLevel + x * dryLevel;
    }

    // The line at `length` samples (a power of two), from the capacity
    // reserved for `reserveLength`: a new length clears the line and starts
    // the write at 0, the same length keeps both.
    void size (int32_t length, int32_t reserveLength)
    {
        if (! buffer.empty() && bufferLength == length)
            return;
        if (buffer.capacity() < static_cast<size_t> (std::max (length, reserveLength)))
            buffer.reserve (static_cast<size_t> (std::max (length, reserveLength)));
        buffer.assign (static_cast<size_t> (length), T (0));
        bufferLength = length;
        mask = length - 1;
        writeIndex = 0;
    }

    std::vector<T> buffer;
    int32_t writeIndex = 0;
    int32_t bufferLength = 1024;
    int32_t mask = 1023;
    bool interpolate = true;
    T sampleRate = T (0);
    std::shared_ptr<AudioDelayParameters<T>> parameters = std::make_shared<AudioDelayParameters<T>>();
    T wetLevel = T (0.707);
    T dryLevel = T (0.707);
    T samplesPerMs = T (0);
    T delaySamples = T (0);
    T maxDelayMs = T (0);
    int32_t requiredLength = 0;
};
} // namespace kvtPX
