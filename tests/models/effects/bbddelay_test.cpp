#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/delay/bbddelay.h"
#include "models/effects/delay/bbddelaydefaults.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace bbddelay_tests
{
namespace
{

// The bucket-brigade delay: its settings against numbers worked by hand from
// the knob curves, the measured tables, the delay time heard from a noise
// burst (free and synced), the feedback repeats, the dry level, the guards
// on the delay and LFO settings, both precisions and a run in a module.
namespace
{
namespace bbd = qv::fx::bbddefaults;

template <typename T>
class BBDDelayTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (BBDDelayTest, SampleTypes);

constexpr double kPi = 3.141592653589793;

using Values = std::vector<std::pair<const char*, double>>;

// A core prepared at `rate` (a rate other than the constructor's, so the
// first tick snaps the delay and the mix to their settings) with the given
// values, run until every glide has ended, then cleared.
template <typename T>
std::unique_ptr<ZEPH_BBDDelay<T>> settledCore (double rate, const Values& values = {})
{
    auto core = std::make_unique<ZEPH_BBDDelay<T>>();
    for (const auto& [name, value] : values)
        core->setParameter (name, static_cast<T> (value));
    core->prepare (static_cast<T> (rate));
    for (size_t i = 0; i < static_cast<size_t> (0.8 * rate); ++i)
    {
        T l = 0, r = 0;
        core->processStereo (l, r);
    }
    core->reset();
    return core;
}

template <typename T>
void settle (ZEPH_BBDDelay<T>& core, double rate)
{
    for (size_t i = 0; i < static_cast<size_t> (0.8 * rate); ++i)
    {
        T l = 0, r = 0;
        core.processStereo (l, r);
    }
}

// `n` samples holding a uniform noise burst of `length` samples.
std::vector<double> noiseBurst (size_t n, size_t length, double amplitude)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    std::vector<double> x (n, 0.0);
    for (size_t i = 0; i < length && i < n; ++i)
        x[i] = uniform (random);
    return x;
}

// The left output for x on both inputs.
template <typename T>
std::vector<double> play (ZEPH_BBDDelay<T>& core, const std::vector<double>& x)
{
    std::vector<double> y;
    y.reserve (x.size());
    for (double v : x)
    {
        T l = static_cast<T> (v), r = l;
        core.processStereo (l, r);
        y.push_back (static_cast<double> (l));
    }
    return y;
}

// The lag in lo .. hi at which y correlates best with the first `length`
// samples of x.
size_t bestLag (const std::vector<double>& x, const std::vector<double>& y, size_t length, size_t lo, size_t hi)
{
    size_t best = lo;
    double top = -1e300;
    for (size_t lag = lo; lag <= hi; ++lag)
    {
        double s = 0.0;
        for (size_t i = 0; i < length && i + lag < y.size(); ++i)
            s += x[i] * y[i + lag];
        if (s > top)
        {
            top = s;
            best = lag;
        }
    }
    return best;
}

// The delay in samples the line is read at for a delay of `ms`: the
// nominal delay and the clock's extra 16384 / nominal samples.
double lineDelay (double ms, double rate)
{
    const double d = ms * 0.001 * rate;
    return d + 16384.0 / d;
}

// The heard delay of a core settled with these values, in samples: the
// best lag of a 30 ms noise burst, searched within 10% of `expected`.
template <typename T>
double heardDelay (double rate, const Values& values, double expected)
{
    auto core = settledCore<T> (rate, values);
    const auto length = static_cast<size_t> (0.03 * rate);
    const auto x = noiseBurst (static_cast<size_t> (expected * 1.2) + length, length, 0.1);
    const auto y = play (*core, x);
    return double (bestLag (x, y, length, static_cast<size_t> (0.9 * expected), static_cast<size_t> (1.1 * expected)));
}
} // namespace

TEST (BBDDelay, RegistryRowAndCircuit)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("bbdDelayZEPH_circuit", "bbdDelayZEPH_circuit Memory Man BBD Delay", "BBD Delay Circuit", "211111"), 0);
    const int spring = effectrows::registryIndex ("springReverbZEPH_circuit");
    ASSERT_GE (spring, 0);
    EXPECT_LT (spring, effectrows::registryIndex ("bbdDelayZEPH_circuit"));

    fxmodelchecks::expectInOutCircuitWithParameters ("bbdDelayZEPH_circuit",
                                                     { { "fDelay", 335.0 }, { "fFeedback", 0.4 }, { "fMix", 0.45 },
                                                       { "fInGain", 0.707 }, { "fLFOSpeed", 3.31 }, { "fLFODepth", 0.0 },
                                                       { "iSync", 0 }, { "iHiss", 0 }, { "iTails", 0 }, { "fTempo", 120 },
                                                       { "iSyncIndex", 10 } });
}

