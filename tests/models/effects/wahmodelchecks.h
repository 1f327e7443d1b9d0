#pragma once

// Checks the pedal wahs on the shared wah engine (WahCore) have in common:
// what the pedal sets once its glide lands, the output level in dB, a pedal
// position stored before the first sample, the mono sum and the model in a
// module. Each model's test names its own core and table values.
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace wahchecks
{
constexpr double kPi = 3.141592653589793;

// n samples of a 500 Hz tone (silence by default) through the core.
template <class Core>
void run (Core& core, std::size_t n, double amplitude = 0.0)
{
    using T = typename Core::sample_type;
    for (std::size_t i = 0; i < n; ++i)
    {
        T x = T (amplitude * std::sin (2.0 * kPi * 500.0 * double (i) / 44100.0));
        core.processMono (x);
    }
}

// The filter a pedal position sets, computed by hand from the voicing's
// table: centre in Hz, damping, low and high mix gains, output gain.
struct PedalPoint
{
    double pedal, hz, damping, low, high, gain;
};

template <class Core>
void expectPedalSetsTheFilter (std::initializer_list<PedalPoint> points)
{
    using T = typename Core::sample_type;
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-9;
    for (const double fs : { 44100.0, 96000.0 })
        for (const auto& c : points)
        {
            SCOPED_TRACE (testing::Message() << "pedal " << c.pedal << " at " << fs);
            Core core;
            core.setParameter ("fPedalWah", T (c.pedal));
            core.prepare (T (fs));
            run (core, std::size_t (0.2 * fs));
            const auto& e = core.getEngine();
            EXPECT_NEAR (e.freqCoef * fs / (2.0 * kPi), c.hz, tol * c.hz);
            EXPECT_NEAR (e.damping, c.damping, tol);
            EXPECT_NEAR (e.lowGain, c.low, tol);
            EXPECT_NEAR (e.bandGain, 1.0 - c.low, tol);
            EXPECT_NEAR (e.highGain, c.high, tol);
            EXPECT_NEAR (e.outGain, c.gain, tol);
        }
}

// -200 dB is silence, -199.9 dB is not, +6 dB is 1.9952623 times 0 dB; a
// huge level plays as +60 dB.
template <class Core>
void expectOutputLevelInDb()
{
    using T = typename Core::sample_type;
    const auto gainAt = [] (double db)
    {
        Core core;
        core.setParameter ("fOutputGain", T (db));
        core.prepare (T (44100));
        run (core, 8820);
        return double (core.getEngine().outGain);
    };
    EXPECT_EQ (gainAt (-200.0), 0.0);
    EXPECT_GT (gainAt (-199.9), 0.0);
    EXPECT_NEAR (gainAt (6.0) / gainAt (0.0), 1.9952623, 1e-6);
    EXPECT_NEAR (gainAt (1e30) / gainAt (0.0), 1000.0, 1e-3);
}

// A position stored before the first sample (a preset) is where the wah
// goes and stays: the glide leaves the heel at once, lands after 1379
// control ticks (0.125 s at 44.1 kHz, rounded up), and a later prepare
// does not pull the pedal back to the heel; at 48 kHz the centre is hzAt48k.
template <class Core>
void expectStoredPedalPlaysFromTheStart (double hzAt48k)
{
    using T = typename Core::sample_type;
    Core core;
    core.setParameter ("fPedalWah", T (0.8));
    core.prepare (T (44100));
    run (core, 4);
    EXPECT_GT (core.getSettings().pedal.current, T (0));
    run (core, 4 * 1377);
    EXPECT_LT (core.getSettings().pedal.current, T (0.8));
    run (core, 4);
    EXPECT_EQ (core.getSettings().pedal.current, T (0.8));
    core.prepare (T (48000));
    run (core, 4800, 0.3);
    EXPECT_EQ (core.getSettings().pedal.current, T (0.8));
    EXPECT_NEAR (core.getEngine().freqCoef * 48000.0 / (2.0 * kPi), hzAt48k, 1e-3);
}

// Left 1 and right -1 sum to nothing on both outputs (the shaper's table
// leaves a residue far below any audible level).
template <class Core>
void expectStereoIsTheMonoSum()
{
    using T = typename Core::sample_type;
    Core core;
    core.prepare (T (44100));
    for (int i = 0; i < 2048; ++i)
    {
        T l = T (1), r = T (-1);
        core.processStereo (l, r);
        ASSERT_LT (std::abs (l), T (1e-7));
        ASSERT_EQ (l, r);
    }
}

// Float and double cores agree on a tone at three pedal positions.
template <template <typename> class Core>
void expectFloatAndDoubleAgree()
{
    const auto x = fxsignals::sine (330.0, 48000.0, 24000, 0.4);
    for (const double pedal : { 0.0, 0.45, 0.9 })
    {
        SCOPED_TRACE (pedal);
        EXPECT_LT ((fxmodelchecks::floatAgainstDouble<Core> (48000.0, { { "fPedalWah", pedal }, { "fOutputGain", -3.0 } }, x)), 1e-4);
    }
}

// The registry row, both precisions, and the two parameters at 0 both in
// the circuit and on the core.
template <template <typename> class Core, template <typename> class Circuit>
void expectRegistryRowAndParameters (const char* type, const char* row, const char* title, const char* version)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow (type, row, title, version), 0);
    fxmodelchecks::expectCreatesBothPrecisions<Circuit> (type);
    fxmodelchecks::expectInOutCircuitWithParameters (type, { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } });
    fxmodelchecks::expectParameters (Core<float>().getParameters(), { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } }, true);
}

// The model played in a module through qv-netrun matches its core, float
// and double, on a two-tone signal with the pedal at 0.6 and +3 dB.
class WahNetrun : public fxmodelchecks::ModelNetrun
{
protected:
    template <template <typename> class Core>
    void expectPlaysAsTheCoreDoes (const char* type)
    {
        constexpr double rate = 44100.0;
        std::vector<float> in (static_cast<size_t> (0.4 * rate));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate) + 0.1 * std::sin (2.0 * kPi * 1500.0 * double (i) / rate));
        writeInput (in, rate);
        const auto expectedFloat = fxmodelchecks::coreOutput<Core<float>> (in, rate, { { "fPedalWah", 0.6 }, { "fOutputGain", 3.0 } });
        const auto expectedDouble = fxmodelchecks::coreOutput<Core<double>> (in, rate, { { "fPedalWah", 0.6 }, { "fOutputGain", 3.0 } });
        expectPlaysAsTheCore (single (type), { "2:fPedalWah=0.6", "2:fOutputGain=3" }, expectedFloat, expectedDouble, 1e-3, 1.0);
    }
};
} // namespace wahchecks
