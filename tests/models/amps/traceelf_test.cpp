// The Elf core and circuit: its registry row and parameters, the default
// clean path, knob glides counted in samples, the drive switch's fade and
// trim, the mono sum, names and values it ignores, hostile values at every
// rate, the aliasing figure at full gain, and the circuit's parameter path.
#include "models/amps/cores/traceelfcircuit.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/support/ampsounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace traceelf_tests
{
namespace
{
using kvtPX::TraceElf;

template <typename T>
class TraceElfTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (TraceElfTest, SampleTypes);

constexpr double pi = 3.141592653589793;

template <typename T>
std::vector<T> play (TraceElf<T>& core, const std::vector<double>& x)
{
    std::vector<T> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        T v = T (x[i]);
        core.processMono (v);
        y[i] = v;
    }
    return y;
}

std::vector<double> sine (double hz, double fs, std::size_t n, double amplitude)
{
    std::vector<double> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin (2.0 * pi * hz * double (i) / fs);
    return x;
}

TEST (TraceElf, RegistryRowAndParameters)
{
    fillCircuitRegistry();
    const int at = effectrows::registryIndex ("trace_elf_circuit");
    ASSERT_GE (at, 0);
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, "trace_elf_circuit TraceElliotElf");
    EXPECT_EQ (e.description, "Trace Elliot Elf Model");
    EXPECT_EQ (e.categories, juce::StringArray ("KaspelAmpModels"));
    EXPECT_EQ (e.date, "231128");
    fxmodelchecks::expectCreatesBothPrecisions<trace_elf_circuit> ("trace_elf_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("trace_elf_circuit", { { "fInputGain", 0.5 },
                                                                             { "fVolume", 0.0 },
                                                                             { "fBassEQ", 0.0 },
                                                                             { "fMidEQ", 0.0 },
                                                                             { "fTrebleEQ", 0.0 },
                                                                             { "iDistOn", 0 } });
    fxmodelchecks::expectParameters (TraceElf<float>().getParameters(),
                                     { { "fInputGain", 0.5 }, { "fVolume", 0.0 }, { "fBassEQ", 0.0 }, { "fMidEQ", 0.0 },
                                       { "fTrebleEQ", 0.0 }, { "iDistOn", 0 } },
                                     true);
}

// At the defaults the path is clean with the preamp at -20 dB; a quiet
// sine in the flat middle of the voicing comes out near that level
// (compressor idle, tone stack flat).
TYPED_TEST (TraceElfTest, DefaultsGiveTheCleanPathAtMinus20)
{
    using T = TypeParam;
    TraceElf<T> core;
    core.prepare (T (48000));
    const auto y = play (core, sine (1000.0, 48000.0, 48000, 0.01));
    const auto& e = core.getEngine();
    EXPECT_EQ (e.activeDistortion, 0);
    EXPECT_FALSE (e.preamp.driveEnabled);
    EXPECT_NEAR (20.0 * std::log10 (double (e.preamp.level)), -20.0, 1e-4);
    EXPECT_EQ (e.outputGain, T (1));
    double peak = 0.0;
    for (std::size_t i = 24000; i < y.size(); ++i)
        peak = std::max (peak, std::abs (double (y[i])));
    EXPECT_NEAR (20.0 * std::log10 (peak / 0.01), -20.0, 3.0);
}

// The records tick on every sample, so a glide is counted in samples:
// 0.125 s, 5513 samples at 44.1 kHz, landing exactly on the target; then
// nothing is pending.
TYPED_TEST (TraceElfTest, KnobGlidesLastAnEighthOfASecond)
{
    using T = TypeParam;
    for (const double fs : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        TraceElf<T> core;
        core.prepare (T (fs));
        play (core, std::vector<double> (16, 0.0));
        ASSERT_FALSE (core.isUpdatePending());
        const auto steps = static_cast<std::size_t> (std::round (fs * 0.125));
        EXPECT_EQ (core.getInputGain().steps, steps);
        core.setParameter ("fInputGain", T (1));
        play (core, std::vector<double> (steps - 1, 0.0));
        EXPECT_LT (core.getEngine().gainKnob, T (1));
        EXPECT_GT (core.getEngine().gainKnob, T (0.99));
        play (core, { 0.0 });
        EXPECT_EQ (core.getEngine().gainKnob, T (1));
        EXPECT_NEAR (20.0 * std::log10 (double (core.getEngine().preamp.level)), -4.0, 1e-4);
        play (core, { 0.0 });
        EXPECT_FALSE (core.isUpdatePending());
    }
}

