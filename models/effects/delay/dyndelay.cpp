/*
 * Runs a stereo echo in which one peak envelope of the input steers both the feedback and the echo
 * level. setParameter records wanted values in the settings, applySettings turns the changed ones
 * into coefficients, delays and gains in the engine, and process works per sample from the
 * engine's numbers alone. A sample-rate change marks the values that depend on it, so one
 * applySettings pass rebuilds the engine, and that pass has to come before process. tailSeconds
 * combines the settings' loop gains with the engine's delays.
 */
#include "models/effects/delay/dyndelay.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/delay/dyndelayregistration.h"
#include "models/effects/delay/stereoechotimes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDefaultDelay = 300.0;
constexpr double kDefaultFeedback = 0.5;
constexpr double kDefaultRatio = 0.5;
constexpr double kDefaultWidth = 1.0;
constexpr double kDefaultLowCut = 80.0;
constexpr double kDefaultHighCut = 8000.0;
constexpr double kDefaultEnvFeedback = 0.5;
constexpr double kDefaultEnvMix = 0.1;
constexpr double kDefaultEnvRate = 0.3;
constexpr double kDefaultMix = 0.3;
constexpr int kDefaultSyncIndex = 10;

} // namespace

template <typename T>
void DynDelayEngine<T>::envelopeLaw (T v, T& slope, T& offset) noexcept
{
    // Beyond +-1 the slope would only reach the clamps of the gains sooner,
    // and far beyond it would overflow.
    v = fxClampTo (v, T (-1), T (1));
    slope = std::abs (v / T (2)) * v * T (20);
    // At an amount of 1 the offset is -0.1 and the slope 10, so the gain stays shut until the
    // envelope passes 0.01 and is fully open at 0.11.
    offset = v / T (2) > T (0) ? T (1) - T (1.1) * v : T (1);
}

