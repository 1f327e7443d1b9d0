#include "models/effects/eq/acousticsim.h"

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/eq/acousticsimdefaults.h"
#include "models/effects/eq/acousticsimregistration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
template <typename T>
T valueOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
constexpr T kButterworthQ = std::is_same_v<T, float> ? T (0.70710677f) : T (0.7071067811865476);

std::size_t rowOf (std::size_t mode) noexcept { return mode <= 2 ? mode : 3; }

std::size_t rateClassOf (double fs) noexcept
{
    if (fs == 44100.0)
        return 0;
    if (fs == 48000.0)
        return 1;
    return 2;
}

// A peaking cut of the voicing table: the cookbook design with the constant
// pi the voicings were tuned with, its frequency kept below half the rate.
template <typename T>
AcousticNotch<T> notchOf (double hz, double db, double q, T fs) noexcept
{
    constexpr double piTuned = 3.141592654;
    const T A = static_cast<T> (std::pow (10.0, db / 40.0));
    const T f = std::min (static_cast<T> (hz), T (0.4999) * fs);
    const T ratio = T (2) * f / fs;
    const T w = static_cast<T> (static_cast<double> (ratio) * piTuned);
    const T s = std::sin (w), c = std::cos (w);
    const T qq = static_cast<T> (q);
    const T alphaD = s / (T (2) * qq * A);
    const T alphaN = s * A / (T (2) * qq);
    AcousticNotch<T> n;
    n.a0 = T (1) + alphaD;
    n.a1 = T (-2) * c / n.a0;
    n.a2 = (T (1) - alphaD) / n.a0;
    n.b0 = (T (1) + alphaN) / n.a0;
    n.b1 = n.a1;
    n.b2 = (T (1) - alphaN) / n.a0;
    return n;
}

// A section's record filled anew and the section designed from it at once.
template <typename T>
void designSection (FxBiquad<T>& section, FxBiquadSettings<T>& record, T fs, uint8_t kind, T hz, T q) noexcept
{
    record.init (fs, kind, hz, T (0), q, T (1));
    section.reset();
    section.update (record, 1);
}

// Level and body are used within these bounds: the body is a balance, and
// outside 0 .. 1 its notch blend would leave the unit circle; the level is a
// gain of at most 60 dB.
template <typename T>
T bodyInUse (T b) noexcept
{
    return std::clamp (b, T (0), T (1));
}

template <typename T>
T levelInUse (T l) noexcept
{
    return std::clamp (l, T (-1000), T (1000));
}

// The body convolution is most of the model's cost. Without reassociation
// the compiler keeps one sum in tap order, one add at a time; here the taps
// are summed into 128 bytes of partial sums (tap i into sum i mod 32 in
// float, i mod 16 in double) that run side by side, and the partial sums
// are combined in one fixed order. With 16-byte vectors that is eight
// accumulators, with 32-byte vectors four; both give the same result to the
// bit, so a machine with AVX plays what one without it plays.
//
// With NewestGiven the newest sample h[0] comes in `newest` and is never
// read from h: it has just been stored there, and a vector read of a
// single element just stored waits until the store reaches the cache.
// The first vector of the history is built from it and h[1 ..] instead.
template <typename T, std::size_t Bytes, bool NewestGiven = false>
inline __attribute__ ((always_inline)) T dotInFixedOrder (const T* k, const T* h, T newest = T (0)) noexcept
{
    typedef T Vec __attribute__ ((vector_size (Bytes)));
    constexpr std::size_t lanes = Bytes / sizeof (T);
    constexpr std::size_t partials = 128 / sizeof (T);
    constexpr std::size_t accumulators = partials / lanes;
    Vec acc[accumulators] {};
    std::size_t start = 0;
    if constexpr (NewestGiven)
    {
        using Lane = std::conditional_t<sizeof (T) == 8, int64_t, int32_t>;
        typedef Lane Mask __attribute__ ((vector_size (Bytes)));
        Mask up {};
        up[0] = Lane (lanes);
        for (std::size_t l = 1; l < lanes; ++l)
            up[l] = Lane (l - 1);
        Vec older, fresh, a;
        std::memcpy (&older, h + 1, sizeof (Vec));
        for (std::size_t l = 0; l < lanes; ++l)
            fresh[l] = newest;
        const Vec b = __builtin_shuffle (older, fresh, up);
        std::memcpy (&a, k, sizeof (Vec));
        acc[0] += a * b;
#pragma GCC unroll 8
        for (std::size_t j = 1; j < accumulators; ++j)
        {
            Vec aj, bj;
            std::memcpy (&aj, k + j * lanes, sizeof (Vec));
            std::memcpy (&bj, h + j * lanes, sizeof (Vec));
            acc[j] += aj * bj;
        }
        start = partials;
    }
    for (std::size_t i = start; i < acousticbody::kTaps; i += partials)
    {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < accumulators; ++j)
        {
            Vec a, b;
            std::memcpy (&a, k + i + j * lanes, sizeof (Vec));
            std::memcpy (&b, h + i + j * lanes, sizeof (Vec));
            acc[j] += a * b;
        }
    }
    T p[partials];
    std::memcpy (p, acc, sizeof (p));
    // The combination order of eight 16-byte accumulators.
    constexpr std::size_t l16 = 16 / sizeof (T);
    T sum = T (0);
    for (std::size_t l = 0; l < l16; ++l)
        sum += ((p[l] + p[l16 + l]) + (p[2 * l16 + l] + p[3 * l16 + l]))
               + ((p[4 * l16 + l] + p[5 * l16 + l]) + (p[6 * l16 + l] + p[7 * l16 + l]));
    return sum;
}

