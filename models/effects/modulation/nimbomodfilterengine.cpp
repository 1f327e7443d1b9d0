#include "models/effects/modulation/nimbomodfilterengine.h"

#include <algorithm>
#include <cmath>

namespace
{
// The ladder's stages stay stable while G < 1; G rises with the coefficient
// and reaches 0.975 at 40000 / 44100, the top of the sweep at the lowest
// doubled rate. Rates the converter cannot double run the ladder at the host
// rate, where 40000 / rate would pass that point.
constexpr double kStableCoefficient = 40000.0 / 44100.0;

template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    return std::min (std::max (v, lo), hi);
}

template <typename T>
void tickIfMoving (FxSmoothedValue<T>& v, const FxSmootherCoeffs<T>& k, bool& moved) noexcept
{
    moved = v.moving;
    if (moved)
        v.tick (k);
}
} // namespace

template <typename T>
T NimboModFilterChannel<T>::coefficientFor (T frequency, T host, T internal) noexcept
{
    // Tuned for a ladder at twice the host rate; a ladder at any other rate
    // gets the same cutoff in Hz through the ratio, which is exactly 1 for
    // the doubled rates.
    const T f = clampTo (frequency, T (10), T (100000));
    const T ratio = (host + host) / internal;
    const T e = f * T (0.87271) / host * ratio;
    return (e * T (0.426) + T (1)) * e;
}

template <typename T>
void NimboModFilterChannel<T>::update (NimboModFilterSettings<T>& s, unsigned interval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.lfoRate.apply();
        s.mode.apply();
        s.frequency.snap();
        s.resonance.snap();
        s.fatness.snap();
        s.gain.snap();
        s.depth.snap();

        hostRate = s.sampleRate.applied;
        internalRate = static_cast<T> (fxInternalRate (static_cast<double> (hostRate), 2));
        fxConfigureResampler (resampler, hostRate, internalRate);

        FxOnePoleSettings<T> dc;
        dc.init (hostRate, 1, T (10), T (1));
        dcBlock.configure (dc);

        s.lfo.sampleRate.set (static_cast<float> (hostRate));
        s.lfo.shape.set (static_cast<uint8_t> (FxLfoShape::ramp));
        s.lfo.rate.set (0.25f);
        s.lfo.width.set (0.5f);
        s.lfo.morph.set (0.0f);
        lfo.reset();
        lfo.update (s.lfo);

        s.envelope.init (hostRate, T (100), T (100));
        envelope.configure (s.envelope);

        maxCoeff = std::min (T (40000) / internalRate, static_cast<T> (kStableCoefficient));
        // The sweep restarts from 0 with a ramp chosen now: a step left over
        // from the samples before the rebuild would carry the coefficient
        // below 0, where the ladder grows without bound.
        coeff = T (0);
        coeffStep = T (0);
        controlCountdown = 0;

        const uint8_t m = std::min<uint8_t> (s.mode.applied, nimboFilterModeCount - 1);
        requestedMode = currentMode = previousMode = m;

        s.frequency.moving = s.resonance.moving = s.fatness.moving = true;
        s.gain.moving = s.depth.moving = s.mix.moving = true;
        s.mode.changed = true;
        s.envelopeMode.changed = true;
        s.lfoRate.changed = true;
        s.modeFade.active = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != interval)
    {
        // The glide counts control ticks rounded up (1379 at 44.1 kHz and
        // interval 4); a = exp (-2 pi / steps).
        const auto steps = smootherStepCount (static_cast<float> (s.sampleRate.applied), 0.125f, interval);
        s.coeffs.controlInterval = interval;
        s.coeffs.steps = steps;
        s.coeffs.a = steps == 0 ? T (0) : static_cast<T> (std::exp (-6.2831855f / static_cast<float> (steps)));
        s.coeffs.b = T (1) - s.coeffs.a;
    }

    bool moved = false;
    tickIfMoving (s.frequency, s.coeffs, moved);
    if (moved)
        baseCoeff = coefficientFor (s.frequency.current, hostRate, internalRate);
    tickIfMoving (s.resonance, s.coeffs, moved);
    if (moved)
        resonanceGain = clampTo (s.resonance.current, T (0), T (1)) * T (0.9) + T (0.05);
    tickIfMoving (s.fatness, s.coeffs, moved);
    if (moved)
    {
        const T c = clampTo (s.fatness.current, T (0), T (1));
        fatnessGain = (c * c) * (c * T (8));
    }
    tickIfMoving (s.gain, s.coeffs, moved);
    if (moved)
        outputGain = std::max (s.gain.current, T (0));

    applyMode (s);

    if (s.envelopeMode.changed)
    {
        s.envelopeMode.apply();
        envelopeDriven = s.envelopeMode.applied != 0;
    }

    advanceFade (s, interval);

    if (s.lfoRate.changed)
    {
        s.lfoRate.apply();
        // Ticked once per 32 samples: 32 times the rate per tick.
        const float r = static_cast<float> (s.lfoRate.applied) * 32.0f;
        if (r != s.lfo.rate.value || r != s.lfo.rate.applied)
        {
            s.lfo.rate.value = s.lfo.rate.applied = r;
            s.lfo.rate.changed = true;
        }
        lfo.update (s.lfo);
    }

    tickIfMoving (s.depth, s.coeffs, moved);
    if (moved)
    {
        const T d = clampTo (s.depth.current, T (0), T (1));
        depthGain = (d * T (16)) * d;
    }
    tickIfMoving (s.mix, s.coeffs, moved);
    if (moved)
    {
        wet = clampTo (s.mix.current, T (0), T (1));
        dry = T (1) - wet;
    }
}

