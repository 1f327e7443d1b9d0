/*
 * Runs a stereo chorus that leaves the lows alone: process splits each input, sends the high band
 * into two delay lines, reads them at up to six swept taps and mixes the result over the dry
 * signal. The setters only store targets in the settings record; applySettings turns them into the
 * channel's working values at control steps. Every 32 samples process has updateTaps step the LFO
 * and aim the taps anew. A voice change fades the wet signal in from silence, while a shape change
 * dips the whole output to zero and back.
 */
#include "models/effects/modulation/multichorus.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/multichorusregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kNominalRate = 44100.0f;
// Must hold the longest tap: with both time knobs at 1, v1R in the cross-fed arrangement reaches
// 24 + 24 + 5 = 53 ms.
constexpr float kLineSeconds = 0.055f;
// Tied to the factor 0.03125 = 1/32 in updateTaps; change one and the other must follow, or the
// taps miss their targets.
constexpr uint32_t kTapInterval = 32;
constexpr float kDefaultRate = 1.0f;
constexpr float kDefaultDepth = 0.5f;
constexpr float kDefaultWidth = 1.0f;
constexpr float kDefaultMix = 0.5f;
constexpr float kDefaultPreDelay = 0.5f;
constexpr float kDefaultLoCut = 510.0f;
constexpr int kDefaultVoices = 2;
constexpr int kDefaultShape = 0;
constexpr int kDefaultSyncIndex = 10;

// 24 knob^2 ms, formed in double so a huge knob saturates instead of
// reaching infinity inside a glide.
template <typename T>
T squaredTime (T knob) noexcept
{
    // The sign is dropped, so -0.5 and 0.5 both give 6 ms; a knob of 1 gives 24 ms.
    const double k = std::min (std::abs (static_cast<double> (knob)), 1e6);
    return fxNarrow<T> (24.0 * k * k);
}

// One subtraction is enough: updateTaps passes at most 2 + 1 = 3, which lands on 1.
template <typename T>
T wrapHalf (T y) noexcept
{
    return y > T (1) ? y - T (2) : y;
}

// Rounds the triangle's corners while keeping 0, 0.5 and 1 in place; 0.25 becomes 0.15625. Because
// smoothstep (1 - u) equals 1 - smoothstep (u), the mirrored right-hand taps stay mirrored.
template <typename T>
T smoothstep (T u) noexcept
{
    return u * u * (T (3) - T (2) * u);
}
} // namespace

template <typename T>
void MultiChorusChannel<T>::applyShape (uint8_t shape, T fs) noexcept
{
    // Any shape other than 1 runs as the plain triangle, and only that one uses the extra 5 ms,
    // 220.5 samples at 44100 Hz.
    smooth = shape == 1;
    extraOffset = smooth ? T (0) : T (0.005) * fs;
}

// One control step of the shape fade. The sign of fadeStep tells the direction, as process
// subtracts it: positive sinks the gain, negative raises it. The new shape goes in only when the
// gain has reached zero, which hides the jump in tap positions.
template <typename T>
void MultiChorusChannel<T>::stepShapeChange (MultiChorusSettings<T>& s, bool& shapeApplied) noexcept
{
    const T fs = s.sampleRate.applied;
    const bool same = s.shape.value == s.shape.applied;
    const bool fadingDown = fading && fadeStep > T (0);
    // Taken when the wanted shape is already in use, as after a rate change, or is chosen again
    // while the gain still sinks; the fade is then dropped. A rise is left to finish in process.
    if (same && (! fading || fadingDown))
    {
        fading = false;
        fadeGain = T (1);
        applyShape (s.shape.applied, fs);
        s.shape.apply();
        shapeApplied = true;
    }
    else if (! fading)
    {
        fading = true;
        fadeStep = T (1) / static_cast<T> (std::max<uint64_t> (s.fadeLength, 1u));
    }
    else if (fadingDown && fadeGain < fxEpsilon<T>)
    {
        s.shape.apply();
        applyShape (s.shape.applied, fs);
        fadeStep = -T (1) / static_cast<T> (std::max<uint64_t> (s.fadeLength, 1u));
        shapeApplied = true;
    }
}

