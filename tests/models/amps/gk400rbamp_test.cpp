// The GK400RB core and circuit: the registry row and the fourteen declared
// parameters, the chain's mono sum, the overload meters as read-outs (also
// read from another thread while the amp plays), a knob's ramp, names the
// core does not take, gain-switch positions past the table, float against
// double, a module run, and the aliasing at full gain.
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/amps/cores/gk400rbamp.h"
#include "models/amps/frame/ampregistration.h"
#include "tests/circuits/effects/registryrows.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/support/ampsounds.h"
#include "tests/support/lockingmodule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace gk400rbamp_tests
{
namespace
{
using kvtPX::GK400RBAmp;

template <typename T>
class GK400RBAmpTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GK400RBAmpTest, SampleTypes);

template <typename T>
double playSine (GK400RBAmp<T>& amp, double hz, double amplitude, double fs, int n)
{
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        T x = T (amplitude * std::sin (2.0 * M_PI * hz * i / fs));
        amp.processMono (x);
        peak = std::max (peak, std::abs (double (x)));
    }
    return peak;
}

TEST (GK400RBCircuit, RegistryRowAndDeclaredParameters)
{
    fillCircuitRegistry();
    EXPECT_TRUE (qv::amps::registeredAmpTypes().contains ("gk400rb_circuit"));
    const int at = effectrows::registryIndex ("gk400rb_circuit");
    ASSERT_GE (at, 0);
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, "gk400rb_circuit GK400RB");
    EXPECT_EQ (e.description, "GK400RB Model");
    EXPECT_EQ (e.categories, juce::StringArray ("KaspelAmpModels"));
    EXPECT_EQ (e.date, "210809");
    fxmodelchecks::expectCreatesBothPrecisions<gk400rb_circuit> ("gk400rb_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "gk400rb_circuit",
        { { "iPreampGain", 0 }, { "fInputGain_dB", -6.0 }, { "iEnableLowCut", 0 }, { "iEnableMidContour", 0 },
          { "iEnableHighBoost", 0 }, { "fBassGain_dB", -7.5 }, { "fTrebleGain_dB", 0.0 }, { "fLoMidGain_dB", -8.0 },
          { "fHiMidGain_dB", -8.5 }, { "fMasterOutput_dB", 0.0 }, { "fBoostLevel", 1.0 }, { "fPreampOverload", 0.0 },
          { "fEQOverload", 0.0 }, { "fPwrAmpOverload", 0.0 } });
    GK400RBAmp<float> core;
    fxmodelchecks::expectParameters (
        core.getParameters(),
        { { "iPreampGain", 0 }, { "fInputGain_dB", -6.0 }, { "iEnableLowCut", 0 }, { "iEnableMidContour", 0 },
          { "iEnableHighBoost", 0 }, { "fBassGain_dB", -7.5 }, { "fTrebleGain_dB", 0.0 }, { "fLoMidGain_dB", -8.0 },
          { "fHiMidGain_dB", -8.5 }, { "fMasterOutput_dB", 0.0 }, { "fBoostLevel", 1.0 }, { "fPreampOverload", 0.0 },
          { "fEQOverload", 0.0 }, { "fPwrAmpOverload", 0.0 } },
        true);
}

TYPED_TEST (GK400RBAmpTest, StereoIsTheMonoChainOnTheSumAndBothSidesAgree)
{
    using T = TypeParam;
    GK400RBAmp<T> stereo, mono;
    stereo.prepare (T (48000));
    mono.prepare (T (48000));
    for (int i = 0; i < 4800; ++i)
    {
        const double a = 0.3 * std::sin (0.05 * i), b = (i == 100) ? -1.0 : 0.2 * std::cos (0.013 * i);
        T l = T (a), r = T (b), m = (T (a) + T (b)) * T (0.5);
        stereo.processStereo (l, r);
        mono.processMono (m);
        ASSERT_EQ (l, r) << i;
        ASSERT_EQ (l, m) << i;
    }
    T l = T (1), r = T (-1), m = T (0);
    stereo.processStereo (l, r);
    mono.processMono (m);
    EXPECT_EQ (l, m);
}

