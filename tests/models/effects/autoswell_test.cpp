#include "circuits/framework/circuit.h"
#include "models/effects/dynamics/autoswell.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace autoswell_tests
{
namespace
{

// The auto swell core: registry row and parameters, the parameter mappings
// onto the engine, stereo summing, the onset delay and fade-in of a note in
// samples, and a run in a module.
namespace
{
template <typename T>
class AutoSwellTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AutoSwellTest, SampleTypes);

template <typename T>
void playMono (ZEPH_Auto_Swell<T>& core, T x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        T v = x;
        core.processMono (v);
    }
}

// Where a note's swell lands, in samples from its onset.
struct Swell
{
    long closed = -1;     // gain 0
    long lastTrigger = -1; // the last sample that re-armed the mute
    long opens = -1;       // gain above 0 again
    long full = -1;        // gain 1 again
    double silentPeak = 0.0; // the output's peak while closed
};

template <typename T>
Swell swellOf (const std::vector<double>& note, double rate, long onset)
{
    ZEPH_Auto_Swell<T> core;
    core.prepare (T (rate));
    Swell s;
    for (long i = 0; i < long (note.size()); ++i)
    {
        T v = T (note[size_t (i)]);
        core.processMono (v);
        const auto& e = core.getEngine();
        if (i < onset)
            continue;
        if (e.armed == T (0) && e.muteCountdown > e.muteSamples - T (1.5))
            s.lastTrigger = i - onset;
        if (s.closed < 0 && e.gain == T (0))
            s.closed = i - onset;
        if (s.closed >= 0 && s.opens < 0 && e.gain > T (0))
            s.opens = i - onset;
        if (s.closed >= 0 && s.opens < 0)
            s.silentPeak = std::max (s.silentPeak, std::abs (double (v)));
        if (s.opens >= 0 && s.full < 0 && e.gain == T (1))
            s.full = i - onset;
    }
    return s;
}
} // namespace

