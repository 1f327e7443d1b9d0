#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#if defined(__FAST_MATH__)
#error "The denormal guards need IEEE arithmetic: build without -ffast-math"
#endif

namespace qv
{
// One row of the filter type table: the short code stored in a filter and the
// name shown to the user. Either is accepted wherever a type is given.
struct GenfilterType
{
    const char* code;
    const char* displayName;
};

constexpr int kGenfilterTypeCount = 13;
extern const GenfilterType kGenfilterTypes[kGenfilterTypeCount];
} // namespace qv

// Maps a type code or display name (exact, case-sensitive) to its code. An
// unknown name gives the text  Unknown filter type "<name>"  which matches no
// design, so the caller's filter simply keeps its previous biquad.
juce::String lookupTypeCode(const juce::String& name);

// A biquad plus a first-order section, designed from a type code, rate,
// frequency, Q (a slope for the v2 shelves), gain and post gain, for up to two
// channels. Coefficients and histories are kept in T; all design arithmetic is
// double. Members are public because the engine, the netlist kernels and the
// convolution circuits run the first-order section themselves.
template <typename T>
class genfilter
{
public:
    genfilter();
    virtual ~genfilter() = default;

    genfilter(const genfilter&) = default;
    genfilter& operator=(const genfilter&) = default;

    // Designs both sections from the settings; does nothing while the sample
    // rate is not positive.
    void calculateCoefficients();

    // Direct form I through the normalised biquad of channel 0 or 1.
    T processSample(T x, int channel) noexcept
    {
        T y = nb0 * x + nb1 * x1[channel] + nb2 * x2[channel] - na1 * y1[channel] - na2 * y2[channel];
        y = flushTiny(y);
        x2[channel] = x1[channel];
        x1[channel] = x;
        y2[channel] = y1[channel];
        y1[channel] = y;
        return y;
    }

    // The ramped first-order section: y = zero*x1 + gain*x + pole*y1 with the
    // current ramp values; shares x1/y1 with processSample.
    T processSampleFirstOrder(T x, int channel) noexcept
    {
        T y = rampCurrent[kRampZero] * x1[channel] + rampCurrent[kRampGain] * x + rampCurrent[kRampPole] * y1[channel];
        y = flushTiny(y);
        x1[channel] = x;
        y1[channel] = y;
        if (rampRemaining > 0)
        {
            if (--rampRemaining == 0)
            {
                // Land exactly on the targets: accumulated rounding of the
                // increments could otherwise leave a pole on or past 1.
                rampCurrent[kRampPole] = pole;
                rampCurrent[kRampGain] = gain;
                rampCurrent[kRampZero] = zero;
            }
            else
            {
                rampCurrent[kRampPole] += rampStep[kRampPole];
                rampCurrent[kRampGain] += rampStep[kRampGain];
                rampCurrent[kRampZero] += rampStep[kRampZero];
            }
        }
        return y;
    }

    // The same section under the name the effect circuits use.
    T processFirstOrder(T x, int channel) noexcept { return processSampleFirstOrder(x, channel); }

    void setEqualizer(double rate, double freq, double gainDb, double qValue);
    void setLowShelf(double rate, double freq, double gainDb, double qValue);
    void setLowShelfV2(double rate, double freq, double gainDb, double qValue);
    void setHighShelf(double rate, double freq, double gainDb, double qValue);
    void setLowPass(double rate, double freq, double qValue);
    void setHighPass(double rate, double freq, double qValue);

    // "none" at 1000 Hz, Q 0.5, 44100 Hz; post gain -999 dB when muted.
    void setNone(bool mute = false);

    // Parses "db=<gain> q=<q> f=<Hz> t=<type>"; the gain is multiplied by
    // gainScale. Missing fields: 0 dB, Q 0.5, 1000 Hz, empty type.
    void setFromSpec(double rate, const juce::String& spec, double gainScale);

    // Clears the histories when the type changes, then redesigns.
    void setType(const juce::String& newType);

    // Clears the histories on a rate change, designs, then presets the output
    // histories to yStart and the input histories to xStart.
    void prepare(double rate, double yStart, double xStart);

    // Moves the ramp's current values towards the design targets over ms
    // milliseconds, at most 10 s (0, negative, NaN or no rate: jump at once).
    void startCoefficientRamp(double ms);

    // Adds and subtracts 0.1 in T: values too small to matter become 0.
    // IEEE arithmetic keeps the two steps apart (see the fast-math guard).
    static T flushTiny(T y) noexcept
    {
        const T sum = y + T(0.1);
        return sum - T(0.1);
    }

    enum RampIndex
    {
        kRampPole = 0,
        kRampGain,
        kRampZero,
        kRampNb0,
        kRampNb1,
        kRampNb2,
        kRampNa1,
        kRampNa2,
        kRampCount
    };

    bool ready = false;

    // Raw biquad of the last design, before normalisation.
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

    double sampleRate = -1.0;
    double frequency = 1000.0;
    double q;
    double q2; // second Q copy, kept in step with q by the setters
    double gainDB = 0.0;
    double postGainDB = 0.0;

    juce::String type;

    // Cached design values.
    double postFactor = 1.0, w = 0, sinW = 0, cosW = 1, alpha = 0, A = 1, beta = 0;

    // First-order section targets: y = gain*x + zero*x1 + pole*y1.
    T pole = 0, gain = 1, zero = 0;

    // Normalised biquad targets (a0 = 1).
    T nb0 = 1, nb1 = 0, nb2 = 0, na1 = 0, na2 = 0;

    // Coefficient ramp in RampIndex order.
    T rampCurrent[kRampCount] = {};
    T rampStep[kRampCount] = {};
    int32_t rampRemaining = 0;

    // Histories per channel.
    T y2[2] = {}, y1[2] = {}, x2[2] = {}, x1[2] = {};

private:
    void setCommon(const char* code, double rate, double freq, double gainDb, double qValue);
    void designFirstOrder(const juce::String& code);
};

extern template class genfilter<float>;
extern template class genfilter<double>;
