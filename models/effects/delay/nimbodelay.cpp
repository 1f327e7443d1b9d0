/*
 * Runs a stereo echo whose repeats pass through a resonant peak, a compressor, three limiter
 * stages and a low-pass before they return to the lines. setParameter stores targets in the
 * settings; applySettings moves the smoothed ones a step at a time and writes coefficients, delays
 * and gains into the engine, which process then uses for each sample. The input goes through its
 * own copies of the resonance and low-pass on its way into the lines, so even the first echo is
 * coloured. Coefficients are computed for one filter and copied to its partners, so an update has
 * to be followed by the copy.
 */
#include "models/effects/delay/nimbodelay.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsoftceiling.h"
#include "models/effects/delay/nimbodelayregistration.h"
#include "models/effects/delay/stereoechotimes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDefaultDelay = 300.0;
constexpr double kDefaultRatio = 0.5;
constexpr double kDefaultFeedback = 0.3;
constexpr double kDefaultRepeatCorner = 14300.0;
constexpr double kDefaultResonanceFrequency = 2575.0;
constexpr double kDefaultResonance = 0.5;
constexpr double kDefaultWidth = 1.0;
constexpr double kDefaultLowCut = 200.0;
constexpr double kDefaultMix = 0.35;
constexpr int kDefaultSyncIndex = 10;
constexpr double kResonanceQ = 0.8;

// The lines' headroom. The limiters hold the repeats near 0.5 only after
// their attack, and the input reaches the lines through the resonant peak
// (up to 4 times): what the lines hold, and so every echo at full mix, stays
// under full scale.
template <typename T>
constexpr FxSoftCeiling<T> kLineHeadroom { T (0.5), T (0.85) };



// Maps the resonance amount to the gain at the peak: 0 gives 1, 0.5 gives 1.75 and 1 gives 4. It
// clamps the amount itself, so callers may pass raw values; applySettings and tailSeconds share it
// and so agree on the gain.
template <typename T>
T peakGain (T amount) noexcept
{
    const T r = fxClampToUnit (amount);
    return T (1) + T (3) * r * r;
}
} // namespace

// Copies coefficients only, so the four resonances keep separate signal states. It has to follow
// each init or update of resonanceL, or the right channel and the inputs would keep the old curve.
template <typename T>
void NimboDelayEngine<T>::spreadResonance() noexcept
{
    resonanceR.takeCoefficients (resonanceL);
    inputResonanceL.takeCoefficients (resonanceL);
    inputResonanceR.takeCoefficients (resonanceL);
}