template <typename T>
void MultiChorusChannel<T>::applySettings (MultiChorusSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // A new rate ends every glide where it was heading.
        s.inputGain.snap();
        s.depthMs.snap();
        s.mix.snap();
        s.preDelayMs.snap();
        s.width.snap();
        s.voices.apply();
        s.loCut.apply();
        s.shape.apply();
        phase = 0.0f;
        // Within what prepare reserved, so no allocation here.
        const uint64_t n = fxSweptLineLength (static_cast<float> (fs), kLineSeconds);
        left.configure (n, FxDelayCubicHermite);
        right.configure (n, FxDelayCubicHermite);
        // The cubic read reaches two samples past the delay.
        maxRead = std::max (T (0), static_cast<T> (n) - T (4));
        // The length of one direction of the shape fade: 1103 samples at 44100 Hz, so a full dip
        // takes about 50 ms.
        s.fadeLength = static_cast<uint64_t> (std::ceil (static_cast<double> (fs) * 0.025));

        // Values held in samples or per sample depend on the rate, so each block below is made to
        // run again even though its setting has not moved. The zeroed interval forces new smoother
        // coefficients.
        s.rate.changed = true;
        s.shape.changed = true;
        s.depthMs.moving = true;
        s.mix.moving = true;
        s.preDelayMs.moving = true;
        s.voices.changed = true;
        s.inputGain.moving = true;
        s.loCut.changed = true;
        s.width.moving = true;
        s.coeffsA.controlInterval = 0;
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
        // The LFO steps once per tap update.
        increment = static_cast<float> (T (kTapInterval) * s.rate.applied / fs);
        // The phase accumulates this step, so a single infinity or NaN would stay in it.
        if (! std::isfinite (increment))
            increment = 0.0f;
    }

    bool shapeApplied = false;
    if (s.shape.changed || s.fading)
        stepShapeChange (s, shapeApplied);
    // Keeps stepShapeChange running on later control steps during the rise, when shape.changed has
    // already been cleared.
    s.fading = fading;

    // Depth and pre-delay glide with the slower 0.425 s set, since a moving delay is heard as a
    // pitch change.
    if (s.depthMs.moving)
    {
        s.depthMs.tick (s.coeffsB);
        depth = fxClampTo (s.depthMs.current * T (0.001) * fs, T (0), maxRead);
    }

    // Read before the tick, which may end the glide; otherwise its last value might not reach dry
    // and wet below.
    const bool mixMoved = s.mix.moving;
    if (mixMoved)
        s.mix.tick (s.coeffsA);

    if (s.preDelayMs.moving)
    {
        s.preDelayMs.tick (s.coeffsB);
        // The cubic read also takes a point one sample nearer than the delay, so the base stays
        // just above 1.
        base = fxClampTo (s.preDelayMs.current * T (0.001) * fs, T (1.01), std::max (T (1.01), maxRead));
    }

    // The flag can be set with the same voice number, as after a rate change; the offsets are then
    // refreshed below without a new fade.
    const bool voicesFlagged = s.voices.changed;
    if (voicesFlagged)
    {
        s.voices.apply();
        if (s.voices.applied != voices)
        {
            voices = s.voices.applied;
            // A new arrangement fades the chorus in from silence.
            s.inputGain.current = T (0);
            s.inputGain.set (T (1));
        }
    }

    if (s.inputGain.moving)
    {
        s.inputGain.tick (s.coeffsA);
        inputGain = s.inputGain.current;
    }

    if (s.loCut.changed)
    {
        s.loCut.apply();
        // The two-pole section turns unstable a little above a fifth of the
        // rate; a corner there or below 0 is held at the nearest end.
        const T f = fxClampTo (s.loCut.applied, T (0), T (0.2) * fs);
        // At 510 Hz and 44100 Hz, h is 0.0231 and k about 0.136; at the upper limit h is 0.4 and k
        // about 0.814.
        const T h = T (2) * f / fs;
        k = h * ((h * h - h) * T (17.7) + T (6.2831855));
    }

    const bool widthMoved = s.width.moving;
    if (widthMoved)
    {
        s.width.tick (s.coeffsA);
        // Width 1 gives 0 and leaves the sides apart; width 0 gives 0.5, which makes both sides
        // their average.
        widthFactor = T (0.5) - T (0.5) * fxClampTo (s.width.current, T (0), T (1));
    }

    if (s.inputGain.moving)
    {
        s.inputGain.tick (s.coeffsA);
        inputGain = s.inputGain.current;
    }

    // The offset depends on both the voice number and the shape. It is in units of t, where a
    // whole cycle spans 2, so 1.0 is half a cycle.
    if (voicesFlagged || shapeApplied)
    {
        switch (voices)
        {
            case 0:
                voiceOffset = smooth ? 0.33333334f : 0.5f;
                secondGain = T (0.5);
                break;
            case 1:
                voiceOffset = smooth ? 0.4f : 1.0f;
                secondGain = T (1);
                break;
            default:
                voiceOffset = smooth ? 0.2857143f : 1.0f;
                secondGain = T (1);
                break;
        }
    }

    if (mixMoved || widthMoved)
    {
        // At mix 0.5, q is 0.2071 and dry 0.7071 rather than 0.5, which holds the level up
        // mid-way; at the ends q is 0. Wet also falls with width: at mix 1 it goes from 0.66 to
        // about 0.467.
        const T m = fxClampTo (s.mix.current, T (0), T (1));
        const T w = fxClampTo (s.width.current, T (0), T (1));
        const T q = T (0.8284) * (m - m * m);
        dry = (T (1) - m) + q;
        wet = (m + q) * T (0.66) - (m + q) * w * T (0.19338001);
    }
}

