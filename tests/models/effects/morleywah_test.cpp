#include "circuits/framework/circuitregistry.h"
#include "models/effects/wah/morleywah.h"
#include "models/effects/wah/wahengine.h"
#include "models/effects/wah/wahvoicings.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace morleywah_tests
{
namespace
{

// The wah engine and the Morley wah: the filter the voicing curves set at a
// pedal position, the small-signal response against the state-variable
// filter's closed form, the shaper's rate, the glides (from the first
// sample on), and the model as the registry and qv-netrun see it.
namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

template <typename T>
class WahTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (WahTest, SampleTypes);

// An engine with its settings at rest on the given voicing, rate, pedal and
// output gain, prepared as a core prepares it at construction.
template <typename T>
struct EngineRig
{
    WahSettings<T> settings;
    WahEngine<T> engine;

    EngineRig (int voicing, double fs, double pedal, double gain)
    {
        settings.voicing.set (static_cast<uint8_t> (voicing));
        settings.sampleRate.set (T (fs));
        settings.pedal.set (T (pedal));
        settings.pedal.snap();
        settings.outputGain.set (T (gain));
        settings.outputGain.snap();
        engine.prepare (settings, 1u);
        engine.prepare (settings, 1u);
    }
};

template <typename T>
void settle (ZEPH_Morley_Wah<T>& core, double rate, double pedal, double knob)
{
    core.setParameter ("fPedalWah", T (pedal));
    core.setParameter ("fOutputGain", T (knob));
    core.prepare (T (rate));
    fxsignals::settle (core, static_cast<std::size_t> (0.2 * rate));
}

// The state-variable filter's outputs over the input, from its recurrence
// (band += f (x - low - q band), low += f band) in z: with
// D = (1 - z^-1)(1 - (1 - f q) z^-1) + f^2 z^-1 the lowpass is f^2 / D, the
// band-pass f (1 - z^-1) / D and the highpass (1 - z^-1)^2 / D.
Complex svfMix (double f, double q, double lowW, double bandW, double highW, double w)
{
    const Complex zi = std::polar (1.0, -w);
    const Complex d = (1.0 - zi) * (1.0 - (1.0 - f * q) * zi) + f * f * zi;
    return (lowW * f * f + bandW * f * (1.0 - zi) + highW * (1.0 - zi) * (1.0 - zi)) / d;
}

// The Morley row of the tables at a pedal position on a point.
struct MorleyRow
{
    double pedal, hz, damping, low, gain;
};
const MorleyRow kMorleyRows[] = {
    { 0.0, 219, 2.0931449502878077, 0.0, 0.4731 },
    { 0.3, 838, 0.3551294002752253, 0.27484221248618584, 0.5423 },
    { 0.6, 1476, 0.21138297310151666, 0.4775946643202573, 0.678 },
    { 1.0, 2639, 0.146116052674837, 0.5655726288003047, 0.4594 },
};
constexpr double kLevelAtHalf = 2.8183829312644537;
} // namespace

// What the voicings make of a pedal position and an output gain, by hand
// from the curve tables: points, halfway values, flat stretches and the
// held ends.
TYPED_TEST (WahTest, VoicingsSetTheFilterFromTheirCurves)
{
    using T = TypeParam;
    struct Case
    {
        int voicing;
        double pedal, gain;
        double hz, damping, low, high, out;
    };
    const Case cases[] = {
        { 2, 0.0, 0.0, 219, 2.0931449502878077, 0, 0, 0.943958601211777 },
        { 2, 1.0, 1.0, 2639, 0.146116052674837, 0.5655726288003047, 0, 8.912509381337456 * 0.4594 },
        { 2, 0.1, 0.5, 195, 1.8050541516245489, 0.11856868528308276, 0, kLevelAtHalf * 0.5641 },
        { 2, 0.05, 0.25, 207, 0.5 * (2.0931449502878077 + 1.8050541516245489), 0.5 * 0.11856868528308276, 0,
          0.5 * (1.9952623149688797 + kLevelAtHalf) * 0.5 * (0.4731 + 0.5641) },
        { 2, 7.0, -3.0, 2639, 0.146116052674837, 0.5655726288003047, 0, 1.9952623149688797 * 0.4594 },
        { 0, 0.15, 1.0, 438, 0.5 * (0.086956523 + 0.084745765), 0.26, 0.0096, 0.4385 },
        { 0, 0.5, 2.0, 530, 0.13249035, 0.215, 0.017, 0.964 },
        { 0, -1.0, 1.0, 438, 0.086956523, 0.26, 0.009, 0.414 },
        { 1, 0.5, 1.0, 1060, 0.22727272, 0.155, 0.0323, 0.713 },
        { 1, 0.85, 0.5, 0.5 * (1866.66661425 + 2022.68275698), 0.35714287, 0.112, 0.0435, 0.5 * 1.665 },
        { 1, 3.0, 1.0, 2150, 0.37735847, 0.11, 0.044, 1.8 },
    };
    const double tol = std::is_same_v<T, float> ? 1e-6 : 1e-13;
    const auto near = [tol] (double actual, double expected, const char* what) {
        EXPECT_NEAR (actual, expected, tol * std::max (1.0, std::abs (expected))) << what;
    };
    for (const double fs : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "voicing " << c.voicing << " pedal " << c.pedal << " gain " << c.gain << " at " << fs);
            EngineRig<T> rig (c.voicing, fs, c.pedal, c.gain);
            const auto& e = rig.engine;
            near (e.freqCoef, 2.0 * kPi * c.hz / fs, "frequency coefficient");
            near (e.damping, c.damping, "damping");
            near (e.lowGain, c.low, "low weight");
            near (e.bandGain, 1.0 - c.low, "band weight");
            near (e.highGain, c.high, "high weight");
            near (e.outGain, c.out, "output gain");
            EXPECT_EQ (e.preGain, T (1.09));
            EXPECT_EQ (e.postGain, T (0.95));
        }
}