// Works from the rate down: a new rate marks the other values, these raise delaysDue or gainsDue,
// and the delays are settled before the gains because the gains compare them. Values that glide
// come back on each pass until they stop moving.
template <typename T>
void NimboDelayEngine<T>::applySettings (NimboDelaySettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.delayMs.changed = s.ratio.changed = true;
        s.feedback.moving = s.repeatCorner.moving = s.resonanceFrequency.moving = s.resonanceAmount.moving = true;
        s.width.moving = s.lowCut.moving = s.mix.moving = true;

        // Passing corners; the ones asked for replace them below.
        s.lowCutFilter.init (fs, T (20), T (1));
        s.repeatFilter.init (fs, T (20000), T (1));
        lowCutL.update (s.lowCutFilter);
        repeatL.update (s.repeatFilter);
        lowCutR.takeCoefficients (lowCutL);
        repeatR.takeCoefficients (repeatL);
        inputL.takeCoefficients (repeatL);
        inputR.takeCoefficients (repeatL);
        for (auto* f : { &lowCutL, &lowCutR, &repeatL, &repeatR, &inputL, &inputR })
            f->reset();

        // Within what prepare reserved: no allocation here.
        configureStereoEchoLines (left, right, fs);

        // Frequency and amount were marked moving above, so both are written again later in this
        // pass, the amount then as a gain from peakGain.
        s.resonance.init (fs, FxBiquadPeaking, s.resonanceFrequency.current, s.resonanceAmount.current, T (kResonanceQ),
                          T (1));
        resonanceL.init (s.resonance);
        spreadResonance();
        for (auto* b : { &resonanceL, &resonanceR, &inputResonanceL, &inputResonanceR })
            b->reset();

        // The stages run from slow to fast. At 48 kHz the coefficients are about 0.00056, 0.0067
        // and 0.033, which are time constants of 37.5, 3.1 and 0.6 ms.
        const T coefficients[3] = { T (26.666666) / fs, T (320) / fs, T (1600) / fs };
        for (size_t i = 0; i < 3; ++i)
        {
            // Above 1 a stage would overshoot; only rates far below any
            // module's reach get there.
            limiterL[i] = { T (0), std::min (coefficients[i], T (1)) };
            limiterR[i] = limiterL[i];
        }

        FxDynamicsDetectorSettings<T> c;
        c.init (fs, T (1), T (1), T (200), T (100));
        compressorL.update (c);
        compressorL.resetEnvelope();
        // Copied after the reset, so both sides start with the same settings and an empty
        // envelope.
        compressorR = compressorL;

        s.coeffs.controlInterval = 0;
    }
    const T fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (fs, static_cast<unsigned> (controlInterval), T (0.125));

    bool delaysDue = false, gainsDue = false;
    if (s.ratio.changed)
    {
        s.ratio.apply();
        delaysDue = true;
    }
    if (s.delayMs.changed)
    {
        s.delayMs.apply();
        delaysDue = true;
    }
    if (s.feedback.moving)
    {
        s.feedback.tick (s.coeffs);
        feedback = fxClampToUnit (s.feedback.current);
        // The output gains depend on the feedback through u below, so they have to be worked out
        // again on each step of the glide; the same holds for the width.
        gainsDue = true;
    }
    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        width = fxClampToUnit (s.width.current);
        k = T (0.5) - T (0.5) * width * width;
        gainsDue = true;
    }
    if (s.lowCut.moving)
    {
        s.lowCut.tick (s.coeffs);
        s.lowCutFilter.frequency.set (s.lowCut.current);
        lowCutL.update (s.lowCutFilter);
        lowCutR.takeCoefficients (lowCutL);
    }
    if (s.repeatCorner.moving)
    {
        // The corner jumps to its target instead of gliding. Repeats and inputs share it, so all
        // four low-passes are updated together.
        s.repeatCorner.snap();
        s.repeatFilter.frequency.set (s.repeatCorner.current);
        repeatL.update (s.repeatFilter);
        repeatR.takeCoefficients (repeatL);
        inputL.takeCoefficients (repeatL);
        inputR.takeCoefficients (repeatL);
    }
    if (s.resonanceFrequency.moving)
    {
        s.resonanceFrequency.tick (s.coeffs);
        const T f = s.resonanceFrequency.current;
        // The frequency has already been smoothed by tick, so f fills the value fields of the
        // filter's own setting and leaves no older frequency there to glide from. The gain below
        // is handled the same way.
        s.resonance.frequency = { f, f, true, 0, f };
        resonanceL.update (s.resonance, 1);
        spreadResonance();
    }
    if (s.resonanceAmount.moving)
    {
        s.resonanceAmount.tick (s.coeffs);
        const T g = peakGain (s.resonanceAmount.current);
        s.resonance.gain = { g, g, true, 0, g };
        resonanceL.update (s.resonance, 1);
        spreadResonance();
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        const T m = fxClampToUnit (s.mix.current);
        dry = T (1) - m * m;
        wet = T (2) * m - m * m;
    }
    if (delaysDue)
    {
        const auto d = stereoEchoDelays (s.delayMs.applied, s.ratio.applied, fs, left.size());
        leftDelay = d.left;
        rightDelay = d.right;
        // With a ratio active, process runs both lines from one loop and the longer side is turned
        // down below. Changed delays alter that balance, hence gainsDue.
        ratioActive = d.ratioActive;
        gainsDue = true;
    }
    if (gainsDue)
    {
        leftGain = rightGain = T (1);
        if (ratioActive)
        {
            // A line of 0 samples counts as one, so q stays finite; the
            // gains keep to what ratios within 0 .. 1 give, at most half off.
            const T q = T (std::max<uint64_t> (leftDelay, 1)) / T (std::max<uint64_t> (rightDelay, 1));
            const T u = T (1) - feedback;
            // The side with the longer delay is turned down, by the same rule seen from either
            // end: q = 0.5 and q = 2 both take off 0.5 * width * u. With width 1 and feedback 0.3,
            // u is 0.7 and the gain 0.65. Equal delays leave both at 1, and so does full feedback
            // or zero width.
            if (q < T (1))
                rightGain = fxClampTo (T (1) - (T (0.5) / q - T (0.5)) * width * u, T (0.5), T (1));
            else
                leftGain = fxClampTo (T (1) - T (0.5) * (q - T (1)) * width * u, T (0.5), T (1));
        }
    }
}

