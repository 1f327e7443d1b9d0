#include "models/effects/modulation/nimboflanger.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxtaper.h"
#include "models/effects/modulation/nimboflangerdefaults.h"
#include "models/effects/modulation/nimboflangerregistration.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
uint64_t lineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.015));
}

constexpr FxTaperPair kDepthTaper[] = { { 0.0f, 0.0f }, { 0.1f, 0.02f }, { 0.5f, 0.2f }, { 1.0f, 1.0f } };
constexpr FxTaperPair kFeedbackTaper[] = { { 0.0f, 0.0f }, { 0.5f, 0.75f }, { 1.0f, 0.92f } };

// The loop was made at 44.1 kHz: a band-pass in the feedback, band' = o +
// c (in - low - k o), low' = low + c band' with c = 16000 / 44100 and k = 2
// (two real poles), and linear reads of the lines. Both change with the
// rate. With c scaled by the rate alone, below 44.1 kHz a pole turns
// negative and the response peaks at the Nyquist frequency, where the loop
// gains more than 1 and rings on for good (from c = 0.83 the filter is
// unstable); above, the highs lose gain. A linear read is a low-pass whose
// depth in Hz falls as the rate rises, so at a higher rate each pass loses
// less of the highs and the ring lasts longer. So:
// - below 44.1 kHz the loop runs at the smallest multiple of the rate that
//   reaches 44.1 kHz;
// - above it the filter keeps the 44.1 kHz poles in time (each pole's time
//   constant taken to the rate gives c and k) and the 44.1 kHz gain at its
//   peak, and the lines are read as a 44.1 kHz line reads: linearly between
//   the two 44.1 kHz instants around the delay, each taken from the finer
//   line by a four-point read that loses next to nothing.
// At 44.1 kHz none of this applies; the ring dies away alike at every rate.
constexpr double kNominalRate = 44100.0;
constexpr double kNominalBandCoeff = 16000.0 / kNominalRate;
// Where the 44.1 kHz band-pass passes most.
constexpr double kBandPeakHz = 3556.0;
// Rates below 44.1 / 8 kHz run the loop at 8 times the rate, below 44.1 kHz.
constexpr unsigned kMaxSubsteps = 8;

unsigned substepsFor (double fs) noexcept
{
    if (! (fs > 0.0) || fs >= kNominalRate)
        return 1;
    return static_cast<unsigned> (std::min (std::ceil (kNominalRate / fs), double (kMaxSubsteps)));
}

double bandGain (double c, double k, double hz, double fs) noexcept
{
    const std::complex<double> z = std::polar (1.0, 2.0 * M_PI * hz / fs);
    return std::abs (c * (z - 1.0) / (z * z + (c * c + k * c - 2.0) * z + (1.0 - k * c)));
}

struct LoopFilter
{
    double coeff, damping, scale;
};

LoopFilter loopFilterFor (double fs) noexcept
{
    if (! (fs > 0.0) || fs == kNominalRate)
        return { kNominalBandCoeff, 2.0, 1.0 };
    // The denominator z^2 + (c^2 + k c - 2) z + (1 - k c): poles whose product
    // is 1 - k c and whose distances from 1 multiply to c^2.
    constexpr double c0 = kNominalBandCoeff;
    const double a1 = c0 * c0 + 2.0 * c0 - 2.0, a0 = 1.0 - 2.0 * c0;
    const double root = std::sqrt (a1 * a1 - 4.0 * a0);
    const double q1 = std::pow (0.5 * (root - a1), kNominalRate / fs);
    const double q2 = std::pow (0.5 * (-root - a1), kNominalRate / fs);
    const double c = std::sqrt ((1.0 - q1) * (1.0 - q2));
    const double k = (1.0 - q1 * q2) / c;
    const double hz = std::min (kBandPeakHz, 0.25 * fs);
    return { c, k, bandGain (c0, 2.0, hz, kNominalRate) / bandGain (c, k, hz, fs) };
}

void writeIfDifferent (FxTrackedValue<float>& entry, float v) noexcept
{
    if (entry.value != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}
} // namespace

template <typename T>
float ZEPH_NimboFlanger<T>::depthTaper (float knob) noexcept
{
    return interpolateTaper (kDepthTaper, knob, 4);
}

template <typename T>
float ZEPH_NimboFlanger<T>::feedbackTaper (float knob) noexcept
{
    return interpolateTaper (kFeedbackTaper, knob, 3);
}

