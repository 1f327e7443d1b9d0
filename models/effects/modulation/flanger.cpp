#include "models/effects/modulation/flanger.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxtaper.h"
#include "models/effects/modulation/flangerregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kNominalRate = 44100.0f;
constexpr float kLineSeconds = 0.05f;
constexpr float kDefaultRate = 4.0f;
constexpr float kDefaultDepth = 0.25f;
constexpr float kDefaultFeedback = 0.75f;
constexpr float kDefaultStereo = 0.0f;
constexpr float kDefaultPreDelay = 0.5f;
constexpr int kDefaultSyncIndex = 10;
constexpr float kSyncedMinimumHz = 0.01f;
constexpr float kSyncedMaximumHz = 10.0f;

constexpr FxTaperPair kTimeTaper[] = { { 0.0f, 0.0f }, { 0.25f, 0.85f }, { 0.5f, 3.0f }, { 0.75f, 6.5f }, { 1.0f, 12.0f } };

// The feedback knob's range: 0.03 + 0.94 knob over 0 .. 1. Beyond it the loop
// gain outgrows the soft clip and the line runs away.
constexpr float kFeedbackLow = 0.03f;
constexpr float kFeedbackHigh = 0.97f;

template <typename T>
T feedbackValue (T knob) noexcept
{
    return T (kFeedbackLow) + T (0.94) * knob;
}
} // namespace

template <typename T>
float ZEPH_Flanger<T>::timeTaper (float knob) noexcept
{
    return interpolateTaper (kTimeTaper, knob, 5);
}

template <typename T>
T FlangerChannel<T>::shape (T c) noexcept
{
    c = fxClampTo (c, T (-2), T (2));
    return (c - c * c * (c * T (0.083333))) * T (0.25);
}

template <typename T>
void FlangerChannel<T>::applySettings (FlangerSettings<T>& s, uint64_t controlInterval) noexcept
{
    bool gainsStale = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // Within what prepare reserved, so no allocation here.
        const uint64_t n = fxSweptLineLength (static_cast<float> (fs), kLineSeconds);
        left.configure (n, FxDelayCubicHermite);
        right.configure (n, FxDelayCubicHermite);
        // The cubic read takes the point one sample nearer than the delay and
        // two further; the furthest must stay behind the write position.
        maxRead = std::max (T (0), static_cast<T> (n) - T (4));
        yL = yR = T (0);
        phase = 0.0f;
        const T oversampled = static_cast<T> (fxInternalRate (static_cast<double> (fs), 2));
        fxConfigureResampler (shaperL, fs, oversampled);
        fxConfigureResampler (shaperR, fs, oversampled);

        s.rate.changed = true;
        s.depthMs.moving = true;
        s.preDelayMs.changed = true;
        s.feedback.moving = true;
        s.stereo.changed = true;
        s.baseDelay.moving = true;
        s.stereoOffset.moving = true;
        s.coeffsA.controlInterval = 0;
        gainsStale = true;
    }
    const T fs = s.sampleRate.applied;

    if (s.coeffsA.controlInterval != controlInterval)
    {
        s.coeffsA = makeCeilSmootherCoeffs<T> (fs, unsigned (controlInterval), T (0.125));
        s.coeffsB = makeCeilSmootherCoeffs<T> (fs, unsigned (controlInterval), T (0.425));
    }

    if (s.rate.changed)
    {
        s.rate.apply();
        // A negative rate runs the phase backwards; the wrap in process holds it.
        increment = static_cast<float> (s.rate.applied / fs);
        if (! std::isfinite (increment))
            increment = 0.0f;
    }

    if (s.depthMs.moving)
    {
        s.depthMs.tick (s.coeffsA);
        depth = s.depthMs.current * T (0.001) * fs;
    }

    if (s.preDelayMs.changed)
    {
        s.preDelayMs.apply();
        s.baseDelay.set (s.preDelayMs.applied * T (0.001) * fs);
    }

    if (s.baseDelay.moving)
    {
        s.baseDelay.tick (s.coeffsB);
        base = s.baseDelay.current;
    }

    if (s.stereo.changed)
    {
        s.stereo.apply();
        s.stereoOffset.set (T (2) * s.stereo.applied + T (1));
    }

    if (s.stereoOffset.moving)
    {
        s.stereoOffset.tick (s.coeffsA);
        offset = s.stereoOffset.current;
    }

    if (s.feedback.moving)
    {
        s.feedback.tick (s.coeffsB);
        g = (fxClampTo (s.feedback.current, T (kFeedbackLow), T (kFeedbackHigh)) - T (0.5)) * T (8.1);
        gainsStale = true;
    }

    if (gainsStale)
    {
        // The mix is fixed at one half: dry 1 - m^2, wet 2m - m^2 less a
        // share that grows with the sixth power of the feedback.
        constexpr T m = T (0.5);
        dry = T (1) - m * m;
        const T w = T (2) * m - m * m;
        const T g2 = g * g;
        wet = w - w * T (0.000122) * g2 * g2 * g2;
    }
}