// The order matters: the rate goes first because it marks the other values, then the single values
// are applied, then delays and loop gains are worked out once from them. The gain smoothers tick
// last, so they already move toward targets set in the same pass.
template <typename T>
void DynDelayEngine<T>::applySettings (DynDelaySettings<T>& s, uint64_t controlInterval) noexcept
{
    bool rateChanged = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.delayMs.changed = s.mode.changed = s.feedback.changed = s.ratio.changed = s.width.changed = true;
        s.lowCut.changed = s.highCut.changed = s.envFeedback.changed = s.envMix.changed = s.envRate.changed = true;
        s.mix.moving = true;

        // Passing corners; the ones asked for replace them below.
        s.lowCutFilter.init (fs, T (20), T (1));
        s.highCutFilter.init (fs, T (20000), T (1));
        lowCutL.update (s.lowCutFilter);
        highCutL.update (s.highCutFilter);
        lowCutR.takeCoefficients (lowCutL);
        highCutR.takeCoefficients (highCutL);
        lowCutL.reset();
        lowCutR.reset();
        highCutL.reset();
        highCutR.reset();

        // Within what prepare reserved: no allocation here.
        configureStereoEchoLines (left, right, fs);
        // An interval of 0 differs from any non-zero one passed in, so the smoother coefficients
        // are built again for the new rate just below.
        s.coeffs.controlInterval = 0;
        rateChanged = true;
    }
    const T fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (fs, static_cast<unsigned> (controlInterval), T (0.125));

    bool delaysDue = false, feedbackDue = false, realChange = false;
    if (s.mode.changed)
    {
        // The old mode has to be read before apply overwrites it; ratio and feedback compare
        // before applying for the same reason. realChange thus tells a new value from the same one
        // written again.
        const uint8_t before = s.mode.applied;
        s.mode.apply();
        mode = s.mode.applied;
        realChange = realChange || mode != before;
        feedbackDue = true;
    }
    if (s.ratio.changed)
    {
        realChange = realChange || std::abs (s.ratio.value - s.ratio.applied) > fxEpsilon<T>;
        s.ratio.apply();
        delaysDue = feedbackDue = true;
    }
    if (s.delayMs.changed)
    {
        s.delayMs.apply();
        delaysDue = true;
    }
    if (s.feedback.changed)
    {
        realChange = realChange || std::abs (s.feedback.value - s.feedback.applied) > fxEpsilon<T>;
        s.feedback.apply();
        feedbackDue = true;
    }
    if (s.width.changed)
    {
        s.width.apply();
        // k is the share of the left-right difference that process moves across. Width 1 gives 0
        // and keeps the echoes apart, 0.5 gives 0.375, and 0 gives 0.5, which turns both sides
        // into their mean.
        const T w = fxClampToUnit (s.width.applied);
        k = T (0.5) - T (0.5) * w * w;
    }
    if (s.lowCut.changed)
    {
        s.lowCut.apply();
        s.lowCutFilter.frequency.set (s.lowCut.applied);
        lowCutL.update (s.lowCutFilter);
        lowCutR.takeCoefficients (lowCutL);
    }
    if (s.highCut.changed)
    {
        s.highCut.apply();
        s.highCutFilter.frequency.set (s.highCut.applied);
        highCutL.update (s.highCutFilter);
        highCutR.takeCoefficients (highCutL);
    }
    if (s.envFeedback.changed)
    {
        s.envFeedback.apply();
        envelopeLaw (s.envFeedback.applied, feedbackSlope, feedbackOffset);
    }
    if (s.envMix.changed)
    {
        s.envMix.apply();
        envelopeLaw (s.envMix.applied, mixSlope, mixOffset);
    }
    if (s.envRate.changed)
    {
        s.envRate.apply();
        // A time constant of 1 / exp (5 - 4 e) s: 6.7 ms at 0, 368 ms at 1.
        const T c = T (1) - std::exp (-std::exp (T (5) - T (4) * s.envRate.applied) / fs);
        // A rate setting that is not a number ends as 1 here, so the envelope follows at once
        // instead of carrying the bad value into the gains.
        envCoeff = std::isfinite (c) ? c : T (1);
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        const T m = fxClampToUnit (s.mix.current);
        // A mix of 0.3 gives dry 0.91 and wet 0.51; at 0.5 both are 0.75, and at 1 only the echo
        // is left.
        dry = T (1) - m * m;
        wet = T (2) * m - m * m;
    }
    if (delaysDue)
    {
        const auto d = stereoEchoDelays (s.delayMs.applied, s.ratio.applied, fs, left.size());
        leftDelay = d.left;
        rightDelay = d.right;
    }
    if (feedbackDue)
    {
        // At most 0.95 in the loop (also in mode 1's raised gain, at most
        // 0.95^0.5): the loop always decays.
        const T fb = fxClampToUnit (s.feedback.applied);
        const T g = fb * T (0.95);
        T gl = g, gr = g;
        // The threshold also keeps g above zero for the logarithm. x lies within 0.5 .. 1, and
        // since g is below 1, a smaller exponent gives a larger gain. Feedback 0.5 at ratio 0.25
        // makes g 0.475 and x 0.75, so the left gain rises to about 0.57 while the right stays at
        // 0.475. At ratio 0.5 the two are equal.
        if (mode == 1 && fb > T (0.05))
        {
            const T r = fxClampToUnit (s.ratio.applied);
            const T x = T (1) - std::abs (r - T (0.5));
            const T raised = std::exp (x * std::log (g));
            if (r >= T (0.5))
                gr = raised;
            else
                gl = raised;
        }
        // Gains glide only for a real change of mode, ratio or feedback; after a rate change or a
        // repeated write they start at their values.
        if (rateChanged || ! realChange)
        {
            s.leftFeedback.startAt (gl);
            s.rightFeedback.startAt (gr);
        }
        else
        {
            s.leftFeedback.set (gl);
            s.rightFeedback.set (gr);
        }
        cross = mode == 2 ? T (1) : T (0);
    }
    if (s.leftFeedback.moving)
    {
        s.leftFeedback.tick (s.coeffs);
        leftGain = s.leftFeedback.current;
    }
    if (s.rightFeedback.moving)
    {
        s.rightFeedback.tick (s.coeffs);
        rightGain = s.rightFeedback.current;
    }
}

template <typename T>
void DynDelayEngine<T>::clear() noexcept
{
    highCutL.reset();
    lowCutL.reset();
    highCutR.reset();
    lowCutR.reset();
    left.resetCrossfadeFrom (left);
    right.resetCrossfadeFrom (right);
    peak = env = T (0);
}

template <typename T>
void DynDelayEngine<T>::process (T& l, T& r) noexcept
{
    const T inL = l, inR = r;
    const T tapL = left.read (leftDelay);
    const T tapR = right.read (rightDelay);
    const T hL = highCutL.process (tapL);
    // The low cut is made by subtraction: lowCutL holds the lows that are taken out, not the
    // signal that goes on.
    const T a = hL - lowCutL.process (hL);
    const T hR = highCutR.process (tapR);
    const T b = hR - lowCutR.process (hR);

    // Both channels share one envelope, so ducking does not shift the stereo image. A louder peak
    // is taken at once and fades by envCoeff; env then smooths it with the same coefficient, which
    // softens the rise too.
    const T p = std::max (std::abs (inL), std::abs (inR));
    if (p > peak)
        peak = p;
    else
        peak += (p - peak) * envCoeff;
    env += (peak - env) * envCoeff;

    const T f = fxClampToUnit (env * feedbackSlope + feedbackOffset);
    const T w = fxClampToUnit (env * mixSlope + mixOffset) * wet;

    if (mode == 0)
    {
        // One loop: the longer tap comes round into both lines.
        const T in = leftGain * f * (rightDelay < leftDelay ? a : b) + (inL + inR) * T (0.5);
        // Both lines take the same sum and differ only in where they are read, so rightGain plays
        // no part in this mode.
        left.write (in);
        right.write (in);
    }
    else
    {
        // With cross at 1 the left line gets inL - (inL - inR), which is inR, and the right line
        // gets inL. Only the inputs swap; each loop still feeds its own line.
        const T s = (inL - inR) * cross;
        left.write (leftGain * f * a + inL - s);
        right.write (rightGain * f * b + inR + s);
    }

    // What one side loses the other gains, so width leaves a + b unchanged. With a = 1, b = 0 and
    // k = 0.375 the echoes become 0.625 and 0.375.
    const T v = (a - b) * k;
    l = (a - v) * w + dry * inL;
    r = (b + v) * w + dry * inR;
}