TEST (AutoSwell, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("AutoSwell_circuit", "AutoSwell_circuit Auto Swell Gate", "Auto Swell Circuit",
                                                 "220706"),
               0);
    EXPECT_LT (effectrows::registryIndex ("PitchDelaycircuit"), effectrows::registryIndex ("AutoSwell_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<AutoSwell_circuit> ("AutoSwell_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("AutoSwell_circuit",
                                                     { { "fThreshold", 0.8 }, { "fAttack", 400.0 }, { "iMode", 1 } });
    // Built for the nominal rate before any prepare: 100 ms blocks.
    ZEPH_Auto_Swell<float> core;
    EXPECT_EQ (core.getEngine().blockLength, 4410.0f);
    EXPECT_FLOAT_EQ (core.getEngine().delaySamples, 1764.0f);
    EXPECT_NEAR (core.getEngine().ratio, 1.3803843f, 1e-6f);
}

// The knobs as the engine takes them at the next control tick.
TYPED_TEST (AutoSwellTest, ParameterMappings)
{
    using T = TypeParam;
    struct Case
    {
        const char* name;
        double value;
        double ratio, attackStep, blockLength;
    };
    const double r07 = std::pow (10.0, 0.09 + 0.1); // t = 0.3
    for (const Case& c : std::vector<Case> {
             { "iMode", 0.9, 1.3803843, 1.0 / 17640.0, 46 * 44.1 },
             { "iMode", -1.0, 1.3803843, 1.0 / 17640.0, 4410.0 },
             { "fThreshold", 1.0, 1.2589254, 1.0 / 17640.0, 4410.0 },
             { "fThreshold", 0.0, 12.589254, 1.0 / 17640.0, 4410.0 },
             { "fThreshold", 1.5, std::pow (10.0, 0.35), 1.0 / 17640.0, 4410.0 },
             { "fThreshold", 0.7, r07, 1.0 / 17640.0, 4410.0 },
             { "fAttack", 0.0, 1.3803843, 1.0, 4410.0 },
             { "fAttack", 5000.0, 1.3803843, 1.0 / 44100.0, 4410.0 },
             { "fAttack", -20.0, 1.3803843, 1.0, 4410.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.name << " " << c.value);
        ZEPH_Auto_Swell<T> core;
        core.prepare (T (44100));
        core.setParameter (c.name, T (c.value));
        playMono (core, T (0), 8);
        const auto& e = core.getEngine();
        const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-7;
        EXPECT_NEAR (double (e.ratio), c.ratio, tol * c.ratio);
        EXPECT_NEAR (double (e.attackStep), c.attackStep, tol * c.attackStep);
        EXPECT_NEAR (double (e.blockLength), c.blockLength, 1e-3);
    }
}

// Stereo is summed: left 1 and right -1 cancel on both sides; otherwise
// both sides carry the mono result of the mean.
TYPED_TEST (AutoSwellTest, StereoSumsToMono)
{
    using T = TypeParam;
    ZEPH_Auto_Swell<T> stereo, mono;
    stereo.prepare (T (48000));
    mono.prepare (T (48000));
    const auto x = fxsignals::pluck (196.0, 48000.0, 48000, 0.6, 1000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        T l = T (1), r = T (-1);
        if (i >= 24000)
        {
            l = T (x[i]);
            r = T (0.5 * x[i]);
        }
        stereo.processStereo (l, r);
        T m = i >= 24000 ? (T (x[i]) + T (0.5 * x[i])) * T (0.5) : T (0);
        mono.processMono (m);
        ASSERT_EQ (l, r) << i;
        ASSERT_EQ (l, m) << i;
    }
}

// A note after the learning period: the gain is 0 within 1470 samples
// (33.3 ms), opens one mute (1764 samples) after the last re-trigger and is
// full 400 ms after that. A pluck's rising edge re-triggers for 345 samples,
// so it opens 2109 samples (47.8 ms) after its onset; a pure sine keeps
// re-triggering until its block ends (here 1753 samples on, as the block
// ends 14 x 4411 samples after the prepare) and opens 79.8 ms after it.
TYPED_TEST (AutoSwellTest, NoteOnsetDelayAndFadeIn)
{
    using T = TypeParam;
    constexpr double rate = 44100.0;
    const long onset = 60000; // past the 11 learning blocks
    for (const auto& [name, note] : std::vector<std::pair<const char*, std::vector<double>>> {
             { "pluck", fxsignals::pluck (110.0, rate, 120000, 0.5, size_t (onset)) },
             { "sine", [&] {
                  auto s = fxsignals::sine (220.0, rate, 120000, 0.5);
                  std::fill (s.begin(), s.begin() + onset, 0.0);
                  return s;
              }() } })
    {
        SCOPED_TRACE (name);
        const Swell s = swellOf<T> (note, rate, onset);
        EXPECT_NEAR (s.closed, 1470, 1);
        EXPECT_EQ (s.opens, s.lastTrigger + 1764);
        EXPECT_EQ (s.lastTrigger, std::string (name) == "sine" ? 1753 : 345);
        EXPECT_NEAR (s.full - s.opens, 17640, 2);
        EXPECT_LT (s.silentPeak, 0.02);
    }
}

class AutoSwellNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (AutoSwellNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (1.8 * rate));
    const auto x = fxsignals::pluck (147.0, rate, in.size(), 0.5, size_t (1.4 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (x[i] + (i < size_t (0.3 * rate) ? 0.3 * std::sin (0.05 * double (i)) : 0.0));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_Auto_Swell<float>> (in, rate, { { "fAttack", 200.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_Auto_Swell<double>> (in, rate, { { "fAttack", 200.0 } });
    expectPlaysAsTheCore (single ("AutoSwell_circuit"), { "2:fAttack=200" }, f, d, 1e-4, 1.0);
}

// The float core follows the double one through learning, a note's swell
// and a second note.
TEST (AutoSwell, FloatFollowsDouble)
{
    constexpr double rate = 48000.0;
    auto x = fxsignals::pluck (165.0, rate, size_t (3.0 * rate), 0.5, size_t (1.3 * rate));
    const auto second = fxsignals::pluck (247.0, rate, x.size(), 0.4, size_t (2.2 * rate), 9);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += second[i] + (i < size_t (rate) ? 0.2 * std::sin (0.03 * double (i)) : 0.0);
    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_Auto_Swell> (rate, { { "fAttack", 150.0 }, { "iMode", 0 } }, x), 1e-3);
}
} // namespace
} // namespace autoswell_tests