// A voicing the engine does not know reads no curve and rebuilds no table:
// the engine keeps the filter, gain and shaper of the voicing before.
TYPED_TEST (WahTest, AnUnknownVoicingChangesNothing)
{
    using T = TypeParam;
    for (const int unknown : { 3, 7, 255 })
    {
        SCOPED_TRACE (unknown);
        EngineRig<T> rig (2, 48000.0, 0.5, 0.5);
        const WahEngine<T> before = rig.engine;
        rig.settings.voicing.set (static_cast<uint8_t> (unknown));
        rig.settings.pedal.set (T (1));
        for (int i = 0; i < 2000; ++i)
            if (rig.settings.anyPending())
                rig.engine.prepare (rig.settings, 4u);
        EXPECT_EQ (rig.settings.voicing.applied, unknown);
        EXPECT_EQ (rig.engine.freqCoef, before.freqCoef);
        EXPECT_EQ (rig.engine.damping, before.damping);
        EXPECT_EQ (rig.engine.outGain, before.outGain);
        EXPECT_EQ (std::memcmp (rig.engine.shaper.values, before.shaper.values, sizeof (before.shaper.values)), 0);
        T x = T (0.3);
        EXPECT_TRUE (std::isfinite (rig.engine.process (x)));
    }
    // An engine that never had a voicing it knows plays silence, not garbage.
    EngineRig<T> never (9, 44100.0, 0.5, 1.0);
    EXPECT_EQ (never.engine.process (T (0.5)), T (0));
}

