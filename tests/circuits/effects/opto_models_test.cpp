#include "circuits/effects/optocompressor.h"
#include "circuits/framework/dbgain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace opto_models_tests
{
namespace
{

// The optical compressor models against the cell's curve and their own
// equations worked out by hand: the LDR table, the dark cell on silence,
// the steady gain reduction of a sine (where the light's pull equals the
// recovery), the recovery's timing, the clamps, and the flat op-amp model.
namespace
{
constexpr double kPi = 3.141592653589793;

simpleOptoCompressor prepared (float rate = 44100.0f, float threshold = 0.08f, float makeupDb = 0.0f,
                               float amount = 0.0f, float bassHz = 85.0f, float attackMs = 20.0f)
{
    simpleOptoCompressor c;
    c.prepare (rate, true, threshold, makeupDb, amount, bassHz, attackMs);
    return c;
}

// The magnitude of a genfilter's first-order section at f.
double firstOrderMagnitude (const genfilter<float>& f, double hz, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * kPi * hz / rate);
    return std::abs ((double (f.gain) + double (f.zero) * z1) / (1.0 - double (f.pole) * z1));
}

// Peak of |y| over the last n samples of a run.
float tailPeak (const std::vector<float>& y, size_t n)
{
    float p = 0.0f;
    for (size_t i = y.size() - n; i < y.size(); ++i)
        p = std::max (p, std::abs (y[i]));
    return p;
}
} // namespace

// The table rows the curve gives at 44.1 kHz, and the same cell at 96 kHz:
// resistances stay, steps scale with the period.
TEST (OptoLdrTable, RowsFollowTheRecoveryCurve)
{
    struct rowCase
    {
        int row;
        double ohms, step, gain;
    };
    const rowCase cases[] = {
        { 0, 380.57, 1.528, 0.01304 },
        { 11, 307650.0, 8.59, 0.9144 },
        { 23, 2.535e6, 0.1456, 0.98876 },
    };
    qv::opto::ldrtable<float> t44, t96;
    t44.build (44100.0, 1.0, true, 0.0);
    t96.build (96000.0, 1.0, true, 0.0);
    ASSERT_EQ (t44.rows, 24);
    for (const auto& rc : cases)
    {
        SCOPED_TRACE (rc.row);
        EXPECT_NEAR (t44.resistance[rc.row], rc.ohms, rc.ohms * 2e-3);
        EXPECT_NEAR (t44.step[rc.row], rc.step, rc.step * 2e-3);
        EXPECT_NEAR (t44.gain[rc.row], rc.gain, 5e-5);
        EXPECT_EQ (t44.detectorGain[rc.row], t44.gain[rc.row]); // amount 0
        EXPECT_EQ (t96.resistance[rc.row], t44.resistance[rc.row]);
        EXPECT_NEAR (t96.step[rc.row], t44.step[rc.row] * 44100.0 / 96000.0, 1e-6 * rc.step);
    }
    // Each row's resistance is the one that gives its attenuation over 6400 ohms.
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR (qv::gainToDb (6400.0 / (6400.0 + t44.resistance[i])), qv::opto::kRecoveryCurve[i].dB, 1e-4) << i;
    // A step is the segment's rise spread over its samples.
    for (int i = 1; i < 24; ++i)
    {
        const double samples = (qv::opto::kRecoveryCurve[i].ms - qv::opto::kRecoveryCurve[i - 1].ms) * 44.1;
        EXPECT_NEAR (t44.step[i] * samples, t44.resistance[i] - t44.resistance[i - 1],
                     1e-5 * t44.resistance[i]) << i;
    }
    EXPECT_EQ (t44.step[0], t44.step[1]);

    // 4700 ohms in series for the detector at amount 1: 0.1499 at row 0.
    qv::opto::ldrtable<float> lit;
    lit.build (44100.0, 1.0, true, 4700.0);
    EXPECT_NEAR (lit.detectorGain[0], 0.1499, 1e-4);
    EXPECT_EQ (lit.gain[0], t44.gain[0]);
}

TEST (OptoLdrTable, LookupInterpolatesBetweenRowsAndHoldsBothEnds)
{
    qv::opto::ldrtable<float> t;
    t.build (44100.0, 1.0, true, 4700.0);
    float s, g, gd;
    const double probes[] = { 0.0, 100.0, double (t.resistance[0]), 1e7, 1e12 };
    const int rowOf[] = { 0, 0, 0, 23, 23 };
    for (int k = 0; k < 5; ++k)
    {
        t.lookup (probes[k], s, g, gd);
        EXPECT_EQ (g, t.gain[rowOf[k]]) << probes[k];
        EXPECT_EQ (gd, t.detectorGain[rowOf[k]]) << probes[k];
        EXPECT_EQ (s, t.step[rowOf[k]]) << probes[k];
    }
    for (int i : { 1, 7, 15, 23 })
    {
        const double quarter = 0.75 * t.resistance[i - 1] + 0.25 * t.resistance[i];
        t.lookup (quarter, s, g, gd);
        EXPECT_NEAR (g, 0.75 * t.gain[i - 1] + 0.25 * t.gain[i], 1e-6) << i;
        EXPECT_NEAR (s, 0.75 * t.step[i - 1] + 0.25 * t.step[i], 1e-5 * t.step[i - 1]) << i;
        EXPECT_EQ (t.lookupStep (quarter), s);
    }
}

// Silence lights nothing: the dark cell's row-23 gain, about 0.098 dB of
// reduction. Before any sample the reading is 0 dB; disabled it is 0 and the
// buffers are not touched.
TEST (SimpleOptoCompressor, SilenceReadsTheDarkCellAndDisabledLeavesBuffersAlone)
{
    auto c = prepared();
    EXPECT_EQ (c.getCurrentCompressionDb(), 0.0f);
    std::vector<float> l (4410, 0.0f), r (4410, 0.0f);
    c.processBlock (l.data(), r.data(), 4410, 2);
    EXPECT_NEAR (c.getCurrentGain(), 0.98876f, 2e-5f);
    EXPECT_NEAR (c.getCurrentCompressionDb(), -8.656 * std::log (c.getCurrentGain()), 1e-5);
    EXPECT_NEAR (c.getCurrentCompressionDb(), 0.098, 1e-3);
    EXPECT_GT (c.getResistance (0), 1e7); // recovering past the last row, unbounded

    // Disabled: no sample touched, no state changed, 0 dB.
    std::vector<float> loud (512, 0.7f);
    c.setEnabled (false);
    const double before = c.getResistance (0);
    c.processBlock (loud.data(), loud.data(), 512, 2);
    EXPECT_EQ (loud, std::vector<float> (512, 0.7f));
    EXPECT_EQ (c.getResistance (0), before);
    EXPECT_EQ (c.getCurrentCompressionDb(), 0.0f);

    // One channel, or any count but 2: the right buffer stays.
    c.setEnabled (true);
    for (int channels : { 1, 3 })
    {
        std::vector<float> left (64, 0.5f), right (64, 0.5f);
        c.processBlock (left.data(), right.data(), 64, channels);
        EXPECT_NE (left[10], 0.5f) << channels;
        EXPECT_EQ (right, std::vector<float> (64, 0.5f)) << channels;
    }
}

// The steady state of a sine of amplitude A: the detector settles on the
// mean of the rectified side chain, d = 200 thr A gd(R) |H(f)| 2/pi, and the
// cell rests where the light's pull equals the recovery,
// d 0.01 0.0312479 R = 3 step(R). The output amplitude is then A g(R)
// times the make-up.
TEST (SimpleOptoCompressor, SteadySineSettlesWhereLightBalancesRecovery)
{
    const double rate = 44100.0, hz = 1000.0;
    struct levelCase
    {
        float amplitude, threshold, makeupDb;
    };
    const levelCase cases[] = { { 0.02f, 0.08f, 0.0f }, { 0.1f, 0.08f, 0.0f }, { 0.5f, 0.08f, 4.0f },
                                { 0.5f, 0.4f, 0.0f } };
    for (const auto& lc : cases)
    {
        SCOPED_TRACE (lc.amplitude);
        SCOPED_TRACE (lc.threshold);
        auto c = prepared (float (rate), lc.threshold, lc.makeupDb);
        const double side = firstOrderMagnitude (c.getSideChain(), hz, rate);
        const auto& t = c.getTable();
        auto balance = [&] (double r) {
            float s, g, gd;
            t.lookup (r, s, g, gd);
            const double d = 200.0 * lc.threshold * lc.amplitude * gd * side * 2.0 / kPi;
            return d * qv::opto::kLightFactor * r - 3.0 * s;
        };
        // The pull grows with R faster than the recovery: one crossing.
        double lo = 1.0, hi = 1e9;
        for (int i = 0; i < 200; ++i)
        {
            const double mid = std::sqrt (lo * hi);
            (balance (mid) > 0.0 ? hi : lo) = mid;
        }
        float s, g, gd;
        t.lookup (lo, s, g, gd);
        const double expected = lc.amplitude * g * qv::dbToGain (lc.makeupDb);

        std::vector<float> y (static_cast<size_t> (rate * 20));
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = c.processSample (lc.amplitude * float (std::sin (2.0 * kPi * hz * double (i) / rate)), 0);
        EXPECT_NEAR (tailPeak (y, 441), expected, expected * 0.003);
        EXPECT_NEAR (c.getCurrentGain(), g, g * 0.003);
        EXPECT_NEAR (c.getResistance (0), lo, lo * 0.005);
    }
}

// In the dark the cell climbs at three times the table's step, the step
// itself interpolated between rows: across segment i the time is
// dR / (3 (s_i - s_(i-1))) ln(s_i / s_(i-1)) samples (from row 7, 150 ms
// on the curve, to row 11, 1000 ms: about 313 ms at 44.1 kHz).
TEST (SimpleOptoCompressor, RecoveryRunsTheCurveThreeTimesFaster)
{
    auto c = prepared (44100.0f, 1.0f);
    for (int i = 0; i < 44100; ++i) // pull the cell well below row 7
        c.processSample (i % 2 ? 1.0f : -1.0f, 0);
    const auto& t = c.getTable();
    ASSERT_LT (c.getResistance (0), t.resistance[4]);
    double expected = 0.0;
    for (int i = 8; i <= 11; ++i)
    {
        const double s0 = t.step[i - 1], s1 = t.step[i];
        const double dr = double (t.resistance[i]) - double (t.resistance[i - 1]);
        expected += dr / (3.0 * (s1 - s0)) * std::log (s1 / s0);
    }
    int at7 = -1, at11 = -1;
    for (int i = 0; i < 3 * 44100 && at11 < 0; ++i)
    {
        c.processSample (0.0f, 0);
        if (at7 < 0 && c.getResistance (0) >= t.resistance[7])
            at7 = i;
        if (c.getResistance (0) >= t.resistance[11])
            at11 = i;
    }
    ASSERT_GE (at7, 0);
    ASSERT_GE (at11, 0);
    EXPECT_NEAR (at11 - at7, expected, 10.0);
}

// A longer attack smooths the detector more: the reduction builds later.
// Attack and bass are clamped to their ranges and redesign only on change.
TEST (SimpleOptoCompressor, AttackSetsTheDetectorAndBothCornersAreClamped)
{
    auto reachHalf = [] (float attackMs) {
        auto c = prepared (44100.0f, 0.08f, 0.0f, 0.0f, 85.0f, attackMs);
        for (int i = 0; i < 44100; ++i)
        {
            c.processSample (0.5f * float (std::sin (2.0 * kPi * 1000.0 * i / 44100.0)), 0);
            if (c.getCurrentGain() < 0.5f)
                return i;
        }
        return -1;
    };
    const int fast = reachHalf (1.0f), slow = reachHalf (200.0f);
    ASSERT_GT (fast, 0);
    EXPECT_GT (slow, fast + 441);

    struct clampCase
    {
        float attackMs, bassHz;
        double detectorHz, sideHz;
    };
    const clampCase cases[] = { { 0.5f, 5.0f, 1000.0, 10.0 }, { 5000.0f, 2000.0f, 1.0, 1000.0 },
                                { 20.0f, 85.0f, 50.0, 85.0 } };
    for (const auto& cc : cases)
    {
        auto c = prepared (44100.0f, 0.08f, 0.0f, 0.0f, cc.bassHz, cc.attackMs);
        EXPECT_DOUBLE_EQ (c.getDetector().frequency, cc.detectorHz);
        EXPECT_DOUBLE_EQ (c.getSideChain().frequency, cc.sideHz);
    }
    // An unchanged corner keeps its design (a forged pole survives).
    auto c = prepared();
    auto& side = const_cast<genfilter<float>&> (c.getSideChain());
    side.pole = 0.25f;
    c.setBassHz (85.0f);
    EXPECT_EQ (c.getSideChain().pole, 0.25f);
    c.setBassHz (90.0f);
    EXPECT_NE (c.getSideChain().pole, 0.25f);
}

// The make-up glides through its 10 Hz smoother; clearState keeps the cells.
TEST (SimpleOptoCompressor, MakeupGlidesAndClearStateKeepsTheCells)
{
    auto c = prepared (44100.0f, 0.08f, 0.0f);
    const float dark = 0.98876f;
    EXPECT_NEAR (c.processSample (0.001f, 0) / 0.001f, dark, 1e-4f);
    c.setGainDb (8.656f); // one neper: e
    EXPECT_NEAR (c.getMakeupGain(), std::exp (1.0f), 1e-5f);
    float y = 0.0f;
    for (int i = 0; i < 44100; ++i)
        y = c.processSample (0.001f, 0);
    EXPECT_NEAR (y / 0.001f, dark * std::exp (1.0f), 1e-3f);

    const double r = c.getResistance (0);
    c.clearState();
    EXPECT_EQ (c.getResistance (0), r);
    EXPECT_EQ (c.getDetector().y1[0], 0.0f);
    EXPECT_EQ (c.getSideChain().x1[0], 0.0f);
}

// The coloured model's settings and its clean path (the 60 Hz high-pass run
// twice on one filter, around the 3 kHz low-pass).
TEST (SimpleOptoCompressor2, SettingsAndCleanPathResponse)
{
    simpleOptoCompressor2 c;
    c.prepare (44100.0f, true, 0.08f, 4.0f, 0.0f, 80.0f, 20.0f);
    EXPECT_DOUBLE_EQ (c.getDetector().frequency, 50.0);
    EXPECT_DOUBLE_EQ (c.getColourSmoother().frequency, 25.0);
    EXPECT_NEAR (c.getThresholdScale(), 0.5797f, 1e-4f);
    c.setThresholdScale (1.0f);
    EXPECT_NEAR (c.getThresholdScale(), std::exp (1.8484288354898335 - 0.6931608133086875), 1e-5);
    c.setThresholdScale (-3.4028235e38f);
    EXPECT_EQ (c.getThresholdScale(), 0.0f);
    c.setColourAttackMs (100.0f);
    EXPECT_DOUBLE_EQ (c.getColourSmoother().frequency, 5.0);

    struct bandCase
    {
        double hz, gain;
    };
    const bandCase cases[] = { { 50, 0.46 }, { 300, 0.97 }, { 1000, 0.95 }, { 3000, 0.70 }, { 8000, 0.34 } };
    for (const auto& bc : cases)
    {
        simpleOptoCompressor2 m;
        m.prepare (44100.0f, true, 0.08f, 0.0f, 0.0f, 80.0f, 20.0f);
        std::vector<float> y (44100);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = m.cleanPath (float (std::sin (2.0 * kPi * bc.hz * double (i) / 44100.0)), 0);
        EXPECT_NEAR (tailPeak (y, 4410), bc.gain, 0.015) << bc.hz;
    }

    // A quiet signal is hardly touched by the colour: near unity in the mids
    // times the dark gain and the scaled make-up.
    simpleOptoCompressor2 q;
    q.prepare (44100.0f, true, 0.08f, 0.0f, 0.0f, 80.0f, 20.0f);
    std::vector<float> y (44100);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = q.processSample (0.001f * float (std::sin (2.0 * kPi * 500.0 * double (i) / 44100.0)), 0);
    const float p = tailPeak (y, 4410) / 0.001f;
    EXPECT_GT (p, 0.9f * 0.5797f);
    EXPECT_LT (p, 1.1f * 0.5797f);
}

TEST (SimpleOptoCompressor3, ShelfAndLowPassFollowTheThreshold)
{
    simpleOptoCompressor3 c;
    c.prepare (44100.0f, true, 0.08f, 4.0f, 0.25f, 10.0f, 15.0f);
    EXPECT_EQ (c.getShelf().type, "hsm");
    EXPECT_DOUBLE_EQ (c.getShelf().frequency, 1600.0);
    EXPECT_NEAR (c.getShelf().gainDB, 0.96, 1e-6);
    EXPECT_NEAR (c.getOutputLowPass().frequency, 7680.0, 1e-3);
    c.setColourThreshold (1.0f);
    EXPECT_DOUBLE_EQ (c.getShelf().gainDB, 12.0);
    EXPECT_DOUBLE_EQ (c.getOutputLowPass().frequency, 4000.0);

    // The core is the base model's: the same cell under the same signal,
    // whatever the shelf and low-pass do behind it.
    simpleOptoCompressor base;
    base.prepare (44100.0f, true, 0.08f, 4.0f, 0.25f, 10.0f, 15.0f);
    float shaped = 0.0f, plain = 0.0f;
    for (int i = 0; i < 4410; ++i)
    {
        const float x = 0.3f * float (std::sin (2.0 * kPi * 5000.0 * i / 44100.0));
        plain = std::max (plain, std::abs (base.processSample (x, 0)));
        shaped = std::max (shaped, std::abs (c.processSample (x, 0)));
    }
    EXPECT_EQ (c.getCurrentGain(), base.getCurrentGain());
    EXPECT_EQ (c.getResistance (0), base.getResistance (0));
    EXPECT_NE (shaped, plain);
}

// The op-amp stage: 1 + Rg R / (Rg + R) / Rground, with the feedback and
// ground resistors from the two settings.
TEST (FlatOptoCompressor, DarkAndLitGainsOfTheOpampStage)
{
    flatOptoCompressor f;
    f.prepare (44100.0f, 0.5f, 0.5f, 1.0f, 10.0f, 1.0f, 500000.0f, 110000.0f);
    EXPECT_NEAR (f.getTable().resistance[0], 3806.0, 1.0);
    EXPECT_NEAR (f.getTable().resistance[23], 25.35e6, 0.01e6);
    EXPECT_FLOAT_EQ (f.getGainRamp (0).current, 250000.0f);
    EXPECT_FLOAT_EQ (f.getCompressorRamp (0).current, 1.0f / 55000.0f);
    EXPECT_EQ (f.getResistance (0), 1e7); // inside the scaled table, rows 14 to 15

    // Silent control: the cell only darkens, up to the fully recovered row.
    float y = 0.0f;
    double previous = f.getResistance (0);
    for (int i = 0; i < 10 * 44100; ++i)
    {
        y = f.processSample (0.1f, 0.0f, 0);
        ASSERT_GE (f.getResistance (0), previous);
        previous = f.getResistance (0);
    }
    EXPECT_DOUBLE_EQ (f.getResistance (0), f.getResistanceCeiling());
    EXPECT_NEAR (y / 0.1f, 1.0 + 250000.0 * 25.35e6 / (250000.0 + 25.35e6) / 55000.0, 2e-3);
    EXPECT_NEAR (y / 0.1f, 5.50, 0.01);

    // Any state: the gain of the new resistance.
    for (float control : { 100.0f, 1000.0f, 5000.0f })
    {
        for (int i = 0; i < 2000; ++i)
            y = f.processSample (0.1f, control, 0);
        const double r = f.getResistance (0);
        EXPECT_NEAR (y, 0.1 * (1.0 + 250000.0 * r / (250000.0 + r) / 55000.0), 1e-6) << control;
    }
    EXPECT_LT (y / 0.1f, 1.1f); // lit: towards unity

    // Gain 0 is a plain follower; compressor 0 holds the ground resistor at 1 ohm.
    flatOptoCompressor unity;
    unity.prepare (44100.0f, 0.0f, 0.0f, 1.0f, 10.0f, 1.0f, 500000.0f, 110000.0f);
    EXPECT_EQ (unity.getCompressorRamp (0).current, 1.0f);
    EXPECT_EQ (unity.processSample (0.3f, 0.0f, 0), 0.3f);
}

// Each channel ramps on its own calls: 50 ms at 20 steps a second, in mono
// and in stereo alike. Without a rate a new target is taken at once.
TEST (FlatOptoCompressor, RampsTakeFiftyMillisecondsPerChannel)
{
    flatOptoCompressor f;
    f.prepare (44100.0f, 0.5f, 0.5f, 1.0f, 10.0f, 1.0f, 500000.0f, 110000.0f);
    f.setGain (1.0f);
    int doneAt[2] = { -1, -1 };
    for (int i = 0; i < 4410; ++i)
        for (int c = 0; c < 2; ++c)
        {
            f.processSample (0.0f, 0.0f, c);
            if (doneAt[c] < 0 && f.getGainRamp (c).step == 0.0f)
                doneAt[c] = i;
        }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (doneAt[c], 2205, 2) << c;
        EXPECT_EQ (f.getGainRamp (c).current, 500000.0f);
    }

    f.setCompressor (1.0f);
    f.clearState();
    EXPECT_EQ (f.getCompressorRamp (1).current, 1.0f / 110000.0f);

    flatOptoCompressor still;
    still.prepare (0.0f, 0.5f, 0.5f, 1.0f, 10.0f, 1.0f, 500000.0f, 110000.0f);
    still.setGain (0.2f);
    EXPECT_EQ (still.getGainRamp (0).current, 100000.0f);
    EXPECT_EQ (still.getGainRamp (0).step, 0.0f);
}