template <typename T>
void MultiChorusChannel<T>::clear() noexcept
{
    phase = 0.0f;
    left.resetFrom (left);
    right.resetFrom (right);
    taps = {};
    // Makes the next process call aim the taps before its first read.
    tapCountdown = 0;
    s1L = s2L = s1R = s2R = T (0);
    fadeGain = T (1);
}

template <typename T>
void MultiChorusChannel<T>::updateTaps() noexcept
{
    phase = fxWrapUnitPhase (phase + increment);
    // Phase 0 .. 1 becomes a sawtooth that jumps from 1 to -1 at the half cycle; its magnitude is
    // a triangle without a jump. With off = 1, t = 0.25 gives r0 = 0.25, r1 = 0.75 and r2 = 0.25.
    const T t = phase <= 0.5f ? T (2.0f * phase) : T (2.0f * phase - 2.0f);
    const T off = T (voiceOffset);
    T r0 = std::abs (t);
    T r1 = std::abs (wrapHalf (off + t));
    T r2 = std::abs (wrapHalf (T (2) * off + t));
    const T D = depth, B = base, X = extraOffset;

    std::array<T, 6> target {};
    if (! smooth && voices == 2)
    {
        // The cross-fed arrangement: the left line's two taps feed the right.
        target[v1L] = D * r0 + B;
        target[v1R] = D * (T (1) - r0) + X + B;
        // Half the base can be as low as 0.505 samples, so the added sample keeps this tap beyond
        // 1; the other taps here have X or the full base.
        target[v2L] = D * r1 + T (0.5) * B + T (1);
        target[v2R] = D * (T (1) - r1) + T (0.5) * B + X;
        target[v3L] = T (0.5) * D * r2 + X;
        target[v3R] = T (0.5) * D * (T (1) - r2) + X;
    }
    else
    {
        if (smooth)
        {
            r0 = smoothstep (r0);
            r1 = smoothstep (r1);
            r2 = smoothstep (r2);
        }
        const T D1 = voices == 1 && smooth ? T (0.8695652) * D : D;
        // Set for every voice number here, but process reads the third pair only when voices is 2.
        target[v3L] = T (0.73913044) * D * r2 + B;
        target[v3R] = T (0.73913044) * D * (T (1) - r2) + B;
        switch (voices)
        {
            case 0:
                target[v1L] = D1 * r0 + B;
                target[v1R] = D1 * r2 + B;
                target[v2L] = D * r1 + B;
                target[v2R] = D * r1 + B;
                break;
            case 1:
                target[v1L] = D1 * r0 + B;
                target[v1R] = D1 * (T (1) - r0) + B;
                target[v2L] = smooth ? D * r1 + B : D * r1 + T (0.5) * B + X;
                target[v2R] = smooth ? D * (T (1) - r1) + B : D * (T (1) - r1) + T (0.5) * B + X;
                break;
            // Reached only with the smooth shape; the triangle with voices 2 took the branch
            // above.
            case 2:
                target[v1L] = D * r0 + B;
                target[v1R] = D * (T (1) - r0) + B;
                target[v2L] = T (0.82608694) * D * r1 + B;
                target[v2R] = T (0.82608694) * D * (T (1) - r1) + B;
                break;
            default:
                target[v1L] = D * r0 + B;
                target[v1R] = D * (T (1) - r0) + B;
                target[v2L] = D * r1 + B;
                target[v2R] = D * (T (1) - r1) + B;
                break;
        }
    }
    // Each tap ramps from where it stands, so a new arrangement slides in over 32 samples instead
    // of jumping. From 100 to 132 samples the step is 1 per sample.
    for (size_t i = 0; i < taps.size(); ++i)
        taps[i].increment = (target[i] - taps[i].delay) * T (0.03125);
}