float dotBaseline (const float* k, const float* h) noexcept { return dotInFixedOrder<float, 16> (k, h); }
double dotBaseline (const double* k, const double* h) noexcept { return dotInFixedOrder<double, 16> (k, h); }
__attribute__ ((target ("avx"))) float dotAvx (const float* k, const float* h) noexcept
{
    return dotInFixedOrder<float, 32> (k, h);
}
__attribute__ ((target ("avx"))) double dotAvx (const double* k, const double* h) noexcept
{
    return dotInFixedOrder<double, 32> (k, h);
}

const bool machineHasAvx = __builtin_cpu_supports ("avx");

} // namespace

template <typename T>
T acousticBodyDot (const T* kernel, const T* history, bool avx) noexcept
{
    return avx && machineHasAvx ? dotAvx (kernel, history) : dotBaseline (kernel, history);
}

template float acousticBodyDot (const float*, const float*, bool) noexcept;
template double acousticBodyDot (const double*, const double*, bool) noexcept;

bool acousticBodyDotHasAvx() noexcept { return machineHasAvx; }

template <typename T>
bool AcousticSimSettings<T>::hasPendingChanges (const AcousticSimChannel<T>& channel) noexcept
{
    if (sampleRate.testChanged())
        return true;
    for (auto* v : { &level, &body, &tone })
    {
        const bool pending = v->countdown != 0 || std::abs (v->target - v->current) > fxEpsilon<T>;
        v->moving = pending;
        if (pending)
            return true;
    }
    modeChanged = requestedMode != appliedMode || (channel.hasFadeStep && channel.fadeStep > T (0));
    return modeChanged;
}

template <typename T>
uint64_t AcousticSimChannel<T>::combDelayAt (uint64_t base, std::size_t rateClass, T fs) noexcept
{
    if (rateClass != 2)
        return base;
    const double top = static_cast<double> (base) * static_cast<double> (fxMaxSampleRate<T>) / 44100.0;
    const double scaled = std::round (static_cast<double> (base) * static_cast<double> (fs) / 44100.0);
    // Rates beyond the highest a module runs keep that rate's lengths.
    return static_cast<uint64_t> (std::clamp (scaled, 1.0, std::round (top)));
}

template <typename T>
AcousticSimChannel<T>::AcousticSimChannel()
{
    // The combs never grow past these, so no rate change reallocates them.
    comb1.reserve (static_cast<std::size_t> (combDelayAt (kComb1Delay, 2, fxMaxSampleRate<T>) + 1));
    comb2.reserve (static_cast<std::size_t> (combDelayAt (kComb2Delay, 2, fxMaxSampleRate<T>) + 1));
    selectRows();
}

template <typename T>
void AcousticSimChannel<T>::selectRows() noexcept
{
    const auto& banks = acousticbody::banks<T>();
    const std::size_t at = (rateClass * acousticbody::kVoicings + modeIndex) * kTaps;
    rowA = banks.a.data() + at;
    rowB = banks.b.data() + at;
    staleTaps = int32_t (kTaps);
}