template <typename T>
void NimboModFilterChannel<T>::applyMode (NimboModFilterSettings<T>& s) noexcept
{
    if (! s.mode.changed)
        return;
    // Modes past the last response would index past the ladder's outputs;
    // they play the last one.
    const uint8_t old = std::min<uint8_t> (s.mode.applied, nimboFilterModeCount - 1);
    s.mode.apply();
    const uint8_t now = std::min<uint8_t> (s.mode.applied, nimboFilterModeCount - 1);
    requestedMode = now;
    s.modeFade.active = true;
    if (old == now)
        currentMode = previousMode = requestedMode;
}

template <typename T>
void NimboModFilterChannel<T>::advanceFade (NimboModFilterSettings<T>& s, unsigned interval) noexcept
{
    auto& r = s.modeFade;
    if (! r.active)
        return;
    if (! r.running && r.current != r.target)
    {
        r.goal = r.target;
        r.step = (r.target - r.current) * 5e-5f;
        r.running = true;
    }
    if (r.running)
    {
        for (unsigned i = 0; i < interval; ++i)
        {
            r.current += r.step;
            const bool reached = (r.step > 0.0f && r.current > r.goal) || (r.step < 0.0f && r.current < r.goal);
            if (! reached)
                continue;
            if (std::abs (r.goal - r.target) >= 1e-6f)
            {
                r.goal = r.target;
                r.step = (r.target - r.current) * 5e-5f;
            }
            else
            {
                r.current = r.target;
                r.active = false;
                r.running = false;
            }
            break;
        }
        fade = static_cast<T> (r.current);
    }
    if (! r.running && requestedMode != currentMode)
    {
        previousMode = currentMode;
        currentMode = requestedMode;
        if (! (r.target == 0.0f && r.current == 0.0f))
        {
            r.current = 0.0f;
            r.active = true;
        }
        r.target = 1.0f;
        fade = static_cast<T> (r.current);
    }
}

template <typename T>
void NimboModFilterChannel<T>::lfoControl() noexcept
{
    const T y = static_cast<T> (lfo.tick());
    const T target = std::min (std::exp ((T (1) - std::abs (y)) * (y * depthGain)) * baseCoeff, maxCoeff);
    coeffStep = (target - coeff) * T (0.03125);
}

template <typename T>
void NimboModFilterChannel<T>::envelopeControl() noexcept
{
    const T rise = std::min (depthGain * T (32) * envelope.level, T (64));
    const T target = std::min (std::exp (rise) * baseCoeff, maxCoeff);
    coeffStep = (target - coeff) * T (0.03125);
}

template <typename T>
void NimboModFilterChannel<T>::resetFrom (const NimboModFilterChannel& other) noexcept
{
    if (&other != this)
        *this = other;
    dcBlock.reset();
    lfo.phase = 0.0f;
    envelope.reset();
    outputs = {};
    controlCountdown = 0;
    previousInput = T (0);
    stage1 = T (0);
}

template class NimboModFilterChannel<float>;
template class NimboModFilterChannel<double>;
