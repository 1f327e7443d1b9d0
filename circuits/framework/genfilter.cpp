#include "circuits/framework/genfilter.h"

#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <type_traits>

namespace qv
{
const GenfilterType kGenfilterTypes[kGenfilterTypeCount] = {
    {"eq", "Equalizer"},     {"ls", "Low Shelf"},      {"hs", "High Shelf"},    {"lp", "Low Pass"},
    {"hp", "High Pass"},     {"n", "Notch"},           {"bp", "Band Pass"},     {"none", "None"},
    {"lsm", "Low Shelf v2"}, {"hsm", "High Shelf v2"}, {"lpm", "Low Pass v2"}, {"hpm", "High Pass v2"},
    {"hsm3", "High Shelf v3"},
};
} // namespace qv

juce::String lookupTypeCode(const juce::String& name)
{
    for (const auto& row : qv::kGenfilterTypes)
        if (name == row.displayName || name == row.code)
            return row.code;
    return "Unknown filter type \"" + name + "\"";
}

namespace
{
constexpr double kTwoPi = 6.283185307179586;
// The first-order shelves were voiced with 2*pi rounded to 6.283; "ls" uses
// that value as it rounds to single precision.
constexpr double kShelfTwoPi = 6.283;
constexpr double kShelfTwoPiSingle = 6.2829999923706055;

// Keeps the biquad's frequency clear of fs/2, where the sections lose their
// poles to the unit circle (and float coefficients would cross it).
constexpr double kMaxFrequencyRatio = 0.4995;

double clampOrLow(double v, double lo, double hi)
{
    if (std::isnan(v))
        return lo;
    return std::min(std::max(v, lo), hi);
}

// beta of the slope-driven shelves. The stored Q is read as a shelf slope; a
// slope that is not positive takes the clamped Q, and the result is kept where
// the shelf's equivalent Q (sqrt(A)/beta) stays within 0.01..100: beyond that
// the poles reach the unit circle (beta 0 puts them on it).
double shelfBeta(double slope, double clampedQ, double A)
{
    const double s = (std::isfinite(slope) && slope > 0.0) ? slope : clampedQ;
    const double raw = std::sqrt(std::max(0.0, (A * A + 1.0) / s - (A - 1.0) * (A - 1.0)));
    const double sqrtA = std::sqrt(A);
    return std::min(std::max(raw, sqrtA / 100.0), sqrtA / 0.01);
}
// A design a few hertz above 0 (or extremely narrow) has its poles within a
// rounding step of the unit circle; rounding to single precision can put them
// on it, and the filter then runs away. Step the rounded denominator back
// inside by as few units in the last place as it takes.
template <typename T>
void keepPolesInside(T& na1, T& na2)
{
    if (!(double(na2) < 1.0))
        na2 = std::nextafter(T(1), T(0));
    for (int i = 0; i < 64 && !(std::abs(double(na1)) < 1.0 + double(na2)); ++i)
        na1 = std::nextafter(na1, T(0));
    if (!(std::abs(double(na1)) < 1.0 + double(na2)))
        na1 = T(0);
}
} // namespace

template <typename T>
genfilter<T>::genfilter()
    : q(static_cast<double>(0.7f))
    , q2(static_cast<double>(0.7f))
    , type("none")
{
}