// Curve readings worked by hand: ends, interior points and interpolations.
TYPED_TEST (BBDDelayTest, KnobCurvesAtHandWorkedPoints)
{
    using T = TypeParam;
    const auto& c = bbd::curves<T>();
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-12;
    const struct
    {
        const FxBreakpointCurve<T>& curve;
        double x, y;
    } cases[] = {
        { c.feedback, 0.4, 0.0047 + (0.05 / 0.075) * (0.00631 - 0.0047) },
        { c.feedback, 0.0, 0.00001 },
        { c.feedback, -3.0, 0.00001 },
        { c.feedback, 1.0, 0.895 },
        { c.feedback, 7.0, 0.895 },
        { c.feedback, 0.85, 0.642 },
        { c.feedbackTone, 0.8, 0.9440609 + 0.5 * (0.9225714 - 0.9440609) },
        { c.mix, 0.45, 0.376 + (0.025 / 0.075) * (0.526 - 0.376) },
        { c.inputResistance, 0.707, 268000 + 0.07 * (458000 - 268000) },
        { c.highpass, 0.707, 0.97 + (0.057 / 0.15) * (0.95 - 0.97) },
        { c.outputLevel, 0.125, 0.89 + 0.5 * (0.85 - 0.89) },
        { c.wetLevel, 0.9, 1.189 },
        { c.depth, 0.7, 21863 + (0.05 / 0.075) * (36900 - 21863) },
        { c.clock, 0.5, 0.35 + (0.101 / 0.181) * 0.15 },
        { c.filterFrequency, 0.15, 3280 + 0.5 * 600 },
        { c.filterQ, 0.4, 0.92 + (0.05 / 0.15) * (0.825 - 0.92) },
        { c.directBlend, 0.6, 0.027 + 0.4 * (0.025 - 0.027) },
        { c.expanderScale, 0.7, 1.0 + 0.5 * (0.966 - 1.0) },
        { c.presence, 0.275, 1.0 },
        { c.presence, 0.5, 0.8709636 },
        { c.presence, 0.4, 1.0 + (0.125 / 0.225) * (0.8709636 - 1.0) },
        { c.tone, 0.35, 4200 },
        { c.tone, 0.425, 9600 },
        { c.tone, 0.5, 15000 },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (double (k.curve.evaluate (T (k.x))), k.y, tol * std::max (1.0, std::abs (k.y))) << k.x;
    // The figures the defaults give.
    EXPECT_NEAR (double (c.feedback.evaluate (T (0.4))), 0.0057733, 5e-8);
    EXPECT_NEAR (double (c.inputResistance.evaluate (T (0.707))), 281300, 1);
    EXPECT_NEAR (double (c.mix.evaluate (T (0.45))), 0.426, 5e-4);
}

// Every measured sample of the four tables, to the digits it was written
// with; S, C and E are monotone, W peaks at sample 3 and dips at 125.
TYPED_TEST (BBDDelayTest, MeasuredTablesHoldEverySample)
{
    using T = TypeParam;
    const auto& t = bbd::tables<T>();
    auto check = [] (const auto& table, const std::vector<bbd::TableSample>& samples, int direction) {
        for (const auto& s : samples)
        {
            double v = 0.0;
            std::from_chars (s.value, s.value + std::strlen (s.value), v);
            const char* dot = std::strchr (s.value, '.');
            const double half = dot == nullptr ? 0.0 : 0.5 * std::pow (10.0, -double (std::strlen (dot + 1)));
            EXPECT_LE (std::abs (double (table[size_t (s.index)]) - v), half + 1e-9 * std::abs (v)) << s.index;
        }
        for (size_t i = 1; direction != 0 && i < table.size(); ++i)
            EXPECT_GE (direction * (double (table[i]) - double (table[i - 1])), 0.0) << i;
    };
    check (t.outputSaturator, bbd::outputSaturatorSamples(), 1);
    check (t.compressorGain, bbd::compressorGainSamples(), -1);
    check (t.expanderGain, bbd::expanderGainSamples(), 1);
    check (t.lfoWave, bbd::lfoWaveSamples(), 0);
    EXPECT_EQ (std::max_element (t.lfoWave.begin(), t.lfoWave.end()) - t.lfoWave.begin(), 3);
    EXPECT_EQ (std::min_element (t.lfoWave.begin(), t.lfoWave.end()) - t.lfoWave.begin(), 125);
    // One rounded cycle: up to the peak, down to the dip, up to the end.
    for (size_t i = 1; i < 256; ++i)
        EXPECT_GE ((i <= 3 || i > 125 ? 1.0 : -1.0) * (double (t.lfoWave[i]) - double (t.lfoWave[i - 1])), 0.0) << i;

    // The engine's tables with their value at zero removed.
    const auto core = settledCore<T> (48000.0);
    const auto& e = core->getEngine();
    EXPECT_NEAR (double (e.lfoWaveTable.evaluate (T (0))), 0.0, 1e-7);
    EXPECT_NEAR (double (e.lfoWaveTable.evaluate (T (3) / T (255))), 0.9325 - 0.9272766, 1e-6);
    EXPECT_NEAR (double (e.outputSaturatorTable.evaluate (T (0))), 0.0, 1e-7);
    EXPECT_NEAR (double (e.saturatorTable.evaluate (T (0.5))), 0.5, 0.01);
    EXPECT_NEAR (double (e.saturatorTable.evaluate (T (1.5))), 1.0, 1e-6);
    EXPECT_NEAR (double (e.compressorGainTable.evaluate (T (0))), 16.0, 1e-6);
    EXPECT_NEAR (double (e.expanderGainTable.evaluate (T (1))), 2.0969, 1e-6);
}

// The defaults at 48 kHz, every engine value worked by hand from the curves
// and the formulas of the settings update.
TYPED_TEST (BBDDelayTest, DefaultSettingsAgainstHandWorkedNumbers)
{
    using T = TypeParam;
    const double fs = 48000.0;
    const auto core = settledCore<T> (fs);
    const auto& e = core->getEngine();
    const double rel = std::is_same_v<T, float> ? 2e-5 : 1e-9;
    auto near = [rel] (double got, double want, const char* what) { EXPECT_NEAR (got, want, rel * std::max (1.0, std::abs (want))) << what; };

    const double c = 268000 + 0.07 * (458000 - 268000); // 281300 ohms
    const double drive = (c + 21700) * 7.751938e-6;
    const double m = 0.376 + (0.025 / 0.075) * (0.526 - 0.376);
    near (e.driveResistance, c, "resistance");
    near (e.driveGain, drive, "drive gain");
    near (e.feedbackGain, 0.0047 + (0.05 / 0.075) * (0.00631 - 0.0047), "feedback gain");
    near (e.wetGain, 0.39754611 * std::sin (m * kPi / 2), "wet gain");
    near (e.dryGain, drive * 0.92779499 * std::cos (m * kPi / 2), "dry gain");
    near (e.delaySamples, 0.335 * fs, "delay");
    near (e.extraDelay, 16384.0 / (0.335 * fs), "extra delay");
    near (e.lfoIncrement, 3.31 / fs, "lfo increment");
    near (e.lfoSpeedScale, 1.0 - 0.331, "lfo speed scale");
    const double y = (0.335 - 0.128) / 1.74;
    near (e.lfoDelayScale, 2 * y + 0.5, "lfo delay scale");
    near (e.lfoAmount, 5.0 * 0.669 * (2 * y + 0.5) * 1.5e-6, "lfo amount");
    const double h = 0.97 + (0.057 / 0.15) * (0.95 - 0.97);
    near (e.highpassAmount, h * h * h * h, "high-pass share");
    near (e.outputLevel, 0.707, "output level");

    // The clock at 335 ms: position (0.335 - 0.032) / 0.348 on the clock
    // curve between (0.747, 0.65) and (0.908, 0.8).
    const double x = (0.335 - 0.032) / 0.348;
    const double c2 = 0.65 + (x - 0.747) / 0.161 * 0.15;
    const double expander = 1.0 + (c2 - 0.5) / 0.4 * (0.966 - 1.0);
    near (e.expanderScale, expander, "expander scale");
    near (e.directBlend, 0.025 + (c2 - 0.75) / 0.15 * (0.045 - 0.025), "direct blend");
    near (e.wetLevel, (0.794 + (0.057 / 0.15) * (1.0 - 0.794)) * expander, "wet level");
    EXPECT_EQ (e.hissLevel, T (0));
    EXPECT_EQ (e.delayLine.size(), size_t (5 * 48000 + 1));

    // The input stage's low-pass at 5894627328 / (c + 21700) Hz on its own
    // 192 kHz rate; the feedback low-pass at 1920 Hz at the host rate.
    const double p = std::exp (-2 * kPi * (5894627328.0 / (c + 21700)) / 192000.0);
    near (e.saturatorLowpass.b0, 1 - p, "saturator b0");
    near (e.feedbackLowpassP, std::exp (-12063.716 / fs), "feedback pole");
}

// The heard delay of a noise burst: free, and at eighth, dotted eighth, one
// and two beats at two tempi, held within 32 .. 1520 ms. The line adds
// 16384 / D samples to the nominal D, the filters about a fifth of a ms.
TYPED_TEST (BBDDelayTest, DelayTimeHeardFreeAndSynced)
{
    using T = TypeParam;
    const double fs = 44100.0;
    const struct
    {
        double sync, tempo, index, freeMs, expectedMs;
    } cases[] = {
        { 0, 120, 10, 335, 335 },
        { 0, 120, 10, 60, 60 },
        { 1, 120, 7, 335, 250 },
        { 1, 120, 9, 335, 375 },
        { 1, 120, 10, 335, 500 },
        { 1, 120, 13, 335, 1000 },
        { 1, 90, 7, 335, 60000.0 / 90 * 0.5 },
        { 1, 90, 9, 335, 60000.0 / 90 * 0.75 },
        { 1, 90, 10, 335, 60000.0 / 90 },
        { 1, 90, 13, 335, 60000.0 / 90 * 2 },
        { 1, 60, 16, 335, 1520 }, // 4000 ms, held at the top
        { 1, 200, 0, 335, 32 },   // 9.375 ms, held at the bottom
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "tempo " << k.tempo << " index " << k.index << " free " << k.freeMs);
        const double expected = lineDelay (k.expectedMs, fs);
        const double heard = heardDelay<T> (fs, { { "fDelay", k.freeMs }, { "fFeedback", 0 }, { "fMix", 1 }, { "fTempo", k.tempo },
                                                  { "iSyncIndex", k.index }, { "iSync", k.sync } },
                                            expected);
        EXPECT_NEAR (heard, expected + 0.2e-3 * fs, 0.3e-3 * fs);
    }
}