TYPED_TEST (GK400RBAmpTest, OverloadMetersReadOnlyWhileOverloaded)
{
    using T = TypeParam;
    GK400RBAmp<T> amp;
    amp.prepare (T (44100));
    T v = T (-1);
    playSine (amp, 100.0, 0.001, 44100.0, 22050);
    EXPECT_FALSE (amp.queryValue ("fPreampOverload", v));
    EXPECT_EQ (v, T (0));
    playSine (amp, 100.0, 1.0, 44100.0, 22050);
    ASSERT_TRUE (amp.queryValue ("fPreampOverload", v));
    EXPECT_GE (v, T (0.95));
    EXPECT_LE (v, T (1));
    EXPECT_FALSE (amp.queryValue ("fInputGain_dB", v));

    // Through the circuit: the level while the meter answers, else the
    // stored property.
    auto circuit = std::make_unique<gk400rb_circuit<T>> ("gk", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    circuit->declareParameters();
    circuit->sampleRate = 44100.0;
    circuit->reset();
    circuit->replayParameters();
    EXPECT_TRUE (circuit->getStoredValue ("fPreampOverload").equalsWithSameType (juce::var (0.0)));
    float in[2] {};
    circuit->getInputPin (0)->value = in;
    auto kernel = circuit->getKernel (true);
    for (int i = 0; i < 22050; ++i)
    {
        in[0] = float (std::sin (2.0 * M_PI * 100.0 * i / 44100.0));
        kernel();
    }
    const auto meter = circuit->getStoredValue ("fPreampOverload");
    ASSERT_TRUE (meter.isDouble());
    EXPECT_GE (static_cast<double> (meter), 0.95);
}

// The meters are written by the audio thread and read by another without
// a lock (a race checker sees the atomics).
TEST (GK400RBCircuit, MetersReadFromAnotherThreadWhileItPlays)
{
    qvtest::LockingModule module;
    auto circuit = std::make_unique<gk400rb_circuit<float>> ("gk", 1, juce::ValueTree ("circuit"), nullptr, &module);
    circuit->declareParameters();
    circuit->sampleRate = 48000.0;
    circuit->reset();
    circuit->replayParameters();
    float in[2] {};
    circuit->getInputPin (0)->value = in;
    auto kernel = circuit->getKernel (false);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, lit { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            for (const char* name : { "fPreampOverload", "fEQOverload", "fPwrAmpOverload" })
                if (circuit->getStoredValue (name).isDouble() && static_cast<double> (circuit->getStoredValue (name)) >= 0.95)
                    ++lit;
            ++reads;
        }
    });
    // The stored values are written before the threads start: the property
    // tree is the parameter threads' own, not the audio thread's.
    circuit->getProperties().setProperty ("fBoostLevel", 8.0, nullptr);
    circuit->getProperties().setProperty ("fMasterOutput_dB", 6.0, nullptr);
    std::thread writer ([&] {
        for (int k = 0; k < 200 && ! done.load(); ++k)
        {
            circuit->setParameter (k % 2 ? "fBoostLevel" : "fMasterOutput_dB", {});
            std::this_thread::yield();
        }
    });
    // A second of sound lights the meters; the amp then plays on until the
    // reader has been scheduled a while, which on a loaded machine may take
    // longer than the second itself takes to compute.
    int readsAfterOneSecond = -1;
    for (int i = 0; i < 48000 * 600; ++i)
    {
        {
            const juce::ScopedLock audio (module.lock);
            in[0] = in[1] = float (std::sin (2.0 * M_PI * 100.0 * i / 48000.0));
            kernel();
        }
        if (i == 48000)
            readsAfterOneSecond = reads.load();
        if (i > 48000 && (i % 480) == 0 && reads.load() - readsAfterOneSecond > 100 && lit.load() > 0)
            break;
    }
    done = true;
    reader.join();
    writer.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_GT (lit.load(), 0);
}

TYPED_TEST (GK400RBAmpTest, BassKnobSweepsTheShelfOver125ms)
{
    using T = TypeParam;
    GK400RBAmp<T> amp;
    amp.prepare (T (44100));
    playSine (amp, 60.0, 0.01, 44100.0, 4096);
    amp.setParameter ("fBassGain_dB", T (5));
    playSine (amp, 60.0, 0.01, 44100.0, 2756);
    const T half = amp.eq.bassSettings->gainDb;
    EXPECT_GT (half, T (-7.5));
    EXPECT_LT (half, T (5));
    playSine (amp, 60.0, 0.01, 44100.0, 2760);
    EXPECT_EQ (amp.eq.bassSettings->gainDb, T (5));
}