template <typename T>
void genfilter<T>::calculateCoefficients()
{
    const double fs = sampleRate;
    if (!(fs > 0.0) || !std::isfinite(fs))
        return;

    const double Qc = clampOrLow(q, 0.01, 100.0);
    const double Gc = clampOrLow(gainDB, -64.0, 64.0);
    const double Fc = std::min(clampOrLow(frequency, 0.1, 1000000.0), kMaxFrequencyRatio * fs);

    postFactor = postGainDB >= -998.0 ? qv::dbToGain(postGainDB) : 0.0;

    pole = T(0);
    gain = T(1);
    zero = T(0);

    A = std::sqrt(std::pow(10.0, Gc * 0.05));
    w = Fc * kTwoPi / fs;
    sinW = std::sin(w);
    cosW = std::cos(w);
    alpha = 0.5 / Qc * sinW;
    beta = shelfBeta(q, Qc, A);

    const juce::String code = lookupTypeCode(type);
    const double s = sinW;
    const double c = cosW;
    const double B2 = 2.0 * std::sqrt(A) * alpha;
    const double BS = beta * s;

    if (code == "none")
    {
        nb0 = T(1);
        nb1 = nb2 = na1 = na2 = T(0);
        ready = true;
        return;
    }

    auto lowShelf = [&](double r) {
        b0 = A * ((A + 1) - (A - 1) * c + r);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - r);
        a0 = (A + 1) + (A - 1) * c + r;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - r;
    };
    auto highShelf = [&](double r) {
        b0 = A * ((A + 1) + (A - 1) * c + r);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - r);
        a0 = (A + 1) - (A - 1) * c + r;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - r;
    };

    if (code == "eq")
    {
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
    }
    else if (code == "ls")
        lowShelf(B2);
    else if (code == "lsm")
        lowShelf(BS);
    else if (code == "hs" || code == "hsm")
        highShelf(BS);
    else if (code == "lp" || code == "lpm")
    {
        b0 = (1 - c) / 2;
        b1 = 1 - c;
        b2 = (1 - c) / 2;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
    }
    else if (code == "hp" || code == "hpm")
    {
        b0 = (1 + c) / 2;
        b1 = -(1 + c);
        b2 = (1 + c) / 2;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
    }
    else if (code == "n")
    {
        b0 = 1;
        b1 = -2 * c;
        b2 = 1;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
    }
    else if (code == "bp")
    {
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
    }
    else
    {
        // "hsm3" and unknown names: no design; the previous biquad stays and
        // the first-order section passes the signal.
        return;
    }

    designFirstOrder(code);

    nb0 = T(postFactor * b0 / a0);
    nb1 = T(postFactor * b1 / a0);
    nb2 = T(postFactor * b2 / a0);
    na1 = T(a1 / a0);
    na2 = T(a2 / a0);
    keepPolesInside(na1, na2);
    ready = true;
}

template <typename T>
void genfilter<T>::designFirstOrder(const juce::String& code)
{
    const double fs = sampleRate;
    const double post = postFactor;

    if (code == "lp" || code == "lpm")
    {
        const T p = T(std::exp(-w));
        const T oneMinusP = T(1) - p;
        pole = p;
        if constexpr (std::is_same_v<T, float>)
        {
            gain = T(double(oneMinusP) * post * 0.8928571390558262);
            zero = 0.12f * gain;
        }
        else
        {
            gain = oneMinusP * post * 0.8928571449953835;
            zero = oneMinusP * post * 0.10714285500461654;
        }
        return;
    }
    if (code == "hp" || code == "hpm")
    {
        const T p = T(std::exp(-w));
        pole = p;
        gain = T(double(T(1) + p) * post / 2.0);
        zero = -gain;
        return;
    }

    const bool isShelf = code == "ls" || code == "lsm" || code == "hs" || code == "hsm";
    if (!isShelf)
        return;

    // The shelves' first-order sections work from the stored frequency and
    // gain. A frequency that is not positive would put the pole on or outside
    // the unit circle: it takes the biquad's lower limit, as does a NaN gain.
    const double f = (frequency > 0.0) ? frequency : 0.1;
    const double G = std::isnan(gainDB) ? -64.0 : gainDB;

    double fz = f, fp = f, twoPi = kShelfTwoPi, numerator = 1.0;
    if (code == "ls")
    {
        const double t = 1.0 / qv::dbToGain(-G);
        if (G >= 0.0)
            fz = t * f;
        else
        {
            fz = t * f * qv::dbToGain(-G);
            fp = f * qv::dbToGain(-G);
        }
        twoPi = kShelfTwoPiSingle;
        numerator = t * post;
    }
    else if (code == "lsm")
    {
        const double o = qv::dbToGain(-G / 2.0);
        fz = f / o;
        fp = f * o;
        numerator = post / (o * o);
    }
    else if (code == "hs")
    {
        const double g = qv::dbToGain(G);
        if (G >= 0.0)
            fz = f / g;
        else
            fp = f * g;
        numerator = post;
    }
    else // hsm
    {
        const double o = qv::dbToGain(G / 2.0);
        fz = f / o;
        fp = f * o;
        numerator = post;
    }

    const T z = T(std::exp(-twoPi * fz / fs));
    const T p = T(std::exp(-twoPi * fp / fs));
    const T g = T(double(T(1) - p) * numerator / double(std::abs(z - T(1))));
    const T zz = -z * g;

    if (std::isfinite(double(g)) && std::isfinite(double(zz)) && std::abs(p) < T(1))
    {
        pole = p;
        gain = g;
        zero = zz;
    }
    else
    {
        // Extreme gains or rates leave no usable first-order shelf: pass the
        // signal (with the post gain) rather than an unstable or NaN section.
        pole = T(0);
        gain = T(post);
        zero = T(0);
    }
}

