// The SD1 drive: its small-signal response against the product of its
// linear sections, the drive gains and corners, the tone table, the held
// drive, the converter's phases, mono sum and level, float against double,
// the registry row, and a run in a module through qv-netrun.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/drive/bosssd1.h"
#include "models/effects/drive/bosssd1defaults.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/driveresponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace sd1_tests
{
namespace
{

namespace
{
using namespace driveresponse;
using fxsignals::settleAt;

// The double core takes 0.3245, 2.155 and 0.4 at their single-precision
// values.
constexpr double k0 = double (0.3245f), k1 = double (2.155f), kStageScale = double (0.4f);

double gainOfWeight (double c)
{
    return std::pow (10.0, (1.0 - c) * k0 + c * k1);
}
} // namespace

// Small signals stay inside the straight piece of each clipping table around
// zero, where the table is linear with the stored curve's slope; the model
// is then a linear system at the host rate, the converter included, and its
// response must match the product of its sections to rounding. Tolerance
// 1e-7 (relative, complex): the start-up transient of the 5 Hz high-pass
// has fallen to e^(-2 pi 5 0.5) = 1.5e-7 of its start when the measurement
// begins, and double rounding is far below; the runs agree to 1e-9.
TEST (BossSD1, SmallSignalResponseIsTheProductOfItsSections)
{
    const struct
    {
        double drive, tone;
        double weight;                 // the drive curve at the knob: 10^(dB / 20)
        double corner;                 // 130 + 510 d - 240 d^2
        double shelfHz, shelfGain, shelfQ; // the tone table's row
    } settings[] = {
        { 0.0, 0.0, std::pow (10.0, -32.0 / 20.0), 130.0, 10000.0, 2.51, 0.5 },
        { 0.5, 0.5, std::pow (10.0, -9.0 / 20.0), 325.0, 537.0, 3.02, 0.6 },
        { 1.0, 1.0, 1.0, 400.0, 554.0, 9.12, 0.62 },
    };
    const double sB = curveSlopeAt (FxWaveshaperKind::hard2, 0.0);
    const double sA = curveSlopeAt (FxWaveshaperKind::diode2, 0.0);
    const double level = 0.7;

    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (const auto& k : settings)
            for (double hz : { 100.0, 1000.0, 5000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, drive " << k.drive << ", tone " << k.tone << ", " << hz << " Hz");
                ZEPH_BOSS_SD1<double> core;
                settleAt (core, fs, level, k.drive, k.tone);
                const auto& converter = core.getChannel (0).resampler;
                const double r = fs * double (converter.phases());
                const double w = 2.0 * kPi * hz / fs;

                const Complex front = 8.0 * highpass1 (fs, 290.0, w) * highpass1 (fs, k.corner, w)
                                      * lowpass1 (fs, 10000.0, w) * -gainOfWeight (k.weight);
                const Complex expected = front * level * convertedResponse (converter, w, [&] (double t) {
                    return sB * sA * highpass1 (r, 5.0, t) * lowpass1 (r, 240.0, t)
                           * highShelf (r, k.shelfHz, k.shelfQ, k.shelfGain, t) * lowShelf (r, 197.2, 0.2, 0.507, t) * kStageScale;
                });

                // At most 1e-3 into the first table, whose straight piece
                // spans +-0.00196.
                const double amplitude = 1e-3 / (std::abs (front) * std::max (1.0, sB) * 1.2);
                const Complex measured = measure ([&] (double x) { core.processMono (x); return x; }, fs, hz, amplitude);
                EXPECT_LT (std::abs (measured / expected - 1.0), 1e-7)
                    << "measured " << std::abs (measured) << ", expected " << std::abs (expected);
            }
}

TEST (BossSD1, DriveGainAndCornerFollowTheKnob)
{
    // G and the corner by hand from the curve's dB points and the corner
    // polynomial, beside rounded figures (G to four digits).
    const struct
    {
        double drive, printedGain, corner;
    } rows[] = { { 0.0, 2.347, 130.0 }, { 0.5, 9.419, 325.0 }, { 0.6, 22.59, 349.6 }, { 1.0, 142.9, 400.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.drive);
        ZEPH_BOSS_SD1<double> core;
        settleAt (core, 48000.0, 0.5, row.drive, 0.5);
        const auto& ch = core.getChannel (0);
        EXPECT_NEAR (-ch.driveGain / row.printedGain, 1.0, 5e-4);
        EXPECT_NEAR (core.getSettings().driveHighpassSettings.frequency.applied, row.corner, 1e-9);
    }
    // The gain follows the weight in both precisions: 10^(0.3245 (1 - c) + 2.155 c).
    ZEPH_BOSS_SD1<float> f;
    settleAt (f, 48000.0, 0.5f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ (-f.getChannel (0).driveGain, float (gainOfWeight (0.025118863)));
    EXPECT_FLOAT_EQ (sd1DriveCurve<float>().evaluate (0.0f), 0.025118863f);
    EXPECT_DOUBLE_EQ (sd1DriveCurve<double>().evaluate (0.0), 0.025118864315095794);
    EXPECT_EQ (sd1DriveCurve<float>().evaluate (1.0f), 1.0f);
    EXPECT_EQ (sd1DriveCurve<double>().evaluate (1.0), 1.0);
}

// Past about -0.23 and 2.35 the corner polynomial turns negative; the knob
// is held at the ends of the span where it stays at 1 Hz or above, and the
// stored value is what was written.
TEST (BossSD1, DriveIsHeldWhereTheCornerStaysPositive)
{
    const double lo = (510.0 - std::sqrt (510.0 * 510.0 + 4.0 * 240.0 * 129.0)) / 480.0;
    const double hi = (510.0 + std::sqrt (510.0 * 510.0 + 4.0 * 240.0 * 129.0)) / 480.0;
    EXPECT_NEAR (lo, -0.2284, 1e-4);
    EXPECT_NEAR (hi, 2.3534, 1e-4);
    const struct
    {
        double drive, heldAt;
    } rows[] = { { -0.2, -0.2 }, { 2.3, 2.3 }, { -0.3, lo }, { 3.0, hi }, { -1000.0, lo }, { 1e30, hi }, { -1e30, lo } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.drive);
        ZEPH_BOSS_SD1<double> core;
        settleAt (core, 44100.0, 0.5, row.drive, 0.5);
        const auto& s = core.getSettings();
        EXPECT_EQ (s.drive.applied, row.drive);
        const double corner = s.driveHighpassSettings.frequency.applied;
        EXPECT_NEAR (corner, 130.0 + 510.0 * row.heldAt - 240.0 * row.heldAt * row.heldAt, 1e-6);
        EXPECT_GE (corner, 1.0 - 1e-9);
        // A high-pass pole inside the unit circle, below 1.
        const auto& hp = core.getChannel (0).driveHighpass;
        EXPECT_GT (-hp.a1, 0.99);
        EXPECT_LT (-hp.a1, 1.0);
        const double g = gainOfWeight (sd1DriveCurve<double>().evaluate (row.heldAt));
        EXPECT_NEAR (-core.getChannel (0).driveGain, g, 1e-6 * g);
    }
    ZEPH_BOSS_SD1<float> f;
    settleAt (f, 44100.0, 0.5f, 1e30f, 0.5f);
    EXPECT_GE (f.getSettings().driveHighpassSettings.frequency.applied, 0.999f);
}

TEST (BossSD1, ToneTableRowsAndInterpolation)
{
    const struct
    {
        double t, hz, gain, q;
    } rows[] = {
        { 0.0, 10000, 2.51, 0.5 }, { 0.06, 5606, 2.195, 0.55 }, { 0.12, 1212, 1.88, 0.6 }, { 0.25, 909, 2.51, 0.5 },
        { 0.375, 723, 2.765, 0.55 }, { 0.5, 537, 3.02, 0.6 },  { 0.75, 433, 3.98, 0.6 },  { 0.9, 505.6, 7.064, 0.612 },
        { 1.0, 554, 9.12, 0.62 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.t);
        const auto d = sd1ToneAt (row.t);
        EXPECT_NEAR (d.frequency, row.hz, 1e-9);
        EXPECT_NEAR (d.gain, row.gain, 1e-12);
        EXPECT_NEAR (d.q, row.q, 1e-12);
        const auto f = sd1ToneAt (float (row.t));
        EXPECT_NEAR (f.frequency, row.hz, 2e-3);
        EXPECT_NEAR (f.gain, row.gain, 1e-6);
    }

    // Through the core: the tone curve holds the knob within 0 .. 1, and
    // the shelf takes the row without a glide of its own.
    for (const auto& [knob, hz, gain, q] : { std::tuple { -0.2, 10000.0, 2.51, 0.5 }, std::tuple { 1.3, 554.0, 9.12, 0.62 },
                                             std::tuple { 0.25, 909.0, 2.51, 0.5 }, std::tuple { 0.06, 5606.0, 2.195, 0.55 } })
    {
        SCOPED_TRACE (knob);
        ZEPH_BOSS_SD1<double> core;
        settleAt (core, 88200.0, 0.5, 0.5, knob);
        const auto& shelf = core.getSettings().toneShelfSettings;
        EXPECT_NEAR (shelf.frequency.current, hz, 1e-9);
        EXPECT_NEAR (shelf.gain.current, gain, 1e-12);
        EXPECT_NEAR (shelf.q.applied, q, 1e-12);
        EXPECT_EQ (shelf.sampleRate.applied, 176400.0);
    }
}

// Four runs of the stage per sample at 44.1 and 48 kHz, two at 88.2 and
// 96 kHz, one (coefficient 1) at 176.4 and 192 kHz; a rate without
// converter banks runs the stage at the host rate instead of going silent.
TEST (BossSD1, ConverterPhasesByRate)
{
    for (const auto& [fs, phases] : { std::pair { 44100.0, 4u }, std::pair { 48000.0, 4u }, std::pair { 88200.0, 2u },
                                      std::pair { 96000.0, 2u }, std::pair { 176400.0, 1u }, std::pair { 192000.0, 1u },
                                      std::pair { 32000.0, 1u }, std::pair { 22050.0, 1u } })
    {
        SCOPED_TRACE (fs);
        ZEPH_BOSS_SD1<float> core;
        settleAt (core, fs, 0.5f, 0.5f, 0.5f);
        const auto& c = core.getChannel (0).resampler;
        EXPECT_EQ (c.phases(), phases);
        if (phases == 1)
        {
            EXPECT_EQ (c.upBank.sums[0], 1.0f);
            EXPECT_EQ (c.downBank.sums[0], 1.0f);
        }
        double energy = 0.0;
        for (int i = 0; i < 8000; ++i)
        {
            float x = 0.2f * float (std::sin (2.0 * kPi * 330.0 * i / fs));
            core.processMono (x);
            energy += double (x) * double (x);
        }
        EXPECT_GT (energy / 8000.0, 1e-4);
    }
}

// Stereo is the mono model of (L + R) / 2 on both sides (L = 1, R = -1 is
// silence); the level is a plain factor (0 silent, 1 twice 0.5).
TEST (BossSD1, MonoSumAndLevel)
{
    ZEPH_BOSS_SD1<double> stereo, mono, half, full, none;
    for (auto* c : { &stereo, &mono, &half })
        settleAt (*c, 48000.0, 0.5, 0.7, 0.3, 0);
    settleAt (full, 48000.0, 1.0, 0.7, 0.3, 0);
    settleAt (none, 48000.0, 0.0, 0.7, 0.3, 0);
    double worst = 0.0, worstLevel = 0.0, loudest = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        double l = 0.4 * std::sin (2.0 * kPi * 196.0 * i / 48000.0), r = 0.3 * std::sin (2.0 * kPi * 523.0 * i / 48000.0);
        double m = (l + r) * 0.5, h = l, f = l, n = l;
        stereo.processStereo (l, r);
        mono.processMono (m);
        half.processMono (h);
        full.processMono (f);
        none.processMono (n);
        worst = std::max ({ worst, std::abs (l - m), std::abs (r - m) });
        if (i > 8000) // past the level's glide from its default
            worstLevel = std::max (worstLevel, std::abs (f - 2.0 * h));
        loudest = std::max (loudest, std::abs (h));
        if (i >= 3) // from the first control tick on
        {
            EXPECT_EQ (n, 0.0);
        }
    }
    EXPECT_EQ (worst, 0.0);
    EXPECT_GT (loudest, 0.05);
    EXPECT_LT (worstLevel, 1e-12);

    ZEPH_BOSS_SD1<double> opposite, silent;
    double maxDiff = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        double l = 1.0, r = -1.0, z = 0.0;
        opposite.processStereo (l, r);
        silent.processMono (z);
        maxDiff = std::max ({ maxDiff, std::abs (l - z), std::abs (r - z) });
    }
    EXPECT_EQ (maxDiff, 0.0);
}

TEST (BossSD1, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (int i = 0; i < 48000; ++i)
        x[size_t (i)] = 0.3 * std::sin (2.0 * kPi * 147.0 * i / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1210.0 * i / 48000.0);
    x = fxsignals::roundedToFloat (x);
    for (const auto& [drive, tone] : { std::pair { 0.5, 0.5 }, std::pair { 0.0, 0.0 }, std::pair { 1.0, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << drive << " " << tone);
        ZEPH_BOSS_SD1<float> f;
        ZEPH_BOSS_SD1<double> d;
        settleAt (f, 48000.0, 0.5f, float (drive), float (tone), 0);
        settleAt (d, 48000.0, 0.5, drive, tone, 0);
        EXPECT_LT (fxsignals::relativeError (fxsignals::runMono (f, x), fxsignals::runMono (d, x)), 1e-3);
    }
}

TEST (BossSD1, RegistryRowAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("BossSD1_circuit", "BossSD1_circuit Boss SD1 Distortion", "Boss SD1 Distortion Circuit", "220422");
    ASSERT_GE (at, 0);
    ASSERT_LT (at + 1, circuitRegistry::size());
    EXPECT_EQ (circuitRegistry::get (at + 1).typeName, "BossDS1_circuit");
    fxmodelchecks::expectCreatesBothPrecisions<BossSD1_circuit> ("BossSD1_circuit");
    fxmodelchecks::expectParameters (ZEPH_BOSS_SD1<float>().getParameters(), { { "fLevel", 0.5 }, { "fDrive", 0.5 }, { "fTone", 0.5 } });
}

class BossSD1Netrun : public fxmodelchecks::ModelNetrun
{
};

// In a module by its type name: the output is the core's for the same
// input and knobs, in float and double, mono and stereo.
TEST_F (BossSD1Netrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);

    const auto expected = fxmodelchecks::coreOutput<ZEPH_BOSS_SD1<double>> (in, rate, { { "fDrive", 0.8 }, { "fLevel", 0.9 } });
    expectPlaysAsTheCore (single ("BossSD1_circuit"), { "2:fDrive=0.8", "2:fLevel=0.9" }, expected, 1e-3, 1.0);
}
} // namespace
} // namespace sd1_tests