// While synced, "fDelay" only moves the free value; switching sync off
// brings it back. A new tempo or index retimes a synced delay at once.
TEST (BBDDelay, SyncKeepsTheFreeDelay)
{
    ZEPH_BBDDelay<float> core;
    core.setParameter ("iSync", 1);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 500.0f);
    core.setParameter ("fDelay", 700);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 500.0f);
    core.setParameter ("fTempo", 100);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 600.0f);
    core.setParameter ("iSyncIndex", 12);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 900.0f);
    core.setParameter ("iSync", 0);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 700.0f);
    core.setParameter ("fTempo", 50);
    EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, 700.0f);
}

// Each repeat is the one before times the feedback curve's gain and the
// loop's own filtering and compander, which is the same within a few tens
// of percent wherever repeats are heard (the gain spans a factor of 8
// there); at a low setting the second repeat is all but gone.
TEST (BBDDelay, FeedbackRepeatsFollowTheCurve)
{
    const double fs = 44100.0;
    std::vector<double> factor;
    for (double knob : { 0.3, 0.5, 0.65, 0.725, 0.8, 0.85 })
    {
        SCOPED_TRACE (knob);
        auto core = settledCore<float> (fs, { { "fDelay", 200 }, { "fFeedback", knob }, { "fMix", 1 } });
        const auto x = noiseBurst (static_cast<size_t> (0.7 * fs), static_cast<size_t> (0.05 * fs), 0.1);
        const auto y = play (*core, x);
        const double first = fxsignals::rms (y, size_t (0.2 * fs), size_t (0.3 * fs));
        const double second = fxsignals::rms (y, size_t (0.4 * fs), size_t (0.5 * fs));
        const double gain = double (bbd::curves<float>().feedback.evaluate (float (knob)));
        if (knob < 0.4)
        {
            EXPECT_LT (second, 0.01 * first);
            continue;
        }
        factor.push_back (second / first / gain);
        EXPECT_GT (factor.back(), 1.0);
        EXPECT_LT (factor.back(), 1.7);
    }
    const auto [lo, hi] = std::minmax_element (factor.begin(), factor.end());
    EXPECT_LT (*hi / *lo, 1.3);
}

