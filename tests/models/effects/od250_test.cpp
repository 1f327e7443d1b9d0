// The OD250 overdrive: its small-signal response against the product of its
// linear sections, the corner polynomial and the gain clamp that keeps the
// corner inside the band, the level law, the internal rates, the stereo sum,
// float against double, and the registry row.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/core/fxdrivestages.h"
#include "models/effects/drive/od250.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace od250_tests
{
namespace
{

using namespace driveresponse;
using namespace fxsignals;

namespace
{
// The Part's numbers at three gain settings: drive gain, the two stage
// corners, the bias.
struct GainSetting
{
    double gain, driveGain, stageAHz, stageBHz, bias;
};

constexpr GainSetting kSettings[] = {
    { 0.0, 0.01122018454301963, 2400.0, 2800.0, 0.56 },
    { 0.5, 0.1778279410038923, 2950.0, 3000.0, 0.6 },
    { 1.0, 0.5011872336272722, 4500.0, 3200.0, 0.82 },
};

double cornerByHand (double g)
{
    return 1000.7349568999999 * g * g * g * g - 1143.8788430999998 * g * g * g + 555.6548431 * g * g
         - 55.546656899999995 * g + 2.7573;
}

// The linearised model at host w: the host-rate high-passes and input gain,
// the oversampled stages (soft-clip loops taken at the slopes of their
// tables at the operating point, the cubic stage off), the converter, the
// shelf and the level.
template <typename T>
Complex expectedResponse (const ZEPH_DOD250<T>& core, const GainSetting& s, double fs, double w, double level)
{
    const auto& ch = core.getChannel();
    const double R = static_cast<double> (ch.internalRate);
    const double pA = pole (s.stageAHz, R), pB = pole (s.stageBHz, R), pC = pole (1400.0, R), p35 = pole (35.0, R);
    const double sA = slopeAt (ch.shaperA, s.bias, 1e-3);
    const double sB = slopeAt (ch.shaperB, 0.0, 1e-4);
    const double sC = slopeAt (ch.shaperC, 0.0, 1e-3);
    const double stageCGain = -fromDb (23.0) * (1.0 - pC);

    const Complex host = 1.57 * highpass1 (fs, 5.0, w) * highpass1 (fs, cornerByHand (s.gain), w) * highpass1 (fs, 15.0, w)
                  * (-fromDb (15.5) * (1.0 - pA));
    auto internal = [&] (double wl) {
        const Complex a = loop (sA, sA * pA, wl);
        const Complex k = a * highpass1 (R, 10.0, wl) * s.driveGain;
        const Complex h = k * loop (sB * (1.0 - pB), -sB * pB / fromDb (10.0), wl);
        const Complex n = h * highpass1 (R, 28.0, wl);
        return n * (loop (-fromDb (-7.0) * (1.0 - p35), p35, wl) + loop (sC, sC * pC / stageCGain, wl));
    };
    return host * convertedResponse (ch.resampler, w, internal) * highShelf (fs, 3500.0, 0.7, 1.3, w) * -2.15
         * (0.4 * level * level);
}

template <typename T>
void checkSmallSignal (double fs)
{
    SCOPED_TRACE ((std::is_same_v<T, float> ? "float" : "double"));
    for (const auto& s : kSettings)
        for (double hz : { 100.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, gain " << s.gain << ", " << hz << " Hz");
            ZEPH_DOD250<T> core;
            core.setParameter ("fGain", static_cast<T> (s.gain));
            core.prepare (static_cast<T> (fs));
            const size_t n = static_cast<size_t> (fs);
            // 1e-4 keeps every table within a few segments of its
            // operating point, where each is straight.
            const auto x = sine (hz, fs, 2 * n, 1e-4);
            const auto y = runMono (core, x);
            const Complex measured = toneOf (y, n, n, hz, fs) / toneOf (x, n, n, hz, fs);
            const Complex expected = expectedResponse (core, s, fs, 2.0 * kPi * hz / fs, 0.5);
            // 0.2% and 2 mrad: the tables are straight lines between their
            // entries, and the sine crosses a few of them, so its gain is
            // an average of their slopes that the secant only approaches
            // (the runs come within 0.1% and 1 mrad, float and double
            // alike).
            EXPECT_NEAR (std::abs (measured / expected), 1.0, 2e-3) << std::abs (measured) << " vs " << std::abs (expected);
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 2e-3);
        }
}
} // namespace

TEST (OD250, SmallSignalResponseIsTheProductOfItsSections)
{
    checkSmallSignal<float> (44100.0);
    checkSmallSignal<double> (44100.0);
    // Two phases per host sample, and a second converter bank.
    checkSmallSignal<double> (96000.0);
}

TEST (OD250, CornerPolynomialInBothPrecisions)
{
    const struct
    {
        double gain, hz, within;
    } points[] = {
        { 0.0, 2.76, 0.005 }, { 0.5, 33.46, 0.005 }, { 0.8, 138.2, 0.05 }, { 1.0, 359.7, 0.05 },
        { 1.1, 556.7, 0.05 }, { -0.1, 15.1, 0.05 },
    };
    for (const auto& p : points)
    {
        SCOPED_TRACE (p.gain);
        EXPECT_NEAR (ZEPH_DOD250<double>::cornerHz (p.gain), p.hz, p.within);
        EXPECT_NEAR (ZEPH_DOD250<float>::cornerHz (static_cast<float> (p.gain)), p.hz, p.within);
    }
    // The float coefficients are their own, yet over the knob's travel the
    // corners agree to 1e-4 Hz; the minimum is 1.19 Hz near 0.06.
    double lowest = 1e9, where = 0.0;
    for (double step = 0.0; step <= 1000.0; step += 1.0)
    {
        // The same gain in both, so only the coefficients and the rounding
        // of the evaluation differ.
        const float g = static_cast<float> (step / 1000.0);
        const double d = ZEPH_DOD250<double>::cornerHz (g);
        EXPECT_NEAR (ZEPH_DOD250<float>::cornerHz (g), d, 1e-4);
        if (d < lowest)
        {
            lowest = d;
            where = g;
        }
    }
    EXPECT_NEAR (lowest, 1.19, 0.005);
    EXPECT_NEAR (where, 0.06, 0.002);
}

// What the gain curves give, read where the core applied them: at the
// default, and held at the ends beyond the knob's travel.
TEST (OD250, GainCurvesReachTheirQuantities)
{
    const struct
    {
        double gain;
        float driveF;
        double driveD, stageAHz, stageBHz, bias;
    } cases[] = {
        { 0.5, 0.17782794f, 0.1778279410038923, 2950.0, 3000.0, 0.6 },
        { 1.5, 0.5011872f, 0.5011872336272722, 4500.0, 3200.0, 0.82 },
        { -0.5, 0.011220183f, 0.01122018454301963, 2400.0, 2800.0, 0.56 },
    };
    auto check = [] (auto& core, double gain, double drive, double aHz, double bHz, double bias) {
        using T = typename std::decay_t<decltype (core)>::sample_type;
        core.setParameter ("fGain", static_cast<T> (gain));
        core.prepare (static_cast<T> (48000)); // a new rate: no glide
        runMono (core, std::vector<double> (8, 0.0));
        EXPECT_EQ (core.getChannel().section.driveGain, static_cast<T> (drive));
        EXPECT_EQ (core.getSettings().stageALowpass.frequency.applied, static_cast<T> (aHz));
        EXPECT_EQ (core.getSettings().stageBLowpass.frequency.applied, static_cast<T> (bHz));
        EXPECT_EQ (core.getChannel().section.stageA.bias, static_cast<T> (bias));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        ZEPH_DOD250<float> f;
        ZEPH_DOD250<double> d;
        check (f, c.gain, c.driveF, c.stageAHz, c.stageBHz, c.bias);
        check (d, c.gain, c.driveD, c.stageAHz, c.stageBHz, c.bias);
    }
}

// Gains far beyond the knob's travel would put the corner past half the
// rate (about 2.44 at 44.1 kHz). The gain the corner is computed from is held
// where the corner reaches 0.45 of the rate; the curves hold their own ends
// already, so past that point more gain changes nothing.
TEST (OD250, GainIsHeldWhereTheCornerWouldLeaveTheBand)
{
    for (double fs : { 11025.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        double low = 0.0, high = 0.0;
        ZEPH_DOD250<double>::gainCornerRange (fs, low, high);
        EXPECT_NEAR (ZEPH_DOD250<double>::cornerHz (high), 0.45 * fs, 1e-6 * fs);
        EXPECT_NEAR (ZEPH_DOD250<double>::cornerHz (low), 0.45 * fs, 1e-6 * fs);
        EXPECT_LT (low, -0.1);
        EXPECT_GT (high, 1.1);
        if (fs == 44100.0)
        {
            EXPECT_LT (high, 2.44);
        }

        for (double g : { 2.44, 3.0, 1e30, -5.0, -1e30 })
        {
            SCOPED_TRACE (g);
            ZEPH_DOD250<float> core;
            core.setParameter ("fGain", static_cast<float> (g));
            core.prepare (static_cast<float> (fs));
            const auto y = runMono (core, sine (440.0, fs, static_cast<size_t> (fs / 2), 0.5));
            const double corner = core.getSettings().gainHighpassSettings.frequency.applied;
            EXPECT_LE (corner, 0.4501 * fs);
            double top = 0.0;
            for (double v : y)
            {
                ASSERT_TRUE (std::isfinite (v));
                top = std::max (top, std::abs (v));
            }
            EXPECT_LT (top, 10.0);
        }
    }

    // Past the hold, more gain is the same sound. (A new rate starts the
    // gain at its target, without a glide.)
    auto play = [] (float g) {
        ZEPH_DOD250<float> core;
        core.setParameter ("fGain", g);
        core.prepare (48000.0f);
        return runMono (core, sine (220.0, 48000.0, 24000, 0.3));
    };
    EXPECT_EQ (play (3.0f), play (1e30f));
    EXPECT_NE (play (1.5f), play (2.0f));
}

// The level is 0.4 level^2 of the glided knob, either sign; huge values are
// held at 10 (a gain of 40) so the square cannot overflow.
TEST (OD250, LevelLaw)
{
    auto play = [] (double level) {
        ZEPH_DOD250<double> core;
        core.setParameter ("fLevel", level);
        core.prepare (48000.0);
        const auto y = runMono (core, sine (330.0, 48000.0, 24000, 0.2));
        return std::vector<double> (y.begin() + 12000, y.end());
    };
    const auto reference = play (0.5); // gain 0.1
    const struct
    {
        double level, gain;
    } cases[] = { { 0.0, 0.0 }, { 1.0, 0.4 }, { -1.0, 0.4 }, { -0.5, 0.1 }, { 10.0, 40.0 }, { 1e30, 40.0 }, { -1e30, 40.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        const auto y = play (c.level);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], reference[i] * c.gain / 0.1, 1e-12 * (1.0 + std::abs (y[i])));
    }
}

TEST (OD250, InternalRates)
{
    fxmodelchecks::expectFourTimesInternalRates<ZEPH_DOD250<float>> (1e-3);
}

// Stereo is the mono sum: L = 1, R = -1 is mono 0 (silence, from a quiet
// core: every loop starts at its bias), and L = 2x, R = 0 is mono x.
TEST (OD250, StereoIsTheMonoSum)
{
    ZEPH_DOD250<float> stereo, mono, quiet;
    for (auto* c : { &stereo, &mono, &quiet })
        c->prepare (44100.0f);
    const auto x = sine (196.0, 44100.0, 8192, 0.4);
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = 1.0f, r = -1.0f, z = 0.0f;
        quiet.processStereo (l, r);
        mono.processMono (z);
        ASSERT_EQ (l, z);
        ASSERT_EQ (r, z);
        ASSERT_EQ (z, 0.0f);
    }
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = 2.0f * static_cast<float> (x[i]), r = 0.0f, m = static_cast<float> (x[i]);
        stereo.processStereo (l, r);
        mono.processMono (m);
        ASSERT_EQ (l, m);
        ASSERT_EQ (r, m);
    }
}

