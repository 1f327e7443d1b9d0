/*
 * Simulates a rotating horn and drum: the input is split into highs and lows, each goes into a
 * short ring read at two moving taps, and the rotor's angle also modulates its level. Control data
 * runs from setParameter into RotarySettings, through RotaryChannel::update into
 * RotaryEngineSettings, and from there through applyEngineSettings into config, which process
 * reads. While playing, only the first channel is updated; the second copies its configuration
 * before the next stereo sample. Switching to or from Thru happens behind a fade of the wet
 * signal, which update and processFaded drive together.
 */
#include "models/effects/modulation/rotary.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/rotarydefaults.h"
#include "models/effects/modulation/rotaryregistration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rd = qv::fx::rotarydefaults;

namespace
{
// Rows are filled by position, so the values must stay in the member order of RotaryCabinetPreset.
// Speeds are in tenths of a turn per second and run-up and run-down times in tenths of a second,
// as applyRotorTimes scales them.
constexpr RotaryCabinetPreset presets[12] = {
    { 49.901424f, 65.0f, 5.0f, 12.88f, 11.89f, 76.3863f, 20.0f, 65.0f, 5.0f, 12.88f, 11.89f, 63.4648f, 22.0f },
    { 49.901424f, 65.0f, 6.0f, 5.95f, 5.95f, 78.8614f, 20.0f, 61.0f, 5.0f, 20.8f, 25.75f, 70.8899f, 20.0f },
    { 49.901424f, 65.0f, 0.0f, 5.95f, 5.95f, 76.8792f, 20.0f, 61.0f, 0.0f, 20.8f, 25.75f, 70.8884f, 20.0f },
    { 49.901424f, 65.0f, 6.0f, 5.95f, 5.95f, 77.3766f, 20.0f, 62.0f, 5.0f, 12.88f, 11.89f, 67.4245f, 22.0f },
    { 23.767815f, 70.0f, 1.0f, 4.96f, 4.96f, 66.0f, 26.0f, 70.0f, 1.0f, 4.96f, 4.96f, 66.0f, 26.0f },
    { 49.901424f, 65.0f, 6.0f, 5.95f, 5.95f, 76.8807f, 20.0f, 61.0f, 0.0f, 20.8f, 70.3f, 70.8899f, 20.0f },
    { 49.901424f, 61.0f, 5.0f, 31.69f, 100.0f, 71.4347f, 20.0f, 61.0f, 5.0f, 31.69f, 100.0f, 63.4648f, 20.0f },
    { 49.901424f, 70.0f, 22.0f, 8.92f, 8.92f, 100.0f, 28.0f, 70.0f, 22.0f, 8.92f, 8.92f, 100.0f, 27.0f },
    { 49.901424f, 63.0f, 5.0f, 6.94f, 6.94f, 76.8792f, 20.0f, 60.0f, 4.0f, 22.78f, 27.73f, 70.8899f, 20.0f },
    { 49.901424f, 67.0f, 7.0f, 4.96f, 4.96f, 77.3751f, 20.0f, 63.0f, 6.0f, 19.81f, 21.79f, 70.8899f, 20.0f },
    { 49.901424f, 65.0f, 6.0f, 5.95f, 5.95f, 76.8807f, 2.32831e-08f, 61.0f, 5.0f, 20.8f, 25.75f, 70.8899f,
      2.32831e-08f },
    { 49.8941f, 65.0f, 6.0f, 5.95f, 5.95f, 77.3751f, 43.5654f, 61.0f, 5.0f, 20.8f, 25.75f, 70.8899f, 31.189f },
};

// Entries 0 to 1022 hold one full period of a raised sine between 0 and 1, starting and ending at
// 0.5 so that the curve closes; entry 1023 lies outside the period and is 0.
const std::array<float, 1024>& rotorCurve() noexcept
{
    static const std::array<float, 1024> curve = [] {
        std::array<float, 1024> c {};
        for (std::size_t i = 0; i < 1023; ++i)
            c[i] = static_cast<float> (0.5 + 0.5 * std::sin (2.0 * 3.141592653589793 * static_cast<double> (i) / 1022.0));
        c[1023] = 0.0f;
        return c;
    }();
    return curve;
}

[[maybe_unused]] const auto& rotorCurveAtStartUp = rotorCurve();

constexpr float epsilon = 1.0f / 8388608.0f;

// The Doppler depth in samples of modulation: truncated, never negative,
// and held within the ring and the 32-bit delay product.
int32_t depthOf (float doppler, float rate) noexcept
{
    // A Doppler value of 100 at 44100 Hz gives 14.51, so 14 samples. The rate factor keeps the
    // sweep about the same in seconds at other rates.
    const float p = doppler * 3.2908e-6f * rate;
    const auto d = fxSaturatingCast<int32_t> (std::trunc (p));
    return std::clamp (d, int32_t (0), RotaryChannel::maxDepth);
}

// Relies on Brake, Slow and Fast being consecutive values. Brake counts as running: the rotors
// slow to a stop but keep their moving taps and level modulation.
bool isRunning (uint8_t mode) noexcept { return mode >= RotaryBrake && mode <= RotaryFast; }

float timeCoefficient (float tenthsOfSeconds, float rate) noexcept
{
    // One-pole step for a time given in tenths of a second: 5 at 44100 Hz is a time constant of
    // 0.5 s and about 0.0000454 a sample. A time of 0 gives 1, an immediate jump, and a non-finite
    // result is replaced by 1 too.
    const float c = 1.0f - std::exp (-10.0f / (tenthsOfSeconds * rate));
    return std::isfinite (c) ? c : 1.0f;
}

// Either rotor's speeds and its run-up and run-down times, each applied
// where it changed. A new speed makes the mode aim the rotor at it again.
struct RotorTimes
{
    FxTrackedValue<float>& fast;
    FxTrackedValue<float>& slow;
    FxTrackedValue<float>& accel;
    FxTrackedValue<float>& brake;
};

struct RotorMotion
{
    float& fastSpeed;
    float& slowSpeed;
    float& accelCoef;
    float& brakeCoef;
};

void applyRotorTimes (RotorTimes t, RotorMotion m, float rate, bool& modeChanged) noexcept
{
    if (t.fast.changed)
    {
        t.fast.apply();
        m.fastSpeed = 0.1f * t.fast.applied;
        modeChanged = true;
    }
    if (t.slow.changed)
    {
        t.slow.apply();
        m.slowSpeed = 0.1f * t.slow.applied;
        modeChanged = true;
    }
    if (t.accel.changed)
    {
        t.accel.apply();
        // No mode change is needed here: process reads the coefficient itself, whereas a speed
        // reaches it only through the mode's target.
        m.accelCoef = timeCoefficient (t.accel.applied, rate);
    }
    if (t.brake.changed)
    {
        t.brake.apply();
        m.brakeCoef = timeCoefficient (t.brake.applied, rate);
    }
}
} // namespace

