#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// The low-frequency oscillator of the modulation models, and the ceiling step
// count of their glides. The oscillator is a phase accumulator whose shape is
// chosen once per shape change as a plain function pointer: a tick is an add,
// a compare and one indirect call, and a copy of the oscillator evaluates the
// same shape (owners read a phase-shifted copy for their right channel).

// The oscillator's settings, applied by FxLfo::update in this order. A new
// record has every flag set; owners overwrite the values before the first
// update.
struct FxLfoSettings
{
    FxTrackedValue<float> sampleRate { 0.0f, 0.0f, true };
    FxTrackedValue<uint8_t> shape { 0, 0, true };
    FxTrackedValue<float> rate { 5.0f, 0.0f, true };
    FxTrackedValue<float> width { 0.5f, 0.0f, true };
    FxTrackedValue<float> morph { 0.0f, 0.0f, true };
};

// Shape numbers. Any number above 7 plays as the parabolic sine.
enum class FxLfoShape : uint8_t
{
    parabolicSine = 0,
    triangle = 1,
    ramp = 2,
    pulse = 3,
    variableSine = 4,
    tiltedTriangle = 5,
    trapezoid = 6,
    powerTriangle = 7,
};

// A whole new record, every entry flagged: at `sampleRate`, of `shape`, at
// `rate`, width 0.5 and the given morph.
inline FxLfoSettings fxLfoSettingsFor (float sampleRate, FxLfoShape shape, float rate, float morph = 0.0f) noexcept
{
    FxLfoSettings s;
    s.sampleRate = { sampleRate, 0.0f, true };
    s.shape = { uint8_t (shape), 0, true };
    s.rate = { rate, 0.0f, true };
    s.width = { 0.5f, 0.0f, true };
    s.morph = { morph, 0.0f, true };
    return s;
}

template <typename T>
struct FxLfo;

// Single precision only: the modulation models feed it into their float
// control paths in both sample types.
template <>
struct FxLfo<float>
{
    using ShapeFunction = float (*) (const FxLfo<float>&) noexcept;

    float phase = 0.0f;
    float increment = 0.0f;
    float width = 0.0f;
    float morph = 0.0f;
    ShapeFunction shapeFunction = nullptr;