// The shaper runs at twice the host rate where the converter has banks for
// the pair, at most 176.4 or 192 kHz, and at the host rate where it has
// none (rather than falling silent). Silence in gives silence out in every
// voicing, since the table's value at zero is removed.
TYPED_TEST (WahTest, ShaperRateByHostRate)
{
    using T = TypeParam;
    struct Case
    {
        double host, internal;
        std::size_t phases;
    };
    const Case cases[] = {
        { 44100, 88200, 2 },   { 48000, 96000, 2 },   { 88200, 176400, 2 }, { 96000, 192000, 2 },
        { 176400, 176400, 1 }, { 192000, 192000, 1 }, { 22050, 22050, 1 },  { 32000, 32000, 1 },
        { 11025, 11025, 1 },   { 64000, 64000, 1 },   { 384000, 384000, 1 },
    };
    for (const auto& c : cases)
        for (const int voicing : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << c.host << " Hz, voicing " << voicing);
            EngineRig<T> rig (voicing, c.host, 0.5, 1.0);
            EXPECT_EQ (double (rig.engine.internalRate), c.internal);
            EXPECT_EQ (rig.engine.resampler.phases(), c.phases);
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR (double (rig.engine.process (T (0))), 0.0, 1e-7) << i;
            double energy = 0.0;
            for (int i = 0; i < 4096; ++i)
            {
                const double y = double (rig.engine.process (T (0.2 * std::sin (2.0 * kPi * 700.0 * i / c.host))));
                ASSERT_TRUE (std::isfinite (y));
                energy += y * y;
            }
            EXPECT_GT (energy / 4096.0, 1e-4);
        }
}

// Below the rates a module runs at, the filter's frequency is held inside
// the region where the state-variable filter decays (even a resonance above
// half the rate): an impulse dies away in every voicing.
TYPED_TEST (WahTest, StaysStableAtVeryLowRates)
{
    using T = TypeParam;
    for (const double fs : { 3000.0, 5000.0, 8000.0 })
        for (const int voicing : { 0, 1, 2 })
            for (const double pedal : { 0.0, 0.5, 1.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, voicing " << voicing << ", pedal " << pedal);
                EngineRig<T> rig (voicing, fs, pedal, 1.0);
                rig.engine.process (T (1));
                for (int i = 0; i < 20000; ++i)
                    ASSERT_TRUE (std::isfinite (rig.engine.process (T (0))));
                EXPECT_LT (std::abs (double (rig.engine.low)) + std::abs (double (rig.engine.band)), 1e-6);
            }
}

// A small signal stays on the shaper's middle segment, where the table is a
// straight line; the wah is then the state-variable filter at the curves'
// values times the fixed gains, the shaper's slope and the converter's
// gain, with no latency: the measured response, magnitude and phase, is the
// closed form's at and around the resonance, at every pedal row, with and
// without oversampling.
TYPED_TEST (WahTest, SmallSignalResponseIsTheFilterOfTheCurves)
{
    using T = TypeParam;
    const auto& curve = wahSymmetricShaperCurve<double>();
    const double slope = (curve[512] - curve[511]) / wahShaperStep;
    const double tol = std::is_same_v<T, float> ? 2e-3 : 1e-4;
    struct Knob
    {
        double position, level;
    };
    for (const double fs : { 44100.0, 48000.0, 32000.0 })
        for (const auto& row : kMorleyRows)
            for (const Knob knob : { Knob { 0.0, 1.9952623149688797 }, Knob { 0.5, kLevelAtHalf } })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, pedal " << row.pedal << ", knob " << knob.position);
            ZEPH_Morley_Wah<T> core;
            settle (core, fs, row.pedal, knob.position);
            const auto& r = core.getEngine().resampler;
            double converterGain = 0.0;
            for (std::size_t i = 0; i < r.phases(); ++i)
                converterGain += double (r.upBank.sums[i]) * double (r.downBank.sums[i]);
            const double f = 2.0 * kPi * row.hz / fs;
            for (const double ratio : { 0.5, 0.9, 1.0, 1.1, 2.0 })
            {
                const double hz = std::round (row.hz * ratio / 2.0) * 2.0;
                const double w = 2.0 * kPi * hz / fs;
                const Complex expected = svfMix (f, row.damping, row.low, 1.0 - row.low, 0.0, w) * 1.09 * slope
                                       * converterGain * 0.95 * knob.level * row.gain;
                // 1e-4 keeps the filter's output inside the middle segment
                // even at the resonance.
                const Complex measured = driveresponse::measure (
                    [&] (double in) {
                        T s = T (in);
                        core.processMono (s);
                        return double (s);
                    },
                    fs, hz, 1e-4, 0.3, 0.5);
                EXPECT_NEAR (std::abs (measured) / std::abs (expected), 1.0, tol) << hz << " Hz";
                EXPECT_NEAR (std::arg (measured / expected), 0.0, tol) << hz << " Hz";
            }
        }
}