// Resets the signal state only. Limiter coefficients, filter coefficients, delays and gains stay,
// so process can go on without another applySettings pass.
template <typename T>
void NimboDelayEngine<T>::clear() noexcept
{
    for (auto* f : { &lowCutL, &lowCutR, &repeatL, &repeatR, &inputL, &inputR })
        f->reset();
    for (auto* b : { &resonanceL, &resonanceR, &inputResonanceL, &inputResonanceR })
        b->reset();
    for (auto& stage : limiterL)
        stage.level = T (0);
    for (auto& stage : limiterR)
        stage.level = T (0);
    compressorL.resetEnvelope();
    compressorR.resetEnvelope();
    left.resetCrossfadeFrom (left);
    right.resetCrossfadeFrom (right);
}

// Shapes one tap into the signal that goes back into the lines; the caller applies the feedback.
// The states passed in belong to one channel and advance with each call, so it has to run exactly
// once per channel and sample.
template <typename T>
T NimboDelayEngine<T>::repeat (T tap, FxBiquad<T>& resonance, FxDynamicsDetector<T>& compressor,
                               std::array<Limiter, 3>& limiter, FxExpLowpass<T>& lowpass) noexcept
{
    // The compressor and limiters hold the doubled peak near 1, so the
    // repeat stays near 0.5 after the lowpass's half.
    T x = compressor.process (T (2) * resonance.process (tap));
    for (auto& stage : limiter)
    {
        // The level is updated before the test, and the next stage sees the signal already
        // reduced. A steady 2 from rest passes the fastest stage for 20 samples at 48 kHz, then
        // its level exceeds 1 and the division begins. At or below 1 nothing is done, so a stage
        // never raises the signal.
        stage.level += (std::abs (x) - stage.level) * stage.coefficient;
        if (stage.level > T (1))
            x /= stage.level;
    }
    // This is the low-pass step written out with the input halved, which undoes the doubling
    // above: a repeat that nothing held down keeps its level. The state is the output, so it must
    // not be advanced a second time through process.
    lowpass.state = T (0.5) * lowpass.b0 * x - lowpass.a1 * lowpass.state;
    return lowpass.state;
}

template <typename T>
void NimboDelayEngine<T>::process (T& l, T& r) noexcept
{
    const T inL = l, inR = r;
    const T tapL = left.read (leftDelay);
    const T tapR = right.read (rightDelay);

    // Both repeats are computed even when one is dropped below, so the filters and limiters of the
    // unused side keep following their tap and are ready if the ratio is switched off.
    T repeatLeft = repeat (tapL, resonanceL, compressorL, limiterL, repeatL);
    T repeatRight = repeat (tapR, resonanceR, compressorR, limiterR, repeatR);
    if (ratioActive)
    {
        // One loop through the longer line: the two times stay in step.
        const T longer = leftDelay > rightDelay ? repeatLeft : repeatRight;
        repeatLeft = repeatRight = longer;
    }

    // What is heard loses its lows; what is fed back keeps them.
    const T echoL = tapL - lowCutL.process (tapL);
    const T echoR = tapR - lowCutR.process (tapR);

    // The input joins after the limiters, so only the line headroom below holds back a loud,
    // resonant input.
    const T intoL = inputL.process (inputResonanceL.process (inL));
    const T intoR = inputR.process (inputResonanceR.process (inR));
    left.write (kLineHeadroom<T> (repeatLeft * feedback + intoL));
    right.write (kLineHeadroom<T> (repeatRight * feedback + intoR));

    // Width moves a share of the difference across and keeps the sum of the two echoes before the
    // side gains: echoes of 1 and 0 at width 0 both become 0.5. These gains act on the output
    // alone and leave the feedback loop as it is.
    const T v = (echoL - echoR) * k;
    l = wet * leftGain * (echoL - v) + dry * inL;
    r = wet * rightGain * (echoR + v) + dry * inR;
}