template <typename T>
void AcousticSimChannel<T>::applyMode (AcousticSimSettings<T>& s, std::size_t mode) noexcept
{
    const T fs = s.sampleRate.applied;
    modeIndex = rowOf (mode);
    selectRows();
    inputTrim = static_cast<T> (acousticbody::kInputTrim[rateClass][modeIndex]);
    const auto& v = kAcousticVoicings[modeIndex];
    highConstant = static_cast<T> (v.highConstant);
    midConstant = static_cast<T> (v.midConstant);
    combWeight = static_cast<T> (v.combWeight);

    designSection (highBand[0], s.highBand, fs, FxBiquadHighpass, static_cast<T> (v.highHz), kButterworthQ<T>);
    highBand[1].copyCoefficients (highBand[0]);
    highBand[2].copyCoefficients (highBand[0]);
    designSection (midHighpass, s.midHighpass, fs, FxBiquadHighpass, static_cast<T> (v.midHz), static_cast<T> (v.midQ));
    designSection (midLowpass, s.midLowpass, fs, FxBiquadLowpass, static_cast<T> (v.midHz), static_cast<T> (v.midQ));

    notch1 = notchOf<T> (v.notch1Hz, v.notch1Db, v.notch1Q, fs);
    notch2 = notchOf<T> (v.notch2Hz, v.notch2Db, v.notch2Q, fs);

    // The mappings below recompute the blend and the band gains for this row.
    s.level.moving = true;
    s.body.moving = true;
    s.tone.moving = true;
}

template <typename T>
void AcousticSimChannel<T>::updateSettings (AcousticSimSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        rateClass = rateClassOf (static_cast<double> (fs));
        for (auto* v : { &s.level, &s.body, &s.tone })
        {
            v->current = v->target;
            v->moving = true;
        }
        s.appliedMode = s.requestedMode;
        s.modeChanged = true;
        modeIndex = 0;

        FxOnePoleSettings<T> highpass;
        highpass.init (fs, FxOnePoleHighpass, T (50), T (1), T (1));
        inputHighpass.configure (highpass);

        designSection (lowBand, s.lowBand, fs, FxBiquadLowpass, T (67), kButterworthQ<T>);

        comb1Delay = combDelayAt (kComb1Delay, rateClass, fs);
        comb2Delay = combDelayAt (kComb2Delay, rateClass, fs);
        FxCrossfadeDelaySettings<T> line;
        line.init (fs, T (0), T (0.2));
        line.length = { comb1Delay + 1, comb1Delay + 1, true };
        comb1.configure (line);
        line.init (fs, T (0), T (0.2));
        line.length = { comb2Delay + 1, comb2Delay + 1, true };
        comb2.configure (line);

        applyMode (s, 0);

        // A fade running into the rebuild ends with it: the requested voicing
        // is put in force below at full level, rather than a fade-in leaving
        // the first row in place.
        hasFadeStep = false;
        fadeGain = T (1);

        if constexpr (std::is_same_v<T, float>)
            s.fadeLength = static_cast<std::size_t> (std::ceil (fs * 0.1f));
        else
            s.fadeLength = static_cast<std::size_t> (std::ceil (fs * 0.1));
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.1));

    if (s.modeChanged)
    {
        const T n = static_cast<T> (std::max<std::size_t> (s.fadeLength, 1));
        if (hasFadeStep && fadeStep < T (0))
        {
            // A fade-in finishes first; the request waits for it.
        }
        else if (s.requestedMode == s.appliedMode)
        {
            hasFadeStep = false;
            fadeGain = T (1);
            applyMode (s, s.appliedMode);
            s.modeChanged = false;
        }
        else if (! hasFadeStep)
        {
            hasFadeStep = true;
            fadeStep = T (1) / n;
        }
        else if (std::abs (fadeGain) < fxEpsilon<T>)
        {
            s.appliedMode = s.requestedMode;
            applyMode (s, s.appliedMode);
            fadeStep = T (-1) / n;
            s.modeChanged = false;
        }
    }

    if (s.level.moving)
    {
        s.level.tick (s.coeffs);
        s.levelStage.set (s.level.current);
        s.levelStage.apply();
        level = levelInUse (s.level.current);
    }

    if (s.body.moving)
    {
        s.body.tick (s.coeffs);
        const T b = bodyInUse (s.body.current);
        body = b;
        bodyWeight = T (1) - (T (1) - b) * (T (1) - b);
        staleTaps = int32_t (kTaps);
        const T wa = T (1) - bodyWeight, wb = bodyWeight;
        na1 = wa * notch1.a1 + wb * notch2.a1;
        na2 = wa * notch1.a2 + wb * notch2.a2;
        nb0 = wa * notch1.b0 + wb * notch2.b0;
        nb1 = wa * notch1.b1 + wb * notch2.b1;
        nb2 = wa * notch1.b2 + wb * notch2.b2;
        const T m = b <= T (0.5) ? b : T (1) - b;
        bodyScale = T (1) - T (2.48) * m * m * m;
        s.tone.moving = true;
    }

    // No peaking section follows the notch at 1465 Hz: designed at unity
    // gain it would pass the signal unchanged, so neither it nor the Q and
    // gain that body and tone would write into its record are kept.
    if (s.tone.moving)
    {
        s.tone.current = s.tone.target;
        s.tone.moving = false;
        const T y = acousticToneCurve<T>().evaluate (s.tone.current);
        highGain = y * y * highConstant;
        midGain = y * y * bodyWeight * midConstant;
    }
}