// A setting that is not a number (or beyond float's range) would stay in
// the cell for good: it is ignored, and the model runs on as before. Minus
// infinity dB mutes.
TEST (SimpleOptoCompressor, NonFiniteSettingsAreIgnored)
{
    auto reference = prepared();
    auto c = prepared();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    c.setThreshold (nan);
    c.setThreshold (inf);
    c.setAmount (nan);
    c.setGainDb (nan);
    c.setGainDb (inf);
    c.setGainDb (2000.0f);
    for (int i = 0; i < 4410; ++i)
    {
        const float x = 0.5f * float (std::sin (2.0 * kPi * 440.0 * i / 44100.0));
        ASSERT_EQ (c.processSample (x, 0), reference.processSample (x, 0)) << i;
    }
    c.setGainDb (-3.4028235e38f);
    for (int i = 0; i < 44100; ++i) // the 10 Hz glide, down to the guard's grain
        c.processSample (0.5f, 0);
    EXPECT_EQ (c.getMakeupGain(), 0.0f);
    EXPECT_LT (std::abs (c.processSample (0.5f, 0)), 1e-5f);

    flatOptoCompressor f;
    f.prepare (44100.0f, 0.5f, 0.5f, 1.0f, 10.0f, 1.0f, 500000.0f, 110000.0f);
    f.setLuminosity (nan);
    f.setSpeed (inf);
    f.setGain (nan);
    f.setCompressor (nan);
    float y = 0.0f;
    for (int i = 0; i < 4410; ++i)
        y = f.processSample (0.1f, 50.0f, 0);
    EXPECT_TRUE (std::isfinite (y));
    EXPECT_TRUE (std::isfinite (f.getResistance (0)));
}
} // namespace
} // namespace opto_models_tests