template <typename T>
ZEPH_DynDelay<T>::ZEPH_DynDelay()
{
    this->parameters.clear();
    this->addParameter ("fDelay", juce::var (kDefaultDelay));
    this->addParameter ("fFeedback", juce::var (kDefaultFeedback));
    this->addParameter ("fRatio", juce::var (kDefaultRatio));
    this->addParameter ("fWidth", juce::var (kDefaultWidth));
    this->addParameter ("fLowCut", juce::var (kDefaultLowCut));
    this->addParameter ("fHighCut", juce::var (kDefaultHighCut));
    this->addParameter ("fEnvFbk", juce::var (kDefaultEnvFeedback));
    this->addParameter ("fEnvMix", juce::var (kDefaultEnvMix));
    this->addParameter ("fEnvRate", juce::var (kDefaultEnvRate));
    this->addParameter ("fMix", juce::var (kDefaultMix));
    this->addParameter ("iMode", juce::var (0));
    this->addParameter ("iSync", juce::var (0));
    this->addParameter ("iTails", juce::var (0));
    this->addParameter ("iSyncIndex", juce::var (kDefaultSyncIndex));
    this->addParameter ("fTempo", juce::var (120));

    this->startDelaySync (T (kDefaultSyncIndex), T (kDefaultDelay));

    auto& s = settings;
    const T fs = T (Echo::kNominalRate);
    s.sampleRate.set (fs);
    s.delayMs.set (T (kDefaultDelay));
    s.mode.set (0);
    s.feedback.set (T (kDefaultFeedback));
    s.ratio.set (T (kDefaultRatio));
    s.width.set (T (kDefaultWidth));
    s.lowCut.set (T (kDefaultLowCut));
    s.highCut.set (T (kDefaultHighCut));
    // Faint until the parameters are first written.
    s.envFeedback.set (T (0.01 * kDefaultEnvFeedback));
    s.envMix.set (T (0.01 * kDefaultEnvMix));
    s.envRate.set (T (kDefaultEnvRate));
    s.mix.startAt (T (kDefaultMix));
    this->startEngine (fs);
}

// Values are stored as given. Feedback, width, mix and the envelope amounts are clamped only where
// they are used, so a feedback of 1.5 is kept but works as 1.
template <typename T>
void ZEPH_DynDelay<T>::setParameter (const juce::String& name, T value)
{
    if (this->setDelayOrSync (name, value, "iSyncIndex"))
        return;
    auto& s = settings;
    if (name == "fFeedback")
        s.feedback.set (value);
    else if (name == "fRatio")
        s.ratio.set (value);
    else if (name == "fWidth")
        s.width.set (value);
    else if (name == "fLowCut")
        s.lowCut.set (value);
    else if (name == "fHighCut")
        s.highCut.set (value);
    else if (name == "fEnvFbk")
        s.envFeedback.set (value);
    else if (name == "fEnvMix")
        s.envMix.set (value);
    else if (name == "fEnvRate")
        s.envRate.set (value);
    else if (name == "fMix")
        s.mix.set (value);
    else if (name == "iMode")
        s.mode.set (fxSaturatingCast<uint8_t> (value));
}

template <typename T>
double ZEPH_DynDelay<T>::tailSeconds() const
{
    // The envelope never lifts the loop above its gains.
    const auto& s = settings;
    const auto& e = engine;
    const double fs = double (s.sampleRate.applied);
    if (! (fs > 0.0))
        return 0.0;
    const double loop = double (std::max (e.leftDelay, e.rightDelay)) / fs;
    // The largest gain is paired with the longest delay, whichever loop each belongs to. Targets
    // and current values both count, because a gain may still be gliding down.
    const double gain = std::max ({ double (s.leftFeedback.target), double (s.leftFeedback.current),
                                    double (s.rightFeedback.target), double (s.rightFeedback.current) });
    return fxFeedbackTailSeconds (loop, gain, kFxMaxTailSeconds);
}

// The member bodies are in this file and the header declares these instances extern, so a further
// sample type needs a line in both places.
template struct DynDelayEngine<float>;
template struct DynDelayEngine<double>;
template class ZEPH_DynDelay<float>;
template class ZEPH_DynDelay<double>;

void registerDynDelayCircuit()
{
    qv::fx::registerModel<DynDelayZEPH_circuit> ("DynDelayZEPH_circuit", "Dynamic Delay", "ZEPHFXModels",
                                                 "Dynamic Delay Circuit", "220909");
}