template <typename T>
void MultiChorusChannel<T>::process (T& l, T& r) noexcept
{
    if (tapCountdown == 0)
    {
        updateTaps();
        tapCountdown = kTapInterval;
    }
    --tapCountdown;

    const T xL = l, xR = r;
    // A two-pole state-variable split: e is the high band, s1 the band between and s2 the low
    // band. The order matters, as e uses the old states and s2 the s1 just updated.
    const T eL = xL - T (2) * s1L - s2L;
    s1L += k * eL;
    s2L += k * s1L;
    const T eR = xR - T (2) * s1R - s2R;
    s1R += k * eR;
    s2R += k * s1R;

    for (auto& tap : taps)
        tap.delay += tap.increment;
    // Depth and base are each limited to maxRead, but their sum is not, so the read position is
    // limited here.
    const auto at = [this] (const FxDelayLine<T>& line, int i)
    { return line.read (fxClampDelay (taps[size_t (i)].delay, T (0), maxRead)); };

    const T g = inputGain;
    T wL, wR;
    if (! smooth && voices == 2)
    {
        // The left line holds only the mono high band; two of its taps join that band in the right
        // line, and both output sides are read from there.
        const T m = (eL + eR) * T (0.5);
        left.store (T (2) * g * m);
        const T a = at (left, v3L), b = at (left, v3R);
        right.store (g * T (0.707) * (m + a + b));
        wL = at (right, v1L) + at (right, v2L);
        wR = at (right, v1R) + at (right, v2R);
    }
    else
    {
        left.store (g * eL);
        right.store (g * eR);
        wL = at (left, v1L) + secondGain * at (left, v2L);
        wR = at (right, v1R) + secondGain * at (right, v2R);
        if (voices == 2)
        {
            wL += at (left, v3L);
            wR += at (right, v3R);
        }
    }
    left.advance();
    right.advance();

    const T d = (wL - wR) * widthFactor;
    // This sample uses the gain from before the step, and the fade covers dry and wet alike.
    const T fade = fadeGain;
    if (fading)
    {
        fadeGain = fxClampTo (fadeGain - fadeStep, T (0), T (1));
        if (std::abs (fadeGain - T (1)) < fxEpsilon<T>)
            fading = false;
    }
    // The low band s2 passes at full level whatever the mix; only the rest is scaled by dry. The
    // input gain acts on the way into the lines and again here, so old line content is muted too
    // when the voices change.
    l = (dry * (xL - s2L) + s2L + (wL - d) * wet * g) * fade;
    r = (dry * (xR - s2R) + s2R + (wR + d) * wet * g) * fade;
}