template <typename T>
void FlangerChannel<T>::clear() noexcept
{
    left.resetFrom (left);
    right.resetFrom (right);
    yL = yR = T (0);
    phase = 0.0f;
}

template <typename T>
void FlangerChannel<T>::process (T& l, T& r) noexcept
{
    const T xL = l, xR = r;
    // The feedback input's high-pass sits at 0 Hz, where it passes its input
    // unchanged: it is left out rather than run as an integrator.
    left.store (xL + shaperL.processUnrolled (yL * g, &FlangerChannel::shape));
    right.store (xR + shaperR.processUnrolled (yR * g, &FlangerChannel::shape));

    phase = fxWrapUnitPhase (phase + increment);
    const T t = phase <= 0.5f ? T (2.0f * phase) : T (2.0f * phase - 2.0f);

    yL = left.read (fxClampDelay (std::abs (t) * depth + base, T (0), maxRead));
    left.advance();

    // The offset lies in 1 .. 2, so t2 is at most 3; the floor keeps the wrap
    // to one step whatever it holds.
    T t2 = t + offset;
    if (t2 > T (1))
        t2 -= T (2) * std::ceil ((t2 - T (1)) * T (0.5));
    yR = right.read (fxClampDelay (std::abs (t2) * depth + base, T (0), maxRead));
    right.advance();

    l = dry * xL + wet * yL;
    r = dry * xR + wet * yR;
}

template <typename T>
ZEPH_Flanger<T>::ZEPH_Flanger()
{
    this->parameters.clear();
    this->addParameter ("fLFORate", juce::var (double (kDefaultRate)));
    this->addParameter ("fLFODepth", juce::var (double (kDefaultDepth)));
    this->addParameter ("fFeedback", juce::var (double (kDefaultFeedback)));
    this->addParameter ("fStereo", juce::var (double (kDefaultStereo)));
    this->addParameter ("fPreDelay", juce::var (double (kDefaultPreDelay)));
    this->addSyncParameters (kDefaultSyncIndex);

    this->startSync (T (kDefaultSyncIndex), T (kDefaultRate), T (kSyncedMinimumHz), T (kSyncedMaximumHz));

    auto& s = settings;
    const T fs = T (kNominalRate);
    // The glides start from the record's own start values and head for the
    // defaults.
    s.baseDelay.target = s.baseDelay.current = T (100);
    s.stereoOffset.target = s.stereoOffset.current = T (0);
    s.depthMs.target = s.depthMs.current = T (6);
    s.feedback.target = s.feedback.current = T (0.5);
    s.preDelayMs = { T (3), T (3), false };
    s.stereo = { T (0.5), T (0.5), false };

    s.sampleRate = { fs, T (0), true };
    s.rate = { T (kDefaultRate), T (0), true };
    s.depthMs.set (T (timeTaper (kDefaultDepth)));
    s.feedback.set (feedbackValue (T (kDefaultFeedback)));
    s.stereo.set (T (0.5) - T (0.5) * T (kDefaultStereo));
    s.preDelayMs.set (T (timeTaper (kDefaultPreDelay)));

    this->startEngine (fs);
}

template <typename T>
void ZEPH_Flanger<T>::reserveLines (T fs)
{
    fxReserveSweptLines (engine.left, engine.right, fs, kLineSeconds);
}

template <typename T>
void ZEPH_Flanger<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fLFORate", value))
        return;
    if (name == "fLFODepth")
        settings.depthMs.set (T (timeTaper (fxNarrow<float> (double (value)))));
    else if (name == "fFeedback")
        settings.feedback.set (feedbackValue (value));
    else if (name == "fStereo")
        // Beyond 0 .. 1 the offset would leave the half cycle the wrap assumes.
        settings.stereo.set (T (0.5) - T (0.5) * fxClampTo (value, T (0), T (1)));
    else if (name == "fPreDelay")
        settings.preDelayMs.set (T (timeTaper (fxNarrow<float> (double (value)))));
}

template struct FlangerChannel<float>;
template struct FlangerChannel<double>;
template class ZEPH_Flanger<float>;
template class ZEPH_Flanger<double>;

void registerFlangerCircuit()
{
    qv::fx::registerModel<flangerZEPH_circuit> ("flangerZEPH_circuit", "Nimbo Flanger", "ZEPHFXModels",
                                                "Nimbo Flanger Circuit", "220709");
}