template <typename T>
void NimboFlangerChannel<T>::applySettings (NimboFlangerSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.rate.apply();
        s.mix.snap();
        s.width.snap();

        substeps = substepsFor (static_cast<double> (fs));
        substepWeight = T (1) / T (substeps);
        loopRate = fs * T (substeps);
        const bool nominal = static_cast<double> (loopRate) == kNominalRate;
        gridStep = loopRate > T (kNominalRate) ? loopRate / T (kNominalRate) : T (1);
        gridScale = T (1) / gridStep;

        // Within what prepare reserved, so no allocation here.
        const uint64_t n = lineLength (loopRate);
        const bool onGrid = gridStep > T (1);
        left.configure (n, onGrid ? FxDelayLagrange : FxDelayLinear);
        right.configure (n, onGrid ? FxDelayLagrange : FxDelayLinear);
        // The Lagrange read's farthest point is one further than a linear one.
        maxRead = std::max (T (0), static_cast<T> (n) - T (onGrid ? 3 : 2));

        band = low = T (0);
        const LoopFilter loop = loopFilterFor (static_cast<double> (loopRate));
        bandCoeff = nominal ? T (16000.0f / 44100.0f) : T (loop.coeff);
        bandDamping = T (loop.damping);
        loopScale = T (loop.scale);
        dcState = T (0);
        const float r = 4.0f / static_cast<float> (loopRate);
        dcCoeff = T (((r * r - r) * 17.7f + 6.2831855f) * r);

        s.lfo = fxLfoSettingsFor (static_cast<float> (loopRate), FxLfoShape::triangle, static_cast<float> (s.rate.applied));
        lfo.reset();
        lfo.update (s.lfo);

        mix = fxClampTo (s.mix.current, T (0), T (1));
        phaseOffset = static_cast<float> (s.width.current);

        s.depth.snap();
        s.depth.moving = true;
        s.feedback.snap();
        s.feedback.moving = true;
        s.floorSetting.applied = s.floorSetting.value;
        s.floorSetting.changed = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, unsigned (controlInterval), T (0.125));

    if (s.rate.changed)
    {
        s.rate.apply();
        writeIfDifferent (s.lfo.rate, static_cast<float> (s.rate.applied));
        lfo.update (s.lfo);
    }

    if (s.depth.moving)
    {
        s.depth.tick (s.coeffs);
        // The taper passes knobs beyond 0 .. 1 unchanged; there the sweep
        // would turn negative or leave the line.
        const T d = fxClampTo (s.depth.current, T (0), T (1));
        const T x = (T (1) - d) * (T (1) - d);
        baseDelay = (x * T (0.0007) + T (0.0001)) * loopRate;
        sweepDelay = (T (0.0135) - x * T (0.0134)) * loopRate;
    }

    if (s.feedback.moving)
    {
        s.feedback.tick (s.coeffs);
        // At most what the knob's end gives (0.92, a loop gain of 1.015 that
        // rings but stays bounded); above it the loop runs away.
        const T f = fxClampTo (s.feedback.current, T (0), T (kFeedbackTaper[2].y));
        feedbackGain = f > T (0.91) ? T (1) + (f - T (0.91)) * T (1.5) : f * T (1.1);
        inputGain = f >= T (0.6) ? T (1) - T (3.125) * (f - T (0.6)) * (f - T (0.6)) : T (1);
    }

    if (s.floorSetting.changed)
    {
        s.floorSetting.apply();
        feedbackFloor = -std::exp (s.floorSetting.applied * T (2.5) - T (4.15));
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        mix = fxClampTo (s.mix.current, T (0), T (1));
    }

    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        phaseOffset = static_cast<float> (s.width.current);
    }
}

template <typename T>
void NimboFlangerChannel<T>::clear() noexcept
{
    left.resetFrom (left);
    right.resetFrom (right);
    band = low = T (0);
    dcState = T (0);
    previousL = previousR = T (0);
    lfo.phase = 0.0f;
}

template <typename T>
T NimboFlangerChannel<T>::read (const FxDelayLine<T>& line, T delay) const noexcept
{
    if (! (gridStep > T (1)))
        return line.readLinearWithin (delay);
    // Between the two 44.1 kHz instants around the delay, as a 44.1 kHz line
    // reads; the delay is within 0 .. maxRead, so the first instant is too.
    const T t = delay * gridScale;
    const T k = std::floor (t);
    const T f = t - k;
    const T a = k * gridStep;
    return (T (1) - f) * line.read (a) + f * line.read (std::min (a + gridStep, maxRead));
}

