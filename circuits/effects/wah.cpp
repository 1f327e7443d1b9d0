/*
 * Filters the signal through four filters in series, all redesigned from a single number, the
 * shaped pedal travel. A write of the position or the curve reaches updateFilters, which looks up
 * each filter's settings, designs it and starts a coefficient ramp. The audio side runs
 * processChannel for each sample, and processPeak moves the peak filter's ramp along as it goes.
 * The same write also drives the toe switch, which compares the raw position with the previous
 * one. reset designs without a glide and sets the switch's starting state.
 */
#include "circuits/effects/wah.h"

#include "circuits/framework/moduleservices.h"
#include "circuits/framework/breakpointtable.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// The pedal's voicing: (travel, value) pairs, read linearly and held beyond
// the ends.
constexpr double kShelfFrequency[] = { 0, 1573.03, 0.25, 1792.314, 0.5, 2122.41, 0.75, 2785.485, 1, 4485.106 };
constexpr double kShelfGain[] = { 0, -30.362, 0.25, -27.009, 0.5, -24.252, 0.75, -19.854, 1, -2.828 };
constexpr double kShelfOutputGain[] = { 0, -1.918, 0.25, -1.918, 0.5, -1.561, 0.75, -1.164, 1, -0.351 };
constexpr double kLowShelfAFrequency[] = { 0, 198.713, 0.25, 198.713, 0.5, 198.713, 0.75, 311.716, 1, 700.286 };
constexpr double kLowShelfAGain[] = { 0, -3.759, 0.25, -3.721, 0.5, -3.721, 0.75, -3.349, 1, -3.423 };
constexpr double kLowShelfBFrequency[] = { 0, 21.873, 0.25, 21.873, 0.5, 21.873, 0.75, 25.345, 1, 31.863 };
constexpr double kLowShelfBGain[] = { 0, -7.186, 0.25, -6.516, 0.5, -6.516, 0.75, -6.814, 1, -6.59 };
constexpr double kLowShelfBOutputGain[] = { 0, 0, 0.25, 0, 0.5, 0, 0.75, 0, 1, 0 };
// The three peak tables end at travel 0.98, so the rest of the way to the toe holds their last
// values, such as 6000.451 Hz.
constexpr double kPeakFrequency[] = { 0, 457.655, 0.25, 511.428, 0.5, 603.071, 0.75, 801.268, 0.95, 2235.451, 0.98, 6000.451 };
constexpr double kPeakGain[] = { 0, 24.174, 0.25, 22.777, 0.5, 21.509, 0.75, 19.944, 0.95, 17.312, 0.98, 12.312 };
constexpr double kPeakQ[] = { 0, 2.004, 0.25, 2.004, 0.5, 2.004, 0.75, 1.763, 0.95, 0.814, 0.98, 0.514 };

// N counts single numbers, so the table has N / 2 pairs, and the assertion catches a pair with a
// number missing. Halfway between two entries, at 0.875, kShelfGain gives (-19.854 - 2.828) / 2 =
// -11.341.
template <size_t N>
double lookup (const double (&table)[N], double x) noexcept
{
    static_assert (N % 2 == 0);
    return breakpointtable::lookup (table, static_cast<int> (N / 2), x);
}

template <typename T>
void design (genfilter<T>& filter, const char* type, double fs, double hz, double gainDb, double outputDb, double q)
{
    // Every field is set before the coefficients are calculated, so nothing is left over from an
    // earlier design.
    filter.type = type;
    filter.sampleRate = fs;
    filter.frequency = hz;
    filter.gainDB = gainDb;
    filter.postGainDB = outputDb;
    filter.q = filter.q2 = q;
    filter.calculateCoefficients();
}
} // namespace

template <typename T>
wah_circuit<T>::wah_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
wah_circuit<T>::~wah_circuit() = default;

template <typename T>
double wah_circuit<T>::shapePosition (double position, double curve) noexcept
{
    // Dividing by atan (k) pins 0, 0.5 and 1 to themselves whatever positive k is; k only sets the
    // steepness between them. With a curve of 0.5, k is 5.1 and a position of 0.75 becomes about
    // 0.93.
    const double k = curve * 10.0 + 0.1;
    const double p = std::atan ((position - 0.5) * 2.0 * k) * (0.5 / std::atan (k)) + 0.5;
    // Besides a NaN input, a k of 0 ends here, as 0 times infinity. The limits below would not
    // catch a NaN.
    if (std::isnan (p))
        return 0.0;
    return std::min (std::max (p, 0.0), 1.0);
}

template <typename T>
void wah_circuit<T>::updateFilters (bool ramp)
{
    const double position = static_cast<double> (this->getParameterValue ("POT_POSITION"));
    const double curve = static_cast<double> (this->getParameterValue ("POT_CURVE"));
    double p = shapePosition (position, curve);
    if constexpr (std::is_same_v<T, float>)
        p = static_cast<double> (static_cast<float> (p));

    const double fs = this->sampleRate;
    // The shelves' output gains are part of each design (a second design with
    // only that field changed would give the same coefficients).
    design (filters[kShelf], "hsm", fs, lookup (kShelfFrequency, p), lookup (kShelfGain, p),
            lookup (kShelfOutputGain, p), 0.5);
    design (filters[kPeak], "eq", fs, lookup (kPeakFrequency, p), lookup (kPeakGain, p), 0.0, lookup (kPeakQ, p));
    filters[kLowShelfA].setLowShelfV2 (fs, lookup (kLowShelfAFrequency, p), lookup (kLowShelfAGain, p), 0.5);
    design (filters[kLowShelfB], "lsm", fs, lookup (kLowShelfBFrequency, p), lookup (kLowShelfBGain, p),
            lookup (kLowShelfBOutputGain, p), 0.5);

    // The ramps start after the designs because they head for the new coefficients. A length of 0
    // is passed when there is nothing to glide from, as in reset.
    for (auto& filter : filters)
        filter.startCoefficientRamp (ramp ? kRampMs : 0.0);
}