// The switch fades the clean path out over 100 samples, swaps to the
// driven one at silence and fades it in over 100 more; the driven path's
// output is the clean chain's times the 0.063 trim.
TYPED_TEST (TraceElfTest, DriveSwitchFadesOutSwapsAndFadesIn)
{
    using T = TypeParam;
    TraceElf<T> core;
    core.prepare (T (48000));
    play (core, sine (220.0, 48000.0, 4800, 0.2));
    core.setParameter ("iDistOn", T (1));
    std::vector<double> gains;
    int swappedAt = -1;
    for (int i = 0; i < 300; ++i)
    {
        play (core, { 0.2 });
        gains.push_back (double (core.getEngine().fadeGain));
        if (swappedAt < 0 && core.getEngine().activeDistortion == 1)
            swappedAt = i;
    }
    ASSERT_GE (swappedAt, 99);
    EXPECT_LE (swappedAt, 100);
    EXPECT_EQ (gains[size_t (swappedAt)], 0.0);
    EXPECT_NEAR (gains[49], 0.5, 0.011);
    EXPECT_TRUE (core.getEngine().preamp.driveEnabled);
    EXPECT_LT (gains[size_t (swappedAt) + 99], 1.0);
    EXPECT_EQ (gains[size_t (swappedAt) + 101], 1.0);
    EXPECT_FALSE (core.getEngine().fadeStep.has_value());
    EXPECT_NEAR (gains[size_t (swappedAt) + 50], 0.5, 0.011);

    // A core prepared with the drive on settles on the driven path, trimmed.
    TraceElf<T> driven;
    driven.setParameter ("iDistOn", T (1));
    driven.prepare (T (48000));
    const auto y = play (driven, sine (220.0, 48000.0, 48000, 0.2));
    double peak = 0.0;
    for (std::size_t i = 24000; i < y.size(); ++i)
        peak = std::max (peak, std::abs (double (y[i])));
    // The table clips near +-0.57; at knob 0.5 (-20 dB), trimmed by 0.063,
    // through a voicing of a few dB.
    EXPECT_GT (peak, 0.063 * 0.1 * 0.5 * 0.57);
    EXPECT_LT (peak, 0.063 * 0.1 * 2.0 * 0.58);
}

// A reset takes a pending switch at once, drive stage included, with the
// fade gain back at 1.
TYPED_TEST (TraceElfTest, ResetTakesTheSwitchWithoutAFade)
{
    using T = TypeParam;
    TraceElf<T> core;
    core.prepare (T (48000));
    core.setParameter ("iDistOn", T (1));
    play (core, std::vector<double> (10, 0.1));
    ASSERT_EQ (core.getEngine().activeDistortion, 0);
    core.reset();
    EXPECT_EQ (core.getEngine().activeDistortion, 1);
    EXPECT_TRUE (core.getEngine().preamp.driveEnabled);
    EXPECT_EQ (core.getEngine().fadeGain, T (1));
    EXPECT_FALSE (core.getEngine().fadeStep.has_value());
}

TYPED_TEST (TraceElfTest, StereoIsTheMonoOfTheAverage)
{
    using T = TypeParam;
    TraceElf<T> stereo, mono;
    for (auto* c : { &stereo, &mono })
    {
        c->setParameter ("fInputGain", T (0.9));
        c->setParameter ("fBassEQ", T (6));
        c->prepare (T (44100));
    }
    const auto l = sine (110.0, 44100.0, 4000, 0.4), r = sine (170.0, 44100.0, 4000, 0.3);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        T a = T (l[i]), b = T (r[i]);
        stereo.processStereo (a, b);
        T m = (T (l[i]) + T (r[i])) * T (0.5);
        mono.processMono (m);
        ASSERT_EQ (a, b);
        ASSERT_EQ (a, m);
    }
}

TYPED_TEST (TraceElfTest, IgnoredNamesAndValues)
{
    using T = TypeParam;
    TraceElf<T> core;
    core.prepare (T (44100));
    play (core, std::vector<double> (8, 0.0));
    ASSERT_FALSE (core.isUpdatePending());
    for (const char* name : { "finputgain", "fGain", "", "iDistOn " })
        core.setParameter (name, T (1));
    EXPECT_FALSE (core.isUpdatePending());
    for (const T bad : { std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity() })
        core.setParameter ("fVolume", bad);
    EXPECT_FALSE (core.isUpdatePending());
    T q = 0;
    EXPECT_FALSE (core.queryValue ("fInputGain", q));
}