namespace
{
// One sample of the channel with the body convolution on `Bytes`-wide
// vectors inlined, so that the machine overlaps the convolution's long chain
// of additions with the filter sections around it. The same operations in
// the same order as on either path alone: the result does not depend on the
// path.
template <std::size_t Bytes, typename T>
inline __attribute__ ((always_inline)) T playSample (AcousticSimChannel<T>& ch, T x) noexcept
{
    using Channel = AcousticSimChannel<T>;
    const T g = ch.fadeGain;
    if (ch.hasFadeStep)
    {
        const T next = g - ch.fadeStep;
        ch.fadeGain = next < T (0) ? T (0) : std::min (next, T (1));
        if (std::abs (ch.fadeGain - T (1)) <= fxEpsilon<T>)
            ch.hasFadeStep = false;
    }

    const T xi = x * g * ch.inputTrim;

    // The side chains run with the regrouped section step, which shortens
    // each section's path from input to output.
    T hb = xi;
    for (auto& section : ch.highBand)
        hb = fxProcessSection (section, hb);
    ch.highValue = hb;
    ch.midValue = fxProcessSection (ch.midLowpass, fxProcessSection (ch.midHighpass, xi));

    const T h = ch.inputHighpass.process (xi);

    const T low = fxProcessSection (ch.lowBand, h);
    ch.combA = low + T (0.77) * g * ch.comb1.read (ch.comb1Delay);
    ch.combB = low + T (0.77) * g * ch.comb2.read (ch.comb2Delay);
    ch.comb1.write (ch.combA);
    ch.comb2.write (ch.combB);

    ch.historyIndex = ch.historyIndex == 0 ? int32_t (Channel::kTaps - 1) : ch.historyIndex - 1;
    ch.history[static_cast<std::size_t> (ch.historyIndex)] = h;
    ch.history[static_cast<std::size_t> (ch.historyIndex) + Channel::kTaps] = h;
    ch.refreshIndex = ch.refreshIndex == int32_t (Channel::kTaps - 1) ? 0 : ch.refreshIndex + 1;
    if (ch.staleTaps > 0)
    {
        --ch.staleTaps;
        const auto r = static_cast<std::size_t> (ch.refreshIndex);
        ch.kernel[r] = (T (1) - ch.bodyWeight) * ch.rowA[r] + ch.bodyWeight * ch.rowB[r];
    }
    ch.firSum = dotInFixedOrder<T, Bytes, true> (ch.kernel.data(), ch.history.data() + ch.historyIndex, h);

    const T w = ch.firSum - ch.na1 * ch.notchZ1 - ch.na2 * ch.notchZ2;
    const T n = ch.nb0 * w + ch.nb1 * ch.notchZ1 + ch.nb2 * ch.notchZ2;
    ch.notchZ2 = ch.notchZ1;
    ch.notchZ1 = w;

    T y = n + ch.highGain * ch.highValue + ch.midGain * ch.midValue;
    y = y * ch.bodyScale + ch.combWeight * ch.body * T (4) * (ch.combA + ch.combB);
    return y * ch.level * g * T (0.3);
}

template <typename T>
T playSampleBaseline (AcousticSimChannel<T>& ch, T x) noexcept
{
    return playSample<16> (ch, x);
}

template <typename T>
__attribute__ ((target ("avx"))) T playSampleAvx (AcousticSimChannel<T>& ch, T x) noexcept
{
    return playSample<32> (ch, x);
}
} // namespace