const RotaryCabinetPreset& rotaryCabinetPreset (unsigned number) noexcept
{
    return presets[number >= 1 && number <= 11 ? number : 0];
}

const float* rotaryRotorCurve() noexcept { return rotorCurve().data(); }

// Only stores and flags the values; they reach config when the caller runs applyEngineSettings.
// The balance is written to target and current together, with no countdown, so loading a cabinet
// starts no glide.
void RotaryEngineSettings::load (unsigned cabinet, float rate, uint8_t speedMode, float balanceValue) noexcept
{
    const auto& p = rotaryCabinetPreset (cabinet);
    coeffs = {};
    sampleRate.set (rate);
    mode.set (speedMode);
    inputLevel.set (p.inputLevel);
    balance.target = balance.current = balance.lastTarget = balanceValue;
    balance.countdown = 0;
    balance.moving = true;
    hornFast.set (p.hornFast);
    hornSlow.set (p.hornSlow);
    hornAccel.set (p.hornAccel);
    hornBrake.set (p.hornBrake);
    hornDoppler.set (p.hornDoppler);
    hornAM.set (p.hornAM);
    drumFast.set (p.drumFast);
    drumSlow.set (p.drumSlow);
    drumAccel.set (p.drumAccel);
    drumBrake.set (p.drumBrake);
    drumDoppler.set (p.drumDoppler);
    drumAM.set (p.drumAM);
}

RotarySettings::RotarySettings() noexcept
{
    crossfader.sampleRate.changed = true;
    crossfader.mixLaw.value = crossfader.mixLaw.applied = FxMixEqualPower;
    crossfader.mixLaw.changed = true;
    crossfader.mix.value = crossfader.mix.applied = 0.5f;
    crossfader.mix.changed = true;
    sampleRate.changed = true;
    cabinet.changed = true;
    speed.changed = true;
    balance.moving = true;
    mix.target = mix.current = mix.lastTarget = 1.0f;
    mix.moving = true;
}