// The dry level passes the input stage's gain: the same knob positions give
// the same dry gain whichever was moved last, and it is the one worked by
// hand for "fInGain" 1 and "fMix" 0.2.
TYPED_TEST (BBDDelayTest, DryLevelDoesNotDependOnTheOrderOfMoves)
{
    using T = TypeParam;
    const double fs = 48000.0;
    auto mixFirst = settledCore<T> (fs);
    mixFirst->setParameter ("fMix", T (0.2));
    settle (*mixFirst, fs);
    mixFirst->setParameter ("fInGain", T (1));
    settle (*mixFirst, fs);

    auto gainFirst = settledCore<T> (fs);
    gainFirst->setParameter ("fInGain", T (1));
    settle (*gainFirst, fs);
    gainFirst->setParameter ("fMix", T (0.2));
    settle (*gainFirst, fs);

    const double want = (1130000.0 + 21700.0) * 7.751938e-6 * 0.92779499 * std::cos (0.0195 * kPi / 2);
    const double rel = std::is_same_v<T, float> ? 1e-5 : 1e-9;
    EXPECT_NEAR (double (mixFirst->getEngine().dryGain), want, rel * want);
    EXPECT_NEAR (double (gainFirst->getEngine().dryGain), want, rel * want);

    // And heard: the mix at 0 is the dry path alone.
    for (auto* core : { mixFirst.get(), gainFirst.get() })
    {
        core->setParameter ("fMix", T (0));
        core->setParameter ("fInGain", T (0.3));
        settle (*core, fs);
        T l = T (0.25), r = T (0.25);
        core->processStereo (l, r);
        EXPECT_NEAR (double (l), 0.25 * (38700.0 + 21700.0) * 7.751938e-6 * 0.92779499 * std::cos (0.00027 * kPi / 2), 1e-5);
    }
}