    // Applies what changed in the record. A new sample rate re-applies the
    // shape and the rate; the phase is kept through every change.
    void update (FxLfoSettings& s) noexcept
    {
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.shape.changed = true;
            s.rate.changed = true;
        }
        if (s.shape.changed)
        {
            s.shape.apply();
            shapeFunction = shapeFor (s.shape.applied);
        }
        if (s.rate.changed)
        {
            s.rate.apply();
            increment = s.rate.applied / s.sampleRate.applied;
            // tick wraps forwards once per step, so the phase stays in [0, 1]
            // only for steps in [0, 1]; a missing sample rate or a hostile
            // value would otherwise walk it off without bound.
            if (! (s.sampleRate.applied > 0.0f) || ! (increment >= 0.0f))
                increment = 0.0f;
            else if (increment > 1.0f)
                increment = 1.0f;
        }
        if (s.width.changed)
        {
            s.width.apply();
            width = s.width.applied;
        }
        if (s.morph.changed)
        {
            s.morph.apply();
            morph = s.morph.applied;
        }
    }

    // What owners do on a rebuild (a new sample rate) before the next update.
    void reset() noexcept
    {
        phase = 0.0f;
        shapeFunction = nullptr;
    }

    // Advances one step and reads the shape there; a phase of exactly 1 is
    // read as 1. Never called before an update has chosen a shape.
    float tick() noexcept
    {
        phase = phase + increment;
        if (phase > 1.0f)
            phase = phase - 1.0f;
        return shapeFunction (*this);
    }

    // The value at the present phase without advancing it.
    float value() const noexcept { return shapeFunction (*this); }

    // The bipolar ramp most shapes are drawn from: 0 to 1 over the first half
    // cycle, -1 to 0 over the second.
    static float bipolarRamp (float p) noexcept { return p <= 0.5f ? p + p : ((p - 1.0f) + p) - 1.0f; }

    static float parabolicSine (const FxLfo& o) noexcept
    {
        const float a = bipolarRamp (o.phase);
        return (1.0f - std::abs (a)) * a * 4.0f;
    }

    static float triangle (const FxLfo& o) noexcept
    {
        const float p = o.phase;
        const float x = std::abs (std::abs ((p + p) - 0.5f) - 1.0f);
        return ((x - 0.5f) + x) - 0.5f;
    }

    static float ramp (const FxLfo& o) noexcept { return bipolarRamp (o.phase); }

    static float pulse (const FxLfo& o) noexcept { return o.width > o.phase ? 1.0f : -1.0f; }

    // A negative exponent has no real value; it plays as 0, the ramp.
    static float variableSine (const FxLfo& o) noexcept
    {
        const float a = bipolarRamp (o.phase);
        const float b = o.morph > 0.0f ? o.morph : 0.0f;
        return std::pow (1.0f - std::abs (a), b) * (std::pow (4.0f, std::pow (b, 0.70710677f)) * a);
    }

    // The middle segment keeps slope morph + 1, so the value jumps where it
    // meets the falling segments (1.125 at morph 0.5): the character of the
    // shape, kept.
    static float tiltedTriangle (const FxLfo& o) noexcept
    {
        const float a = bipolarRamp (o.phase);
        const float b = o.morph;
        const float c = b * 0.5f;
        if (a > 1.0f - c)
            return (1.0f - a) / c;
        if (a >= c - 1.0f)
            return (b + 1.0f) * a;
        return -((a + 1.0f) / c);
    }

    // A ramp of zero length (morph 0) reads as its start: the zero crossing
    // at phase 0 is 0, not 0 / 0.
    static float ratio (float num, float den) noexcept { return den != 0.0f ? num / den : 0.0f; }

    static float trapezoid (const FxLfo& o) noexcept
    {
        const float p = o.phase;
        const float A = o.width;
        const float B = o.morph;
        const float d = std::abs (std::abs (B - 0.5f) - 0.5f) * (A - 0.5f) * 0.5f;
        const float e = B * 0.25f + d;
        const float f = B * 0.25f - d;
        const float h = (1.0f - B) * (A - 0.25f) + 0.25f;
        if (p <= e)
            return ratio (p, e);
        if (p <= h)
            return 1.0f;
        if (p <= h + e)
            return std::abs (ratio (p - h, e) - 1.0f);
        if (p <= h + e + f)
            return std::abs (ratio (p - (h + e), f) - 1.0f) - 1.0f;
        if (p <= 1.0f - f)
            return -1.0f;
        return ratio (p - (1.0f - f), f) - 1.0f;
    }

    static float powerTriangle (const FxLfo& o) noexcept
    {
        const float p = o.phase;
        const float q = o.morph + 1.0f;
        if (p < 0.25f)
            return 1.0f - std::pow (1.0f - 4.0f * p, q);
        if (p < 0.5f)
            return 1.0f - std::pow ((p - 0.5f) * 4.0f + 1.0f, q);
        if (p < 0.75f)
            return std::pow (1.0f - (p - 0.5f) * 4.0f, q) - 1.0f;
        return std::pow ((p - 1.0f) * 4.0f + 1.0f, q) - 1.0f;
    }

    static ShapeFunction shapeFor (uint8_t shape) noexcept
    {
        switch (shape)
        {
            case 1: return &triangle;
            case 2: return &ramp;
            case 3: return &pulse;
            case 4: return &variableSine;
            case 5: return &tiltedTriangle;
            case 6: return &trapezoid;
            case 7: return &powerTriangle;
            default: return &parabolicSine;
        }
    }
};

// The LFO models' form of the rounded-up glide count (argument order as
// their callers use it); an interval beyond the unsigned range saturates.
inline uint64_t smootherStepCount (float sampleRate, float seconds, uint64_t controlInterval) noexcept
{
    const auto interval = static_cast<unsigned> (std::min<uint64_t> (controlInterval, std::numeric_limits<unsigned>::max()));
    return ceilSmootherStepCount<float> (sampleRate, interval, seconds);
}

// The same count formed in double, for the double cores that glide with it.
inline uint64_t smootherStepCount (double sampleRate, double seconds, uint64_t controlInterval) noexcept
{
    const auto interval = static_cast<unsigned> (std::min<uint64_t> (controlInterval, std::numeric_limits<unsigned>::max()));
    return ceilSmootherStepCount<double> (sampleRate, interval, seconds);
}