// A write of the value a setting already has recomputes nothing; a new one
// recomputes at the ticks of its glide.
TEST (OD250, UnchangedValuesRecomputeNothing)
{
    ZEPH_DOD250<float> core;
    core.prepare (44100.0f);
    runMono (core, std::vector<double> (44100, 0.0));
    const auto settled = core.getApplyCount();
    core.setParameter ("fGain", 0.5f);
    core.setParameter ("fLevel", 0.5f);
    core.setParameter ("fDrive", 0.9f); // not one of its names
    runMono (core, std::vector<double> (400, 0.0));
    EXPECT_EQ (core.getApplyCount(), settled);
    core.setParameter ("fGain", 0.7f);
    runMono (core, std::vector<double> (400, 0.0));
    EXPECT_EQ (core.getApplyCount(), settled + 100);
}

TEST (OD250, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin (2.0 * kPi * 110.0 * i / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1234.0 * i / 48000.0);
    for (double gain : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (gain);
        EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_DOD250> (48000.0, { { "fGain", gain } }, x), 1e-4);
    }
}

// The stage both drives share: off above q = 1, then the cubic.
TEST (DriveStages, CubicStageSwitchesOnAtMinusPointSix)
{
    FxCubicBiasStage<double> stage;
    const struct
    {
        double k, e;
    } points[] = {
        { 0.5, 0.0 }, { -0.59, 0.0 }, { -0.6, 1.0 * (3.6 - 1.2) - 1.0 / 3.0 },
        { -1.5, 0.7 * (3.6 - 1.2 * 0.49) - 1.0 / 3.0 }, { -3.6, 0.0 * 3.6 - 1.0 / 3.0 },
    };
    for (const auto& p : points)
        EXPECT_NEAR (stage.shape (p.k), p.e, 1e-12) << p.k;
    EXPECT_NEAR (stage.shape (-0.6), 2.0667, 1e-4);
    FxCubicBiasStage<float> single;
    EXPECT_EQ (single.shape (-0.59f), 0.0f);
    EXPECT_NEAR (single.shape (-0.6f), 2.0667f, 1e-4f);
}

TEST (OD250, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("DOD250ZEPH_circuit", "DOD250ZEPH_circuit OD250 Overdrive", "OD250 Overdrive Circuit", "220422"), 0);
    fxmodelchecks::expectCreatesBothPrecisions<DOD250ZEPH_circuit> ("DOD250ZEPH_circuit");
    fxmodelchecks::expectParameters (ZEPH_DOD250<double>().getParameters(), { { "fLevel", 0.5 }, { "fGain", 0.5 } });
}
} // namespace
} // namespace od250_tests