// Where the band-pass dominates, the response peaks within 3 % of the
// curve's frequency, and the pedal sweeps it upward (with the Morley dip
// from 219 Hz at heel down to 195 Hz at 0.1).
TEST (MorleyWah, PedalSweepsTheResonance)
{
    constexpr double fs = 44100.0;
    struct Case
    {
        double pedal, hz;
    };
    for (const Case c : { Case { 0.4, 1075 }, Case { 0.6, 1476 }, Case { 0.8, 2071 }, Case { 1.0, 2639 } })
    {
        SCOPED_TRACE (c.pedal);
        ZEPH_Morley_Wah<double> core;
        settle (core, fs, c.pedal, 0.0);
        const auto& e = core.getEngine();
        double best = 0.0, bestHz = 0.0;
        for (double hz = 0.5 * c.hz; hz < 1.5 * c.hz; hz += 2.0)
        {
            const double g = std::abs (svfMix (e.freqCoef, e.damping, e.lowGain, e.bandGain, 0.0, 2.0 * kPi * hz / fs));
            if (g > best)
                best = g, bestHz = hz;
        }
        EXPECT_NEAR (bestHz / c.hz, 1.0, 0.03);
    }
    ZEPH_Morley_Wah<double> heel, dip;
    settle (heel, fs, 0.0, 0.0);
    settle (dip, fs, 0.1, 0.0);
    EXPECT_GT (heel.getEngine().freqCoef, dip.getEngine().freqCoef);
}

// A new wah plays at its settled level from its first sample: its pedal
// and output-gain glides start at rest on the defaults, not at gain 1
// (which would play the first 0.125 s some 13 dB too loud).
TYPED_TEST (WahTest, ANewWahPlaysAtItsSettledLevel)
{
    using T = TypeParam;
    for (const double fs : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_Morley_Wah<T> fresh, settled;
        EXPECT_NEAR (double (fresh.getEngine().outGain), 0.943958601211777, 1e-6);
        // At the construction rate the fresh core is the settled one from
        // its first sample; at another rate it takes the rate at its first
        // control tick, as every model does.
        if (fs != 44100.0)
            fresh.prepare (T (fs));
        settle (settled, fs, 0.0, 0.0);
        settled.reset();
        const auto x = fxsignals::sine (300.0, fs, static_cast<std::size_t> (0.125 * fs), 0.3);
        const auto a = fxsignals::runMono (fresh, x);
        const auto b = fxsignals::runMono (settled, x);
        if (fs == 44100.0)
        {
            EXPECT_LT (fxsignals::relativeError (a, b), 1e-6);
        }
        EXPECT_NEAR (fxsignals::toDb (fxsignals::rms (a, 0, a.size()) / fxsignals::rms (b, 0, b.size())), 0.0, 0.01);
    }
}

// A core used before any prepare glides over 0.125 s at 44.1 kHz (1379
// control ticks, rounded up) rather
// than jumping or never arriving.
TYPED_TEST (WahTest, GlidesBeforeAnyPrepare)
{
    using T = TypeParam;
    ZEPH_Morley_Wah<T> core;
    EXPECT_GE (core.getSettings().smoothing.steps, 1u);
    core.setParameter ("fPedalWah", T (1));
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getSettings().smoothing.steps, 1379u);
    const T early = core.getSettings().pedal.current;
    EXPECT_GT (early, T (0));
    EXPECT_LT (early, T (0.01));
    fxsignals::settle (core, 1377 * 4);
    EXPECT_LT (core.getSettings().pedal.current, T (1));
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getSettings().pedal.current, T (1));
    EXPECT_NEAR (double (core.getEngine().freqCoef), 2.0 * kPi * 2639.0 / 44100.0, 1e-6);
}