bool RotarySettings::hasPendingChanges() noexcept
{
    if (sampleRate.testChanged())
        return true;
    if (cabinet.testChanged())
        return true;
    // The return assigns rather than compares: it raises the flag also when only value and applied
    // differ, because update acts on the flag alone.
    if (speed.changed || speed.value != speed.applied)
        return speed.changed = true;
    balance.moving = balance.countdown != 0 || std::abs (balance.target - balance.current) > epsilon;
    if (balance.moving)
        return true;
    mix.moving = mix.countdown != 0 || std::abs (mix.target - mix.current) > epsilon;
    return mix.moving;
}

// Empties the shaper tables too, so applyEngineSettings must run with the sample-rate flag up
// before the next process call.
void RotaryChannel::clear() noexcept
{
    hornTable = {};
    drumTable = {};
    resetSignal();
    hornSpeed = drumSpeed = 0.0f;
}

// Leaves rotor speeds, tables and configuration alone, so after a reset the rotors turn on without
// a new run-up.
void RotaryChannel::resetSignal() noexcept
{
    std::fill (std::begin (hornLine), std::end (hornLine), 0.0f);
    std::fill (std::begin (drumLine), std::end (drumLine), 0.0f);
    writeIndex = 0;
    hornPhase = drumPhase = 0.0f;
    crossState1 = crossState2 = 0.0f;
    hornState1 = hornState2 = hornState3 = hornOut = 0.0f;
}

void RotaryChannel::setEngineMode (RotaryEngineSettings& e, uint8_t mode) noexcept
{
    if (e.mode.value != mode || e.mode.applied != mode)
    {
        e.mode.value = e.mode.applied = mode;
        e.mode.changed = true;
    }
    applyEngineSettings (e, 1);
}

void RotaryChannel::update (RotarySettings& s, unsigned controlInterval) noexcept
{
    auto& e = s.engine;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.cabinet.apply();
        s.speed.apply();
        s.balance.snap();
        s.mix.snap();
        const float rate = s.sampleRate.applied;
        e.load (s.cabinet.applied, rate, s.speed.applied, s.balance.current);
        clear();
        // clear has just emptied the tables, so the flag goes up even if load was given the same
        // rate as before.
        e.sampleRate.changed = true;
        applyEngineSettings (e, 1);
        s.crossfader.init (rate, FxMixEqualPower, s.mix.current);
        config.gains.configure (s.crossfader);
        const double length = std::ceil (static_cast<double> (0.025f * rate));
        // 25 ms in fade steps, 1103 at 44100 Hz; processFaded takes two steps a sample, so one
        // fade lasts about 12.5 ms. The minimum of 1 keeps the divisions by fadeLength below
        // defined.
        s.fadeLength = length >= 1.0 ? static_cast<uint64_t> (length) : 1u;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, 0.425f);

    if (s.cabinet.changed)
    {
        s.cabinet.apply();
        s.speed.apply();
        s.balance.snap();
        e.load (s.cabinet.applied, s.sampleRate.applied, s.speed.applied, s.balance.current);
        // The rate is still the same, so clearing the flag spares the table rebuild and, with
        // tableBuilds unchanged, lets the second channel keep its signal.
        e.sampleRate.changed = false;
        applyEngineSettings (e, 1);
    }

    // Moves a speed change on by one stage per call. Going from Slow to Thru, the first call
    // starts the fade-out, calls during it do nothing, the call that finds fade at 0 switches the
    // mode and reverses the step, and calls during the fade-in wait. Once fade is back at 1,
    // target equals old and the flag is dropped. Choosing the old speed again during the fade-out
    // ends the fade at once.
    if (s.speed.changed)
    {
        const uint8_t target = s.speed.value;
        const uint8_t old = s.speed.applied;
        if (fade >= 1.0f && target != RotaryThru && old != RotaryThru)
        {
            // Between Brake, Slow and Fast no fade is needed, as the rotors themselves glide to
            // the new speed.
            s.speed.apply();
            setEngineMode (e, target);
        }
        else if (config.fading && config.fadeStep < 0.0f)
        {
            // A fade-in runs: the change waits for it to end.
        }
        else if (target == old)
        {
            fade = 1.0f;
            config.fading = false;
            setEngineMode (e, old);
            s.speed.changed = false;
        }
        else if (config.fading)
        {
            if (fade < epsilon)
            {
                // The wet signal is at 0 here, so the jump in delay, gains and rotor speeds is not
                // heard.
                s.speed.apply();
                setEngineMode (e, target);
                config.fadeStep = -1.0f / static_cast<float> (s.fadeLength);
            }
        }
        else
        {
            config.fading = true;
            // processFaded subtracts the step, so a positive one fades out and a negative one
            // fades in.
            config.fadeStep = 1.0f / static_cast<float> (s.fadeLength);
        }
    }

    if (s.balance.moving)
    {
        s.balance.tick (s.coeffs);
        if (e.balance.target != s.balance.current || e.balance.current != s.balance.current)
        {
            // Target and current are set alike because the glide already happens in s.balance over
            // 0.425 s; the engine's own smoother would add a second one.
            e.balance.target = e.balance.current = s.balance.current;
            e.balance.moving = true;
        }
        applyEngineSettings (e, 1);
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        if (s.crossfader.mix.value != s.mix.current)
            s.crossfader.mix.set (s.mix.current);
        config.gains.update (s.crossfader, controlInterval);
    }

    // Keeps a change pending during a fade, even when value already equals applied, so that update
    // is called again to finish it.
    if (fade < 1.0f)
        s.speed.changed = true;
}