TYPED_TEST (GK400RBAmpTest, NamesTheCoreDoesNotTakeChangeNothingAndSwitchPositionsPastTheTableHold)
{
    using T = TypeParam;
    const auto x = fxsignals::sine (82.0, 48000.0, 9600, 0.3);
    auto run = [&] (std::initializer_list<std::pair<const char*, double>> knobs) {
        GK400RBAmp<T> amp;
        amp.prepare (T (48000));
        for (const auto& [name, value] : knobs)
            amp.setParameter (name, T (value));
        return fxsignals::runMono (amp, x);
    };
    const auto plain = run ({});
    EXPECT_EQ (run ({ { "fVolume", 0.9 }, { "fPreampOverload", 1.0 }, { "fbassgain_db", 9.0 } }), plain);
    const auto top = run ({ { "iPreampGain", 4 } });
    EXPECT_EQ (run ({ { "iPreampGain", 7 } }), top);
    EXPECT_EQ (run ({ { "iPreampGain", 1e30 } }), top);
    EXPECT_EQ (run ({ { "iPreampGain", -3 } }), plain);
    EXPECT_NE (top, plain);
}

TEST (GK400RBAmp, FloatAndDoubleAgree)
{
    const auto x = fxsignals::sine (110.0, 48000.0, 24000, 0.05);
    const double e = fxmodelchecks::floatAgainstDouble<GK400RBAmp> (
        48000.0, { { "iPreampGain", 2 }, { "fBoostLevel", 4 }, { "iEnableMidContour", 1 }, { "fTrebleGain_dB", 6 } }, x);
    EXPECT_LT (e, 1e-3);
}

class GK400RBNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (GK400RBNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    const auto f = fxmodelchecks::coreOutput<GK400RBAmp<float>> (in, rate, { { "iPreampGain", 2 }, { "fBoostLevel", 6 } });
    const auto d = fxmodelchecks::coreOutput<GK400RBAmp<double>> (in, rate, { { "iPreampGain", 2 }, { "fBoostLevel", 6 } });
    // The module sets the knobs after its prepare, so the gain switch and
    // the drive ramp there for 0.125 s; compared after they have landed.
    expectPlaysAsTheCore (single ("gk400rb_circuit"), { "2:iPreampGain=2", "2:fBoostLevel=6" }, f, d, 1e-3, 1.0,
                          std::size_t (0.25 * rate));
}

// At full gain (+40 dB switch, input gain at the knob's top, boost 10) a
// loud 3517 Hz sine at 48 kHz: the loudest component below 8 kHz that is
// not a harmonic, against the fundamental. The amp runs at the host rate,
// so what its clipper puts past 24 kHz folds back; the figure is printed,
// and the limit sits 3 dB over what it keeps (-22.6 dB).
template <typename T>
qvtest::spectrum::Peak worstFold()
{
    constexpr double rate = 48000.0, hz = 3517.0;
    constexpr int fftSize = 1 << 15;
    GK400RBAmp<T> core;
    core.setParameter ("iPreampGain", T (0));
    core.setParameter ("fInputGain_dB", T (0));
    core.setParameter ("fBoostLevel", T (10));
    core.prepare (T (rate));
    std::vector<float> y ((size_t) fftSize);
    const int settle = int (rate);
    for (int i = 0; i < settle + fftSize; ++i)
    {
        T v = T (0.5 * std::sin (2.0 * qvtest::spectrum::pi * hz * double (i) / rate));
        core.processMono (v);
        if (i >= settle)
            y[size_t (i - settle)] = float (v);
    }
    const auto p = qvtest::spectrum::power (y.data(), fftSize);
    return qvtest::spectrum::loudestNonHarmonic (p, rate, hz, 40.0, 8000.0);
}

TEST (GK400RBAliasing, FoldsAtFullGain)
{
    const auto f = worstFold<float>(), d = worstFold<double>();
    std::printf ("GK400RB: loudest fold %.1f dB at %.0f Hz (float), %.1f dB at %.0f Hz (double)\n", f.dB, f.hz, d.dB, d.hz);
    EXPECT_LT (f.dB, -19.5);
    EXPECT_LT (d.dB, -19.5);
}
} // namespace
} // namespace gk400rbamp_tests