template <typename T>
ZEPH_MultiChorus<T>::ZEPH_MultiChorus()
{
    this->parameters.clear();
    this->addParameter ("fLFORate", juce::var (double (kDefaultRate)));
    this->addParameter ("fLFODepth", juce::var (double (kDefaultDepth)));
    this->addParameter ("fWidth", juce::var (double (kDefaultWidth)));
    this->addParameter ("fMix", juce::var (double (kDefaultMix)));
    this->addParameter ("fPreDelay", juce::var (double (kDefaultPreDelay)));
    this->addParameter ("fLoCut", juce::var (double (kDefaultLoCut)));
    this->addParameter ("iVoices", juce::var (kDefaultVoices));
    this->addParameter ("iLFOShape", juce::var (kDefaultShape));
    this->addSyncParameters (kDefaultSyncIndex);

    this->startSync (T (kDefaultSyncIndex), T (kDefaultRate), T (0.1), T (10));

    auto& s = settings;
    const T fs = T (kNominalRate);
    s.inputGain.target = s.inputGain.current = T (1);
    // Marked as changed with 0 applied, so the first applySettings takes the new-rate path and
    // snaps the glides to the defaults set below.
    s.sampleRate = { fs, T (0), true };
    s.rate = { T (kDefaultRate), T (0), true };
    s.depthMs.set (squaredTime (T (kDefaultDepth)));
    s.width.set (T (kDefaultWidth));
    s.mix.set (T (kDefaultMix));
    s.preDelayMs.set (squaredTime (T (kDefaultPreDelay)));
    s.loCut.set (T (kDefaultLoCut));
    s.voices.set (uint8_t (kDefaultVoices));
    s.shape.set (uint8_t (kDefaultShape));

    this->startEngine (fs);
}

template <typename T>
void ZEPH_MultiChorus<T>::reserveLines (T fs)
{
    // Has to use the same line time as applySettings, whose configure calls rely on the room
    // reserved here.
    fxReserveSweptLines (engine.left, engine.right, fs, kLineSeconds);
}

template <typename T>
void ZEPH_MultiChorus<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fLFORate", value))
        return;
    // Width, mix and low cut are stored as given and limited only where applySettings uses them.
    // Voice numbers above 2 fall into the default cases.
    if (name == "fLFODepth")
        settings.depthMs.set (squaredTime (value));
    else if (name == "fWidth")
        settings.width.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fPreDelay")
        settings.preDelayMs.set (squaredTime (value));
    else if (name == "fLoCut")
        settings.loCut.set (value);
    else if (name == "iVoices")
        settings.voices.set (fxSaturatingCast<uint8_t> (value));
    else if (name == "iLFOShape")
        settings.shape.set (fxSaturatingCast<uint8_t> (value));
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here.
template struct MultiChorusChannel<float>;
template struct MultiChorusChannel<double>;
template class ZEPH_MultiChorus<float>;
template class ZEPH_MultiChorus<double>;

void registerMultiChorusCircuit()
{
    qv::fx::registerModel<MultiChorusZEPH_circuit> ("MultiChorusZEPH_circuit", "Multistage Chorus", "ZEPHFXModels",
                                                    "Multistage Chorus Circuit", "220912");
}
