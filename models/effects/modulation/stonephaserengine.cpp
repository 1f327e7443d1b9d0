#include "models/effects/modulation/stonephaserengine.h"

#include <cmath>

namespace
{
// Within [0, 1]; NaN gives 0.
template <typename T>
T unitClamp (T v) noexcept
{
    if (! (v > T (0)))
        return T (0);
    return v < T (1) ? v : T (1);
}
} // namespace

template <typename T>
T StonePhaserEngine<T>::wrapPhase (T phase) noexcept
{
    if (! (phase > T (-1) && phase <= T (1)))
    {
        // One subtraction of a whole number of cycles: an LFO that passed
        // many cycles in one step costs no more than one that passed one.
        phase -= T (2) * std::ceil ((phase - T (1)) * T (0.5));
        if (! (phase > T (-1) && phase <= T (1)))
            phase = T (0);
    }
    return phase;
}

template <typename T>
T StonePhaserEngine<T>::sweepPosition (T phase) const noexcept
{
    if (colourMode == kSixStageMode)
    {
        const T x = std::abs (phase);
        return x + sweepSpan * (x * x - x);
    }
    const T p2 = phase * phase;
    return T (2) * p2 - p2 * p2;
}

template <typename T>
T StonePhaserEngine<T>::coefficientAt (T position) const noexcept
{
    T omega = std::exp (sweepOffset - position * sweepScale);
    if (! (omega < kMaxOmega))
        omega = kMaxOmega;
    return omega - T (1);
}

template <typename T>
void StonePhaserEngine<T>::update (StonePhaserSettings<T>& s, unsigned controlInterval) noexcept
{
    bool rateChanged = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        blockLength = kBlockLength;
        blockLengthInverse = T (1) / T (kBlockLength);
        blockCountdown = 1;
        // 750/fs, about 119 Hz; held where the high-pass's gain at the top
        // (2 / (2 − c)) cannot lift the six-stage loop above unity.
        const T fs = s.sampleRate.applied;
        dcCoef = fs > T (3000) ? T (750) / fs : T (0.25);
        s.colourMode.changed = true;
        s.lfoRate.changed = true;
        s.depth.changed = true;
        s.spread.changed = true;
        s.feedback.moving = true;
        s.mix.moving = true;
        s.smoothing.controlInterval = 0;
        rateChanged = true;
    }

    // A record that never received a rate designs at the nominal one.
    const T fs = s.sampleRate.applied > T (0) ? s.sampleRate.applied : T (44100);

    if (s.smoothing.controlInterval != controlInterval)
        s.smoothing = makeCeilSmootherCoeffs<T> (fs, controlInterval, T (0.125));

    if (s.colourMode.changed)
    {
        s.colourMode.apply();
        s.depth.changed = true;
    }

    if (s.lfoRate.changed)
    {
        s.lfoRate.apply();
        // At most half a cycle per block: faster, the LFO would alias at
        // the block rate and the offset glide below would overshoot.
        const T highest = fs / T (2 * kBlockLength);
        T rate = s.lfoRate.applied;
        if (! (rate > T (0)))
            rate = T (0);
        else if (rate > highest)
            rate = highest;
        phaseStep = T (2) * T (kBlockLength) * rate / fs;
    }

    if (s.feedback.moving)
    {
        s.feedback.tick (s.smoothing);
        // Beyond 0 .. 1 the loop gains leave the unit circle.
        const T fb = unitClamp (s.feedback.current);
        feedbackFour = T (-0.9) * (T (2) * fb - fb * fb);
        feedbackSix = T (0.4) * (fb * fb + fb);
    }

    if (s.depth.changed)
    {
        s.depth.apply();
        const T d = unitClamp (s.depth.applied);
        T hi, lo;
        if (s.colourMode.applied == kSixStageMode)
        {
            hi = T (0.77) + T (0.14) * (T (2) * d - d * d);
            lo = T (0.77) - T (0.56) * d;
        }
        else
        {
            hi = T (0.34) + T (0.58) * d;
            lo = T (0.34) - T (0.34) * d;
        }
        constexpr T twoPi = T (6.283185307179586);
        sweepSpan = hi - lo;
        sweepScale = T (4.605) * (hi - lo);
        sweepOffset = std::log (twoPi / fs) + T (4.605) + T (4.605) * hi;
        colourMode = s.colourMode.applied;
    }

    if (s.spread.changed)
    {
        s.spread.apply();
        spreadTarget = T (2) * s.spread.applied + T (1);
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.smoothing);
        const T m = unitClamp (s.mix.current);
        const T c = T (1) + T (0.414) * (T (1) - std::abs (T (2) * m - T (1)));
        wetGain = c * m;
        dryGain = c * (T (1) - m);
    }

    if (rateChanged)
        spreadOffset = spreadTarget;
}

template <typename T>
void StonePhaserEngine<T>::startBlock() noexcept
{
    blockCountdown = blockLength;
    phaseLeft = wrapPhase (phaseLeft + phaseStep);
    spreadOffset += (spreadTarget - spreadOffset) * phaseStep;
    phaseRight = wrapPhase (spreadOffset + phaseLeft);
    left.coefStep = (coefficientAt (sweepPosition (phaseLeft)) - left.coef) * blockLengthInverse;
    right.coefStep = (coefficientAt (sweepPosition (phaseRight)) - right.coef) * blockLengthInverse;
}

template <typename T>
T StonePhaserEngine<T>::fourStage (T x, Channel& c) noexcept
{
    const T a = c.coef;
    T y = allpass (x, a, c.allpassStates[0]);
    y = allpass (y, a, c.allpassStates[1]);
    const T u = y + feedbackFour * c.feedbackState;
    y = allpass (u, a, c.allpassStates[2]);
    y = allpass (y, a, c.allpassStates[3]);
    c.feedbackState = y;
    return dryGain * x + wetGain * y;
}

template <typename T>
T StonePhaserEngine<T>::sixStage (T x, Channel& c) noexcept
{
    const T a = c.coef;
    T y = x + feedbackSix * c.feedbackState;
    for (T& z : c.allpassStates)
        y = allpass (y, a, z);
    const T h = y - c.dcState;
    c.feedbackState = h;
    c.dcState += dcCoef * h;
    return dryGain * x + wetGain * y;
}

template <typename T>
void StonePhaserEngine<T>::processFourStage (T& l, T& r) noexcept
{
    if (--blockCountdown <= 0)
        startBlock();
    left.coef += left.coefStep;
    right.coef += right.coefStep;
    l = fourStage (l, left);
    r = fourStage (r, right);
}

template <typename T>
void StonePhaserEngine<T>::processSixStage (T& l, T& r) noexcept
{
    if (--blockCountdown <= 0)
        startBlock();
    left.coef += left.coefStep;
    right.coef += right.coefStep;
    l = sixStage (l, left);
    r = sixStage (r, right);
}

template <typename T>
void StonePhaserEngine<T>::clear() noexcept
{
    phaseLeft = phaseRight = T (0);
    left = Channel();
    right = Channel();
}

template class StonePhaserEngine<float>;
template class StonePhaserEngine<double>;