// A free delay of 0 ms or far past the line plays the clock's ends (32 and
// 1520 ms), finite with full feedback; an LFO rate of 0 or below runs at
// 0.05 Hz, so the modulation's offset stays a fraction of the line.
TYPED_TEST (BBDDelayTest, DelayAndLfoSettingsStayInTheLine)
{
    using T = TypeParam;
    const double fs = 44100.0;
    {
        auto core = settledCore<T> (fs, { { "fDelay", 0 }, { "fFeedback", 1 }, { "fMix", 0.5 } });
        EXPECT_NEAR (double (core->getEngine().delaySamples), 0.032 * fs, 1e-3);
        const auto x = noiseBurst (static_cast<size_t> (2 * fs), static_cast<size_t> (0.1 * fs), 0.5);
        const auto y = play (*core, x);
        for (double v : y)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_GT (fxsignals::rms (y, size_t (1.5 * fs), size_t (2 * fs)), 1e-4);
        EXPECT_NEAR (heardDelay<T> (fs, { { "fDelay", 0 }, { "fFeedback", 0 }, { "fMix", 1 } }, lineDelay (32, fs)),
                     lineDelay (32, fs) + 0.2e-3 * fs, 0.3e-3 * fs);
    }
    for (double ms : { 6000.0, 1e9 })
    {
        SCOPED_TRACE (ms);
        EXPECT_NEAR (heardDelay<T> (fs, { { "fDelay", ms }, { "fFeedback", 0 }, { "fMix", 1 } }, lineDelay (1520, fs)),
                     lineDelay (1520, fs) + 0.2e-3 * fs, 0.3e-3 * fs);
    }
    // The offset a 0.05 Hz LFO at full depth reaches, and no more for lower
    // rates; the read point never leaves the line.
    double reach = 0.0;
    for (double hz : { 0.05, 0.0, -4.0 })
    {
        SCOPED_TRACE (hz);
        auto core = settledCore<T> (fs, { { "fLFOSpeed", hz }, { "fLFODepth", 1 }, { "fDelay", 100 } });
        const auto& e = core->getEngine();
        EXPECT_NEAR (double (e.lfoIncrement), 0.05 / fs, 1e-12);
        double top = 0.0;
        for (size_t i = 0; i < static_cast<size_t> (45 * fs); ++i)
        {
            T l = T (0), r = T (0);
            core->processStereo (l, r);
            top = std::max (top, double (std::abs (e.lfoOffset)));
            if ((i & 1023) == 0)
            {
                ASSERT_TRUE (std::isfinite (l));
            }
        }
        if (hz > 0)
            reach = top;
        else
            EXPECT_LE (top, reach * 1.0001);
        EXPECT_GT (top, 0.0);
        EXPECT_LT (top, 0.25 * fs);
    }
}