// The order of the blocks matters: a new rate flags everything else, new rotor speeds raise the
// mode flag, and the mode flags Doppler, AM and balance, so each block has to stand before the
// ones it flags.
void RotaryChannel::applyEngineSettings (RotaryEngineSettings& e, unsigned controlInterval) noexcept
{
    auto& c = config;
    if (e.sampleRate.changed)
    {
        e.sampleRate.apply();
        const float rate = e.sampleRate.applied;
        c.invRate = 1.0f / rate;
        // Each coefficient is 1 - exp (-w / rate) with w in radians per second, which holds the
        // corner at the same frequency for every rate; 5026.5483 corresponds to 800 Hz.
        c.crossCoef = 1.0f - std::exp (-5026.5483f / rate);
        c.hornLoopCoef = 1.0f - std::exp (-7694.3481f / rate);
        c.hornLpCoef = 1.0f - std::exp (-21991.148f / rate);
        hornTable = FxShaperTable<float>::build1024 (rotaryRotorCurve(), -1.0f, 0.0f, 0.0f, false, 1.0f, 1.0f, 1);
        drumTable = FxShaperTable<float>::build1024 (rotaryRotorCurve(), 0.0f, 1.0f, 0.0f, false, 1.0f, 1.0f, 1);
        // copyConfiguration compares this count to learn that the second channel's tables are out
        // of date.
        ++tableBuilds;
        for (auto* f : { &e.inputLevel, &e.hornFast, &e.hornSlow, &e.hornAccel, &e.hornBrake, &e.hornDoppler,
                         &e.hornAM, &e.drumFast, &e.drumSlow, &e.drumAccel, &e.drumBrake, &e.drumDoppler,
                         &e.drumAM })
            f->changed = true;
        e.mode.changed = true;
        e.balance.moving = true;
        e.coeffs.controlInterval = 0;
    }
    const float rate = e.sampleRate.applied;

    if (e.coeffs.controlInterval != controlInterval)
        e.coeffs = makeCeilSmootherCoeffs (rate, controlInterval, 0.125f);

    if (e.inputLevel.changed)
    {
        e.inputLevel.apply();
        // The level is in tenths of a decibel: 40 gives 10^0.2 = 1.585, or 4 dB.
        c.inputGain = std::pow (10.0f, 0.005f * e.inputLevel.applied);
    }
    applyRotorTimes ({ e.hornFast, e.hornSlow, e.hornAccel, e.hornBrake },
                     { c.hornFastSpeed, c.hornSlowSpeed, c.hornAccelCoef, c.hornBrakeCoef }, rate, e.mode.changed);
    applyRotorTimes ({ e.drumFast, e.drumSlow, e.drumAccel, e.drumBrake },
                     { c.drumFastSpeed, c.drumSlowSpeed, c.drumAccelCoef, c.drumBrakeCoef }, rate, e.mode.changed);

    if (e.mode.changed)
    {
        e.mode.apply();
        switch (e.mode.applied)
        {
            case RotaryBrake:
                c.hornTarget = c.drumTarget = 0.0f;
                break;
            case RotarySlow:
                c.hornTarget = c.hornSlowSpeed;
                c.drumTarget = c.drumSlowSpeed;
                break;
            case RotaryFast:
                c.hornTarget = c.hornFastSpeed;
                c.drumTarget = c.drumFastSpeed;
                break;
            default:
                // Thru, and any value outside the running modes, stops the rotors at once and
                // removes delay and level modulation; leaving it later starts them from
                // standstill.
                c.hornTarget = c.drumTarget = 0.0f;
                c.hornDepth = c.drumDepth = 0;
                c.hornAmGain = c.drumAmGain = 0.0f;
                hornSpeed = drumSpeed = 0.0f;
                break;
        }
        if (isRunning (e.mode.applied))
        {
            e.hornDoppler.changed = e.drumDoppler.changed = true;
            e.hornAM.changed = e.drumAM.changed = true;
        }
        e.balance.moving = true;
    }

    // Outside the running modes the rotor path stays free of delay and
    // modulation, however that mode was reached.
    const bool running = isRunning (e.mode.applied);
    if (e.hornDoppler.changed)
    {
        e.hornDoppler.apply();
        if (running)
            c.hornDepth = depthOf (e.hornDoppler.applied, rate);
    }
    if (e.hornAM.changed)
    {
        e.hornAM.apply();
        // fracScale takes the fixed-point scale off the angle, which peaks at 2: an AM of 20
        // brings the horn down to 1 - 20 x 0.02 x 2 = 0.2 of its level at the lowest point.
        if (running)
            c.hornAmGain = e.hornAM.applied * fracScale * 0.02f;
    }
    if (e.drumDoppler.changed)
    {
        e.drumDoppler.apply();
        if (running)
            c.drumDepth = depthOf (e.drumDoppler.applied, rate);
    }
    if (e.drumAM.changed)
    {
        e.drumAM.apply();
        if (running)
            c.drumAmGain = e.drumAM.applied * fracScale * 0.02f;
    }

    if (e.balance.moving)
    {
        e.balance.tick (e.coeffs);
        // Balance 0 gives -0.5 and 0.5, 100 gives -1 and 0, -100 gives 0 and 1. The horn's gain is
        // negative because process stores and sums the horn signal inverted.
        c.hornGain = -0.5f - 0.005f * e.balance.current;
        c.drumGain = c.hornGain + 1.0f;
        if (e.mode.applied == RotaryThru)
        {
            // In Thru a balance of 0 gives 0.125 and 0.25, with the horn's sign turned round. Both
            // gains were just set afresh, so the factors do not build up over calls.
            c.hornGain *= -0.25f;
            c.drumGain *= 0.5f;
        }
    }
}