template <typename T>
void genfilter<T>::setCommon(const char* code, double rate, double freq, double gainDb, double qValue)
{
    q = qValue;
    q2 = qValue;
    postGainDB = 0.0;
    gainDB = gainDb;
    frequency = freq;
    type = code;
    sampleRate = rate;
    calculateCoefficients();
}

template <typename T>
void genfilter<T>::setEqualizer(double rate, double freq, double gainDb, double qValue)
{
    setCommon("eq", rate, freq, gainDb, qValue);
}

template <typename T>
void genfilter<T>::setLowShelf(double rate, double freq, double gainDb, double qValue)
{
    setCommon("ls", rate, freq, gainDb, qValue);
}

template <typename T>
void genfilter<T>::setLowShelfV2(double rate, double freq, double gainDb, double qValue)
{
    setCommon("lsm", rate, freq, gainDb, qValue);
}

template <typename T>
void genfilter<T>::setHighShelf(double rate, double freq, double gainDb, double qValue)
{
    setCommon("hs", rate, freq, gainDb, qValue);
}

template <typename T>
void genfilter<T>::setLowPass(double rate, double freq, double qValue)
{
    setCommon("lp", rate, freq, 0.0, qValue);
}

template <typename T>
void genfilter<T>::setHighPass(double rate, double freq, double qValue)
{
    setCommon("hp", rate, freq, 0.0, qValue);
}

template <typename T>
void genfilter<T>::setNone(bool mute)
{
    gainDB = 0.0;
    frequency = 1000.0;
    q = 0.5;
    q2 = 0.5;
    type = "none";
    sampleRate = 44100.0;
    postGainDB = mute ? -999.0 : 0.0;
    calculateCoefficients();
}

template <typename T>
void genfilter<T>::setFromSpec(double rate, const juce::String& spec, double gainScale)
{
    auto field = [&spec](const char* key, double fallback) {
        const int at = spec.indexOf(key);
        if (at < 0)
            return fallback;
        const double v = spec.substring(at + (int) std::strlen(key)).getDoubleValue();
        if constexpr (std::is_same_v<T, float>)
            return static_cast<double>(static_cast<float>(v));
        else
            return v;
    };

    sampleRate = rate;
    gainDB = field("db=", 0.0) * gainScale;
    q = field("q=", 0.5);
    frequency = field("f=", 1000.0);

    const int at = spec.indexOf("t=");
    juce::String code;
    if (at >= 0)
    {
        const auto rest = spec.substring(at + 2);
        int end = 0;
        while (end < rest.length() && !juce::CharacterFunctions::isWhitespace(rest[end]))
            ++end;
        code = rest.substring(0, end);
    }
    type = code;
    postGainDB = 0.0;
    calculateCoefficients();
}

template <typename T>
void genfilter<T>::setType(const juce::String& newType)
{
    if (newType != type)
    {
        for (int ch = 0; ch < 2; ++ch)
            y2[ch] = y1[ch] = x2[ch] = x1[ch] = T(0);
    }
    type = newType;
    calculateCoefficients();
}

template <typename T>
void genfilter<T>::prepare(double rate, double yStart, double xStart)
{
    if (rate != sampleRate)
    {
        for (int ch = 0; ch < 2; ++ch)
            y2[ch] = y1[ch] = x2[ch] = x1[ch] = T(0);
    }
    sampleRate = rate;
    calculateCoefficients();
    for (int ch = 0; ch < 2; ++ch)
    {
        y1[ch] = y2[ch] = T(yStart);
        x1[ch] = x2[ch] = T(xStart);
    }
}

template <typename T>
void genfilter<T>::startCoefficientRamp(double ms)
{
    const T targets[kRampCount] = {pole, gain, zero, nb0, nb1, nb2, na1, na2};

    // A negative or NaN time jumps like 0 does (a one-sample ramp would end
    // in the same place a sample later).
    if (ms > 0.0 && sampleRate > 0.0)
    {
        ms = std::min(ms, 10000.0);
        const double samples = std::trunc(ms * 0.001 * sampleRate);
        int32_t length = 1;
        if (samples >= 2.0)
            length = samples >= double(INT32_MAX) ? INT32_MAX : int32_t(samples);
        const double reciprocal = 1.0 / double(length);
        for (int i = 0; i < kRampCount; ++i)
            rampStep[i] = T((double(targets[i]) - double(rampCurrent[i])) * reciprocal);
        rampRemaining = length;
    }
    else
    {
        for (int i = 0; i < kRampCount; ++i)
        {
            rampCurrent[i] = targets[i];
            rampStep[i] = T(0);
        }
        rampRemaining = 0;
    }
}

template class genfilter<float>;
template class genfilter<double>;