// The core's reset clears the filter and nothing else: a glide under way
// goes on and lands when it would have.
TYPED_TEST (WahTest, ResetKeepsTheGlideGoing)
{
    using T = TypeParam;
    ZEPH_Morley_Wah<T> a, b;
    for (auto* core : { &a, &b })
    {
        core->prepare (T (48000));
        core->setParameter ("fPedalWah", T (1));
        fxsignals::runMono (*core, fxsignals::sine (500.0, 48000.0, 2400, 0.5));
    }
    b.reset();
    EXPECT_EQ (b.getEngine().low, T (0));
    EXPECT_EQ (b.getEngine().band, T (0));
    EXPECT_EQ (b.getSettings().pedal.current, a.getSettings().pedal.current);
    EXPECT_EQ (b.getSettings().pedal.countdown, a.getSettings().pedal.countdown);
    EXPECT_EQ (b.getEngine().freqCoef, a.getEngine().freqCoef);
    for (int i = 0; i < 3000; ++i)
    {
        fxsignals::settle (a, 4);
        fxsignals::settle (b, 4);
        ASSERT_EQ (a.getSettings().pedal.current, b.getSettings().pedal.current) << i;
    }
}

// The wah is mono: both outputs carry what the mono path makes of the mid.
TYPED_TEST (WahTest, StereoPlaysTheMidOnBothSides)
{
    using T = TypeParam;
    std::mt19937 rng (7);
    std::normal_distribution<double> g (0.0, 0.3);
    std::vector<double> l (4000), r (4000);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = g (rng), r[i] = g (rng);
    ZEPH_Morley_Wah<T> stereo, mono;
    settle (stereo, 44100.0, 0.7, 0.5);
    settle (mono, 44100.0, 0.7, 0.5);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    T left = T (1), right = T (-1);
    stereo.reset();
    stereo.processStereo (left, right);
    EXPECT_EQ (left, right);
    EXPECT_NEAR (double (left), 0.0, 1e-7);
}

TEST (MorleyWah, FloatAndDoubleAgree)
{
    const auto x = fxsignals::sine (220.0, 48000.0, 24000, 0.5);
    for (const double pedal : { 0.0, 0.35, 0.8 })
    {
        SCOPED_TRACE (pedal);
        EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_Morley_Wah> (48000.0, { { "fPedalWah", pedal }, { "fOutputGain", 0.6 } }, x)), 1e-4);
    }
}

TEST (MorleyWah, RegistryRowAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("MorleyWah_circuit", "MorleyWah_circuit MoreWah", "Morley Wah Circuit", "220607");
    ASSERT_GE (at, 0);
    fxmodelchecks::expectCreatesBothPrecisions<MorleyWah_circuit> ("MorleyWah_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("MorleyWah_circuit", { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } });
    fxmodelchecks::expectParameters (ZEPH_Morley_Wah<double>().getParameters(), { { "fPedalWah", 0.0 }, { "fOutputGain", 0.0 } }, true);
}

class MorleyWahNetrun : public fxmodelchecks::ModelNetrun
{
};

// In a module by its type name: the output is the core's for the same input
// and knobs, in float and double, mono and stereo.
TEST_F (MorleyWahNetrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate) + 0.1 * std::sin (2.0 * kPi * 1500.0 * double (i) / rate));
    writeInput (in, rate);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_Morley_Wah<float>> (in, rate, { { "fPedalWah", 0.7 }, { "fOutputGain", 0.4 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_Morley_Wah<double>> (in, rate, { { "fPedalWah", 0.7 }, { "fOutputGain", 0.4 } });
    expectPlaysAsTheCore (single ("MorleyWah_circuit"), { "2:fPedalWah=0.7", "2:fOutputGain=0.4" }, expectedFloat, expectedDouble, 1e-3, 1.0);
}
} // namespace
} // namespace morleywah_tests