template <typename T>
ZEPH_NimboDelay<T>::ZEPH_NimboDelay()
{
    this->parameters.clear();
    this->addParameter ("fDelay", juce::var (kDefaultDelay));
    this->addParameter ("fRatio", juce::var (kDefaultRatio));
    this->addParameter ("fFeedback", juce::var (kDefaultFeedback));
    this->addParameter ("fFeedbackLPF", juce::var (kDefaultRepeatCorner));
    this->addParameter ("fFdbkResFreq", juce::var (kDefaultResonanceFrequency));
    this->addParameter ("fFdbkFilterReso", juce::var (kDefaultResonance));
    this->addParameter ("fWidth", juce::var (kDefaultWidth));
    this->addParameter ("fLowCuth", juce::var (kDefaultLowCut));
    this->addParameter ("fMix", juce::var (kDefaultMix));
    this->addParameter ("fFdbkComp", juce::var (-18.0));
    this->addParameter ("fFdbkIn", juce::var (0.0));
    this->addParameter ("fFdbkOut", juce::var (0.0));
    this->addParameter ("fLFODepth", juce::var (0.0));
    this->addParameter ("fLFORate", juce::var (0.3));
    this->addParameter ("iLowCutFB", juce::var (0));
    this->addParameter ("iFBClip", juce::var (0));
    this->addParameter ("iSync", juce::var (0));
    this->addParameter ("iSyncIndex_1", juce::var (kDefaultSyncIndex));
    this->addParameter ("iTails", juce::var (0));
    this->addParameter ("fTempo", juce::var (120));

    // Sync starts from the same index and time as the parameters registered above and the delay
    // set below; a changed default has to reach all of them, which the shared constants ensure.
    this->startDelaySync (T (kDefaultSyncIndex), T (kDefaultDelay));

    auto& s = settings;
    const T fs = T (Echo::kNominalRate);
    s.sampleRate.set (fs);
    s.delayMs.set (T (kDefaultDelay));
    s.ratio.set (T (kDefaultRatio));
    // startAt puts the smoothed values on their defaults directly, so the first sound does not
    // glide in from zero.
    s.feedback.startAt (T (kDefaultFeedback));
    s.repeatCorner.startAt (T (kDefaultRepeatCorner));
    s.resonanceFrequency.startAt (T (kDefaultResonanceFrequency));
    s.resonanceAmount.startAt (T (kDefaultResonance));
    s.width.startAt (T (kDefaultWidth));
    s.lowCut.startAt (T (kDefaultLowCut));
    s.mix.startAt (T (kDefaultMix));
    this->startEngine (fs);
}

template <typename T>
void ZEPH_NimboDelay<T>::setParameter (const juce::String& name, T value)
{
    // The sync index name has to match the one registered in the constructor, since names are
    // compared as text.
    if (this->setDelayOrSync (name, value, "iSyncIndex_1"))
        return;
    auto& s = settings;
    if (name == "fRatio")
        s.ratio.set (value);
    else if (name == "fFeedback")
        s.feedback.set (value);
    else if (name == "fFeedbackLPF")
        s.repeatCorner.set (value);
    else if (name == "fFdbkResFreq")
        s.resonanceFrequency.set (value);
    else if (name == "fFdbkFilterReso")
        s.resonanceAmount.set (value);
    else if (name == "fWidth")
        s.width.set (value);
    else if (name == "fLowCuth")
        s.lowCut.set (value);
    else if (name == "fMix")
        s.mix.set (value);
}

template <typename T>
double ZEPH_NimboDelay<T>::tailSeconds() const
{
    // The resonance can lift a small repeat by its peak gain until the
    // limiters hold it; the loop is counted at that gain.
    const auto& s = settings;
    const auto& e = engine;
    const double fs = double (s.sampleRate.applied);
    // Written as a negated test so that a rate that is not a number also returns 0 before the
    // division.
    if (! (fs > 0.0))
        return 0.0;
    const double loop = double (std::max (e.leftDelay, e.rightDelay)) / fs;
    // Targets and current values both count, because a glide may still be on its way down. The
    // defaults give 0.3 * 1.75 = 0.525 per round. Full feedback with full resonance gives 4, a
    // loop that does not decay by this count, so the maximum has to be passed along.
    const double fb = double (fxClampToUnit (std::max (s.feedback.target, s.feedback.current)));
    const double peak = double (peakGain (std::max (s.resonanceAmount.target, s.resonanceAmount.current)));
    return fxFeedbackTailSeconds (loop, fb * peak, kFxMaxTailSeconds);
}

// The header's users link against these instances, as the member bodies are defined here; another
// sample type needs its own lines.
template struct NimboDelayEngine<float>;
template struct NimboDelayEngine<double>;
template class ZEPH_NimboDelay<float>;
template class ZEPH_NimboDelay<double>;

void registerNimboDelayCircuit()
{
    qv::fx::registerModel<NimboDelayZEPH_circuit> ("NimboDelayZEPH_circuit", "NIMBO Delay", "ZEPHFXModels",
                                                   "NIMBO Delay", "220913");
}