template <typename T>
T AcousticSimChannel<T>::process (T x) noexcept
{
    return machineHasAvx ? playSampleAvx (*this, x) : playSampleBaseline (*this, x);
}

template <typename T>
void AcousticSimChannel<T>::resetFrom (const AcousticSimChannel& source) noexcept
{
    if (&source != this)
    {
        inputHighpass = source.inputHighpass;
        lowBand = source.lowBand;
        highBand = source.highBand;
        midHighpass = source.midHighpass;
        midLowpass = source.midLowpass;
        na1 = source.na1;
        na2 = source.na2;
        nb0 = source.nb0;
        nb1 = source.nb1;
        nb2 = source.nb2;
        notch1 = source.notch1;
        notch2 = source.notch2;
        bodyWeight = source.bodyWeight;
        highGain = source.highGain;
        bodyScale = source.bodyScale;
        body = source.body;
        combWeight = source.combWeight;
        midGain = source.midGain;
        highConstant = source.highConstant;
        midConstant = source.midConstant;
        level = source.level;
        rateClass = source.rateClass;
        modeIndex = source.modeIndex;
        inputTrim = source.inputTrim;
        hasFadeStep = source.hasFadeStep;
        fadeStep = source.fadeStep;
        comb1Delay = source.comb1Delay;
        comb2Delay = source.comb2Delay;
        selectRows();
    }
    inputHighpass.reset();
    lowBand.reset();
    for (auto& section : highBand)
        section.reset();
    midHighpass.reset();
    midLowpass.reset();
    history.fill (T (0));
    kernel.fill (T (0));
    staleTaps = int32_t (kTaps);
    firSum = T (0);
    historyIndex = 0;
    refreshIndex = 0;
    notchZ1 = notchZ2 = T (0);
    combA = combB = T (0);
    highValue = midValue = T (0);
    comb1.resetCrossfadeFrom (source.comb1);
    comb2.resetCrossfadeFrom (source.comb2);
    fadeGain = T (1);
}

template <typename T>
ZEPH_AcousticSim<T>::ZEPH_AcousticSim()
{
    const auto& d = acousticSimDefaults();
    this->parameters.clear();
    this->addParameter ("fLevel", d.fLevel);
    this->addParameter ("fBody", d.fBody);
    this->addParameter ("fTone", d.fTone);
    this->addParameter ("iMode", juce::var (static_cast<int> (d.iMode)));

    settings.sampleRate.set (valueOf<T> (d.nominalSampleRate));
    settings.level.set (valueOf<T> (d.fLevel));
    settings.body.set (valueOf<T> (d.fBody));
    settings.tone.set (valueOf<T> (d.fTone));
    settings.requestedMode = static_cast<uint8_t> (static_cast<int> (d.iMode));
    settings.modeChanged = true;

    // Voicing 0 in force, no fade, before the first sample.
    settings.sampleRate.changed = true;
    channel.updateSettings (settings, 1);
    channel.updateSettings (settings, 1);
}

template <typename T>
void ZEPH_AcousticSim<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_AcousticSim<T>::reset()
{
    channel.resetFrom (channel);
}

template <typename T>
void ZEPH_AcousticSim<T>::processMono (T& sample)
{
    controlStep();
    sample = channel.process (sample);
}

template <typename T>
void ZEPH_AcousticSim<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    controlStep();
    left = right = channel.process (m);
}

template <typename T>
void ZEPH_AcousticSim<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fLevel")
        settings.level.set (value);
    else if (name == "fBody")
        settings.body.set (value);
    else if (name == "fTone")
        settings.tone.set (value);
    else if (name == "iMode")
    {
        // The low byte of the (saturated) truncation: -1 is 255, 256 is 0.
        settings.requestedMode = static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value)));
        settings.modeChanged = true;
    }
}

template struct AcousticSimChannel<float>;
template struct AcousticSimChannel<double>;
template struct AcousticSimSettings<float>;
template struct AcousticSimSettings<double>;
template class ZEPH_AcousticSim<float>;
template class ZEPH_AcousticSim<double>;

void registerAcousticSimCircuit()
{
    qv::fx::registerModel<AcousticSimulator_circuit> ("AcousticSimulator_circuit", "Acoustic Simulator", "ZEPHFXModels",
                                                      "Acoustic Simulator Circuit", "220709");
}
