#include "models/effects/wah/blackwah.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

// The Black wah: the filter its pedal sets (by hand from the voicing-1
// table), its output level in dB, the pedal glide from a stored position,
// sound at rates the converter has no coefficients for, the mono sum, and
// the model as registry and qv-netrun see it.
namespace
{
constexpr double kPi = 3.141592653589793;

template <typename T>
class BlackWahTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (BlackWahTest, SampleTypes);

template <typename T>
void run (ZEPH_Crybaby_Wah<T>& core, std::size_t n, double amplitude = 0.0)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        T x = T (amplitude * std::sin (2.0 * kPi * 500.0 * double (i) / 44100.0));
        core.processMono (x);
    }
}
} // namespace

// Centre, damping, mix and gain at a pedal position once the glide has
// landed: the table's points, a halfway value and the held ends.
TYPED_TEST (BlackWahTest, PedalSetsTheCentreFrequency)
{
    using T = TypeParam;
    struct Case
    {
        double pedal, hz, damping, low, high, gain;
    };
    const Case cases[] = {
        { 0.0, 456, 0.11764706, 0.27, 0.007, 0.374 },
        { 0.5, 1060, 0.22727272, 0.155, 0.0323, 0.713 },
        { 1.0, 2150, 0.37735847, 0.11, 0.044, 1.8 },
        // Between points every curve is read linearly: the gain is halfway
        // up its step.
        { 0.75, 1579.597038065, 0.32487369, 0.1195, 0.0415, 1.2675 },
        { -0.5, 456, 0.11764706, 0.27, 0.007, 0.374 },
        { 1.7, 2150, 0.37735847, 0.11, 0.044, 1.8 },
    };
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-9;
    for (const double fs : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "pedal " << c.pedal << " at " << fs);
            ZEPH_Crybaby_Wah<T> core;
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
TYPED_TEST (BlackWahTest, OutputLevelInDb)
{
    using T = TypeParam;
    const auto gainAt = [] (double db)
    {
        ZEPH_Crybaby_Wah<T> core;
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
// control ticks (0.125 s at 44.1 kHz, rounded up), and a
// later prepare does not pull the pedal back to the heel.
TYPED_TEST (BlackWahTest, StoredPedalPositionPlaysFromTheStart)
{
    using T = TypeParam;
    ZEPH_Crybaby_Wah<T> core;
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
    EXPECT_NEAR (core.getEngine().freqCoef * 48000.0 / (2.0 * kPi), 1866.66661425, 1e-3);
}

// At rates the converter has no coefficients for the shaper runs at the
// host rate: a tone at the heel's centre still comes out, near the curve's
// gain times the peak's.
TYPED_TEST (BlackWahTest, PlaysWhereTheConverterHasNoCoefficients)
{
    using T = TypeParam;
    for (const double fs : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_Crybaby_Wah<T> core;
        core.prepare (T (fs));
        double energy = 0.0;
        const auto n = std::size_t (0.5 * fs);
        for (std::size_t i = 0; i < n; ++i)
        {
            T x = T (0.05 * std::sin (2.0 * kPi * 456.0 * double (i) / fs));
            core.processMono (x);
            ASSERT_TRUE (std::isfinite (double (x)));
            if (i >= n / 2)
                energy += double (x) * double (x);
        }
        EXPECT_GT (std::sqrt (energy / double (n / 2)) / (0.05 / std::sqrt (2.0)), 0.5);
    }
}

// Left 1 and right -1 sum to nothing on both outputs (the shaper's table
// leaves a residue far below any audible level).
TYPED_TEST (BlackWahTest, StereoIsTheMonoSum)
{
    using T = TypeParam;
    ZEPH_Crybaby_Wah<T> core;
    core.prepare (T (44100));
    for (int i = 0; i < 2048; ++i)
    {
        T l = T (1), r = T (-1);
        core.processStereo (l, r);
        ASSERT_LT (std::abs (l), T (1e-7));
        ASSERT_EQ (l, r);
    }
}

TEST (BlackWah, FloatAndDoubleAgree)
{
    const auto x = fxsignals::sine (330.0, 48000.0, 24000, 0.4);
    for (const double pedal : { 0.0, 0.45, 0.9 })
    {
        SCOPED_TRACE (pedal);
        EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_Crybaby_Wah> (48000.0, { { "fPedalWah", pedal }, { "fOutputGain", -3.0 } }, x)), 1e-4);
    }
}

TEST (BlackWah, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("CrybabyWah_circuit", "CrybabyWah_circuit Black Wah", "Black Wah Circuit", "221110"), 0);
    fxmodelchecks::expectCreatesBothPrecisions<CrybabyWah_circuit> ("CrybabyWah_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("CrybabyWah_circuit", { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } });
    fxmodelchecks::expectParameters (ZEPH_Crybaby_Wah<float>().getParameters(), { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } }, true);
}

class BlackWahNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (BlackWahNetrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.4 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate) + 0.1 * std::sin (2.0 * kPi * 1500.0 * double (i) / rate));
    writeInput (in, rate);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_Crybaby_Wah<float>> (in, rate, { { "fPedalWah", 0.6 }, { "fOutputGain", 3.0 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_Crybaby_Wah<double>> (in, rate, { { "fPedalWah", 0.6 }, { "fOutputGain", 3.0 } });
    expectPlaysAsTheCore (single ("CrybabyWah_circuit"), { "2:fPedalWah=0.6", "2:fOutputGain=3" }, expectedFloat, expectedDouble, 1e-3, 1.0);
}