template <typename T>
void wah_circuit<T>::clearHistories() noexcept
{
    for (auto& filter : filters)
        for (int c = 0; c < 2; ++c)
            filter.x1[c] = filter.x2[c] = filter.y1[c] = filter.y2[c] = T (0);
}

template <typename T>
bool wah_circuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);
    // iToeOnOff needs no work here, since the switch reads it afresh whenever the pedal moves.
    if (name != "POT_POSITION" && name != "POT_CURVE")
        return false;

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    updateFilters (true);

    // The toe switch reads the raw position. It fires on every rise past 0.98
    // once the pedal has been below 0.95 since the last reset, and firing
    // does not disarm it: a pedal rocking around 0.98 toggles again on each
    // rise. Stored modules are played with that behaviour, so it stays.
    const double position = static_cast<double> (this->getParameterValue ("POT_POSITION"));
    auto* owner = this->getModule();
    // A reset at 0.5 arms the switch. Moving to 0.99 fires, falling to 0.97 does nothing, and 0.99
    // fires again. A write of POT_CURVE also passes here, but with the position unchanged it
    // cannot count as a rise.
    if (position > kToeFires && previousPosition <= kToeFires && toeArmed
        && static_cast<int> (this->getParameterValue ("iToeOnOff")) == 1 && owner != nullptr)
        owner->toggleTrueBypass();
    else if (position < kToeArms)
        toeArmed = true;
    // Stored even when the switch did not fire, so turning iToeOnOff on with the pedal already at
    // the toe waits for the next rise.
    previousPosition = position;
    return false;
}

template <typename T>
void wah_circuit<T>::reset()
{
    clearHistories();
    previousPosition = static_cast<double> (this->getParameterValue ("POT_POSITION"));
    updateFilters (false);
    // A pedal that starts at the toe is not armed and must first drop below 0.95.
    toeArmed = previousPosition < kToeArms;
}

// Only the histories are cleared; the designs take up the new rate at the next updateFilters.
template <typename T>
void wah_circuit<T>::sampleRateChanged()
{
    clearHistories();
}

template <typename T>
void wah_circuit<T>::declareParameters()
{
    this->addParameter ("iToeOnOff", 1, false);
    this->addParameter ("POT_POSITION", 0.0, false);
    this->addParameter ("POT_CURVE", 0.5, false);
}

// Computes the biquad from the ramp's running coefficients instead of the finished design, with a
// separate input and output history for each channel.
template <typename T>
T wah_circuit<T>::processPeak (T u, int c) noexcept
{
    using F = genfilter<T>;
    F& f = filters[kPeak];
    T* k = f.rampCurrent;
    T v = k[F::kRampNb0] * u + k[F::kRampNb1] * f.x1[c] + k[F::kRampNb2] * f.x2[c] - k[F::kRampNa1] * f.y1[c]
          - k[F::kRampNa2] * f.y2[c];
    // Flushed before it is stored, so the feedback uses the same value that is returned.
    v = F::flushTiny (v);
    // The older slot must be filled first, or both would end up holding the newest sample.
    f.x2[c] = f.x1[c];
    f.x1[c] = u;
    f.y2[c] = f.y1[c];
    f.y1[c] = v;
    // The coefficients move after the output is computed, so they take effect from the next call.
    // With 3 steps remaining, two calls add the step and the third copies the design. The loop
    // needs the five ramp indexes to be consecutive, from kRampNb0 to kRampNa2.
    if (f.rampRemaining > 0)
    {
        if (--f.rampRemaining == 0)
        {
            // Land on the design: summed steps could leave a pole a rounding
            // step outside it.
            k[F::kRampNb0] = f.nb0;
            k[F::kRampNb1] = f.nb1;
            k[F::kRampNb2] = f.nb2;
            k[F::kRampNa1] = f.na1;
            k[F::kRampNa2] = f.na2;
        }
        else
            for (int i = F::kRampNb0; i <= F::kRampNa2; ++i)
                k[i] += f.rampStep[i];
    }
    return v;
}

template <typename T>
T wah_circuit<T>::processChannel (T x, int channel) noexcept
{
    // The same channel number must go through all four stages, because each filter keeps one
    // history per channel.
    const T u = filters[kShelf].processFirstOrder (x, channel);
    const T v = processPeak (u, channel);
    const T w = filters[kLowShelfA].processFirstOrder (v, channel);
    return filters[kLowShelfB].processFirstOrder (w, channel);
}

template <typename T>
void wah_circuit<T>::processMono()
{
    // Mono uses the channel 0 histories only, and both output slots get the one result.
    const float y = static_cast<float> (processChannel (static_cast<T> (this->inputs[0].value[0]), 0));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void wah_circuit<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    // Both sides go through the same filter objects and coefficients, and only the channel number
    // keeps their histories apart.
    const float right = static_cast<float> (processChannel (static_cast<T> (in[1]), 1));
    const float left = static_cast<float> (processChannel (static_cast<T> (in[0]), 0));
    this->outputs[0].value[0] = left;
    this->outputs[0].value[1] = right;
}

template class wah_circuit<float>;
template class wah_circuit<double>;