// Every parameter at absurd finite values and at the ends of a 32-bit
// switch, at rates from 11.025 to 384 kHz: the output stays finite.
TYPED_TEST (TraceElfTest, HostileValuesStayFiniteAtEveryRate)
{
    using T = TypeParam;
    const char* names[] = { "fInputGain", "fVolume", "fBassEQ", "fMidEQ", "fTrebleEQ", "iDistOn" };
    for (const double fs : { 11025.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (const double v : { 1e30, -1e30, 0.0, -1.0, 3e9, -3e9 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << v);
            TraceElf<T> core;
            for (const char* n : names)
                core.setParameter (n, T (v));
            core.prepare (T (fs));
            const auto y = play (core, sine (0.03 * fs, fs, size_t (fs * 0.3), 0.9));
            for (const T s : y)
                ASSERT_TRUE (std::isfinite (s));
        }
}

// Full gain, drive on, on a loud 3517 Hz sine at 48 kHz: the loudest
// component below 8 kHz that is not a harmonic, against the fundamental.
// The drive's table clips hard at the host rate: about -25 dB folds back
// with the drive on, nothing measurable without it.
TYPED_TEST (TraceElfTest, AliasingAtFullGain)
{
    using T = TypeParam;
    constexpr double fs = 48000.0, hz = 3517.0;
    constexpr int fftSize = 1 << 15;
    for (const int drive : { 0, 1 })
    {
        TraceElf<T> core;
        core.setParameter ("fInputGain", T (1));
        core.setParameter ("iDistOn", T (drive));
        core.prepare (T (fs));
        play (core, sine (hz, fs, size_t (fs), 0.5));
        const auto y = play (core, sine (hz, fs, size_t (fftSize), 0.5));
        std::vector<float> yf (y.begin(), y.end());
        const auto p = qvtest::spectrum::power (yf.data(), fftSize);
        const auto fold = qvtest::spectrum::loudestNonHarmonic (p, fs, hz, 40.0, 8000.0);
        std::printf ("TraceElf %s drive %s: loudest fold %.1f dB at %.0f Hz\n", std::is_same_v<T, float> ? "float" : "double",
                     drive ? "on" : "off", fold.dB, fold.hz);
        EXPECT_LT (fold.dB, drive ? -21.5 : -90.0);
    }
}

// The circuit hands the core the stored value, whatever the call carries,
// and answers the stored property for every name.
TEST (TraceElf, CircuitAppliesTheStoredValue)
{
    juce::ValueTree tree ("circuit");
    auto circuit = createDoubleCircuit ("trace_elf_circuit", 3, tree, nullptr, nullptr);
    ASSERT_NE (circuit, nullptr);
    auto* elf = dynamic_cast<trace_elf_circuit<double>*> (circuit.get());
    ASSERT_NE (elf, nullptr);
    circuit->sampleRate = 48000.0;
    circuit->reset();
    tree.setProperty ("fVolume", -6.0, nullptr);
    EXPECT_FALSE (circuit->setParameter ("fVolume", 12.0));
    EXPECT_EQ (double (circuit->getStoredValue ("fVolume")), -6.0);
    EXPECT_TRUE (circuit->getStoredValue ("nothing").isVoid());
    tree.setProperty ("fVolume", std::numeric_limits<double>::quiet_NaN(), nullptr);
    circuit->setParameter ("fVolume", 0.0);
    for (int i = 0; i < 8000; ++i)
        elf->processMono();
    EXPECT_NEAR (elf->getCore().getEngine().volumeDb, -6.0, 1e-12);
}

class TraceElfNetrun : public fxmodelchecks::ModelNetrun
{
};

// Through qv-netrun by type name, mono and stereo, float and double, as
// the core plays alone.
TEST_F (TraceElfNetrun, PlaysAsTheCore)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    const std::vector<double> x (in.begin(), in.end());
    auto expected = [&x] (auto tag)
    {
        using T = decltype (tag);
        TraceElf<T> core;
        core.setParameter ("fInputGain", T (0.8));
        core.setParameter ("fBassEQ", T (5));
        core.prepare (T (rate));
        const auto y = play (core, x);
        return std::vector<double> (y.begin(), y.end());
    };
    expectPlaysAsTheCore (single ("trace_elf_circuit"), { "2:fInputGain=0.8", "2:fBassEQ=5" }, expected (float()),
                          expected (double()), 1e-5, 1e-4);
}
} // namespace
} // namespace traceelf_tests