void RotaryChannel::copyConfiguration (const RotaryChannel& from) noexcept
{
    // The tables are rebuilt only with a new rate, and a new rate clears the
    // first channel's signal and rotors: the second starts afresh with it,
    // rather than carrying samples and speeds of the old rate.
    if (tableBuilds != from.tableBuilds)
    {
        hornTable = from.hornTable;
        drumTable = from.drumTable;
        tableBuilds = from.tableBuilds;
        resetSignal();
        hornSpeed = drumSpeed = 0.0f;
    }
    // Brings fading and fadeStep along too, so the right channel runs the same fade on its own
    // fade value.
    config = from.config;
    // A fade the first channel ended at once (the speed set back before
    // the fade-out finished) must end here too, or the right would stay
    // attenuated with no step to bring it back.
    if (! from.config.fading)
        fade = from.fade;
}

// Reads between samples, behind the newest one. The product is fixed point: its high part is whole
// samples, its low part the fraction towards the next older one. As the angle peaks at 2, a depth
// of 14 reaches 28 samples back; a depth of 0 returns the newest sample.
inline float RotaryChannel::tap (const float* line, int32_t depth, int32_t angleValue) const noexcept
{
    const int32_t p = depth * angleValue;
    const int32_t n = p >> fracBits;
    // The subtraction may wrap below 0; being unsigned, it is brought back into the ring by
    // lineMask.
    const std::size_t i = writeIndex - static_cast<std::size_t> (n);
    const float f = static_cast<float> (p & fracMask) * fracScale;
    const float a = line[i & lineMask];
    return a + f * (line[(i - 1) & lineMask] - a);
}