template <typename T>
void NimboFlangerChannel<T>::step (T inL, T inR, T& m, T& y) noexcept
{
    const T b = feedbackGain * loopScale * band;
    dcState = (b - dcState) * dcCoeff + dcState;
    const T h = b - dcState;
    left.store (inL * inputGain + h);
    right.store (inR * inputGain + h);

    FxLfo<float> ahead = lfo;
    ahead.phase = fxWrapUnitPhase (phaseOffset + lfo.phase + lfo.increment);
    const T e = T (ahead.value());
    const T dR = fxClampDelay ((e * T (0.25) + T (0.5)) * sweepDelay + baseDelay, T (0), maxRead);

    const T v = T (lfo.tick());
    const T dL = fxClampDelay ((v * T (0.25) + T (0.5)) * sweepDelay + baseDelay, T (0), maxRead);

    m = read (left, dL);
    const T x = read (right, dL);
    const T o = band >= feedbackFloor ? band : feedbackFloor;
    band = ((x + m) - low - bandDamping * o) * bandCoeff + o;
    low = bandCoeff * band + low;

    y = read (right, dR);
    left.advance();
    right.advance();
}

template <typename T>
void NimboFlangerChannel<T>::process (T& l, T& r) noexcept
{
    const T inL = l, inR = r;
    T m, y;
    if (substeps == 1)
        step (inL, inR, m, y);
    else
    {
        // The input rises in a straight line from the last sample over the
        // loop's steps (half a sample late, the loop's own delay), and their
        // reads are averaged.
        T a = previousL, b = previousR;
        const T stepL = (inL - previousL) * substepWeight, stepR = (inR - previousR) * substepWeight;
        T sumM = T (0), sumY = T (0);
        for (unsigned i = 1; i <= substeps; ++i)
        {
            a = i == substeps ? inL : a + stepL;
            b = i == substeps ? inR : b + stepR;
            T stepM, stepY;
            step (a, b, stepM, stepY);
            sumM += stepM;
            sumY += stepY;
        }
        m = sumM * substepWeight;
        y = sumY * substepWeight;
    }
    previousL = inL;
    previousR = inR;
    l = inL + (m - inL) * mix;
    r = inR + (y - inR) * mix;
}

template <typename T>
ZEPH_NimboFlanger<T>::ZEPH_NimboFlanger()
{
    const auto& c = nimboFlangerDefaults();
    this->parameters.clear();
    this->addParameter ("fLFORate", c.fLFORate);
    this->addParameter ("fLFODepth", c.fLFODepth);
    this->addParameter ("fFeedback", c.fFeedback);
    this->addParameter ("fWidth", c.fWidth);
    this->addParameter ("fMix", c.fMix);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("fTempo", juce::var (120));
    this->addParameter ("iSyncIndex", c.iSyncIndex);

    this->startSync (number<T> (c.iSyncIndex), number<T> (c.fLFORate), number<T> (c.syncedRateMinimumHz),
                     number<T> (c.syncedRateMaximumHz));

    auto& s = settings;
    const T fs = number<T> (c.nominalSampleRate);
    s.coeffs = makeCeilSmootherCoeffs<T> (fs, 1u, T (0.125));
    s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::triangle, number<float> (c.fLFORate));
    s.sampleRate = { fs, T (0), true };
    s.rate = { sync.freeValue, T (0), true };
    s.depth.target = s.depth.current = T (depthTaper (number<float> (c.fLFODepth)));
    s.feedback.target = s.feedback.current = T (feedbackTaper (number<float> (c.fFeedback)));
    s.floorSetting = { number<T> (c.floorSetting), T (0), true };
    s.mix.target = s.mix.current = number<T> (c.fMix);
    s.width.target = s.width.current = number<T> (c.fWidth);

    this->startEngine (fs);
}

template <typename T>
void ZEPH_NimboFlanger<T>::reserveLines (T fs)
{
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<T>)));
    engine.left.reserve (longest);
    engine.right.reserve (longest);
}

template <typename T>
void ZEPH_NimboFlanger<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fLFORate", value))
        return;
    // The tapers pass knobs beyond 0 .. 1 unchanged: a depth there moves the
    // reads off the line, a feedback past 1 runs the loop away. The glides
    // head for what the knob's end gives.
    if (name == "fLFODepth")
        settings.depth.set (T (depthTaper (fxClampTo (fxNarrow<float> (double (value)), 0.0f, 1.0f))));
    else if (name == "fFeedback")
        settings.feedback.set (T (feedbackTaper (fxClampTo (fxNarrow<float> (double (value)), 0.0f, 1.0f))));
    else if (name == "fWidth")
        settings.width.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
}

template struct NimboFlangerChannel<float>;
template struct NimboFlangerChannel<double>;
template class ZEPH_NimboFlanger<float>;
template class ZEPH_NimboFlanger<double>;

void registerNimboFlangerCircuit()
{
    qv::fx::registerModel<nimboFlangerZEPH_circuit> ("nimboFlangerZEPH_circuit", "Nimbo Flanger", "ZEPHFXModels",
                                                     "Nimbo Flanger Circuit", "220709");
}