// The two precisions play the same pedal: a burst's echoes agree to a few
// parts in ten thousand of their level, and a mono sample is the pair (x, x).
TEST (BBDDelay, FloatAndDoubleAgree)
{
    const double fs = 48000.0;
    const Values values { { "fDelay", 120 }, { "fFeedback", 0.7 }, { "fLFODepth", 0.5 }, { "fInGain", 0.8 } };
    auto f = settledCore<float> (fs, values);
    auto d = settledCore<double> (fs, values);
    const auto x = noiseBurst (static_cast<size_t> (0.6 * fs), static_cast<size_t> (0.02 * fs), 0.2);
    const auto yf = play (*f, x);
    const auto yd = play (*d, x);
    double err = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        err += (yf[i] - yd[i]) * (yf[i] - yd[i]);
    const double level = fxsignals::rms (yd, 0, x.size());
    EXPECT_GT (level, 1e-3);
    EXPECT_LT (std::sqrt (err / double (x.size())), 1e-3 * level);

    auto mono = settledCore<double> (fs, values);
    auto pair = settledCore<double> (fs, values);
    for (double v : x)
    {
        double m = v, l = v, r = v;
        mono->processMono (m);
        pair->processStereo (l, r);
        ASSERT_EQ (l, r);
        ASSERT_EQ (m, l);
    }
}

// Hiss with silence in: a low noise at the output, beside what a twin
// without hiss plays (the bias settling after the clear), that a clear does
// not repeat.
TEST (BBDDelay, HissIsNoiseThatAClearDoesNotRepeat)
{
    const double fs = 48000.0;
    auto hiss = settledCore<float> (fs, { { "iHiss", 1 }, { "fMix", 1 } });
    auto quiet = settledCore<float> (fs, { { "fMix", 1 } });
    const std::vector<double> silence (static_cast<size_t> (0.5 * fs), 0.0);
    const auto first = play (*hiss, silence);
    const auto plain = play (*quiet, silence);
    hiss->reset();
    const auto second = play (*hiss, silence);
    std::vector<double> noise (silence.size());
    double same = 0.0;
    for (size_t i = 0; i < silence.size(); ++i)
    {
        noise[i] = first[i] - plain[i];
        same += first[i] == second[i] ? 1.0 : 0.0;
    }
    const double level = fxsignals::rms (noise, size_t (0.1 * fs), silence.size());
    EXPECT_GT (level, 1e-6);
    EXPECT_LT (level, 1e-3);
    EXPECT_LT (same, 0.01 * double (silence.size()));
}

// In a module through qv-netrun, by type name, both precisions, mono and
// stereo: a burst comes back once after the delay set on the circuit.
class BBDDelayNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (BBDDelayNetrun, EchoesInAModule)
{
    constexpr double rate = 48000.0;
    const auto length = static_cast<size_t> (0.03 * rate);
    const auto burst = noiseBurst (static_cast<size_t> (1.2 * rate), length, 0.1);
    std::vector<double> x (static_cast<size_t> (0.5 * rate), 0.0);
    x.insert (x.end(), burst.begin(), burst.end());
    writeInput (std::vector<float> (x.begin(), x.end()), rate);
    const double expected = lineDelay (250, rate);
    eachRun (single ("bbdDelayZEPH_circuit"), { "2:fDelay=250", "2:fMix=1", "2:fFeedback=0" }, static_cast<int> (x.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 const float* out = audio.getReadPointer (0);
                 const std::vector<double> y (out, out + audio.getNumSamples());
                 const size_t start = static_cast<size_t> (0.5 * rate);
                 const std::vector<double> shifted (y.begin() + long (start), y.end());
                 const double lag = double (bestLag (burst, shifted, length, size_t (0.8 * expected), size_t (1.2 * expected)));
                 EXPECT_NEAR (lag, expected + 0.2e-3 * rate, 0.3e-3 * rate);
             });
}
} // namespace
} // namespace bbddelay_tests