float RotaryChannel::process (float in0, float in1) noexcept
{
    const auto& c = config;
    const float a = hornPhase < -1.0f ? hornPhase + 1.0f : hornPhase;
    const float b = drumPhase > 1.0f ? drumPhase - 1.0f : drumPhase;

    const float x = (in0 + in1) * 0.5f * c.inputGain;

    // Two equal one-poles in series give the drum's lows; the horn gets the remainder, so the two
    // bands add up to x.
    crossState1 += c.crossCoef * (x - crossState1);
    crossState2 += c.crossCoef * (crossState1 - crossState2);
    const float hi = x - crossState2;

    // The loop uses hornState3 from the previous sample. Its first pole settles towards -k, so the
    // signal comes round inverted before hornFeedback scales it.
    const float k = hi + hornFeedback * hornState3;
    hornState1 -= c.hornLoopCoef * (hornState1 + k);
    hornState2 += c.hornLoopCoef * (hornState1 - hornState2);
    hornState3 += c.hornLoopCoef * (hornState2 - hornState3);
    hornOut += c.hornLpCoef * (k - hornOut);

    // Below its target a rotor uses the run-up coefficient, above it the run-down one. With a
    // coefficient from 0 to 1 a step does not pass the target, so the two do not alternate.
    if (! (hornSpeed >= c.hornTarget))
        hornSpeed += c.hornAccelCoef * (c.hornTarget - hornSpeed);
    if (! (drumSpeed >= c.drumTarget))
        drumSpeed += c.drumAccelCoef * (c.drumTarget - drumSpeed);
    if (hornSpeed > c.hornTarget)
        hornSpeed += c.hornBrakeCoef * (c.hornTarget - hornSpeed);
    if (drumSpeed > c.drumTarget)
        drumSpeed += c.drumBrakeCoef * (c.drumTarget - drumSpeed);

    // Speed over rate is the part of a turn per sample; the opposite signs turn the rotors in
    // opposite directions.
    hornPhase = a - hornSpeed * c.invRate;
    drumPhase = b + drumSpeed * c.invRate;

    const float h1 = hornPhase < -1.0f ? hornPhase + 1.0f : hornPhase;
    float h2 = h1 + secondTapOffset;
    h2 = h2 > 0.0f ? h2 - 1.0f : h2;
    const float r1 = drumPhase > 1.0f ? drumPhase - 1.0f : drumPhase;
    float r2 = r1 + secondTapOffset;
    r2 = r2 > 1.0f ? r2 - 1.0f : r2;

    constexpr float twoOne = 2.0f * static_cast<float> (fracOne);
    const auto c1 = static_cast<int32_t> (hornTable.evaluate (h1) * twoOne);
    const auto c2 = static_cast<int32_t> (hornTable.evaluate (h2) * twoOne);
    const auto d1 = static_cast<int32_t> (drumTable.evaluate (r1) * twoOne);
    const auto d2 = static_cast<int32_t> (drumTable.evaluate (r2) * twoOne);

    // Written before the taps are read, so that a delay of 0 returns this sample and not one from
    // a full ring ago.
    writeIndex = (writeIndex + 1) & lineMask;
    hornLine[writeIndex] = -hornOut;
    drumLine[writeIndex] = crossState2;

    const float hornSum =
        (tap (hornLine, c.hornDepth, c2) + tap (hornLine, c.hornDepth, c1) - directShare * hornOut) * c.hornGain;
    const float drumSum =
        (tap (drumLine, c.drumDepth, d2) + tap (drumLine, c.drumDepth, d1) + directShare * crossState2) * c.drumGain;

    // The first tap's angle also sets the level, so each rotor is quietest where that tap's delay
    // is longest.
    return (1.0f - static_cast<float> (d1) * c.drumAmGain) * drumSum
           + (1.0f - static_cast<float> (c1) * c.hornAmGain) * hornSum;
}

float RotaryChannel::processFaded (float in0, float in1) noexcept
{
    const float y = process (in0, in1);
    const float g = fade;
    for (int step = 0; step < 2; ++step)
    {
        if (config.fading)
        {
            fade = std::clamp (fade - config.fadeStep, 0.0f, 1.0f);
            // Only reaching 1 ends a fade. A fade-out stays at 0 with fading set until update has
            // switched the mode.
            if (std::abs (fade - 1.0f) < epsilon)
                config.fading = false;
        }
    }
    return config.gains.wetGain * g * y + config.gains.dryGain * in0;
}

template <typename T>
ZEPH_Rotary<T>::ZEPH_Rotary()
{
    this->parameters.clear();
    this->addParameter ("fBalance", rd::balance());
    this->addParameter ("fMix", rd::mix());
    this->addParameter ("iCabinet", rd::cabinet());
    this->addParameter ("iSpeedKind", rd::speedKind());
    this->addParameter ("iMove", rd::move());
    this->addParameter ("iSpeedList_0", juce::var ("Thru"));
    this->addParameter ("iSpeedList_1", juce::var ("Break"));

    settings.sampleRate.set (static_cast<float> (static_cast<double> (rd::nominalSampleRate())));
    settings.balance.target = static_cast<float> (static_cast<double> (rd::balance()));
    settings.balance.moving = true;
    settings.mix.target = static_cast<float> (static_cast<double> (rd::mix()));
    settings.mix.moving = true;
    settings.cabinet.set (DigitalFXCore<T>::toByte (static_cast<float> (static_cast<int> (rd::cabinet()))));
    moveOn = DigitalFXCore<T>::isOn (static_cast<float> (static_cast<int> (rd::move())));
    speedKind = static_cast<int> (rd::speedKind());
    settings.speed.set (speedMode());

    for (auto& channel : channels)
    {
        channel.clear();
        channel.fade = 1.0f;
        channel.config.fading = false;
        // Both channels draw on the one settings object, and the first channel's update has used
        // up the flag; raising it again gives the second its own tables and configuration.
        settings.sampleRate.changed = true;
        channel.update (settings, 1);
        channel.update (settings, 1);
    }
}

template <typename T>
uint8_t ZEPH_Rotary<T>::speedMode() const noexcept
{
    // The kind and the move switch make one mode: kind 0 is Thru or Slow and kind 1 Brake or Fast,
    // since the switch adds 2.
    const auto low = static_cast<uint8_t> (static_cast<uint32_t> (speedKind) & 0xFFu);
    return moveOn ? static_cast<uint8_t> (low + 2u) : low;
}

template <typename T>
void ZEPH_Rotary<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_Rotary<T>::reset()
{
    for (auto& channel : channels)
        channel.resetSignal();
    for (auto& channel : channels)
        channel.fade = 1.0f;
}

template <typename T>
bool ZEPH_Rotary<T>::updateIfPending() noexcept
{
    // controlTick stands first so that it runs on every sample. secondStale stays raised through
    // mono processing until a stereo sample copies the configuration.
    if (this->controlTick() && settings.hasPendingChanges())
    {
        channels[0].update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
        secondStale = true;
        return true;
    }
    return false;
}

template <typename T>
void ZEPH_Rotary<T>::processMono (T& sample)
{
    updateIfPending();
    sample = channels[0].processFaded (sample, sample);
}

template <typename T>
void ZEPH_Rotary<T>::processStereo (T& left, T& right)
{
    updateIfPending();
    if (secondStale)
    {
        channels[1].copyConfiguration (channels[0]);
        secondStale = false;
    }
    left = channels[0].processFaded (left, left);
    right = channels[1].processFaded (right, right);
}

template <typename T>
void ZEPH_Rotary<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fBalance")
        settings.balance.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "iCabinet")
        settings.cabinet.set (static_cast<uint8_t> (static_cast<uint32_t> (this->toInteger (value)) & 0xFFu));
    else if (name == "iSpeedKind")
    {
        speedKind = this->toInteger (value);
        settings.speed.set (speedMode());
    }
    else if (name == "iMove")
    {
        // NaN is unequal to itself and so counts as off.
        moveOn = value == value && value != T (0);
        settings.speed.set (speedMode());
    }
}

template <typename T>
bool ZEPH_Rotary<T>::queryStaticText (const juce::String& name, const char*& text)
{
    // The labels depend on moveOn, so they have to be asked for again after iMove changes. text
    // points to string literals, which need no release, and is null for other names.
    text = nullptr;
    if (name == "iSpeedList_0")
    {
        text = moveOn ? "Slow" : "Thru";
        return true;
    }
    if (name == "iSpeedList_1")
    {
        text = moveOn ? "Fast" : "Brake";
        return true;
    }
    return false;
}

template class ZEPH_Rotary<float>;

void registerRotaryCircuit()
{
    qv::fx::registerModel<rotary_ZEPH_circuit> ("rotary_ZEPH_circuit", "Rotary Speaker", "ZEPHFXModels",
                                                "Rotary Speaker Circuit", "220623");
}
